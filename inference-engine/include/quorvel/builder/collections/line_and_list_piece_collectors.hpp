#pragma once
// Collectors that turn one long text (a request, a pasted table, a dropped
// document) into its lines or list items. They keep every item in order,
// duplicates included, and never fail; the views point into the caller's text.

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

// Every line of `text` (cut at line feeds, a carriage return before the line
// feed dropped), trimmed of white space at both ends, with the lines that are
// then empty left out. An empty or blank text gives an empty list.
std::vector<std::string_view> collect_nonblank_lines_all(std::string_view text);

}  // namespace quorvel::builder
