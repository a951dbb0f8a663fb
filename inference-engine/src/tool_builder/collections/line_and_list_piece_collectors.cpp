#include "quorvel/builder/collections/line_and_list_piece_collectors.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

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
