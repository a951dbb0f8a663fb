#pragma once
// Test support for the fallback pages: counting what a page holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace fallback_test {

// How often `what` stands in `text`, counting only pieces that do not overlap.
inline std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace fallback_test
