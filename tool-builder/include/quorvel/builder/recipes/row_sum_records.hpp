#pragma once
// The worked-out record of a one-line row sum, and the sample figures a
// sheet formula is tried on before it is taken.

#include <cstddef>
#include <optional>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

struct CheckedRowSum;

// {"a", "b", "more", "op", "steps"} of a checked sum that reads left to right
// with a single operand on every right-hand side: the first operator's name,
// its two operands, further columns of a first "add" or "multiply" chain
// under "more", then one {"do", "by"} step per later operand and a last
// {"do"} for the rounding. None for any other sum or a single operand.
std::optional<core::json::Value> sum_to_worked_out_record(const CheckedRowSum& sum);

// Nine rows of n figures each, the same on every run: three fixed rows
// (repeating every twelve figures, 43.7 higher each time) and six
// pseudo-random ones.
std::vector<std::vector<double>> sample_figure_rows(std::size_t n);

}  // namespace quorvel::builder
