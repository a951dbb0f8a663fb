#pragma once
// What a button that rolls something gives, read from a few words: a coin's
// faces, dice, a range of whole numbers or choices written with slashes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// `options` not empty: one of those texts comes up (count 1, low and high
// 0). Otherwise `count` numbers (1 to 20) from `low` to `high`.
struct RandomPick {
  std::uint32_t count = 1;
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::vector<std::string> options;

  bool operator==(const RandomPick&) const = default;
};

// None when the text speaks of nothing random. One word may be a slash list
// ("red/green"), dice notation ("2d6", "3x4", "d20") or a range ("1-100");
// otherwise a coin, dice words ("roll two 20-sided dice"), a leading
// "roll", or a number phrase ("random number between 1 and 100"); without a
// range or sides the roll is one die of six.
std::optional<RandomPick> random_pick_from_words(std::string_view text);

}  // namespace quorvel::builder
