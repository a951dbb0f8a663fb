#pragma once
// Test support for the tool page tests.

#include <cstddef>
#include <string_view>

namespace quorvel::factory::page_test {

// How often `needle` occurs in `text`, overlapping occurrences included.
inline std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace quorvel::factory::page_test
