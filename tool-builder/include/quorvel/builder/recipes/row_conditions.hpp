#pragma once
// The one gate every row condition the model proposes passes through: which
// rows a big number counts, which rows a table tints and labels, which rows
// a table shows.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The conditions that make sense for the list's columns, in the stored
// RowRule form {"column", "label", "tone", "value", "when"}: the column one of
// the list's, the test word one the column's kind allows, the value a number
// where the test compares numbers, the label cleaned to at most 24
// characters ("Flagged" when none is left). Others are left out.
std::vector<core::json::Value> check_row_condition(std::span<const core::json::Value> conditions,
                                                   std::span<const std::string> columns,
                                                   std::span<const std::string> number_columns,
                                                   std::span<const std::string> date_columns);

}  // namespace quorvel::builder
