// What a button that rolls something at random gives: coins, dice, ranges
// and choices written with slashes.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quorvel/builder/recipes/random_pick_words.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::RandomPick;

// A pick of numbers has no options. The table compares whole picks, so the empty list is part of
// what is checked.
RandomPick numbers(std::uint32_t count, std::int64_t low, std::int64_t high) {
  return RandomPick{count, low, high, {}};
}
// A pick among words has a count of 1 and both bounds at 0, and a result with other numbers would
// not compare equal.
RandomPick choices(std::vector<std::string> options) {
  return RandomPick{1, 0, 0, std::move(options)};
}

TEST(RandomPickFromWords, Table) {
  // Bare notation is strict where wording is lenient. "21d6" gives nothing, yet "roll 25 dice"
  // falls back to one six-sided die. "10-1" gives nothing, yet "from 10 to 1" is turned round into
  // 1 to 10. The word "roll" alone is not enough, as "roll call" shows, and a named die outweighs
  // a range: "roll 1-20 with a die" gives 1 to 6.
  const struct {
    std::string_view text;
    std::optional<RandomPick> pick;
  } cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"add a row", std::nullopt},
      {"Red/Green/Blue", choices({"Red", "Green", "Blue"})},
      {"red/", std::nullopt},
      {"2d6", numbers(2, 1, 6)},
      {"d20", numbers(1, 1, 20)},
      {"+3d8", numbers(3, 1, 8)},
      {"0d6", std::nullopt},
      {"21d6", std::nullopt},
      {"2d1", std::nullopt},
      {"3x4", numbers(3, 1, 4)},
      {"1-100", numbers(1, 1, 100)},
      {"10-1", std::nullopt},
      {"-5-5", std::nullopt},
      {"Flip a coin!", choices({"Heads", "Tails"})},
      {"coins", choices({"Heads", "Tails"})},
      {"heads or tails?", choices({"Heads", "Tails"})},
      {"roll 2 dice", numbers(2, 1, 6)},
      {"roll a die", numbers(1, 1, 6)},
      {"roll two 20-sided dice", numbers(2, 1, 20)},
      {"roll three d8", numbers(1, 1, 8)},
      {"roll 25 dice", numbers(1, 1, 6)},
      {"a 12 sided die", numbers(1, 1, 12)},
      {"10-sided dice", numbers(1, 1, 10)},
      {"a random number between 1 and 100", numbers(1, 1, 100)},
      {"pick a number from one to ten", numbers(1, 1, 10)},
      // A range written the other way round, or as "out of", is still the
      // numbers the words give, not a die.
      {"random number from 10 to 1", numbers(1, 1, 10)},
      {"pick a number between 50 and 5", numbers(1, 5, 50)},
      {"pick a random number", numbers(1, 1, 6)},
      {"a number out of 10", numbers(1, 1, 10)},
      {"a random number out of 100", numbers(1, 1, 100)},
      {"a number out of the hat", numbers(1, 1, 6)},
      {"roll a die out of 20", numbers(1, 1, 6)},
      {"roll call", std::nullopt},
      {"roll over the leftovers", std::nullopt},
      {"roll out the dough", std::nullopt},
      {"roll 1-20 with a die", numbers(1, 1, 6)},
      {"roll 1-20", numbers(1, 1, 20)},
      {"what's a random number", numbers(1, 1, 6)},
      {"roll 99999999999999999999-5", numbers(1, 1, 6)},  // an overflowing bound is no number
  };
  // EXPECT lets the loop go on after a mismatch, and the text printed tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(builder::random_pick_from_words(c.text), c.pick) << c.text;
}

}  // namespace
