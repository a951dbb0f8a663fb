/*
 * Lower-cases text and compares it without regard to case, char by char through the single-char
 * ascii_lower; lengths must match first.
 */
#include "quorvel/core/ascii.hpp"

#include <algorithm>

namespace quorvel::core {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace quorvel::core
