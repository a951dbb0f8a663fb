// The later wiring questions' system prompts, pinned byte for byte.

#include <gtest/gtest.h>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/wiring/button_prompts.hpp"
#include "quorvel/core/unicode.hpp"

namespace decisions_test {
namespace {

// The name does two jobs: it picks the golden text to compare with and becomes the generated
// test's suffix, so it must be unique and hold only letters, digits and underscores.
struct PromptCase {
  const char* name;
  std::string_view prompt;
  // Compared with char_count rather than with the view's size().
  std::size_t chars;
};

class LateWiringPrompts : public ::testing::TestWithParam<PromptCase> {};

TEST_P(LateWiringPrompts, MatchTheGoldenTextAndItsSize) {
  const PromptCase& c = GetParam();
  EXPECT_EQ(std::string(c.prompt), golden_prompt(c.name));
  EXPECT_EQ(core::unicode::char_count(c.prompt), c.chars);
  EXPECT_FALSE(c.prompt.ends_with('\n'));
}

INSTANTIATE_TEST_SUITE_P(Late, LateWiringPrompts,
                         ::testing::Values(PromptCase{"letter_wording", b::kLetterWordingPrompt, 1427},
                                           PromptCase{"own_or_each_row", b::kOwnOrEachRowPrompt, 1177},
                                           PromptCase{"button_actions", b::kButtonActionsPrompt, 17047},
                                           PromptCase{"sends_fits", b::kSendsFitsPrompt, 1433},
                                           PromptCase{"source_fits", b::kSourceFitsPrompt, 1784}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the fixture's name because the parameterised tests register under
// Late/LateWiringPrompts.
TEST(LateWiringPrompts, ButtonActionsHoldsItsThirtyTwoExamplesAsCompactAnswers) {
  const std::string_view prompt = b::kButtonActionsPrompt;
  std::size_t examples = 0;
  // The needle starts with a line feed, so an answer counts only at the start of a line. Each
  // search resumes one past the last hit, which counts every answer once and ends at npos.
  for (std::size_t at = prompt.find("\n{\"actions\":["); at != std::string_view::npos;
       at = prompt.find("\n{\"actions\":[", at + 1))
    ++examples;
  EXPECT_EQ(examples, 32u);
  EXPECT_NE(prompt.find("\n\nExamples.\n\nThe user wrote: Flash cards"), std::string_view::npos);
  // The text stops at the closing brace of the last answer, which agrees with the rule above that
  // no prompt ends in a line feed.
  EXPECT_TRUE(prompt.ends_with(R"("service":"web.exchange_rate.rate","to":"none","with":"NZD/AUD"}]})"));
  // The letter example keeps its line breaks written as \n, not as line feeds.
  EXPECT_NE(std::string_view(b::kLetterWordingPrompt).find(R"(Dear {member},\n\nThis)"), std::string_view::npos);
}

}  // namespace
}  // namespace decisions_test
