#pragma once
// Collectors that cut a text into words or lines and normalise each piece
// the way its caller compares them. This build holds the members its callers
// use so far.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// A copy of each text that is not empty, in order; a text of spaces counts as
// not empty.
std::vector<std::string> non_empty_texts_copied(std::span<const std::string_view> texts);

// At most `limit` lines of the text, each without its "\n" (and a "\r" right
// before it); a last line without a line feed counts, a final line feed
// starts no further line, and empty lines inside the text count. The views
// point into `text`.
std::vector<std::string_view> first_lines(std::string_view text, std::size_t limit);

// The pieces of `text` between characters that are neither letters nor
// digits (Unicode sense), those of 3 bytes or more, each stemmed with the
// library's stemmer. Shorter pieces are never stemmed.
std::vector<std::string> stemmed_words(std::string_view text);

}  // namespace quorvel::builder
