#pragma once
// ASCII letter case, for the texts that are ASCII by definition (header
// names, schemes, host names, file extensions, media types, keywords of our
// own); a person's words go through the Unicode kit (unicode.hpp) instead.

#include <string>
#include <string_view>

namespace quorvel::core {

// A-Z as a-z; every other byte as it is.
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text);

// Equal when A-Z and a-z are taken as the same letters; every other byte must
// match exactly.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace quorvel::core
