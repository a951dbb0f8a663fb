#pragma once
// Which one kind of change a person asks of a table part: showing only some
// rows, choosing rows by one column while using the tool, keeping them in an
// order, marking rows that meet a condition, or something else
// ("table_change").

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// Each the answer's text or "none".
struct TableChange {
  std::string kind = "none";    // "which_rows", "choose", "order", "flag" or "none"
  std::string column = "none";  // one of the table's columns, or "none"
  std::string order = "none";   // "ascending", "descending" or "none"

  bool operator==(const TableChange&) const = default;
};

// The "table_change" instructions, sent whole.
std::string_view table_change_prompt();

// Never fails; a failed request gives none, none, none (still traced).
boost::asio::awaitable<TableChange> classify_table_change(ModelAccess& engine, std::string_view request,
                                                          const core::WidgetNode& table);

}  // namespace quorvel::builder
