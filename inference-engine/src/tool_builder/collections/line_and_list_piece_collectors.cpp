/*
 * Cuts text into trimmed lines or pieces and gathers them in order. The results are views into the
 * caller's text, which must outlive them.
 */
#include "quorvel/builder/collections/line_and_list_piece_collectors.hpp"

#include "quorvel/builder/words/attached_table_lines_cells_and_rows.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

// Leaves out blank lines and those that start with "---" once trimmed, so an indented rule goes
// too.
std::vector<std::string_view> document_content_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Steps past the line feed, or to the end of the text when there is none, which ends the loop
    // after the last line.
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

// The limit is tested before reading, so 0 gives an empty list and text past the last line wanted
// is not read.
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

std::vector<std::string_view> collect_nonblank_lines_all(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (const auto line = next_nonblank_line(text, pos)) lines.push_back(*line);
  return lines;
}

// The reader moves pos on at each call and returns nothing at the end, which stops the loop.
std::vector<std::string_view> collect_table_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (const auto line = next_table_line(text, pos)) lines.push_back(*line);
  return lines;
}

}  // namespace quorvel::builder
