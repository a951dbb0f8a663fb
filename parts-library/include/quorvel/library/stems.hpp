#pragma once
// The words machinery behind library search and glyph choice: a small English
// stemmer that works on byte lengths, and the content words of a text.

#include <cstddef>
#include <optional>
#include <span>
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

// ---- the pieces of a text between characters that are not letters or digits
// (is_word_char), read from a byte position on, or all at once; views point
// into the caller's text. The tool builder cuts texts with these too.

// The next piece at or after `pos`; `pos` moves past it.
std::optional<std::string_view> next_alnum_piece(std::string_view text, std::size_t& pos);
// The next piece, lower-cased and stemmed.
std::optional<std::string> next_stemmed_word_lower(std::string_view text, std::size_t& pos);
std::vector<std::string_view> alphanumeric_words(std::string_view text);
std::vector<std::string> stemmed_words_lower(std::string_view text);
// Pieces at `separator` of 2 bytes or more, stemmed.
std::vector<std::string> collect_stems(std::string_view text, char32_t separator);
// Each word stemmed.
std::vector<std::string> collect_stems_2(std::span<const std::string> words);

// Whether a request names a library part: every stem of the part name's words
// longer than two bytes (other than "and") is among the text's word stems.
// False when the name keeps no such stem or the text has no words.
bool all_name_words_in(std::string_view part_name, std::string_view text);

// Whether the first `n` characters of `a` and the first `m` characters of `b`
// are the same characters; a shorter text takes part whole.
bool chars_eq(std::string_view a, std::size_t n, std::string_view b, std::size_t m);

}  // namespace quorvel::library
