/*
 * Checks proposed row conditions against the kinds of the list's columns and keeps those that make
 * sense, in their given order. Each condition is trimmed, perhaps rewritten from an empty test to
 * a stock limit, and passed to checked_value, which returns the value to store or none to drop the
 * condition. A dropped condition leaves no trace in the result, so the output may be shorter than
 * the input.
 */
#include "quorvel/builder/recipes/row_conditions.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/library/key_text.hpp"
#include "float_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

using Value = core::json::Value;

constexpr std::array<std::string_view, 9> kStockWords{"low",   "out",       "reorder",  "restock", "short",
                                                      "empty", "none left", "finished", "gone"};
// Matched against the pieces of a column name, so that a text column such as "watering_day" can
// take the test for today.
constexpr std::array<std::string_view, 4> kDayParts{"day", "days", "weekday", "weekdays"};
constexpr std::array<std::string_view, 9> kMonthParts{"sow",   "ripe",   "month",   "months",   "ready",
                                                      "plant", "season", "harvest", "flowering"};
constexpr std::array<std::string_view, 5> kDateOnlyWords{"yesterday", "this_week", "this_year", "past", "ahead"};
// Counted in characters, not bytes, as clip_chars is used for the cut.
constexpr std::size_t kLabelChars = 24;

std::string_view trimmed_text(const Value& condition, std::string_view key) {
  return core::unicode::trim(kit::text_of(condition, key));
}

// A finite decimal number, read without the locale.
std::optional<double> number_of(std::string_view text) {
  const auto value = detail::read_decimal(text, false);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The spans own nothing and borrow the arguments of check_row_condition, so they hold only during
// that call.
struct Columns {
  std::span<const std::string> all;
  std::span<const std::string> numbers;
  std::span<const std::string> dates;
};

// The stored value of a condition, or none when its test does not fit the
// column.
std::optional<Value> checked_value(std::string_view column, std::string_view when, std::string_view value,
                                   const Columns& columns) {
  // A column in neither list counts as plain here, whether it holds text, ticks or something else.
  const bool number = kit::listed(columns.numbers, column);
  const bool date = kit::listed(columns.dates, column);
  const Value as_text(value);
  if (when == "below" || when == "above") {
    if (!number) return std::nullopt;
    // A limit as the one reader of written values reads a figure: "1,5" is
    // 1.5 and "$1,200" 1200, never 15.
    const auto n = core::written::number_cell(value);
    // A lower limit may be zero or negative, but "below" needs a limit above zero: "below 0" is
    // dropped while "above 0" stays.
    const bool fits = n && (when == "above" || *n > 0);
    // The value may instead name a different number column, which compares two columns of the row;
    // the name is then stored as text.
    const bool other_column = value != column && kit::listed(columns.numbers, value);
    if (!fits && !other_column) return std::nullopt;
    if (n) return Value(*n);
    return as_text;
  }
  if (when == "equals" || when == "contains") return value.empty() ? std::nullopt : std::optional<Value>(as_text);
  if (when == "not_equals") {
    // Unlike "equals", this test is refused for number and date columns.
    if (value.empty() || number || date) return std::nullopt;
    return as_text;
  }
  if (when == "filled" || when == "empty") return as_text;
  if (when == "ticked" || when == "not_ticked") {
    if (number || date) return std::nullopt;
    return as_text;
  }
  if (when == "today" || when == "this_month") {
    const bool named =
        when == "today" ? kit::piece_equals_any(column, kDayParts) : kit::piece_equals_any(column, kMonthParts);
    // A date column always fits. A column that is not a number column fits by its name alone, such
    // as "sow_month" for "this_month".
    if (date || (!number && named)) return as_text;
    return std::nullopt;
  }
  if (kit::equals_any(when, kDateOnlyWords)) return date ? std::optional<Value>(as_text) : std::nullopt;
  if (when == "soon") {
    if (!date) return std::nullopt;
    // A blank value is kept blank, so no count of days is made up here.
    if (value.empty()) return as_text;
    const auto n = number_of(value);
    if (!n) return std::nullopt;
    // Days ahead: 0 is today alone, a part of a day is one; past about
    // three months, a month.
    if (*n <= 0) return Value(0.0);
    if (*n <= 1) return Value(1.0);
    // 92 stays 92 and 120 becomes 30; between 1 and 92 a fraction such as 2.5 is kept.
    if (*n > 92) return Value(30.0);
    return Value(*n);
  }
  if (when == "older_than") {
    const auto n = number_of(value);
    // The number is read only to check it, with zero allowed; the text is stored as it was
    // written.
    if (!date || !n || *n < 0) return std::nullopt;
    return as_text;
  }
  // A test with an unknown name drops the condition.
  return std::nullopt;
}

// The label is cleaned before it is clipped, so what cleaning removes does not use up the 24
// characters. An empty result gets a fixed word, so the label is never blank.
std::string cleaned_label(std::string_view label) {
  const std::string first = library::clean_first_line(core::unicode::trim(label));
  std::string clipped(core::unicode::clip_chars(first, kLabelChars));
  if (clipped.empty()) return "Flagged";
  return clipped;
}

}  // namespace

std::vector<Value> check_row_condition(std::span<const Value> conditions, std::span<const std::string> columns,
                                       std::span<const std::string> number_columns,
                                       std::span<const std::string> date_columns) {
  const Columns kinds{columns, number_columns, date_columns};
  std::vector<Value> out;
  for (const Value& condition : conditions) {
    const std::string_view column = trimmed_text(condition, "column");
    std::string_view when = trimmed_text(condition, "when");
    std::string_view value = trimmed_text(condition, "value");
    if (!kit::listed(columns, column)) continue;
    const std::string_view label = trimmed_text(condition, "label");
    // On a number column, an empty test with a stock label means running out, and a stored 0 is
    // not an empty cell. With the label "Low stock" it becomes "below" 1, so a count of 0 is
    // flagged as well.
    if (when == "empty" && kit::listed(number_columns, column) &&
        kit::contains_any(core::unicode::to_lower(label), kStockWords)) {
      when = "below";
      value = "1";
    }
    // Must come after the rewrite above, so that the new test and value are the ones checked and
    // stored.
    auto stored = checked_value(column, when, value, kinds);
    if (!stored) continue;
    out.push_back(Value{{"column", column},
                        {"when", when},
                        {"value", std::move(*stored)},
                        {"tone", trimmed_text(condition, "tone")},
                        {"label", cleaned_label(label)}});
  }
  return out;
}

}  // namespace quorvel::builder
