#include "quorvel/builder/collections/word_splitters_and_stemmers.hpp"

namespace quorvel::builder {

std::vector<std::string> non_empty_texts_copied(std::span<const std::string_view> texts) {
  std::vector<std::string> out;
  for (std::string_view text : texts) {
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

}  // namespace quorvel::builder
