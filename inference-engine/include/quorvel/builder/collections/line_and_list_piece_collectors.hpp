#pragma once
// Collectors that turn one long text (a request, a pasted table, a dropped
// document) into its lines. They keep every item in order, duplicates
// included, and never fail; the views point into the caller's text.

#include <string_view>
#include <vector>

namespace quorvel::builder {

// Every line of `text` (cut at line feeds, a carriage return before the line
// feed dropped), trimmed of white space at both ends, with the lines that are
// then empty left out. An empty or blank text gives an empty list.
std::vector<std::string_view> collect_nonblank_lines_all(std::string_view text);

}  // namespace quorvel::builder
