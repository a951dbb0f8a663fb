/*
 * Cuts text into words and checks names against lists of known ones. is_letter_or_digit decides
 * where alnum_words cuts, while the two list functions only read the spans they are given and keep
 * the order of their input. Nothing is kept between calls.
 */
#include "library/fit/collections.hpp"

#include <algorithm>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::library::collections {

namespace unicode = core::unicode;

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

std::vector<std::string> alnum_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // Asked before decode_at, which moves `pos` past the character. A broken sequence ends the
    // current word just as a separator does, whatever it decodes to.
    const bool valid = unicode::sequence_length(text, pos) != 0;
    const char32_t c = unicode::decode_at(text, pos);
    if (valid && is_letter_or_digit(c)) {
      word.append(text.substr(start, pos - start));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  // Text that ends inside a word has no separator after it to push that word: "ab-12" gives "ab"
  // in the loop and "12" here.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool of_columns_all_known(std::span<const std::string> known, const core::json::Value& entry) {
  if (!entry.is_object()) return false;
  const auto of = entry.find("of");
  if (of == entry.end() || !of->is_array()) return false;
  // An empty array passes. With `known` holding only "id", ["id", "today", 3] passes and ["id",
  // "size"] fails.
  return std::all_of(of->begin(), of->end(), [&](const core::json::Value& v) {
    if (!v.is_string()) return true;
    const auto& text = v.get_ref<const std::string&>();
    return text == "none" || text == "today" || std::find(known.begin(), known.end(), text) != known.end();
  });
}

std::vector<std::string> texts_in_none_of_four_lists(std::span<const std::string> first,
                                                     std::span<const std::string> a,
                                                     std::span<const std::string> b,
                                                     std::span<const std::string> c,
                                                     std::span<const std::string> d) {
  std::vector<std::string> out;
  for (const auto& text : first) {
    if (in_none_of_four_lists(a, b, c, d, text)) out.push_back(text);
  }
  return out;
}

}  // namespace quorvel::library::collections
