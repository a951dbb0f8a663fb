// The instructions every decision step sends, pinned byte for byte by the
// golden files under data/builder/prompts (their sizes are the measured
// ones), and the fixed questions put to the decision adapter.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/choose_part.hpp"
#include "quorvel/builder/decisions/file_purpose.hpp"
#include "quorvel/builder/decisions/group_column.hpp"
#include "quorvel/builder/decisions/icon_picture.hpp"
#include "quorvel/builder/decisions/metric_rows.hpp"
#include "quorvel/builder/decisions/part_settings.hpp"
#include "quorvel/builder/decisions/rollup_column.hpp"
#include "quorvel/builder/decisions/row_filter.hpp"
#include "quorvel/builder/decisions/row_rules.hpp"
#include "quorvel/builder/decisions/search_words.hpp"
#include "quorvel/builder/decisions/table_change.hpp"
#include "quorvel/builder/decisions/table_columns.hpp"
#include "quorvel/builder/decisions/template_choice.hpp"

namespace {

using namespace decisions_test;

// The size is pinned beside the golden text on purpose: editing a prompt and its golden file
// together still fails until the byte count here is changed too.
TEST(DecisionPrompts, EachPromptIsItsGoldenFile) {
  const struct {
    const char* name;
    std::string_view prompt;
    // Counts bytes, not characters, so a character outside ASCII adds more than one.
    std::size_t bytes;
  } cases[] = {
      {"part_choice", b::part_choice_prompt(), 8236},
      {"table_columns", b::table_columns_prompt(), 752},
      {"template_choice", b::template_choice_prompt(), 3378},
      {"template_pages", b::template_pages_prompt(), 1968},
      {"part_settings", b::part_settings_prompt(), 2713},
      {"table_change", b::table_change_prompt(), 2051},
      {"search_words", b::search_words_prompt(), 960},
      {"column_from_other_list", b::column_from_other_list_prompt(), 2258},
      {"file_purpose", b::file_purpose_prompt(), 1846},
      {"row_rules", b::row_rules_prompt(), 2839},
      {"group_column", b::group_column_prompt(), 1055},
      // Worded here where the instructions are only outlined: every rule
      // and example they list is in them.
      {"which_rows", b::which_rows_prompt(), 3135},
      {"only_rows", b::only_rows_prompt(), 4483},
  };
  for (const auto& c : cases) {
    // The checks in this loop carry no message of their own; this puts the prompt's name on any
    // that fail.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(c.prompt), golden_prompt(c.name));
    EXPECT_EQ(c.prompt.size(), c.bytes);
    // No instructions end with a line end; all of them ask for JSON only.
    EXPECT_FALSE(c.prompt.ends_with('\n'));
    // Searched for as an exact phrase, so a change of case or wording in a prompt fails here as
    // well as against its golden file.
    EXPECT_NE(c.prompt.find("Reply with JSON only"), std::string_view::npos);
  }
  // These two are compared by length only in this test, so a rewording of equal length would pass.
  EXPECT_EQ(b::kIconPicturesPrompt.size(), 819u);
  EXPECT_EQ(b::kIconChoicePrompt.size(), 273u);
}

TEST(DecisionPrompts, TheAdaptersQuestions) {
  // This question is checked by its length and its opening sentence, the shorter texts below in
  // full. A change after the opening sentence shows here only if it alters the length.
  EXPECT_EQ(b::kPartChoiceQuestion.size(), 206u);
  EXPECT_TRUE(b::kPartChoiceQuestion.starts_with("Which part does exactly what the user wants in this place?"));
  EXPECT_EQ(b::kTemplateQuestion, "Which ready-made tool is the same kind of tool the user describes?");
  EXPECT_EQ(b::kNoTemplateText, "no ready-made tool is about the same thing");
  EXPECT_EQ(b::kIconQuestion, "Which picture best stands for this tool on its icon?");
}

// The worded instructions keep every example answer the step's rules allow.
TEST(DecisionPrompts, WordedInstructionsHoldTheirExamples) {
  // Each example is looked for as an exact piece of the prompt. Spacing and key order therefore
  // count: the answers are written without spaces and with their keys in alphabetical order, as
  // the other tests print compact JSON.
  const std::string which_rows(b::which_rows_prompt());
  for (const char* line : {R"({"all_rows":false,"column":"paid","value":"","when":"not_ticked"})",
                           R"({"all_rows":false,"column":"date","value":"","when":"this_month"})",
                           R"({"all_rows":true,"column":"none","value":"","when":"empty"})",
                           R"({"all_rows":false,"column":"runs_out","value":"","when":"past"})",
                           "The big number: Outstanding fees (adds up fee)"})
    EXPECT_NE(which_rows.find(line), std::string::npos) << line;
  const std::string only_rows(b::only_rows_prompt());
  // Some of these are pieces rather than whole answers. The first is the form in which the row
  // filter step lists a part kept apart for each row among the columns, so the prompt and that
  // step's request must change together. The answer with all_rows true shows how unused tests are
  // filled in: "none" for the column, "empty" for the test and no value.
  for (const char* line : {"write_up (kept for each row)",
                           R"({"all_rows":false,"and_column":"answered","and_value":"","and_when":"not_ticked",)"
                           R"("column":"asked_on","value":"7","when":"older_than"})",
                           R"("column":"open_days","value":"sun","when":"contains"})",
                           R"({"all_rows":true,"and_column":"none","and_value":"","and_when":"empty",)"
                           R"("column":"none","value":"","when":"empty"})"})
    EXPECT_NE(only_rows.find(line), std::string::npos) << line;
  const std::string row_rules(b::row_rules_prompt());
  // Two rules may stand on one column: next_due is "Late" once past and "Due soon" with a value of
  // 14.
  EXPECT_NE(row_rules.find(R"({"rules":[{"column":"next_due","label":"Late","tone":"bad","value":"","when":"past"},)"
                           R"({"column":"next_due","label":"Due soon","tone":"warn","value":"14","when":"soon"}]})"),
            std::string::npos);
  // An empty list must remain among the examples, as the answer for a request that needs no rule.
  EXPECT_NE(row_rules.find(R"({"rules":[]})"), std::string::npos);
}

}  // namespace
