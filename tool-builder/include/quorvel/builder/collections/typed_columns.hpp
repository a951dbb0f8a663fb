#pragma once
// Reading back the typed-column lists a table part's props or a list's spec
// keeps under fixed keys ("number_columns", "date_columns", "tick_columns",
// "photo_columns"), the keys of its worked-out columns, and the texts a
// part files under them. Only text elements count; a key that is missing or
// not an array names no column; repeats stay.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/option_pickers.hpp"
#include "quorvel/builder/words/sheet_lookups.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/collectors.hpp"

namespace quorvel::builder {

using Keys = std::span<const std::string_view>;
using Names = std::span<const std::string>;

// The key lists the typed-column steps read, in order.
inline constexpr std::array<std::string_view, 4> kTypedColumnKeys = {"number_columns", "date_columns", "tick_columns",
                                                                     "photo_columns"};
inline constexpr std::array<std::string_view, 4> kButtonTypedColumnKeys = {"number_columns", "tick_columns",
                                                                           "date_columns", "photo_columns"};
inline constexpr std::array<std::string_view, 2> kTickAndPhotoKeys = {"tick_columns", "photo_columns"};

// The texts under kTypedColumnKeys of a table part's props / a list's spec.
std::optional<std::string> next_typed_column_of_part(const core::WidgetNode& part, NestedCursor& cursor);
std::optional<std::string> next_typed_column_of_list(const core::json::Value& spec, NestedCursor& cursor);
// The texts under the caller's keys (kButtonTypedColumnKeys or kTickAndPhotoKeys).
std::optional<std::string> next_typed_column_of_object(const core::json::Value& object, Keys keys,
                                                       NestedCursor& cursor);
// The tick and photo columns of `object`, then the text "key" of each entry
// of `worked_out` (when an array).
std::optional<std::string> next_tick_photo_or_worked_out_key(const core::json::Value& object,
                                                             const core::json::Value& worked_out, NestedCursor& cursor);
// One {name, holds} per name: "number", "date", "tick", "photo" by the first
// list holding it, else "text".
std::vector<ColumnSpec> collect_columns_by_kind(Names names, Names number_columns, Names date_columns,
                                                Names tick_columns, Names photo_columns);
// snake_key of each value's text "name" (anything else: the empty key).
std::vector<std::string> snake_keys_of_names(std::span<const core::json::Value> columns);
// The same for the elements of an array (none for any other value).
std::vector<std::string> snake_keys_of_names(const core::json::Value& columns);

// ---- across a tool's parts and lists ---------------------------------------------
// For each key, the text elements of the array under it.
std::vector<std::string> props_list_texts(const core::json::Value& props, Keys keys);
std::vector<std::string> part_props_list_texts(const core::WidgetNode& part, Keys keys);
// props_list_texts, then the text "key" of each object of `entries`.
std::vector<std::string> texts_of_props_lists_and_keys(const core::json::Value& props, Keys keys,
                                                       const core::json::Value& entries);
// The texts that are the id of one of the tool's parts.
std::vector<std::string> ids_naming_tool_parts(Names texts, const core::AppBlueprint& tool);
// The texts in none of the four lists (the library's).
using library::texts_in_none_of_four_lists;
// At most `limit` lower-cased figure titles (next_figure_title_lowered).
std::vector<std::string> first_figure_titles(std::span<const core::WidgetNode> parts, std::size_t limit);
// For each "data.grid" part: its list key and its plain columns.
std::vector<std::pair<std::string, std::vector<std::string>>> grid_plain_columns(
    std::span<const core::WidgetNode> parts);
// The candidate lists keyed otherwise than `key`.
std::vector<const CandidateList*> records_not_named(std::span<const CandidateList> lists, std::string_view key);
// The entries entry_with_change_flag makes.
std::vector<WiringEntry> collect_entries_with_change_flag(std::span<const RequestEntry> records);

}  // namespace quorvel::builder
