/*
 * Turns a checked row sum into the record of a worked-out column, and separately makes rows of
 * sample figures. The record holds a first operation on two operands, further columns joined by
 * that same operation, and then steps applied in order. The sample rows use no random source, so a
 * call with the same count gives the same figures.
 */
#include "quorvel/builder/recipes/row_sum_records.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "quorvel/builder/words/row_sums.hpp"

namespace quorvel::builder {

namespace {

using Value = core::json::Value;

std::string_view operator_name(char sign) {
  switch (sign) {
    case '+': return "add";
    case '-': return "subtract";
    case '*': return "multiply";
    // Whatever is not one of the three signs above is taken as a division.
    default: return "divide";
  }
}

constexpr std::array<std::array<double, 12>, 3> kBaseRows{{
    {7.3, 13.1, 3.7, 29.9, 5.3, 11.7, 17.9, 19.1, 23.3, 31.7, 37.1, 41.9},
    {412.5, 96.4, 158.3, 61.7, 273.9, 34.6, 187.2, 529.1, 77.8, 143.3, 305.6, 66.2},
    {2.9, 51.3, 880.7, 6.1, 127.4, 0.7, 43.9, 9.3, 310.2, 15.8, 1.9, 72.6},
}};
constexpr double kRepeatStep = 43.7;
constexpr std::uint64_t kRowFactor = 91003052487057ULL;
constexpr std::uint64_t kFigureFactor = 2654435761ULL;
// Both the modulus and the divisor below, which keeps their quotient from 0 up to just under 1.
constexpr std::uint64_t kSpread = 100003ULL;

}  // namespace

// signs[i - 1] stands between operands i - 1 and i. For a + b + c - d, "a" and "b" are the pair, c
// goes to "more" and d becomes a subtract step.
std::optional<Value> sum_to_worked_out_record(const CheckedRowSum& sum) {
  std::vector<Value> operands;
  std::vector<char> signs;
  if (!row_sum_to_steps(sum.sum, operands, signs) || operands.size() < 2) return std::nullopt;
  const char first = signs.front();
  const bool chains = first == '+' || first == '*';
  Value more = Value::array();
  Value steps = Value::array();
  for (std::size_t i = 2; i < operands.size(); ++i) {
    const char sign = signs[i - 1];
    // Once a step exists, later operands must be steps too, or they would be worked out ahead of
    // it. A number is no column name, so it also becomes a step.
    if (sign == first && chains && steps.empty() && operands[i].is_string())
      more.push_back(std::move(operands[i]));
    else
      steps.push_back(Value{{"do", operator_name(sign)}, {"by", std::move(operands[i])}});
  }
  // Rounding goes last so that it works on the finished result.
  if (sum.rounding) steps.push_back(Value{{"do", *sum.rounding}});
  return Value{{"a", std::move(operands[0])},
               {"b", std::move(operands[1])},
               {"more", std::move(more)},
               {"op", operator_name(first)},
               {"steps", std::move(steps)}};
}

// Gives nine rows of n figures: three from the table and six computed.
std::vector<std::vector<double>> sample_figure_rows(std::size_t n) {
  std::vector<std::vector<double>> rows;
  rows.reserve(9);
  for (const auto& base : kBaseRows) {
    std::vector<double>& row = rows.emplace_back();
    row.reserve(n);
    // Past twelve figures the row repeats, shifted up: figure 12 is 7.3 + 43.7 = 51 in the first
    // row.
    for (std::size_t k = 0; k < n; ++k) row.push_back(base[k % 12] + kRepeatStep * static_cast<double>(k / 12));
  }
  for (std::uint64_t j = 0; j < 6; ++j) {
    std::vector<double>& row = rows.emplace_back();
    row.reserve(n);
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t x = ((j + 1) * kRowFactor) ^ ((k + 1) * kFigureFactor);
      const double h = static_cast<double>(x % kSpread);
      // The exponent runs from -1.3 to just under 3.7, so the figures spread from about 0.05 to
      // 5012 evenly by magnitude.
      const double raw = std::pow(10.0, 5.0 * h / static_cast<double>(kSpread) - 1.3);
      // Three decimals plus 0.0137 leave a figure that is above zero and never whole.
      row.push_back(std::round(raw * 1000.0) / 1000.0 + 0.0137);
    }
  }
  return rows;
}

}  // namespace quorvel::builder
