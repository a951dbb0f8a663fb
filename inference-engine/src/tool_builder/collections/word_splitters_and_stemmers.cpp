#include "quorvel/builder/collections/word_splitters_and_stemmers.hpp"

#include "quorvel/library/stems.hpp"

namespace quorvel::builder {

std::vector<std::string> non_empty_texts_copied(std::span<const std::string_view> texts) {
  std::vector<std::string> out;
  for (std::string_view text : texts) {
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

std::vector<std::string> stemmed_words(std::string_view text) {
  std::vector<std::string> stems;
  for (std::string_view piece : library::split_words(text))
    if (piece.size() > 2) stems.push_back(library::stem_word(piece));
  return stems;
}

}  // namespace quorvel::builder
