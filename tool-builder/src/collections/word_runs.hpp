#pragma once
// The two ways of reading a text piece by piece that the word splitters
// share (the core's text runs), and the letters and digits they cut at.
// Private to the collection helpers.

#include "quorvel/core/text_runs.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::builder::detail {

// A letter or digit: ASCII, or with the Unicode Alphabetic or Numeric
// property (the test the library's stemmer and keys use).
inline bool is_letter_or_digit(char32_t c) {
  return library::is_word_char(c);
}

using core::unicode::next_piece_at;
using core::unicode::next_run;

}  // namespace quorvel::builder::detail
