#include "quorvel/builder/collections/line_and_list_piece_collectors.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

std::vector<std::string_view> document_content_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A carriage return before the line feed is white space and goes with
    // the trim.
    line = core::unicode::trim(line);
    if (!line.empty() && !line.starts_with("---")) out.push_back(line);
    start = next;
  }
  return out;
}

std::vector<std::string_view> trimmed_nonempty_texts(std::span<const std::string_view> texts) {
  std::vector<std::string_view> out;
  for (std::string_view text : texts) {
    const std::string_view trimmed = core::unicode::trim(text);
    if (!trimmed.empty()) out.push_back(trimmed);
  }
  return out;
}

std::vector<std::string_view> collect_nonblank_lines_all(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = core::unicode::trim(line);
    if (!line.empty()) lines.push_back(line);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

}  // namespace quorvel::builder
