#pragma once
// Long texts cut into chunks for the synthesizer's passes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::synthesizer {

// Cuts a text into chunks of at most `max_bytes` bytes at line ends, joined
// by single line feeds (carriage returns before line feeds are dropped). A
// line is never cut, so a longer line makes a chunk of its own. A text that
// fits is answered whole (or not at all when it is blank).
std::vector<std::string> chunk_text(std::string_view text, std::size_t max_bytes);

}  // namespace quorvel::synthesizer
