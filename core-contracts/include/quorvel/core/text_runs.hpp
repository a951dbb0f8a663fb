#pragma once
// Two ways of reading a text piece by piece from a byte position on: runs of
// characters between separators, and pieces between occurrences of one
// character. A byte that starts no well-formed character reads as U+FFFD.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/unicode.hpp"

namespace quorvel::core::unicode {

// The next maximal run of characters that `is_separator` rejects, at or
// after `pos`; `pos` moves past it. Empty runs never occur.
template <class IsSeparator>
std::optional<std::string_view> next_run(std::string_view text, std::size_t& pos, IsSeparator is_separator) {
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = decode_at(text, pos);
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
  append_utf8(sep, separator);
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

}  // namespace quorvel::core::unicode
