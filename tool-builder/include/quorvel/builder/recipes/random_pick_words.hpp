#pragma once
// What a button that rolls something at random gives, read from a short
// text: the faces of a coin, dice ("2d6", "roll two 20-sided dice"), a range
// of whole numbers, or choices written with slashes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// Phrases of a coin toss (no trailing blank: "coins" and "coin toss" too).
inline constexpr std::array<std::string_view, 2> kCoinPhrases{" coin", " heads or tails"};
// Phrases of a random number.
inline constexpr std::array<std::string_view, 7> kRandomNumberPhrases{
    " random number", " number at random", " number between", " number from ",
    " lucky number",  " pick a number",    " a number out of"};
// Words of dice.
inline constexpr std::array<std::string_view, 3> kDiceWords{"die", "dice", "dices"};

// `count` numbers from `low` to `high`, or one of `options` when there are
// any (then count 1, low and high 0).
struct RandomPick {
  std::uint32_t count = 1;
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::vector<std::string> options;

  bool operator==(const RandomPick&) const = default;
};

// The roll the text asks for; none when it speaks of nothing random.
std::optional<RandomPick> random_pick_from_words(std::string_view text);

}  // namespace quorvel::builder
