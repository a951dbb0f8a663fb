#pragma once
// One part of a tool fitted to request words without the model: its
// big-number formula, a telling title and a few display settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::fallback {

// What the tool's table shows: its list, its columns and those of them that
// hold numbers (declared number or money columns, columns named for money,
// and columns whose cells hold numbers).
struct ShownTable {
  std::string list;
  std::vector<std::string> columns;
  std::vector<std::string> numbers;
};

// The first table of `parts` with a list, its columns as the table shows
// them: those it declares, else the keys of its rows in `data`, else the
// columns an empty table of that list shows. An empty list when the parts
// hold no table.
ShownTable shown_table(const std::vector<core::WidgetNode>& parts, const core::json::Value& data);

// The number column of `table` that the normalised words name ("the total
// ml she drank" names "ml", "the fees" names "fee"); none when they name
// none.
std::optional<std::string> named_number_column(const ShownTable& table, std::string_view words);

// Fits `widget` to `lower_text` (already lower-cased): the first formula
// rule with a word that stands in the text as a word of its own, in one of
// the forms the rule lists ("minimum" yes, "minutes" no), sets `formula` (a
// total, average, count, highest, lowest or the GST share, over
// expenses.amount, or activities.cost for a part bound to the activities or
// words that name a trip, an itinerary, an activity or a stage), and for all
// but the total the title when it is unlocked and still says "Metric" or "Formula". `props`
// leaves as a JSON object with "unit", "date_format", "show_gst", "sortable"
// and, for callouts and gauges, "message", "tone" and "target" set as the
// words ask. Never fails.
//
// With `table`, a number column of the table that the words name is the
// column worked out, over the table's list: a total when no other rule's
// word stands in the text ("the total ml she drank" is SUM(<list>.ml)).
void metric_formulas_by_keyword(core::WidgetNode& widget, std::string_view lower_text);
void metric_formulas_by_keyword(core::WidgetNode& widget, std::string_view lower_text, const ShownTable& table);

}  // namespace quorvel::fallback
