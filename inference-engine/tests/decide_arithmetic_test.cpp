// The pure half of decisions: the prompt, reading the letters, calibration,
// combining the passes and rounding the confidence.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/engine/decide.hpp"

namespace {

namespace engine = quorvel::engine;
namespace json = quorvel::core::json;
using engine::Decision;
using engine::DecisionOption;

// Follows a decision from the text put to the model to the confidence reported, without asking a
// server: answers are JSON literals. Letters stand for options by position, and option_logprobs
// turns an answer into one log probability per option in that order. Calibration turns such a list
// into probabilities of the same length, and combine_passes merges two of them, the second with
// its options reversed. Rounding comes last. Each step is tested on its own with fixed numbers, so
// a change to one does not disturb the tests of the others.
json::Value parsed_answer(std::string_view text) {
  auto v = json::parse(text);
  // An ASSERT would not compile here, since it returns without a value and this function has one
  // to give. After a failed parse the test goes on with a null value.
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(json::Value());
}

// ---------------------------------------------------------------- the prompt

TEST(DecisionPrompt, IsTheTemplateByteForByte) {
  // An empty description drops the colon too, giving "B. Blue". Colons inside a label or
  // description stay as they are.
  const std::vector<DecisionOption> options = {{"Red", "warm"}, {"Blue", ""}, {"Green: dark", "a: b"}};
  const std::string expected =
      "<|im_start|>system\n"
      "You are a System One decision model. You read the Evidence and answer each Criterion by choosing exactly one "
      "of the listed options. You never explain. You answer with the single option label only.<|im_end|>\n"
      "<|im_start|>user\n"
      "# Evidence\n"
      "  A tool called \"Paint\".  \n"
      "\n"
      "# Criterion\n"
      "Which colour?\n"
      "\n"
      "# Options\n"
      "A. Red: warm\n"
      "B. Blue\n"
      "C. Green: dark: a: b\n"
      "\n"
      "Respond with only the letter of the best option.\n"
      "<|im_end|>\n"
      "<|im_start|>assistant\n"
      "<think>\n"
      "\n"
      "</think>\n"
      "\n";
  // Evidence and criterion go in as they stand: not trimmed, not escaped.
  EXPECT_EQ(engine::decision_prompt("  A tool called \"Paint\".  ", "Which colour?", options), expected);
}

TEST(DecisionPrompt, LettersRunToZAndStopThere) {
  std::vector<DecisionOption> options;
  // One option more than there are letters: o0 gets A, o25 gets Z, and o26 has none left and must
  // not show up in the prompt.
  for (int i = 0; i < 27; ++i) options.push_back({"o" + std::to_string(i), ""});
  const std::string prompt = engine::decision_prompt("e", "c", options);
  EXPECT_NE(prompt.find("\nA. o0\n"), std::string::npos);
  EXPECT_NE(prompt.find("\nZ. o25\n\nRespond"), std::string::npos);
  EXPECT_EQ(prompt.find("o26"), std::string::npos);
}

// ---------------------------------------------------------------- reading the letters

struct LogprobCase {
  const char* name;
  const char* answer;
  std::size_t n;
  // No value means the answer could not be read at all. A letter that is merely absent still gets
  // a number, so a list that is present has n entries.
  std::optional<std::vector<double>> expected;
};

// GoogleTest finds this by its name and prints the case name in messages instead of the raw bytes
// of the struct.
void PrintTo(const LogprobCase& c, std::ostream* out) {
  *out << c.name;
}

class OptionLogprobs : public ::testing::TestWithParam<LogprobCase> {};

TEST_P(OptionLogprobs, ReadsTheLetters) {
  const LogprobCase& c = GetParam();
  const auto got = engine::option_logprobs(parsed_answer(c.answer), c.n);
  // This must be an ASSERT: if only one side had a value, going on would read an empty optional.
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  if (got) {
    EXPECT_EQ(*got, *c.expected);
  }
}

using V = std::vector<double>;
// A letter the answer does not report gets the lowest reported log probability minus 2. All
// entries count towards that lowest value, not just letters: with A at -0.25 and "x" at -7.0, B
// and C get -9.0. An entry without a numeric logprob counts as -99, which pulls the floor down to
// -101.
const LogprobCase kLogprobCases[] = {
    // As llama-server writes them: ids and bytes beside each token, and a
    // control token (here the most likely one) as "".
    {"entries_of_the_real_server",
     R"({"completion_probabilities":[{"bytes":[65],"id":32,"logprob":-0.3,"token":"A","top_logprobs":[)"
     R"({"bytes":[],"id":151645,"logprob":-0.1,"token":""},{"bytes":[65],"id":32,"logprob":-0.3,"token":"A"},)"
     R"({"bytes":[66],"id":33,"logprob":-2.0,"token":"B"}]}]})",
     3, V{-0.3, -2.0, -4.0}},
    {"letters_in_letter_order",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":"B","logprob":-0.5},{"token":"A","logprob":-1.5}]}]})",
     2, V{-1.5, -0.5}},
    {"unreported_letter_gets_floor",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":"A","logprob":-0.25},{"token":"x","logprob":-7.0}]}]})",
     3, V{-0.25, -9.0, -9.0}},
    // Only the bare capital counts: a blank, a full stop or a small letter is another token.
    {"near_letters_do_not_count",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":" A","logprob":-0.1},{"token":"A.","logprob":-0.2},)"
     R"({"token":"a","logprob":-0.3},{"token":"B","logprob":-1.0}]}]})",
     2, V{-3.0, -1.0}},
    {"missing_logprob_is_minus_99_and_sets_the_floor",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":"A","logprob":-0.5},{"token":"C"}]}]})", 3,
     V{-0.5, -101.0, -99.0}},
    {"logprob_that_is_not_a_number",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":"A","logprob":"-0.5"},{"token":"B","logprob":-1.0}]}]})",
     2, V{-99.0, -1.0}},
    {"integer_logprob_is_taken_as_float",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":"A","logprob":-2},{"token":"B","logprob":0}]}]})", 2,
     V{-2.0, 0.0}},
    {"first_of_two_equal_tokens_wins",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":"A","logprob":-0.7},{"token":"A","logprob":-0.1}]}]})",
     1, V{-0.7}},
    // An element that is no object still counts as a pair ("", -99).
    {"odd_elements_are_empty_tokens",
     R"({"completion_probabilities":[{"top_logprobs":[5,{"token":7,"logprob":-1.0},{"token":"B","logprob":-0.5}]}]})",
     2, V{-101.0, -0.5}},
    {"only_the_first_position_is_read",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":"A","logprob":-1.0}]},)"
     R"({"top_logprobs":[{"token":"B","logprob":-0.1}]}]})",
     2, V{-1.0, -3.0}},
    {"letters_past_z_take_the_floor",
     R"({"completion_probabilities":[{"top_logprobs":[{"token":"[","logprob":-0.1},{"token":"Z","logprob":-1.0}]}]})",
     27,
     [] {
       // Index 25 is Z. The character after Z in ASCII is "[", so counting on blindly would give
       // option 27 the -0.1 of that token; it must get the floor, -1.0 - 2 = -3.0.
       V v(27, -3.0);
       v[25] = -1.0;
       return v;
     }()},
    {"no_completion_probabilities", R"({"content":"A"})", 2, std::nullopt},
    {"completion_probabilities_not_an_array", R"({"completion_probabilities":{"top_logprobs":[]}})", 2, std::nullopt},
    {"completion_probabilities_empty", R"({"completion_probabilities":[]})", 2, std::nullopt},
    {"first_element_without_top_logprobs", R"({"completion_probabilities":[{"probs":[]}]})", 2, std::nullopt},
    {"first_element_not_an_object", R"({"completion_probabilities":[[{"token":"A","logprob":-1}]]})", 2, std::nullopt},
    {"top_logprobs_not_an_array", R"({"completion_probabilities":[{"top_logprobs":{"token":"A"}}]})", 2, std::nullopt},
    {"top_logprobs_empty", R"({"completion_probabilities":[{"top_logprobs":[]}]})", 2, std::nullopt},
    {"answer_not_an_object", R"([{"completion_probabilities":[]}])", 2, std::nullopt},
};
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OptionLogprobs, ::testing::ValuesIn(kLogprobCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- calibration

TEST(Calibration, TemperatureFollowsTheNumberOfOptions) {
  struct Case {
    std::size_t n;
    double t;
  };
  // The step lies between 8 and 9 options, and both sides of it are checked. The values are fixed
  // constants, so they are compared exactly.
  for (const Case c :
       {Case{2, 1.7897834509718}, Case{8, 1.7897834509718}, Case{9, 1.6085685001662}, Case{26, 1.6085685001662}})
    EXPECT_EQ(engine::calibration_temperature(c.n), c.t) << c.n;
}

TEST(Calibration, SoftmaxOfScaledLogprobs) {
  struct Case {
    const char* name;
    V logprobs;
    double temperature;
    V expected;
  };
  // For the two options the gap of -2.2 is divided by 1.7898, giving about -1.229. exp of that is
  // about 0.2925, and 1 / 1.2925 is about 0.7737. A temperature above 1 flattens the result; at 1
  // the same gap would give about 0.90.
  const Case cases[] = {
      {"two options", {-0.1, -2.3}, 1.7897834509718, {0.7736783470334949, 0.22632165296650503}},
      // Far below zero: subtracting the largest keeps exp from underflowing to 0/0.
      {"large magnitudes", {-1000.0, -1001.0}, 1.0, {0.7310585786300049, 0.2689414213699951}},
      {"ten options",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, -1.0},
       1.6085685001662,
       {0.10485426585288045, 0.10485426585288045, 0.10485426585288045, 0.10485426585288045, 0.10485426585288045,
        0.10485426585288045, 0.10485426585288045, 0.10485426585288045, 0.10485426585288045, 0.05631160732407584}},
      {"one value", {-42.0}, 1.7897834509718, {1.0}},
      {"empty", {}, 1.7897834509718, {}},
  };
  for (const Case& c : cases) {
    const V got = engine::calibrated_probabilities(c.logprobs, c.temperature);
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-15) << c.name << " " << i;
  }
}

// ---------------------------------------------------------------- combining

TEST(CombinePasses, AveragesEachOptionOverBothPasses) {
  struct Case {
    const char* name;
    V p1;
    V p2;
    std::optional<Decision> expected;
  };
  // For the worked example, A is (0.7 + 0.6) / 2 = 0.65, B is (0.2 + 0.3) / 2 = 0.25 and C is (0.1
  // + 0.1) / 2 = 0.1. With 0.6 and 0.4 in both passes the model favoured the first place, not an
  // option, so both average 0.5 and the later one is taken.
  const Case cases[] = {
      // p2 lists the options reversed: its last value is option A.
      {"worked example", {0.7, 0.2, 0.1}, {0.1, 0.3, 0.6}, Decision{0, 0.65}},
      {"reversal decides", {0.2, 0.8}, {0.3, 0.7}, Decision{1, 0.55}},
      {"a position bias cancels", {0.6, 0.4}, {0.6, 0.4}, Decision{1, 0.5}},
      {"tie goes to the later option", {0.4, 0.4, 0.2}, {0.2, 0.4, 0.4}, Decision{1, 0.4}},
      {"single option", {1.0}, {1.0}, Decision{0, 1.0}},
      {"empty", {}, {}, std::nullopt},
      {"lengths differ", {0.5, 0.5}, {1.0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = engine::combine_passes(c.p1, c.p2);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    // An expected refusal ends the case here, as there is no index or confidence to compare.
    if (!got) continue;
    EXPECT_EQ(got->index, c.expected->index) << c.name;
    // Averages of decimal fractions can be off in the last binary digits, so this allows a few
    // units in the last place.
    EXPECT_DOUBLE_EQ(got->confidence, c.expected->confidence) << c.name;
  }
}

// All five averages come from the same stored number, so they tie exactly and rounding cannot
// decide. The last index, 4, must win.
TEST(CombinePasses, ExactTieOfAllOptionsPicksTheLast) {
  const V even(5, 0.2);
  const auto got = engine::combine_passes(even, even);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->index, 4u);
}

// ---------------------------------------------------------------- rounding

TEST(RoundConfidence, HundredthsWithHalvesAwayFromZero) {
  struct Case {
    double p;
    double expected;
  };
  // The half is judged on the product p x 100 as stored, not on the decimal digits as written,
  // which is why 0.285 and 0.135 go different ways.
  const Case cases[] = {
      {0.285, 0.28},  // 0.285 is stored just below, so p x 100 is 28.4999...
      {0.145, 0.14},  // likewise
      {0.005, 0.01},  // p x 100 is exactly 0.5: away from zero
      {0.125, 0.13},  // exactly 12.5: not to the even 12
      {0.135, 0.14}, {0.675, 0.68}, {0.995, 1.0}, {0.994999, 0.99},
      {0.0, 0.0},    {1.0, 1.0},    {0.65, 0.65}, {0.61382828, 0.61},
  };
  // The comparison is exact: the result must be the very double the literal stands for, as 28
  // divided by 100 is for 0.28.
  for (const Case& c : cases) EXPECT_EQ(quorvel::builder::round_confidence(c.p), c.expected) << c.p;
}

}  // namespace
