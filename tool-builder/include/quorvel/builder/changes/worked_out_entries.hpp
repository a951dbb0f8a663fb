#pragma once
// How the tool fills a column a change adds, by itself, so the person never
// types it: from a second list, the time in a zone, the days to or from a
// date, the distance to the next place, the letters or words of a text, or
// a sum over the table's other columns. The rules are tried in a fixed
// order and the first one that gives an entry wins.

#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/changes/added_column.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Gives the added column its worked-out entry when a rule finds one (a
// column that already has one is left as it is) and lets the translate and
// convert buttons take it up on the way. Waits for the roll-up decision and
// for the formulas planner where they are asked. Notes only for a distance
// in a straight line and for a sum the planner could not work out.
boost::asio::awaitable<void> work_out_added_column(ChangeState& state, AddedColumn& column);

// The sum over the table's other columns that the formulas planner settles
// for the added column (its "worked" object: {"a", "b", "more", "op",
// "steps"}), for a column the request asks to be worked out; none when the
// request asks for no sum, the list has no table, or the planner settles
// none (then the person is told the column is one to fill in). Writes the
// "refine_worked_out" trace whenever the planner was asked.
boost::asio::awaitable<std::optional<core::json::Value>> worked_from_other_columns(ChangeState& state,
                                                                                   const AddedColumn& column);

// The table's columns as the formulas planner is shown them for the new
// column `key`: each other column with "name" and "holds" (from the table's
// kind lists) and, for one the table already works out by a sum of two or
// more operands, that sum under "worked"; the new column last, "worked out".
std::vector<core::json::Value> worked_out_planner_columns(const core::WidgetNode& table, std::string_view key);

// The worked-out entry of the column `key` from a "worked" object: its "op"
// ("add" when it has none), "of" its "a", "b" and "more" in order, and its
// "steps" when there are some.
core::json::Value entry_from_worked(std::string_view key, const core::json::Value& worked);

}  // namespace quorvel::builder
