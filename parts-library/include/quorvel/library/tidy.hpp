#pragma once
// The rule-based passes that put a tool's widget list in order after a build
// or a change: the widgets a change covers, drawn boxes put back and turned
// into parts, a missing table, a list of its own for further pages, and the
// titles and summaries a model answer asks for.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/library/parts_library.hpp"

namespace quorvel::library {

// The ids of the widgets a change of this scope covers.
std::vector<std::string> widgets_in_patch_scope(const core::AppBlueprint& tool, const core::PatchScope& scope);

// Drops the new widgets whose ids the tool did not have before, and puts back
// every drawn box the new list replaced.
void restore_sketch_boxes(const core::AppBlueprint& before, std::vector<core::WidgetNode>& widgets);

// Turns the drawn boxes with words among `scope_ids` into parts and, when
// `add_table` is set, adds a table to a tool that has views but no table.
void tidy_tool_widgets(const PartsLibrary& library, std::vector<core::WidgetNode>& widgets,
                       std::span<const std::string> scope_ids, bool add_table);
void tidy_tool_widgets(std::vector<core::WidgetNode>& widgets, std::span<const std::string> scope_ids,
                       bool add_table);

struct KindFromWords {
  std::string kind;
  std::string shows;
};
// The part a drawn box's words ask for; "layout.card" when nothing matches.
KindFromWords part_kind_from_words(std::string_view words);

// Replaces the drawn box by the widget of the part; a kind the library lacks,
// or one that is neither a control nor a visual, leaves the box as it is.
void widget_for_sketch_box(const PartsLibrary& library, core::WidgetNode& box, std::string_view kind,
                           std::string_view shows, std::string_view title, std::string_view column, bool activities);
void widget_for_sketch_box(core::WidgetNode& box, std::string_view kind, std::string_view shows,
                           std::string_view title, std::string_view column, bool activities);

// The largest of `start_row` and row + row_span of the widgets on the page.
std::uint32_t page_bottom_row(std::span<const core::WidgetNode> widgets, std::uint32_t start_row,
                              std::string_view page);

// Gives each further page that shows the shared list a list of its own
// ("rows_<page>"); the new keys in the order they were made.
std::vector<std::string> page_own_lists(std::vector<core::WidgetNode>& widgets, bool activities);

// Applies the titles and summaries of a model answer {"update": [{id, title,
// shows}, ...]} to the widgets it names.
void apply_widget_updates(std::vector<core::WidgetNode>& widgets, const core::json::Value& answer, bool activities);

// Replaces every whole reference `from` in a formula by `to`. Where `from`
// begins with a key character (letter, digit or "_"), a match preceded by a
// letter, digit, "_" or "." is part of a longer name and is kept; where it
// ends with one, a match followed by a key character is kept likewise. So
// "expenses." is replaced in "SUM(expenses.amount)" but not in
// "SUM(travel_expenses.amount)".
std::string replace_whole_references(std::string_view formula, std::string_view from, std::string_view to);

}  // namespace quorvel::library
