/*
 * Tells whether a text holds one of a fixed set of words for being away or left out.
 */
#include "quorvel/builder/words/absence_words.hpp"

#include <array>

namespace quorvel::builder {

bool is_absence_word(std::string_view text) {
  static constexpr std::array<std::string_view, 14> kAwayWords{
      "away", "absent",      "closed",       "out_of",  "left_out", "skip",        "injured",
      "sick", "unavailable", "weekend_only", "resting", "excluded", "not_playing", "on_holiday"};
  // Plain substring search with case kept: "skipped" and "far_away" match, "Away" does not.
  for (std::string_view word : kAwayWords)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace quorvel::builder
