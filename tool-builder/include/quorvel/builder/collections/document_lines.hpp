#pragma once
// Reading an imported document's content lines one at a time.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::builder {

// From `pos` on, the next line (cut at a line feed; a carriage return just
// before it goes with it; the last line counts without a line feed), trimmed
// of white space; empty lines and lines beginning with "---" (a rule or a
// front-matter fence) are passed over. `pos` moves past the line. The view
// points into `text`.
std::optional<std::string_view> next_document_content_line(std::string_view text, std::size_t& pos);

}  // namespace quorvel::builder
