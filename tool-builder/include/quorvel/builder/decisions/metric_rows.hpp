#pragma once
// Which rows each big number of a tool takes: every row of its list, or only
// the rows that pass one test on one column ("Unpaid invoices", "Spent this
// month"), stored in the part's props "where". Rules settle the plain cases;
// the model ("which_rows") is asked only when they cannot and the title
// suggests that not every row counts. A chart titled by a period ("… this
// month", "… the last 30 days") takes the rows of that period by rule.

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// One list a big number can count, from a data.grid part; fields in order.
struct MetricTable {
  std::string key;                          // the table's binding key
  std::string title;                        // the table's title
  std::vector<std::string> columns;         // "columns" without the photo columns
  std::vector<std::string> number_columns;  // "number_columns"
  std::vector<std::string> date_columns;    // "columns" that are dates of the part
  std::vector<std::string> tick_columns;    // "tick_columns"
  std::string columns_text;                 // "name (kind)" of each non-photo column, joined by ", "
};

// The "which_rows" instructions, sent whole.
std::string_view which_rows_prompt();

// One table for each data.grid part with at least two column names, the
// first part of a binding key winning.
std::vector<MetricTable> metric_tables(std::span<const core::WidgetNode> parts);

// Looks at each chart and then each big number of `parts` in order (only
// those whose id is in `part_ids` when ids are given) and writes "where" into
// the props of those that take only some rows. A part that already has
// "where", or that is locked, is left alone. Returns at once, keeping what
// was written, when the build's stop flag is set before a part. Never fails.
boost::asio::awaitable<void> choose_metric_rows(std::vector<core::WidgetNode>& parts,
                                                std::optional<std::span<const std::string>> part_ids,
                                                std::string_view request, ModelAccess& engine,
                                                const std::atomic<bool>* stop = nullptr);

// Whether the kind draws its list's rows as a chart (a bar, line or donut
// chart, a pivot table …): such a part keeps to the period its title names.
bool draws_rows_as_chart(std::string_view widget_type);

// Whether a part's props hold "locked": true; no decision writes into such a
// part.
bool is_locked_part(const core::WidgetNode& part);

}  // namespace quorvel::builder
