#pragma once
// A table's worked-out columns as its page works them out: the entries in
// use (the built ones, sums the person typed in their place, numbers the
// person changed in them) and the value of each in every row. The page
// stores the cells it worked out when it draws the table, so rows that came
// another road (a save, the phone, an import, a task) hold none, or those of
// the day they were drawn; what reads the rows without the page (the tile,
// the notices) works them out here first. Pure: today is a parameter.

#include <chrono>
#include <span>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::factory {

// The table's entries in use, in order: each entry of its props
// "worked_out" replaced by the sum typed for its column (the data's
// "__sums_<table id>"), then typed sums for other columns; each number of an
// arithmetic or date_plus_days entry replaced by the figure the person put in
// its slot ("__figures_<table id>" under "<key>.of.<i>" or "<key>.step.<i>");
// only complete entries are kept.
std::vector<core::json::Value> worked_out_entries(const core::WidgetNode& table, const core::json::Value& data);

// The rows with every worked-out cell filled in, entry by entry in order (a
// later entry reads what an earlier one gave): the four sums with their steps
// (kept to cents), date_plus_days, days_between, years_between, next_yearly,
// days_until_yearly, running_total and running_balance, letters and words of
// a column, from_list over another list of `data`, kept_count, and any other
// operation over two operands as an addition. A cell that cannot be worked
// out holds "". The clock's time_in and the distance to the next stop keep
// the stored cell. Rows that are not objects stay as they are.
std::vector<core::json::Value> work_out_rows(std::span<const core::json::Value> rows,
                                             std::span<const core::json::Value> entries, const core::json::Value& data,
                                             std::chrono::year_month_day today);

}  // namespace quorvel::factory
