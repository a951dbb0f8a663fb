/*
 * Tells whether a text asks for a stopwatch, which takes both an action phrase and a clock phrase.
 */
#include "quorvel/builder/words/stopwatch_words.hpp"

#include <string>

#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

bool asks_for_stopwatch(std::string_view text) {
  std::string padded = " ";
  // These marks are dropped, not turned into spaces, so "let's" becomes "lets".
  for (char c : core::unicode::to_lower(text))
    if (c != '.' && c != ',' && c != '\'') padded.push_back(c);
  padded.push_back(' ');
  return contains_any_phrase(kStopwatchActionWords, padded) && contains_any_phrase(kStopwatchClockWords, padded);
}

}  // namespace quorvel::builder
