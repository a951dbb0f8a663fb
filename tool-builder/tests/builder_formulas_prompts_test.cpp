// The instructions every working-out sheet and worked-out column ask sends,
// pinned byte for byte by the golden files under data/builder/prompts.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/formulas/sheet_formulas.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"

namespace {

using namespace decisions_test;

TEST(FormulaPrompts, EachPromptIsItsGoldenFile) {
  const struct {
    const char* name;
    std::string_view prompt;
  } cases[] = {
      {"working_out_sheet", b::workings_plan_prompt()},
      {"sheet_or_rows", b::sheet_or_rows_prompt()},
      {"working_out_change", b::workings_change_prompt()},
      {"sheet_formula", b::sheet_formula_prompt()},
      {"sum_on_one_line", b::row_sum_prompt()},
      {"worked_out_column", b::worked_out_column_prompt()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(c.prompt), golden_prompt(c.name));
    EXPECT_FALSE(c.prompt.ends_with('\n'));
  }
}

// The answer written under "Work out: {key}" in the prompt's examples.
quorvel::core::json::Value example_answer(std::string_view prompt, std::string_view key) {
  const std::string label = "Work out: " + std::string(key) + "\n";
  const std::size_t at = prompt.find(label);
  if (at == std::string_view::npos) return {};
  const std::size_t start = prompt.find("\n{", at);
  const std::size_t end = prompt.find('\n', start + 1);
  return quorvel::core::json::parse(prompt.substr(start + 1, end - start - 1)).value_or(quorvel::core::json::Value());
}

// The two fuel examples work out what their names say: 45 litres over 600 km
// is 7.5 litres per 100 km, and 600 km at 7.5 litres per 100 km is 45 litres.
TEST(FormulaPrompts, TheWorkedOutExamplesComputeWhatTheyAreNamed) {
  const std::string_view prompt = b::worked_out_column_prompt();
  const struct {
    std::string_view key;
    std::vector<std::pair<std::string, double>> samples;
    double expected;
  } cases[] = {
      {"litres_per_100_km", {{"litres", 45}, {"kilometres", 600}}, 7.5},
      {"litres", {{"kilometres", 600}, {"litres_per_100", 7.5}, {"price_per_litre", 2}}, 45},
      {"charge", {{"hours", 3}, {"hourly_rate", 40}}, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    const auto answer = example_answer(prompt, c.key);
    ASSERT_TRUE(answer.is_object());
    const std::optional<double> value = b::parse_worked_out_steps(answer, c.samples);
    ASSERT_TRUE(value.has_value());
    EXPECT_DOUBLE_EQ(*value, c.expected);
  }
  EXPECT_EQ(prompt.find("\"Per hundred\" is divide"), std::string_view::npos);
}

}  // namespace
