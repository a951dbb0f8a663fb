#pragma once
// Which rows one table part shows: all of them, or only those that pass a
// test on one column (with at most one further test the same rows must also
// pass), decided by the model ("only_rows") and checked against the table.
// Besides the table's own columns the model is offered the parts that keep
// something apart for each row of the list (a story, photos, a recording).

#include <span>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

struct RowFilterOutcome {
  enum class Kind { NoDecision, AllRows, Filter };
  Kind kind = Kind::NoDecision;
  // For Filter, the RowFilter the caller stores as the table's props "only":
  // {"column", "when", "value"} with an optional "also" test of the same
  // form, or, on a part kept for each row, {"column": "@<part id>", "when":
  // "empty" or "filled", "value": "", "column_name": the part's title}.
  core::json::Value filter;
};

// The "only_rows" instructions, sent whole.
std::string_view only_rows_prompt();

// Never fails: a table with fewer than two columns (no request) and a failed
// request give no decision.
boost::asio::awaitable<RowFilterOutcome> plan_row_filter(std::string_view request,
                                                         std::span<const core::WidgetNode> parts, ModelAccess& engine,
                                                         const core::WidgetNode& table);

}  // namespace quorvel::builder
