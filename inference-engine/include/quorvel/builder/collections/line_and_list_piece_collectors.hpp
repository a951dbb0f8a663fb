#pragma once
// Collectors that turn a long text into its lines or list items. This build
// holds the members its callers use so far.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// The content lines of a document, in order: the text cut at line feeds (a
// carriage return right before one is dropped; a last line without a line
// feed counts), each line trimmed of Unicode white space, and the lines that
// are then empty or begin with "---" left out. The views point into `text`.
std::vector<std::string_view> document_content_lines(std::string_view text);

// Each text trimmed of Unicode white space, those that are then empty left
// out, in order. The views point into the given texts.
std::vector<std::string_view> trimmed_nonempty_texts(std::span<const std::string_view> texts);

// At most `limit` lines from next_nonblank_line, in order. The views point
// into `text`.
std::vector<std::string_view> collect_nonblank_lines(std::string_view text, std::size_t limit);

// Every line from next_nonblank_line, in order: the lines trimmed of white
// space at both ends, blank ones left out; an empty or blank text gives an
// empty list. The views point into `text`.
std::vector<std::string_view> collect_nonblank_lines_all(std::string_view text);

// Every line from next_table_line (blank and rule lines passed over), in
// order. The views point into `text`.
std::vector<std::string_view> collect_table_lines(std::string_view text);

}  // namespace quorvel::builder
