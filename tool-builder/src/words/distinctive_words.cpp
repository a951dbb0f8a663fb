/*
 * Tells whether a request shares a telling word with a template page. Stems from the page's title
 * and column names are pooled, and one is enough if the request has it too and it is not among the
 * common column words.
 */
#include "quorvel/builder/words/distinctive_words.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::builder {

bool shares_distinctive_word(std::string_view request, const library::TemplatePage& page) {
  const std::vector<std::string> asked = library::content_word_stems(core::unicode::to_lower(request));
  // The common words are stemmed as well, because they are compared with stems; unstemmed, an
  // inflected common word could slip through as distinctive.
  std::vector<std::string> common;
  common.reserve(kCommonColumnWords.size());
  for (std::string_view word : kCommonColumnWords) common.push_back(library::stem_word(word));
  const auto distinctive_and_asked = [&](const std::string& stem) {
    return std::find(common.begin(), common.end(), stem) == common.end() &&
           std::find(asked.begin(), asked.end(), stem) != asked.end();
  };
  std::vector<std::string> stems = library::content_word_stems(core::unicode::to_lower(page.title));
  for (const auto& column : page.columns) {
    // Malformed column entries are skipped, so the title and the remaining columns still count.
    if (!column.is_object()) continue;
    const auto name = column.find("name");
    if (name == column.end() || !name->is_string()) continue;
    for (std::string& stem : library::content_word_stems(core::unicode::to_lower(name->get_ref<const std::string&>())))
      stems.push_back(std::move(stem));
  }
  return std::any_of(stems.begin(), stems.end(), distinctive_and_asked);
}

}  // namespace quorvel::builder
