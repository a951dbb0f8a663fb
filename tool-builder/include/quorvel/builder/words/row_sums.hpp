#pragma once
// The row-sum language: a worked-out column described in one line of plain
// arithmetic over the other columns of its row ("price times quantity,
// rounded up", "(hours x rate) + callout fee"), and the aggregate formula of
// a figure part (SUM(list.column), COUNT(list)).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quorvel/core/error.hpp"

namespace quorvel::builder {

// One node of a checked sum: a number, a column (named as the table spells
// it) or an operation (+ - * /) over a left and a right node, both owned.
// Copies are deep; copies and destruction take constant stack space.
class RowSumNode {
 public:
  enum class Kind : std::uint8_t { Number, Column, Operation };

  static RowSumNode number(double value);
  static RowSumNode column(std::string name);
  static RowSumNode operation(char sign, RowSumNode left, RowSumNode right);

  RowSumNode(const RowSumNode& other);
  RowSumNode& operator=(const RowSumNode& other);
  RowSumNode(RowSumNode&& other) noexcept = default;
  RowSumNode& operator=(RowSumNode&& other) noexcept;
  ~RowSumNode();

  Kind kind() const { return kind_; }
  double value() const { return value_; }
  const std::string& column_name() const { return column_; }
  char sign() const { return sign_; }
  const RowSumNode& left() const { return children_[0]; }
  const RowSumNode& right() const { return children_[1]; }

 private:
  RowSumNode(Kind kind, char sign, double value, std::string column, std::vector<RowSumNode> children);

  Kind kind_ = Kind::Number;
  char sign_ = 0;
  double value_ = 0.0;
  std::string column_;
  std::vector<RowSumNode> children_;
};

// A sum that passed the checks: always an operation with a column in it.
struct CheckedRowSum {
  RowSumNode sum;
  std::optional<std::string> rounding;  // "round_up" or "round"
};

// A figure part's aggregate formula.
struct MetricFormula {
  std::string function;  // SUM, AVG, MAX, MIN or COUNT
  std::string list;
  std::optional<std::string> column;

  bool operator==(const MetricFormula&) const = default;
};

// The endings that round a sum, tried in this order on the lower-cased line.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRowSumRoundings = {{
    {"rounded up", "round_up"},
    {"round up", "round_up"},
    {"rounded", "round"},
}};

// The words and signs written for + - * /, replaced in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kRowSumSignWords = {{
    {"\u00D7", " * "},
    {"\u00F7", " / "},
    {"\u2212", " - "},
    {" x ", " * "},
    {" times ", " * "},
    {" divided by ", " / "},
    {" plus ", " + "},
    {" minus ", " - "},
    {"(", " ( "},
    {")", " ) "},
}};

inline constexpr std::array<std::string_view, 5> kMetricFunctions = {"SUM", "AVG", "MAX", "MIN", "COUNT"};

// The most tokens a sum may have; longer lines get "the sum is too long".
inline constexpr std::size_t kRowSumMaxTokens = 1000;

// What the parser's levels check words against.
struct RowSumContext {
  std::span<const std::string> columns;  // the table's column names, in order
  std::string_view target;               // the column being worked out
};

// Reads one line against the table's columns and the column it works out:
// the checked sum, or a Validation error of one of the language's messages
// ("the sum has something left over at the end", "there is no column called
// “…”", ...).
[[nodiscard]] core::Result<CheckedRowSum> parse_row_sum(std::string_view text, std::span<const std::string> columns,
                                                        std::string_view target);

// The parser's levels (a sum of products of factors); each reads from `pos`
// and moves it past what it read. `depth` is the bracket depth.
[[nodiscard]] core::Result<RowSumNode> sum_expression(const std::vector<std::string>& tokens, std::size_t& pos,
                                                      const RowSumContext& context, int depth);
[[nodiscard]] core::Result<RowSumNode> product_expression(const std::vector<std::string>& tokens, std::size_t& pos,
                                                          const RowSumContext& context, int depth);
[[nodiscard]] core::Result<RowSumNode> factor_expression(const std::vector<std::string>& tokens, std::size_t& pos,
                                                         const RowSumContext& context, int depth);

// The sum for one row: a column takes the value of the first pair of that
// exact name. None when a column has no pair or a division is by zero.
std::optional<double> eval_row_sum(const RowSumNode& node, std::span<const std::pair<std::string, double>> values);
// The fixed numbers of the sum, left to right.
std::vector<double> row_sum_columns(const RowSumNode& node);
bool row_sum_has_column(const RowSumNode& node);
// A sum that reads strictly left to right as its first operand and then
// (sign, operand) steps, appended to the two lists; false for any other sum
// (then nothing was appended).
bool row_sum_to_steps(const RowSumNode& node, std::vector<nlohmann::json>& operands, std::vector<char>& signs);

// SUM(list.column), COUNT(list) and the like; none for anything else.
std::optional<MetricFormula> parse_metric_formula(std::string_view text);

// A number node as a JSON number (null when it is not finite), a column node
// as a JSON text of its name; none for an operation.
std::optional<nlohmann::json> operand_to_json(const RowSumNode& node);

}  // namespace quorvel::builder
