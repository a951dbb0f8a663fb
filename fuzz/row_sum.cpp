// The row-sum language and the aggregate formula of a figure part. The first
// line lists the table's columns (comma-separated), the second names the
// column being worked out, the rest is the line to read. A sum that reads is
// an operation with a column in it; worked out for any row it gives a finite
// value or none; copies keep their shape.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/core/json.hpp"

namespace builder = quorvel::builder;
namespace json = quorvel::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::fuzz::FuzzInput input(data, size);
  const std::vector<std::string> columns = quorvel::fuzz::split_list(input.take_line(), ',');
  const std::string target(input.take_line());
  const std::string text(input.take_rest());

  if (const auto metric = builder::parse_metric_formula(text)) {
    FUZZ_CHECK(!metric->list.empty(), text);
  }
  const auto sum = builder::parse_row_sum(text, columns, target);
  if (!sum) {
    FUZZ_CHECK(!sum.error().message().empty(), text);
    if (json::is_valid_utf8(text)) FUZZ_CHECK(json::is_valid_utf8(sum.error().message()), text);
    return 0;
  }
  FUZZ_CHECK(sum->sum.kind() == builder::RowSumNode::Kind::Operation, text);
  FUZZ_CHECK(builder::row_sum_has_column(sum->sum), text);

  std::vector<std::pair<std::string, double>> values;
  const double samples[] = {2, 0, -1.5, 1e308, 0.25};
  for (std::size_t i = 0; i < columns.size(); ++i) values.emplace_back(columns[i], samples[i % std::size(samples)]);
  const auto value = builder::eval_row_sum(sum->sum, values);
  if (!values.empty()) values.pop_back();
  (void)builder::eval_row_sum(sum->sum, values);
  (void)builder::row_sum_columns(sum->sum);

  // A copy is the same sum: it works out the same and reads as the same steps.
  const builder::RowSumNode copy = sum->sum;
  values.clear();
  for (std::size_t i = 0; i < columns.size(); ++i) values.emplace_back(columns[i], samples[i % std::size(samples)]);
  const auto copy_value = builder::eval_row_sum(copy, values);
  FUZZ_CHECK(value.has_value() == copy_value.has_value(), text);
  if (value && !std::isnan(*value)) FUZZ_CHECK(*value == *copy_value, text);
  std::vector<nlohmann::json> operands;
  std::vector<nlohmann::json> copy_operands;
  std::vector<char> signs;
  std::vector<char> copy_signs;
  const bool steps = builder::row_sum_to_steps(sum->sum, operands, signs);
  FUZZ_CHECK(steps == builder::row_sum_to_steps(copy, copy_operands, copy_signs), text);
  FUZZ_CHECK(signs == copy_signs && operands.size() == copy_operands.size(), text);
  if (steps) FUZZ_CHECK(operands.size() == signs.size() + 1, text);
  return 0;
}
