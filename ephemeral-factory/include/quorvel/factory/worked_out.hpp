#pragma once
// The worked-out parts of a tool's state: the amount of a data row, the
// values of the blueprint's deterministic formulas (running totals, GST and
// the like, worked out from the rows without the model), and the renumbering
// of connector pipe steps. All pure: values in, values out, nothing fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::factory {

// The amount of one row: none when the row is not an object or holds no
// usable number. Only JSON numbers count (a text "12.50" never does). With a
// hint (an upper-cased formula expression) the first field, in key order,
// whose upper-cased key occurs in the hint and holds a number decides; then
// the fixed names amount, cost, value, price, total, watts, budget, score,
// rate (in that order, ASCII case ignored); then the first numeric field
// other than id, lat, lng and day_num.
std::optional<double> row_amount(const core::json::Value& row, std::optional<std::string_view> hint = std::nullopt);

// The state after the formulas have been worked out, in list order, each
// value stored under its target key (rounded to cents except an activities
// total; a value that is not finite is stored as null). An object state is
// copied and extended; a null state becomes an object of the formulas'
// values. Any other state (a mini app whose data is a list, a text) is
// answered unchanged: formula keys never replace a tool's data.
core::json::Value apply_deterministic_formulas(std::span<const core::DeterministicFormula> formulas,
                                               const core::json::Value& state);

// Numbers the steps 1, 2, ... in list order and keeps of each step's
// depends_on only references "$_OUTPUT_<n>..." to an earlier step (the first
// step keeps none).
std::vector<core::PlanStep> normalize_pipe_steps(std::vector<core::PlanStep> steps);

// `text` with every whole occurrence of the reference `from` replaced by
// `to`. An occurrence counts only when it is not glued to more key text: when
// `from` begins with a key character (ASCII letter or digit, "_", or any
// non-ASCII character) the character before must not be one, and likewise
// after it at its end. So renaming "expenses.amount" leaves
// "expenses.amount_paid" and "travel_expenses.amount" alone. An empty `from`
// changes nothing.
std::string replace_whole_references(std::string_view text, std::string_view from, std::string_view to);

}  // namespace quorvel::factory
