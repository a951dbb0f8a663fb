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

// The numbers one column of a list (or, with no column, its rows' amounts)
// holds.
struct ListNumbers {
  std::size_t count = 0;
  double sum = 0.0;
  double max = 0.0;
  double min = 0.0;

  void add(double n) {
    if (count == 0 || n > max) max = n;
    if (count == 0 || n < min) min = n;
    sum += n;
    ++count;
  }
};

// One list and the columns its aggregates read, all taken in a single pass
// over its rows (each row is visited once, however many columns are read).
struct ListRead {
  std::string list;
  std::vector<std::optional<std::string>> columns;
  std::vector<ListNumbers> numbers;
};

const Value* list_rows(const Value& data, const std::string& list) {
  if (!data.is_object()) return nullptr;
  const auto it = data.find(list);
  return it != data.end() && it->is_array() ? &*it : nullptr;
}

void read_list(const Value& data, ListRead& read) {
  read.numbers.assign(read.columns.size(), ListNumbers{});
  const Value* rows = list_rows(data, read.list);
  if (rows == nullptr) return;
  for (const Value& row : *rows) {
    for (std::size_t i = 0; i < read.columns.size(); ++i) {
      if (const auto& column = read.columns[i]) {
        const Value* field = row_field(row, *column);
        if (field != nullptr && field->is_number()) read.numbers[i].add(field->get<double>());
      } else if (const auto amount = row_amount(row)) {
        read.numbers[i].add(*amount);
      }
    }
  }
}

double aggregate_value(const std::string& function, const ListNumbers& numbers) {
  if (function == "COUNT") return static_cast<double>(numbers.count);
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

  // Each list is read once for all the columns its aggregates use; the rows
  // of a bare COUNT need no reading at all.
  std::vector<ListRead> reads;
  auto slot_of = [&](const Aggregate& aggregate) -> std::pair<ListRead*, std::size_t> {
    auto read = std::find_if(reads.begin(), reads.end(), [&](const ListRead& r) { return r.list == aggregate.list; });
    if (read == reads.end()) read = reads.insert(reads.end(), ListRead{aggregate.list, {}, {}});
    auto column = std::find(read->columns.begin(), read->columns.end(), aggregate.column);
    if (column == read->columns.end()) column = read->columns.insert(read->columns.end(), aggregate.column);
    return {&*read, static_cast<std::size_t>(column - read->columns.begin())};
  };
  auto counts_rows = [](const Aggregate& aggregate) { return aggregate.function == "COUNT" && !aggregate.column; };
  for (const Aggregate& aggregate : aggregates)
    if (!counts_rows(aggregate)) (void)slot_of(aggregate);
  for (ListRead& read : reads) read_list(data, read);
  std::vector<double> values;
  values.reserve(aggregates.size());
  for (const Aggregate& aggregate : aggregates) {
    if (counts_rows(aggregate)) {
      const Value* rows = list_rows(data, aggregate.list);
      values.push_back(rows == nullptr ? 0.0 : static_cast<double>(rows->size()));
      continue;
    }
    const auto [read, slot] = slot_of(aggregate);
    values.push_back(aggregate_value(aggregate.function, read->numbers[slot]));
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
    // A key that holds a list (rows, empty or not) or an object (a part's
    // own state) is not a figure's to write: its value would take the rows'
    // place at every save.
    if (const auto held = working.find(formula.target_state_key);
        held != working.end() && (held->is_array() || held->is_object()))
      continue;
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
