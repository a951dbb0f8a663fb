#pragma once
// Collectors that cut a text into words or lines and normalise each piece
// the way its caller compares them. This build holds the members its callers
// use so far.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// A copy of each text that is not empty, in order; a text of spaces counts as
// not empty.
std::vector<std::string> non_empty_texts_copied(std::span<const std::string_view> texts);

}  // namespace quorvel::builder
