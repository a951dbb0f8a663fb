#pragma once
// The worked-out parts of a tool's state: the amount of a data row, the
// values of the blueprint's deterministic formulas (worked out from the rows
// by the builder's formula language, without the model), and the
// renumbering of connector pipe steps. All pure: values in, values out,
// nothing fails.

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

// A formula over a tool's data, in the sheet formula language, with its
// figures taken from the data's lists: SUM, AVERAGE (AVG, MEAN), MAX or MIN of
// list.column, and COUNT of a list or a list.column, as in
// ROUND(SUM(expenses.amount) / 11, 2). Such a call with one list argument
// works over the array under that key: a list.column reads each row's field of
// that name (the exact key, else the first in key order that equals it without
// regard to ASCII case) when it holds a JSON number; a bare list reads each
// row's amount (`row_amount`, no hint); COUNT of a bare list counts its rows.
// No numbers (no rows, a missing list, a key that holds no array) give 0 for
// every aggregate. The rest is the formula language: none when the text does
// not read as a formula, or when it has no value (a division by zero, ...).
std::optional<double> evaluate_data_formula(std::string_view expression, const core::json::Value& data);

// The state after the formulas have been worked out, in list order, each
// value (`evaluate_data_formula` over the state as it stands, values of
// earlier formulas included) stored under its target key as a float rounded
// to two decimals (halves away from zero); a formula without a value is
// stored as null. An object state is copied and extended; a null state
// becomes an object of the formulas' values. Any other state (a mini app
// whose data is a list, a text) is answered unchanged: formula keys never
// replace a tool's data.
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
