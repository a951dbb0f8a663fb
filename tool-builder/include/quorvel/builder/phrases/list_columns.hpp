#pragma once
// Column rules for the lists of a tool: the main list's columns, the number
// columns that are neither totals nor made of other columns, the columns that
// only hold a part's picking or timing state, and a list's columns read back
// with their kinds from its table part.

#include <span>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The outline's columns (totals dropped when a plain figure column stays),
// unless the main list is "activities"; else the current tool's first
// table's columns; else date, vendor, category, amount, notes (or, for
// activities, date, title, location, cost).
std::vector<ColumnSpec> pick_list_columns(const core::json::Value& outline, const core::AppBlueprint& current,
                                          bool activities);

// The entries that are neither totals (when a worked-out entry exists), nor
// running figures ("so_far", "this_month" …), nor made of the list's other
// one-word column names ("price_per_item" beside price and item).
std::vector<core::json::Value> plain_number_columns(std::span<const core::json::Value> columns);

// The entries without a part's picking or timing state ("picked",
// "timer_running" …), unless fewer than two would be left.
std::vector<core::json::Value> drop_pick_state_columns(std::span<const core::json::Value> columns);

// The columns of the first data.grid bound to the list that has "columns",
// each with its kind from the part's kind lists (a money column that is not
// among the number columns reads "text").
std::vector<ColumnSpec> columns_of_kind(std::span<const core::WidgetNode> parts, std::string_view list_key);

}  // namespace quorvel::builder
