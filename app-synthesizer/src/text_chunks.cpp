/*
 * Cuts a text into chunks of whole lines, filling each up to a byte limit; a text within the limit
 * is returned as it is, and a blank one gives no chunk.
 */
#include "quorvel/synthesizer/text_chunks.hpp"

#include <utility>

#include "quorvel/core/unicode.hpp"

namespace quorvel::synthesizer {

namespace {

bool is_blank(std::string_view text) {
  return core::unicode::trim(text).empty();
}

}  // namespace

std::vector<std::string> chunk_text(std::string_view text, std::size_t max_bytes) {
  std::vector<std::string> chunks;
  if (text.size() <= max_bytes) {
    if (!is_blank(text)) chunks.emplace_back(text);
    return chunks;
  }
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t line_feed = text.find('\n', pos);
    const bool ended = line_feed != std::string_view::npos;
    const std::size_t end = ended ? line_feed : text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Only a line that a line feed ends loses a carriage return.
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t next = ended ? end + 1 : end;
    pos = next;
    // The 1 is the joining line feed. An empty current is never pushed, so a line over the limit
    // becomes a chunk of its own.
    if (!current.empty() && current.size() + 1 + line.size() > max_bytes) {
      chunks.push_back(std::move(current));
      current.clear();
    }
    // Empty lines at the start of a chunk vanish, because current is still empty after them.
    if (!current.empty()) current.push_back('\n');
    current += line;
  }
  if (!is_blank(current)) chunks.push_back(std::move(current));
  return chunks;
}

}  // namespace quorvel::synthesizer
