/*
 * Makes a title from free text: trims it, cuts the full stops at its end, cleans its first line
 * and capitalises the first letter.
 */
#include "quorvel/builder/recipes/title_words.hpp"

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

std::string capitalise_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t first_end = 0;
  // Moves first_end past the whole first character, so a multi-byte letter is not split.
  unicode::decode_at(text, first_end);
  return unicode::to_upper(text.substr(0, first_end)) + std::string(text.substr(first_end));
}

std::string title_from_words(std::string_view text) {
  std::string_view words = unicode::trim(text);
  while (words.ends_with('.')) words.remove_suffix(1);
  return capitalise_first(library::clean_first_line(words));
}

}  // namespace quorvel::builder
