/*
 * Pins four prompt constants to their golden files, byte for byte. Each case also states the
 * prompt's length, and no newline may end it, so an edit to a prompt needs the golden file and the
 * count here changed together.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"

namespace wiring_test {
namespace {

struct PromptCase {
  const char* name;
  std::string_view prompt;
  std::size_t characters;
};

class WiringPrompts : public ::testing::TestWithParam<PromptCase> {};

TEST_P(WiringPrompts, MatchTheirGoldenFiles) {
  const PromptCase& c = GetParam();
  EXPECT_EQ(c.prompt, golden_prompt(c.name));
  EXPECT_EQ(c.prompt.size(), c.characters);  // all ASCII: bytes are characters
  EXPECT_FALSE(c.prompt.ends_with('\n'));
}

// The name picks the golden file and also names the test, so it must be unique and hold letters,
// digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(Prompts, WiringPrompts,
                         ::testing::Values(PromptCase{"paste_splits", b::kPasteSplitsPrompt, 1158},
                                           PromptCase{"second_list_belongs", b::kSecondListBelongsPrompt, 909},
                                           PromptCase{"card_columns", b::kCardColumnsPrompt, 1544},
                                           PromptCase{"board_stages", b::kBoardStagesPrompt, 922}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wiring_test
