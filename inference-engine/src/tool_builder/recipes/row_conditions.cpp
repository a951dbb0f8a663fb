/*
 * Turns loose JSON conditions into row rules ready to store. check_row_condition reads the fields
 * of each condition, drops those on unlisted columns and hands the rest to checked_value, which
 * decides by test word, column kind and value whether the rule fits and what value it stores. A
 * condition that does not fit is left out without an error, so the result can be shorter than the
 * input, or empty, but keeps its order.
 */
#include "quorvel/builder/recipes/row_conditions.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "../float_text.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// A condition that is no object, lacks the key or holds something other than a string there gives
// the empty text, so callers need no type checks of their own.
std::string trimmed_field(const json::Value& condition, const char* key) {
  if (!condition.is_object()) return {};
  const auto it = condition.find(key);
  if (it == condition.end() || !it->is_string()) return {};
  return std::string(unicode::trim(it->get_ref<const std::string&>()));
}

bool listed(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<double> number_of(std::string_view text) {
  return detail::read_decimal(text, false);
}

// "$" and "," removed, as limits are read.
std::string without_money_marks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '$' && c != ',') out.push_back(c);
  return out;
}

// Compares whole pieces between underscores: "watering_day" has the part "day", "birthday" does
// not.
bool has_name_part(std::string_view column, std::initializer_list<std::string_view> parts) {
  std::size_t start = 0;
  while (start <= column.size()) {
    const std::size_t end = std::min(column.find('_', start), column.size());
    const std::string_view part = column.substr(start, end - start);
    if (std::find(parts.begin(), parts.end(), part) != parts.end()) return true;
    start = end + 1;
  }
  return false;
}

struct Columns {
  std::span<const std::string> all;
  std::span<const std::string> number;
  std::span<const std::string> date;
};

// The stored value of a limit: the number when the text reads as a finite
// one, else the text.
json::Value limit_value(const std::string& cleaned, const std::string& value) {
  // "$1,200" arrives here as "1200" and is stored as the number 1200; the name of another column
  // stays text.
  const auto number = number_of(cleaned);
  if (number && std::isfinite(*number)) return *number;
  return value;
}

// The stored value when the condition fits, by its test word.
std::optional<json::Value> checked_value(std::string_view when, const std::string& column, const std::string& value,
                                         const Columns& columns) {
  const bool number_column = listed(columns.number, column);
  const bool date_column = listed(columns.date, column);
  // A row's value is neither below nor above itself, so the column's own name is no limit.
  const auto other_number_column = [&](std::string_view name) {
    return name != column && listed(columns.number, name);
  };
  if (when == "below" || when == "above") {
    if (!number_column) return std::nullopt;
    const std::string cleaned = without_money_marks(value);
    const auto number = number_of(cleaned);
    // "below" needs a limit greater than zero, while "above" takes zero and negative limits too.
    const bool fits = number && (when == "above" || *number > 0);
    // A value that is no fitting number may still name another number column; it is compared as
    // written, money marks included.
    if (!fits && !other_number_column(value)) return std::nullopt;
    return limit_value(cleaned, value);
  }
  if (when == "equals" || when == "contains") {
    if (value.empty()) return std::nullopt;
    return json::Value(value);
  }
  if (when == "not_equals") {
    if (value.empty() || number_column || date_column) return std::nullopt;
    return json::Value(value);
  }
  if (when == "filled" || when == "empty") return json::Value(value);
  if (when == "ticked" || when == "not_ticked") {
    if (number_column || date_column) return std::nullopt;
    return json::Value(value);
  }
  if (when == "today") {
    if (date_column || (!number_column && has_name_part(column, {"day", "days", "weekday", "weekdays"})))
      return json::Value(value);
    return std::nullopt;
  }
  if (when == "this_month") {
    if (date_column || (!number_column && has_name_part(column, {"sow", "ripe", "month", "months", "ready", "plant",
                                                                 "season", "harvest", "flowering"})))
      return json::Value(value);
    return std::nullopt;
  }
  if (when == "yesterday" || when == "this_week" || when == "this_year" || when == "past" || when == "ahead") {
    if (!date_column) return std::nullopt;
    return json::Value(value);
  }
  if (when == "soon") {
    if (!date_column) return std::nullopt;
    // Without a value the rule is kept and stores the empty text, not a day count.
    if (value.empty()) return json::Value(value);
    const auto days = number_of(value);
    if (!days) return std::nullopt;
    if (!std::isfinite(*days)) return json::Value(value);
    // Finite day counts are brought into range: 0 becomes 1, 14 stays 14, and 93 or more becomes
    // 30, not 92.
    return json::Value(*days <= 1 ? 1.0 : (*days > 92 ? 30.0 : *days));
  }
  if (when == "older_than") {
    const auto days = number_of(value);
    // Written as a negated >= so that NaN, which fails the comparison, is turned down together
    // with negative counts.
    if (!date_column || !days || !(*days >= 0)) return std::nullopt;
    return json::Value(value);
  }
  // An unknown test word drops the condition, so a new word needs its own branch above.
  return std::nullopt;
}

bool names_stock(std::string_view label) {
  const std::string lower = unicode::to_lower(label);
  return std::any_of(kStockWords.begin(), kStockWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

}  // namespace

std::vector<json::Value> check_row_condition(std::span<const json::Value> conditions,
                                             std::span<const std::string> columns,
                                             std::span<const std::string> number_columns,
                                             std::span<const std::string> date_columns) {
  const Columns kinds{columns, number_columns, date_columns};
  std::vector<json::Value> rules;
  for (const json::Value& condition : conditions) {
    const std::string column = trimmed_field(condition, "column");
    std::string when = trimmed_field(condition, "when");
    std::string value = trimmed_field(condition, "value");
    if (!listed(columns, column)) continue;
    const std::string label = trimmed_field(condition, "label");
    // "empty" on a number column whose label speaks of stock becomes "below" 1, which also covers
    // a count of 0. This has to happen before checked_value, which then checks the new pair and
    // stores 1 as a number.
    if (when == "empty" && listed(number_columns, column) && names_stock(label)) {
      when = "below";
      value = "1";
    }
    std::optional<json::Value> stored = checked_value(when, column, value, kinds);
    if (!stored) continue;
    std::string shown(unicode::clip_chars(library::clean_first_line(label), kRowRuleLabelChars));
    // A rule is not dropped for want of a label.
    if (shown.empty()) shown = "Flagged";
    json::Value rule = json::Value::object();
    rule["column"] = column;
    rule["label"] = std::move(shown);
    rule["tone"] = trimmed_field(condition, "tone");
    rule["value"] = std::move(*stored);
    rule["when"] = std::move(when);
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace quorvel::builder
