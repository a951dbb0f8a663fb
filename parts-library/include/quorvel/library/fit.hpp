#pragma once
// Keeping the parts bound to a list in step with that list's columns: which
// columns a table shows and how, what a chart groups by, adds up and follows
// over time, whether a figure is money, and the formulas that name the
// list's amount. Every operation changes the given parts in place and passes
// over whatever does not fit its rules; none reports an error.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::library {

// What a part's title says its rows are grouped by: a column and, for a date
// column, a period ("day", "week", "month" or "year").
struct Grouping {
  std::string column;
  std::optional<std::string> period;

  bool operator==(const Grouping&) const = default;
};

// Fits every part bound to `list_key` to the column set (a JSON array of
// column objects {name, holds, worked}). `old_value_column` is the column the
// tool's ready-made formulas name as the list's amount ("amount" or "cost").
void fit_parts_to_columns(std::span<core::WidgetNode> parts, const core::json::Value& columns,
                          std::string_view list_key, std::string_view old_value_column);

// Binds a newly placed part to the list of the tool's table (a data.grid) and
// fits it to that table's columns.
void fit_new_part_to_list(core::WidgetNode& part, const core::WidgetNode& table);

// fit_parts_to_columns for the expenses list with the outline's "columns";
// nothing when the tool's main list is the activities list.
void fit_parts_to_expense_columns(std::span<core::WidgetNode> parts, const core::json::Value& outline,
                                  bool activities);

// Whether " per " in the text makes a rate rather than a grouping: the word
// after it is a unit ("per kilo", "per hour", "per 100 km") or follows "per"
// in one of the column keys ("price_per_kilo").
bool names_a_rate(std::string_view text, std::span<const std::string> column_keys);

// The grouping a title names after " by ", " per ", " for each " or " each "
// (the first of these that occurs; " per " only when it makes no rate), over
// the candidate column keys and the date column keys. A line chart whose
// title names a rate draws the rate's column over the list's date.
std::optional<Grouping> group_by_phrase(std::string_view text, std::span<const std::string> candidates,
                                        std::span<const std::string> date_keys);

// What a title's words say its rows are grouped by: `group_by_phrase`, else,
// when the title speaks of a grouping, the one of `texts` (the columns that
// hold words) whose name stands whole in it, the longest ("Paid by each of
// us" groups by paid_by). None when the words name no grouping: the fitting
// then takes the list's group column, the first column that holds words
// unless one of them names a category, a person or a place.
std::optional<Grouping> grouping_named_by(std::string_view text, std::span<const std::string> candidates,
                                          std::span<const std::string> date_keys, std::span<const std::string> texts);

}  // namespace quorvel::library
