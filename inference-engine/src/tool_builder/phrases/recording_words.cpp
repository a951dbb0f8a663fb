/*
 * Tells whether a name split at underscores holds one of kRecordingWords, with trailing "s"
 * letters stripped from each piece first so that plurals match.
 */
#include "quorvel/builder/phrases/recording_words.hpp"

namespace quorvel::builder {

bool has_recording_word(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('_', start);
    std::string_view word = text.substr(start, end == std::string_view::npos ? end : end - start);
    while (!word.empty() && word.back() == 's') word.remove_suffix(1);
    for (std::string_view recording : kRecordingWords)
      if (word == recording) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace quorvel::builder
