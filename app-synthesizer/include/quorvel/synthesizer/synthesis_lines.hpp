#pragma once
// Reading the lines of a mini app's source text one at a time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quorvel::synthesizer {

// From `pos` on, the first text that, with white space cut from both ends,
// is at least 2 bytes long, as a copy of the cut text; `pos` moves past it.
// None at the end of the list.
std::optional<std::string> nonblank_trimmed_lines(std::span<const std::string> texts, std::size_t& pos);

}  // namespace quorvel::synthesizer
