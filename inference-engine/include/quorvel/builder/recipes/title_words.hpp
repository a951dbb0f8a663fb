#pragma once
// Titles made from a person's words: the first letter in upper case, and a
// tidy one-line title from a phrase.

#include <string>
#include <string_view>

namespace quorvel::builder {

// The first character by its full upper-case mapping (one to three
// characters), the rest unchanged; the empty text stays empty.
std::string capitalise_first(std::string_view text);

// Trimmed, trailing full stops removed, clean_first_line (the first line,
// quotes and full stops trimmed, at most 60 characters), first letter
// upper-cased; may be empty.
std::string title_from_words(std::string_view text);

}  // namespace quorvel::builder
