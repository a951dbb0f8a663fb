#pragma once
// Base64 as the standard alphabet writes it.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::core {

// Strict standard Base64 (RFC 4648 section 4): white space is trimmed at the
// ends only, "=" padding is required and canonical, spare bits must be zero.
std::optional<std::string> decode_base64_strict(std::string_view text);
// The standard alphabet with "=" padding, no line breaks.
std::string encode_base64(std::string_view bytes);

}  // namespace quorvel::core
