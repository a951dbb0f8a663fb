#pragma once
// The words machinery behind library search and glyph choice: a small English
// stemmer that works on byte lengths, and the content words of a text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::library {

// Whether a character keeps a word together: an ASCII letter or digit, or a
// non-ASCII letter or number (Alphabetic, or of general category Nd/Nl/No).
bool is_word_char(char32_t c);

// Cuts common English endings (at most three passes; lengths in bytes).
std::string stem_word(std::string_view word);

// The distinct stems of the words of three bytes or more that are not stop
// words, in order of first appearance. Callers lower-case the text first.
std::vector<std::string> content_word_stems(std::string_view text);

// Whether a request names a library part: every stem of the part name's words
// longer than two bytes (other than "and") is among the text's word stems.
// False when the name keeps no such stem or the text has no words.
bool all_name_words_in(std::string_view part_name, std::string_view text);

// Whether the first `n` characters of `a` and the first `m` characters of `b`
// are the same characters; a shorter text takes part whole.
bool chars_eq(std::string_view a, std::size_t n, std::string_view b, std::size_t m);

}  // namespace quorvel::library
