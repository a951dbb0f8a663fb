#pragma once
// Reading the non-blank lines of a list of texts one at a time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quorvel::builder {

// From `pos` on, the first text that, with white space cut from both ends,
// is at least 2 bytes long, as a copy of the cut text; `pos` moves past it.
// None at the end of the list.
std::optional<std::string> nonblank_trimmed_lines(std::span<const std::string> texts, std::size_t& pos);

}  // namespace quorvel::builder
