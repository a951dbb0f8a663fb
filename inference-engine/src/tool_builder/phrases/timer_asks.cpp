/*
 * Takes a text as asking for a stopwatch only when it holds an entry from both word lists, one for
 * the action and one for the clock.
 */
#include "quorvel/builder/phrases/timer_asks.hpp"

#include <string>

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

template <class Words>
bool holds_any(std::string_view text, const Words& words) {
  for (std::string_view word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

}  // namespace

bool asks_for_stopwatch(std::string_view text) {
  std::string padded = " ";
  // Marks are dropped, not blanked, so "what's" becomes "whats".
  for (char c : core::unicode::to_lower(text))
    if (c != '.' && c != ',' && c != '\'') padded.push_back(c);
  padded.push_back(' ');
  return holds_any(padded, kStopwatchActionWords) && holds_any(padded, kStopwatchClockWords);
}

}  // namespace quorvel::builder
