#pragma once
// One label per column, "<name> (<kind>)", for the prompts that tell the
// model what a table's columns hold. The variants differ in which kinds they
// name and in the order they test the kind lists; a column in more than one
// list gets the kind of the first list tested.

#include <span>
#include <string>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using Names = std::span<const std::string>;

// date, tick, number; otherwise the bare name (wiring pass).
std::vector<std::string> column_labels_with_kinds(Names names, Names date_columns, Names tick_columns,
                                                  Names number_columns);
// number, tick, date; otherwise "date" when the name holds "date", else "text".
std::vector<std::string> column_kinds_for_change(Names names, Names number_columns, Names tick_columns,
                                                 Names date_columns);
// number, tick, photo, date; otherwise "date" when the name looks like one, else "text".
std::vector<std::string> column_kinds_for_rules(Names names, Names number_columns, Names tick_columns,
                                                Names photo_columns, Names date_columns);
// number, tick, date; otherwise "text".
std::vector<std::string> column_kinds_for_filter(Names names, Names number_columns, Names tick_columns,
                                                 Names date_columns);
// "<name> (<holds>)" of each element of a JSON column array ("" and "text"
// when missing or not texts).
std::vector<std::string> column_lines_with_holds(const core::json::Value& columns);

}  // namespace quorvel::builder
