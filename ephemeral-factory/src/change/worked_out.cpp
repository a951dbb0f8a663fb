#include "quorvel/factory/worked_out.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/tidy.hpp"

namespace quorvel::factory {

namespace {

using core::json::Value;

constexpr std::array<std::string_view, 9> kAmountNames = {"amount", "cost",   "value", "price", "total",
                                                          "watts",  "budget", "score", "rate"};
constexpr std::array<std::string_view, 4> kNotAmountKeys = {"id", "lat", "lng", "day_num"};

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

// One aggregate of a data formula: FUNCTION(list) or FUNCTION(list.column).
struct Aggregate {
  std::string function;  // SUM, AVERAGE, MAX, MIN or COUNT
  std::string list;
  std::optional<std::string> column;
};

// The aggregate a written function name stands for, or none.
std::optional<std::string> aggregate_function(std::string_view written) {
  if (core::unicode::to_upper(written) == "COUNT") return "COUNT";
  auto name = builder::formula_function_name(written);
  if (name && (*name == "SUM" || *name == "AVERAGE" || *name == "MAX" || *name == "MIN")) return name;
  return std::nullopt;
}

// A row's field for a column: the exact key, else the first key (in key
// order) equal to it without regard to ASCII case.
const Value* row_field(const Value& row, const std::string& column) {
  if (!row.is_object()) return nullptr;
  if (auto it = row.find(column); it != row.end()) return &*it;
  for (auto it = row.begin(); it != row.end(); ++it)
    if (ascii_equal_ignoring_case(it.key(), column)) return &*it;
  return nullptr;
}

// The numbers one list (or one column of it) holds, read in one pass and
// shared by every aggregate over them.
struct ListNumbers {
  std::size_t rows = 0;
  std::size_t count = 0;
  double sum = 0.0;
  double max = 0.0;
  double min = 0.0;
};

ListNumbers list_numbers(const Value& data, const std::string& list, const std::optional<std::string>& column) {
  ListNumbers numbers;
  if (!data.is_object()) return numbers;
  const auto it = data.find(list);
  if (it == data.end() || !it->is_array()) return numbers;
  numbers.rows = it->size();
  for (const Value& row : *it) {
    double n = 0.0;
    if (column) {
      const Value* field = row_field(row, *column);
      if (field == nullptr || !field->is_number()) continue;
      n = field->get<double>();
    } else if (auto amount = row_amount(row)) {
      n = *amount;
    } else {
      continue;
    }
    if (numbers.count == 0 || n > numbers.max) numbers.max = n;
    if (numbers.count == 0 || n < numbers.min) numbers.min = n;
    numbers.sum += n;
    ++numbers.count;
  }
  return numbers;
}

double aggregate_value(const std::string& function, const ListNumbers& numbers, bool column) {
  if (function == "COUNT") return static_cast<double>(column ? numbers.count : numbers.rows);
  if (numbers.count == 0) return 0.0;
  if (function == "SUM") return numbers.sum;
  if (function == "AVERAGE") return numbers.sum / static_cast<double>(numbers.count);
  return function == "MAX" ? numbers.max : numbers.min;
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

std::optional<double> evaluate_data_formula(std::string_view expression, const Value& data) {
  std::string_view body = core::unicode::trim(expression);
  while (body.starts_with('=')) body.remove_prefix(1);
  auto tokens = builder::tokenize_formula(body);
  if (!tokens) return std::nullopt;

  // Each aggregate call becomes one figure, named "@<n>": no written name can
  // look like that, so the formula's own names never meet them.
  using Token = builder::FormulaToken;
  std::vector<Token> read;
  std::vector<std::string> names;
  std::vector<Aggregate> aggregates;
  const std::vector<Token>& t = *tokens;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool call_shape = i + 3 < t.size() && t[i].kind == Token::Kind::Name && t[i + 1].kind == Token::Kind::Open &&
                            t[i + 2].kind == Token::Kind::Name && t[i + 3].kind == Token::Kind::Close;
    const auto function = call_shape ? aggregate_function(t[i].text) : std::nullopt;
    if (!function) {
      read.push_back(t[i]);
      continue;
    }
    const std::string& ref = t[i + 2].text;
    const std::size_t dot = ref.find('.');
    Aggregate aggregate{*function, ref.substr(0, dot), std::nullopt};
    if (dot != std::string::npos) aggregate.column = ref.substr(dot + 1);
    aggregates.push_back(std::move(aggregate));
    names.push_back("@" + std::to_string(names.size()));
    Token figure;
    figure.kind = Token::Kind::Name;
    figure.text = names.back();
    read.push_back(std::move(figure));
    i += 3;
  }
  auto tree = builder::parse_formula_tokens(std::move(read), names, "");
  if (!tree) return std::nullopt;

  // Each list or column is read once, however many aggregates use it; the
  // rows of a bare COUNT need no reading at all.
  std::vector<double> values;
  values.reserve(aggregates.size());
  std::vector<std::pair<const Aggregate*, ListNumbers>> read_lists;
  for (const Aggregate& aggregate : aggregates) {
    const bool count_rows = aggregate.function == "COUNT" && !aggregate.column;
    const ListNumbers* numbers = nullptr;
    for (const auto& [seen, kept] : read_lists)
      if (seen->list == aggregate.list && seen->column == aggregate.column) numbers = &kept;
    ListNumbers rows_only;
    if (numbers == nullptr && count_rows) {
      if (data.is_object())
        if (auto it = data.find(aggregate.list); it != data.end() && it->is_array()) rows_only.rows = it->size();
      numbers = &rows_only;
    }
    if (numbers == nullptr) {
      read_lists.emplace_back(&aggregate, list_numbers(data, aggregate.list, aggregate.column));
      numbers = &read_lists.back().second;
    }
    values.push_back(aggregate_value(aggregate.function, *numbers, aggregate.column.has_value()));
  }
  return builder::evaluate_formula(*tree, [&](std::string_view name) -> std::optional<double> {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return values[static_cast<std::size_t>(it - names.begin())];
  });
}

Value apply_deterministic_formulas(std::span<const core::DeterministicFormula> formulas, const Value& state) {
  // A tool's data that is not an object (a mini app keeping a list) is kept
  // as it is: putting formula keys in its place would lose it.
  if (!state.is_object() && !state.is_null()) return state;
  Value working = state.is_object() ? state : Value::object();
  for (const auto& formula : formulas) {
    // Worked out over the data as it stands: a value an earlier formula wrote
    // is part of it.
    const std::optional<double> value = evaluate_data_formula(formula.expression, working);
    const double stored = value ? round_to_cents(*value) + 0.0 : NAN;
    working[formula.target_state_key] = std::isfinite(stored) ? Value(stored) : Value(nullptr);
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
