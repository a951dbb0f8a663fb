#pragma once
// The one gate between the conditions the model proposes for a list's rows
// (which rows a big number counts, which rows a table tints, which rows it
// shows) and what is stored: only conditions that make sense for the list's
// columns pass, in the stored form of a row rule.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Words in a label that speak of stock running out; an "empty" test on a
// number column with such a label becomes "below" 1.
inline constexpr auto kStockWords = std::to_array<std::string_view>(
    {"low", "out", "reorder", "restock", "short", "empty", "none left", "finished", "gone"});
// Labels are cut to this many characters; an empty one becomes "Flagged".
inline constexpr std::size_t kRowRuleLabelChars = 24;

// Each proposed condition (an object with "column", "when", "value",
// "label", "tone"; a missing or non-text field counts as empty) that fits
// the list, in order, as {"column", "label", "tone", "value", "when"}:
// the column must be one of `columns` exactly, and each test word has the
// column kind and value it needs ("below" a number column and a limit above
// 0 or another number column, "soon" a date column and a number of days
// stored from 1 to 30 when above 92, ...). Conditions that do not fit are
// left out silently.
std::vector<core::json::Value> check_row_condition(std::span<const core::json::Value> conditions,
                                                   std::span<const std::string> columns,
                                                   std::span<const std::string> number_columns,
                                                   std::span<const std::string> date_columns);

}  // namespace quorvel::builder
