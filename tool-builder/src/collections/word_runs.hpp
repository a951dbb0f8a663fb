#pragma once
// The two ways of reading a text piece by piece that the word splitters
// share. Private to the collection helpers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::builder::detail {

// A letter or digit: ASCII, or with the Unicode Alphabetic or Numeric
// property (the test the library's stemmer and keys use).
inline bool is_letter_or_digit(char32_t c) {
  return library::is_word_char(c);
}

// The next maximal run of characters that `is_separator` rejects, at or
// after `pos`; `pos` moves past it. Empty runs never occur. A byte that
// starts no well-formed character separates like U+FFFD.
template <class IsSeparator>
std::optional<std::string_view> next_run(std::string_view text, std::size_t& pos, IsSeparator is_separator) {
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = core::unicode::decode_at(text, pos);
    if (is_separator(c)) {
      if (start != std::string_view::npos) return text.substr(start, at - start);
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) return text.substr(start);
  return std::nullopt;
}

// The next piece between occurrences of `separator`, empty pieces included
// (an empty text is one empty piece); `pos` moves past the separator, and
// past the end once the last piece is given.
inline std::optional<std::string_view> next_piece_at(std::string_view text, char32_t separator, std::size_t& pos) {
  if (pos > text.size()) return std::nullopt;
  std::string sep;
  core::unicode::append_utf8(sep, separator);
  const std::size_t at = text.find(sep, pos);
  if (at == std::string_view::npos) {
    const std::string_view piece = text.substr(pos);
    pos = text.size() + 1;
    return piece;
  }
  const std::string_view piece = text.substr(pos, at - pos);
  pos = at + sep.size();
  return piece;
}

}  // namespace quorvel::builder::detail
