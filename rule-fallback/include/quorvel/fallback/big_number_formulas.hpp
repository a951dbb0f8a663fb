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

// What the tool's table shows: its list, its columns, those of them that
// hold numbers (declared number or money columns, columns named for money,
// and columns whose cells hold numbers), those that hold dates (declared,
// named "date" or "day", or whose cells hold dates; never numbers) and those
// that hold ticks (declared, or whose cells hold true or false).
struct ShownTable {
  std::string list;
  std::vector<std::string> columns;
  std::vector<std::string> numbers;
  std::vector<std::string> dates;
  std::vector<std::string> ticks;
  std::vector<std::string> money;  // the declared money columns
  std::string currency = "AUD";    // the money the table counts in
};

// The first table of `parts` with a list, its columns as the table shows
// them: those it declares, else the keys of its rows in `data` and the
// columns the person added to it while it had no rows, else the columns an
// empty table of that list shows. An empty list when the parts hold no
// table.
ShownTable shown_table(const std::vector<core::WidgetNode>& parts, const core::json::Value& data);

// The number column of `table` that the normalised words name ("the total
// ml she drank" names "ml", "the fees" names "fee"); none when they name
// none.
std::optional<std::string> named_number_column(const ShownTable& table, std::string_view words);

// The figure normalised words ask for, by the first formula rule (as
// below) whose word stands in them: "gst", "average", "count", "highest",
// "lowest" or "total"; none when no rule's word does.
std::optional<std::string_view> figure_named_in(std::string_view normalised_words);
// The formula of such a figure of the list's column ("AVG(expenses.systolic)";
// a count counts the list's rows).
std::string figure_formula(std::string_view figure, std::string_view list, std::string_view column);
// Whether the table's column holds money: declared so, or named for money
// ("amount", "cost", "fee", ...).
bool money_column(const ShownTable& table, std::string_view column);

// What a count counts, as lower-cased words name it ("chores" in "count
// the chores that are done", "fill-ups" in "count the fill-ups"), else
// "rows": words that only lead up to the things ("only", "those", "the")
// name nothing.
std::string what_a_count_counts(std::string_view lower_text);
// The title of a big number that works out `figure` of `column`: "Number of
// <counted>", "Included GST (1/11th)", "Average systolic", "Total hours".
std::string figure_title(std::string_view figure, std::string_view column, std::string_view counted);
// Whether that figure is money: the GST share, or a figure (not a count) of
// a column that holds money.
bool figure_is_money(std::string_view figure, const ShownTable& table, std::string_view column);
// The display of a big number's figure: money shows in the table's currency
// (a unit it showed another figure in goes); any other figure loses the
// currency and shows plain, or in the unit `lower_text` names.
void show_figure_as(core::WidgetNode& widget, bool money, std::string_view lower_text, const ShownTable& table);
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
// word stands in the text ("the total ml she drank" is SUM(<list>.ml)). A
// big number whose figure that changes is named for the new figure unless
// its title is kept, and shows it as money only when it is money.
void metric_formulas_by_keyword(core::WidgetNode& widget, std::string_view lower_text);
void metric_formulas_by_keyword(core::WidgetNode& widget, std::string_view lower_text, const ShownTable& table);

// The display settings of `widget` that `lower_text` asks for, as above:
// its unit, date format, GST line and sorting, and a callout's or gauge's
// own.
void fit_display_to_words(core::WidgetNode& widget, std::string_view lower_text);

}  // namespace quorvel::fallback
