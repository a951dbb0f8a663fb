#pragma once
// Collectors that turn a JSON array or object into the plain list a caller
// works on next: text elements, the "key" texts of objects, the adapter list
// sent to the model server, references between a job's steps, the
// descriptions of a list's columns. Each is one pass over its source, in
// order; duplicates stay; a value that is not the expected array or object
// gives an empty list. Views point into the caller's JSON.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/builder/collections/table_columns.hpp"
#include "quorvel/builder/words/sheet_lookups.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using Keys = std::span<const std::string_view>;

// Each text element other than exactly "none".
std::vector<std::string> collect_json_strings_except_none(const core::json::Value& array);
std::vector<std::string_view> json_array_string_views(const core::json::Value& array);
// Each text element with every "_" a space.
std::vector<std::string> json_strings_spaced(const core::json::Value& array);
// The text "into" of each object, every "_" a space.
std::vector<std::string> into_texts_spaced(const core::json::Value& actions);
std::optional<std::string> next_action_into_words(const core::json::Value& actions, Cursor& cursor);
// Each text element that underscore_split_next accepts.
std::vector<std::string> recording_strings(const core::json::Value& array);
// value_as_plain_text of each element that has one.
std::vector<std::string> plain_texts_of_values(const core::json::Value& array);
// The text under each key, in key order.
std::vector<std::string> strings_under_keys(const core::json::Value& object, Keys keys);
// Copies of the values under the keys (missing keys skipped), then `more`.
std::vector<core::json::Value> collect_json_field_clones(const core::json::Value& object, Keys keys,
                                                         std::span<const core::json::Value> more);
// Views of the text "name" of each object.
std::vector<std::string_view> column_object_names(const core::json::Value& array);
// For each key in order, the text elements of the array under it.
std::vector<std::string> list_spec_strings_under_keys(const core::json::Value& spec, Keys keys);
std::optional<std::string> next_list_spec_string_under_key(const core::json::Value& spec, Keys keys,
                                                           NestedCursor& cursor);
// Copies of the first `limit` elements.
std::vector<core::json::Value> first_values_copied(std::span<const core::json::Value> values, std::size_t limit);
// Every element of each "row_buttons" entry's "actions" array.
std::vector<core::json::Value> row_button_actions(const core::json::Value& row_buttons);
std::optional<core::json::Value> next_row_button_action(const core::json::Value& row_buttons, NestedCursor& cursor);
// {"id": n, "scale": 0.0} for each adapter whose "id" is a non-negative whole
// number n.
// "$_OUTPUT_<n>" for each whole number n with 1 <= n < bound.
std::vector<std::string> output_refs_for_indices(const core::json::Value& depends_on, std::uint64_t bound);
// The record of each column other than `leave_out` (next_column_record).
std::vector<core::json::Value> column_descriptions_json(std::span<const std::string> names, std::string_view leave_out,
                                                        const TableKinds& kinds);
// The positions (from `start`) of the snapshots equals_next_parsed_entry
// accepts: the changes after which nothing in the parts or the count moved.
std::vector<std::size_t> filter_equal_to_next_parsed(std::span<const PartsSnapshot> snapshots, std::size_t start,
                                                     std::span<const core::WidgetNode> parts, std::size_t count);

}  // namespace quorvel::builder
