#pragma once
// Which rows of a table part are flagged (tinted and labelled "Overdue",
// "Low", "Due soon" ...): the rules the person's words ask for, asked of the
// model ("row_rules") and kept when they fit the table's columns.

#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The "row_rules" instructions, sent whole.
std::string_view row_rules_prompt();

// At most three rules {"column", "label", "tone", "value", "when"}, in the
// model's order, that passed check_row_condition; empty for a table with
// fewer than two columns or a locked one (no request), a failed request, or
// rules that do not fit. The part is only read: the caller stores a
// non-empty list as its props "row_rules". Never fails.
boost::asio::awaitable<std::vector<core::json::Value>> plan_row_rules(ModelAccess& engine, std::string_view request,
                                                                      const core::WidgetNode& part);

}  // namespace quorvel::builder
