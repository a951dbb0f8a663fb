/*
 * Counts how many of the option phrases for a part's type a text mentions, normalising the text
 * once; a phrase listed under two options counts twice.
 */
#include "quorvel/builder/words/setting_mentions.hpp"

#include "quorvel/library/library.hpp"

namespace quorvel::builder {

std::size_t count_option_words_mentioned(const core::WidgetNode& part, std::string_view text) {
  const std::string normalised = normalised_words(text);
  std::size_t count = 0;
  for (const library::PartOption& option : library::options_of_part(part.widget_type))
    for (const std::string& phrase : option.ask)
      if (text_mentions_phrase(normalised, phrase)) ++count;
  return count;
}

}  // namespace quorvel::builder
