/*
 * Reports a stopwatch request only when the lower-cased, blank-padded text, freed of full stops,
 * commas and apostrophes, holds both an action phrase and a clock phrase.
 */
#include "quorvel/builder/words/stopwatch_words.hpp"

#include <string>

#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

bool asks_for_stopwatch(std::string_view text) {
  const std::string padded = kit::padded(kit::without_chars(core::unicode::to_lower(text), ".,'"));
  return contains_any_phrase(kStopwatchActionWords, padded) && contains_any_phrase(kStopwatchClockWords, padded);
}

}  // namespace quorvel::builder
