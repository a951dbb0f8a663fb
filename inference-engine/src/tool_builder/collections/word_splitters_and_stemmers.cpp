/*
 * Turns texts into word and line lists: copies of the non-empty texts, the leading lines of a text
 * as views into it, and the stems of its longer words.
 */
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

std::vector<std::string_view> first_lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // A line feed at the very end opens no further line: "a\nb\n" gives two lines. An empty text or
  // a limit of 0 gives none.
  while (pos < text.size() && lines.size() < limit) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> stemmed_words(std::string_view text) {
  std::vector<std::string> stems;
  // size() counts bytes: "of" is skipped, while a two-letter UTF-8 word with an accented letter
  // has three bytes and is kept.
  for (std::string_view piece : library::split_words(text))
    if (piece.size() > 2) stems.push_back(library::stem_word(piece));
  return stems;
}

}  // namespace quorvel::builder
