#pragma once
// The aggregate formula of a figure part: SUM(list.column), AVG, MAX, MIN
// or COUNT(list).

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::builder {

struct MetricFormula {
  std::string function;  // "SUM", "AVG", "MAX", "MIN" or "COUNT"
  std::string list;
  std::optional<std::string> column;

  bool operator==(const MetricFormula&) const = default;
};

// The trimmed text read as NAME(list.column) or NAME(list), the name in any
// letter case, list and column of ASCII letters, digits and "_"; none for
// anything else.
std::optional<MetricFormula> parse_metric_formula(std::string_view text);

}  // namespace quorvel::builder
