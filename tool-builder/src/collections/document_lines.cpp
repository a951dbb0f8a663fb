#include "quorvel/builder/collections/document_lines.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

std::optional<std::string_view> next_document_content_line(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    // A carriage return before the line feed is white space and goes with
    // the trim.
    const std::string_view line = core::unicode::trim(text.substr(pos, stop - pos));
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && !line.starts_with("---")) return line;
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
