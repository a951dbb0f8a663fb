#pragma once
// Collectors that turn one text into a list of words or pieces. This build
// holds the members its callers use so far.

#include <string_view>
#include <vector>

namespace quorvel::builder {

// The pieces of `text` between the occurrences of `separator`, each trimmed
// of Unicode white space. Every piece is kept, empty ones included (so a text
// that ends with the separator gives a last, empty piece, and an empty text
// gives one empty piece). The views point into `text`.
std::vector<std::string_view> split_trimmed_pieces(std::string_view text, char32_t separator);

}  // namespace quorvel::builder
