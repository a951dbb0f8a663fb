// The instructions every working-out sheet and worked-out column ask sends,
// pinned byte for byte by the golden files under data/builder/prompts.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/formulas/sheet_formulas.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"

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

}  // namespace
