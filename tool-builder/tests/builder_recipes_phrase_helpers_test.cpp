// The request-phrase helpers the button rules lean on: what a roll gives,
// the absence columns a picking action passes over, and whether a button
// asks for an amount.

#include <gtest/gtest.h>

#include "builder_recipes_fixtures.hpp"
#include "quorvel/builder/recipes/button_wiring.hpp"
#include "quorvel/builder/recipes/random_pick_words.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"

namespace recipes_test {
namespace {

using builder::RandomPick;

// Each row pairs a request's words with the pick they must give. The members of a RandomPick stand
// in the order count, lowest, highest, choices, so "2d6" is {2, 1, 6, {}}. A pick among texts,
// such as a coin, leaves both bounds at 0 and fills the choices instead.
TEST(RandomPickFromWords, CoinsDiceRangesAndChoices) {
  // One six-sided die is what a roll falls back to when the words give no size or count that can
  // be used. "roll 25 dice" ends here because 25 is too many, and "pick a random number" because
  // it names no range.
  const RandomPick die{1, 1, 6, {}};
  struct Case {
    const char* text;
    // No value means the words ask for no pick at all, which differs from the plain die: "roll
    // call" holds the word roll and must still give nothing.
    std::optional<RandomPick> pick;
  };
  // Short notation is strict and sentences are lenient. "21d6" and "10-1" give nothing, yet
  // "random number from 10 to 1" has its ends put in order and becomes 1 to 10.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"add a row", std::nullopt},
      {"Red/Green/Blue", RandomPick{1, 0, 0, {"Red", "Green", "Blue"}}},
      {"red/", std::nullopt},
      {"2d6", RandomPick{2, 1, 6, {}}},
      {"d20", RandomPick{1, 1, 20, {}}},
      {"0d6", std::nullopt},
      {"21d6", std::nullopt},
      {"2d1", std::nullopt},
      {"3x4", RandomPick{3, 1, 4, {}}},
      {"1-100", RandomPick{1, 1, 100, {}}},
      {"10-1", std::nullopt},
      {"-5-5", std::nullopt},
      {"Flip a coin!", RandomPick{1, 0, 0, {"Heads", "Tails"}}},
      {"coins", RandomPick{1, 0, 0, {"Heads", "Tails"}}},
      {"roll 2 dice", RandomPick{2, 1, 6, {}}},
      {"roll a die", die},
      {"roll two 20-sided dice", RandomPick{2, 1, 20, {}}},
      {"roll three d8", RandomPick{1, 1, 8, {}}},
      {"roll 25 dice", die},
      {"a random number between 1 and 100", RandomPick{1, 1, 100, {}}},
      {"pick a number from one to ten", RandomPick{1, 1, 10, {}}},
      {"random number from 10 to 1", RandomPick{1, 1, 10, {}}},
      {"pick a random number", die},
      {"a number out of 10", RandomPick{1, 1, 10, {}}},
      {"roll call", std::nullopt},
      {"roll over the leftovers", std::nullopt},
      {"roll 1-20 with a die", die},
      {"roll a 12 sided die", RandomPick{1, 1, 12, {}}},
      {"roll the five dice", RandomPick{5, 1, 6, {}}},
      {"what\xE2\x80\x99s a random number", die},
      {"ROLL TWO DICE", RandomPick{2, 1, 6, {}}},
  };
  for (const Case& c : cases) {
    const auto pick = builder::random_pick_from_words(c.text);
    EXPECT_EQ(pick, c.pick) << c.text;
  }
}

// The column is added to the action in place. A first column is stored as a plain text, and a
// second one turns the member into a list, with the older column first.
TEST(UnlessTicked, OneColumnAsATextMoreAsAList) {
  struct Case {
    const char* action;
    const char* column;
    const char* after;
  };
  // A column that the action already uses under "unless_ticked", "marks" or "among_ticked" is not
  // added again, since the same tick would then play two parts. Members of the wrong type are
  // dropped: 3 is replaced outright, and ["a",2,"b"] loses its 2 before "c" joins.
  for (const Case& c : {Case{R"({"unless_ticked":"away"})", "ill", R"({"unless_ticked":["away","ill"]})"},
                        Case{R"({"unless_ticked":"away"})", "away", R"({"unless_ticked":"away"})"},
                        Case{R"({"marks":"ill"})", "ill", R"({"marks":"ill"})"},
                        Case{R"({"among_ticked":"ill"})", "ill", R"({"among_ticked":"ill"})"},
                        Case{R"({"unless_ticked":3})", "away", R"({"unless_ticked":"away"})"},
                        Case{R"({"unless_ticked":["a",2,"b"]})", "c", R"({"unless_ticked":["a","b","c"]})"},
                        Case{R"({})", "away", R"({"unless_ticked":"away"})"}}) {
    Value action = J(c.action);
    builder::add_unless_ticked_column(action, c.column);
    EXPECT_TRUE(same_json(action, c.after)) << c.action << " + " << c.column;
  }
}

TEST(AmountAsk, TheWordsAfterTheActionWord) {
  struct Case {
    const char* text;
    bool asks;
  };
  // Near pairs show where the line runs. "add 1 cup" already has its amount, while "add points for
  // each goal" leaves it open; "record their scores" asks and "record their score" does not.
  for (const Case& c :
       {Case{"add a coffee each time", false}, Case{"add points for each goal", true}, Case{"log my runs", true},
        Case{"add 1 cup", false}, Case{"Add one", false}, Case{"take the amount off", true}, Case{"Pay rent", false},
        Case{"pay money in", true}, Case{"remove some", true}, Case{"record their scores", true},
        Case{"record their score", false}, Case{"Log a payment", true}, Case{"enter how many you ate", true},
        Case{"add up", false}, Case{"add on glasses", true}, Case{"count cups", false}, Case{"", false}})
    EXPECT_EQ(builder::asks_for_amount(c.text), c.asks) << c.text;
}

}  // namespace
}  // namespace recipes_test
