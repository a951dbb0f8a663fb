/*
 * Returns the next text that is at least two bytes long once trimmed, so a lone "-" is passed over
 * like a blank line.
 */
#include "quorvel/builder/collections/trimmed_lines.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

std::optional<std::string> nonblank_trimmed_lines(std::span<const std::string> texts, std::size_t& pos) {
  while (pos < texts.size()) {
    const std::string_view trimmed = core::unicode::trim(texts[pos++]);
    if (trimmed.size() >= 2) return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
