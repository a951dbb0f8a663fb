#include "quorvel/factory/worked_out.hpp"

#include "quorvel/library/tidy.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quorvel/core/unicode.hpp"

namespace quorvel::factory {

namespace {

using core::json::Value;

constexpr std::array<std::string_view, 9> kAmountNames = {"amount", "cost",   "value", "price", "total",
                                                          "watts",  "budget", "score", "rate"};
constexpr std::array<std::string_view, 4> kNotAmountKeys = {"id", "lat", "lng", "day_num"};
// The row lists a total is taken from, the first present one deciding.
constexpr std::array<std::string_view, 3> kRowListKeys = {"expenses", "records", "items"};

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_excluded_key(std::string_view key) {
  for (auto excluded : kNotAmountKeys) {
    if (key == excluded) return true;
  }
  return false;
}

// Sums the rows' amounts; a row without one adds nothing. An empty sum is
// negative zero, as a floating-point sum of nothing is; callers add +0.0.
double sum_rows(const Value& rows, std::optional<std::string_view> hint) {
  double sum = -0.0;
  for (const auto& row : rows) {
    if (auto amount = row_amount(row, hint)) sum += *amount;
  }
  return sum;
}

// The first of the row-list keys present in `state` (an object), whatever it
// holds; none when none is there.
const Value* first_row_list(const Value& state) {
  for (auto key : kRowListKeys) {
    auto it = state.find(key);
    if (it != state.end()) return &*it;
  }
  return nullptr;
}

double round_to_cents(double value) {
  return std::round(value * 100.0) / 100.0;
}

// The number of a "$_OUTPUT_<digits>..." reference; none when the digits are
// missing or do not fit 64 bits.
std::optional<std::uint64_t> output_reference_number(std::string_view entry) {
  constexpr std::string_view kPrefix = "$_OUTPUT_";
  if (!entry.starts_with(kPrefix)) return std::nullopt;
  entry.remove_prefix(kPrefix.size());
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (char c : entry) {
    if (c < '0' || c > '9') break;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> row_amount(const Value& row, std::optional<std::string_view> hint) {
  if (!row.is_object()) return std::nullopt;
  if (hint) {
    for (const auto& [key, value] : row.items()) {
      if (!value.is_number()) continue;
      if (hint->find(core::unicode::to_upper(key)) != std::string_view::npos) return value.get<double>();
    }
  }
  for (auto name : kAmountNames) {
    for (const auto& [key, value] : row.items()) {
      if (value.is_number() && ascii_equal_ignoring_case(key, name)) return value.get<double>();
    }
  }
  for (const auto& [key, value] : row.items()) {
    if (value.is_number() && !is_excluded_key(key)) return value.get<double>();
  }
  return std::nullopt;
}

Value apply_deterministic_formulas(std::span<const core::DeterministicFormula> formulas, const Value& state) {
  // A tool's data that is not an object (a mini app keeping a list) is kept
  // as it is: putting formula keys in its place would lose it.
  if (!state.is_object() && !state.is_null()) return state;
  Value working = state.is_object() ? state : Value::object();

  double base_total = 0.0;
  if (const Value* rows = first_row_list(working); rows != nullptr && rows->is_array()) {
    base_total = sum_rows(*rows, std::nullopt);
  }
  double activities_total = base_total;
  if (auto it = working.find("activities"); it != working.end() && it->is_array()) {
    activities_total = sum_rows(*it, std::nullopt);
  }

  for (const auto& formula : formulas) {
    const std::string expression = core::unicode::to_upper(formula.expression);
    double sum = base_total;
    // Looked up afresh: an earlier formula may have written one of the keys.
    if (const Value* rows = first_row_list(working); rows != nullptr && rows->is_array()) {
      sum = sum_rows(*rows, std::string_view(expression));
    }
    auto contains = [&expression](std::string_view part) { return expression.find(part) != std::string::npos; };
    double value = 0.0;
    if (contains("ACTIVITIES")) {
      value = activities_total;
    } else {
      if (contains("/ 11") || contains("GST")) {
        value = sum / 11.0;
      } else if (contains("* 0.1")) {
        value = sum * 0.1;
      } else {
        value = sum;
      }
      value = round_to_cents(value);
    }
    value += 0.0;
    working[formula.target_state_key] = std::isfinite(value) ? Value(value) : Value(nullptr);
  }
  return working;
}

std::vector<core::PlanStep> normalize_pipe_steps(std::vector<core::PlanStep> steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto& step = steps[i];
    step.step_index = static_cast<std::uint64_t>(i) + 1;
    if (i == 0) {
      step.depends_on.clear();
      continue;
    }
    std::vector<std::string> kept;
    for (auto& entry : step.depends_on) {
      auto number = output_reference_number(entry);
      if (number && *number >= 1 && *number < step.step_index) kept.push_back(std::move(entry));
    }
    step.depends_on = std::move(kept);
  }
  return steps;
}

std::string replace_whole_references(std::string_view text, std::string_view from, std::string_view to) {
  return library::replace_whole_references(text, from, to);
}

}  // namespace quorvel::factory
