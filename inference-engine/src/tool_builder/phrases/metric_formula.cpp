/*
 * Reads a metric written as FUNCTION(list) or FUNCTION(list.column), with one of five functions,
 * and gives no value for any other text.
 */
#include "quorvel/builder/phrases/metric_formula.hpp"

#include <algorithm>
#include <array>

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

// Refuses an empty name, blanks and dots inside it, and letters beyond ASCII.
bool is_plain_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::optional<MetricFormula> parse_metric_formula(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kFunctions{"SUM", "AVG", "MAX", "MIN", "COUNT"};
  const std::string_view trimmed = core::unicode::trim(text);
  const std::size_t open = trimmed.find('(');
  if (open == std::string_view::npos || !trimmed.ends_with(')') || trimmed.size() < open + 2) return std::nullopt;
  // Upper-cased before the lookup, so "sum" is found and the result carries "SUM".
  std::string function = core::unicode::to_upper(core::unicode::trim(trimmed.substr(0, open)));
  if (std::find(kFunctions.begin(), kFunctions.end(), function) == kFunctions.end()) return std::nullopt;
  // For "sum(orders.total)" the size is 17 and open is 3, so 12 characters from offset 4 are
  // taken: "orders.total".
  const std::string_view inner = core::unicode::trim(trimmed.substr(open + 1, trimmed.size() - open - 2));
  // Only the first dot splits: "a.b.c" leaves "b.c" as the column, which is_plain_name refuses.
  const std::size_t dot = inner.find('.');
  if (dot == std::string_view::npos) {
    if (!is_plain_name(inner)) return std::nullopt;
    return MetricFormula{std::move(function), std::string(inner), std::nullopt};
  }
  const std::string_view list = inner.substr(0, dot);
  const std::string_view column = inner.substr(dot + 1);
  if (!is_plain_name(list) || !is_plain_name(column)) return std::nullopt;
  return MetricFormula{std::move(function), std::string(list), std::string(column)};
}

}  // namespace quorvel::builder
