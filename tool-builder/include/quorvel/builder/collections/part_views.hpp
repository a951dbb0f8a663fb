#pragma once
// Collectors over a tool's parts for the wiring pass, the change step and
// the model's decisions: the tables without a row filter, the parts that
// may still be changed, the buttons still to wire, the ids and titles to
// offer as choices. Parts are walked once in the tool's order; those that
// pass keep that order. A part is locked only when its props "locked" is
// the boolean true.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/builder/collections/table_columns.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using PartRefs = std::vector<const core::WidgetNode*>;
using IdAndTitle = std::pair<std::string, std::string>;

// A button the wiring pass gives a row filter: its id, its label (the note
// when not blank, else the title) and its page.
struct FilterButton {
  std::string id;
  std::string label;
  std::string page;

  bool operator==(const FilterButton&) const = default;
};

// "data.grid" parts whose props hold no "only".
PartRefs unfiltered_grid_refs(Parts parts);
// "sketch.box" parts among the ids whose note is present and not blank.
PartRefs sketch_boxes_with_note(Parts parts, std::span<const std::string> ids);
PartRefs non_banner_widget_refs(Parts parts);
// The ids of the parts that are not locked.
std::vector<std::string_view> unlocked_part_ids(std::span<const core::WidgetNode* const> parts);
// (id, title) of the "action.press" parts title_lacks_action_verb accepts.
std::vector<IdAndTitle> filter_titles_lacking_action_verb(Parts parts, std::span<const std::string_view> verbs);
std::vector<GridView> grid_views(Parts parts);
std::vector<std::string_view> grid_view_keys(std::span<const GridView> views);
// The "action.press" parts (among `ids` when given) without actions whose
// title asks to filter rows.
std::optional<FilterButton> next_filter_button(Parts parts, std::optional<std::span<const std::string>> ids,
                                               Cursor& cursor);
std::vector<FilterButton> filter_buttons_to_wire(Parts parts, std::optional<std::span<const std::string>> ids);
// The row-filter options of the parts linked "per_row" to the list.
std::vector<FilterColumnOption> linked_filter_column_options(Parts parts, std::string_view list_key,
                                                             std::span<const std::string> taken);
// (count, position) of the parts that outscore the part the change names.
std::vector<std::pair<std::size_t, std::size_t>> parts_outscoring_named_part(Parts parts,
                                                                             const core::json::Value& change,
                                                                             std::string_view text,
                                                                             std::size_t threshold, std::size_t start);
// The positions (from `start`) of the parts other than tables, not locked,
// with settings in the library, that use the list.
std::optional<std::size_t> next_part_to_resettle(Parts parts, std::string_view list_key, Cursor& cursor);
std::vector<std::size_t> settable_parts_using_list(Parts parts, std::string_view list_key, std::size_t start);
// The positions (from `start`) of the unlocked parts with an "ask_model" action.
std::vector<std::size_t> filter_unlocked_parts_asking_model(Parts parts, std::size_t start);
// "<widget_type>: <title>" for each part among the ids.
std::vector<std::string> part_kind_title_lines(Parts parts, std::span<const std::string> ids);
std::vector<std::string> grid_binding_keys(Parts parts);
// The id of each part bearing `id`.
std::vector<std::string> ids_equal_to(Parts parts, std::string_view id);

}  // namespace quorvel::builder
