#include "quorvel/builder/collections/line_and_list_piece_collectors.hpp"

#include "quorvel/builder/words/attached_table_lines_cells_and_rows.hpp"

namespace quorvel::builder {

std::vector<std::string_view> collect_nonblank_lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (lines.size() < limit) {
    const auto line = next_nonblank_line(text, pos);
    if (!line) break;
    lines.push_back(*line);
  }
  return lines;
}

std::vector<std::string_view> collect_table_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (const auto line = next_table_line(text, pos)) lines.push_back(*line);
  return lines;
}

}  // namespace quorvel::builder
