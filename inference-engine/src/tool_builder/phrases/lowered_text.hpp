#pragma once
// A text lower-cased character by character, remembering where each lowered
// byte came from, so that a span found in the lowered text can be cut from
// the text as typed even where lower-casing changes a character's length.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder::detail {

struct LoweredText {
  std::string lowered;
  std::vector<std::size_t> from;  // for each lowered byte: its character's first byte in the typed text
  std::vector<std::size_t> to;    // ... and the byte after that character
  std::size_t typed_size = 0;

  explicit LoweredText(std::string_view typed) : typed_size(typed.size()) {
    for (std::size_t pos = 0; pos < typed.size();) {
      const std::size_t at = pos;
      core::unicode::decode_at(typed, pos);
      const std::string lower = core::unicode::to_lower(typed.substr(at, pos - at));
      lowered += lower;
      from.insert(from.end(), lower.size(), at);
      to.insert(to.end(), lower.size(), pos);
    }
  }

  // Where the lowered byte `at` (up to the end) begins in the typed text.
  std::size_t typed_start(std::size_t at) const { return at < from.size() ? from[at] : typed_size; }
  // Where the lowered span ending before `end` ends in the typed text.
  std::size_t typed_end(std::size_t end) const { return end == 0 ? 0 : to[end - 1]; }
};

}  // namespace quorvel::builder::detail
