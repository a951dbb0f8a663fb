#pragma once
// Text checks and clean-ups that the library connections apply alike to
// what a connection file or a person gives.

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors::detail {

// The text without white space at either end, as shown or sent.
inline std::string trimmed(std::string_view text) {
  return std::string(core::unicode::trim(text));
}

// Whether the text holds a control character (C0, DEL or C1).
inline bool has_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::unicode::decode_at(text, pos);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  }
  return false;
}

}  // namespace quorvel::connectors::detail
