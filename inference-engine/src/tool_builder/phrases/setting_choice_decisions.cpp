/*
 * Decides which settings of a part a text is about. Ranking first drops the options that cannot
 * apply to the part, then scores the others by how many of their ask phrases the text mentions and
 * returns the best ones. A separate test tells whether the longer words of a phrase all occur in a
 * text. Both compare normalised text, in which blanks mark the word edges.
 */
#include "quorvel/builder/phrases/setting_choice_decisions.hpp"

#include <algorithm>
#include <string>

#include "quorvel/builder/phrases/row_sums.hpp"
#include "quorvel/builder/phrases/setting_words.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

namespace {

// An option applies when the path it needs exists, when the object its dotted prop sits in is
// present and not null, and, for a prop starting with "@", when the part has a formula that
// parses. "settings." is exempt from the second rule, so such an option applies even before the
// part has any settings.
bool applies_to(const library::PartOption& option, const core::WidgetNode& part) {
  if (!option.needs.empty() && !json_value_at_path(part.props, option.needs)) return false;
  const std::size_t dot = option.prop.find('.');
  if (dot != std::string::npos && !option.prop.starts_with("settings.")) {
    const std::string head = option.prop.substr(0, dot);
    const auto it = part.props.is_object() ? part.props.find(head) : part.props.end();
    if (!part.props.is_object() || it == part.props.end() || it->is_null()) return false;
  }
  if (option.prop.starts_with('@')) {
    if (!part.formula || !parse_metric_formula(*part.formula)) return false;
  }
  return true;
}

// The words of a normalised text, without its padding.
std::vector<std::string> words_of(std::string_view normalised) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < normalised.size()) {
    const std::size_t end = std::min(normalised.find(' ', start), normalised.size());
    if (end > start) words.emplace_back(normalised.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Blanks on both sides make this a whole-word test, so the text must carry its padding or its
// first and last words would be missed.
bool stands(std::string_view text, std::string_view word, std::string_view suffix = {}) {
  return text.find(" " + std::string(word) + std::string(suffix) + " ") != std::string_view::npos;
}

}  // namespace

std::vector<library::PartOption> rank_options_for_words(std::vector<library::PartOption> options,
                                                        const core::WidgetNode& part, std::string_view text,
                                                        bool only_named) {
  const std::string normalised = normalised_words(text);
  std::vector<std::pair<std::size_t, library::PartOption>> scored;
  for (library::PartOption& option : options) {
    if (!applies_to(option, part)) continue;
    std::size_t score = 0;
    for (const std::string& phrase : option.ask)
      if (text_mentions_phrase(normalised, phrase)) ++score;
    scored.emplace_back(score, std::move(option));
  }
  // The sort has to be stable: options with equal scores, including those at 0, keep the order
  // they came in.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<library::PartOption> ranked;
  for (auto& [score, option] : scored) {
    if (ranked.size() >= kMostRankedOptions) break;
    if (only_named && score == 0) continue;
    ranked.push_back(std::move(option));
  }
  return ranked;
}

bool all_long_words_in_text(std::string_view phrase, std::string_view text) {
  const std::vector<std::string> words = words_of(normalised_words(phrase));
  if (words.empty()) return false;
  const std::string normalised = normalised_words(text);
  std::vector<std::string_view> long_words;
  for (const std::string& word : words)
    if (unicode::char_count(word) > 3) long_words.push_back(word);
  // With no word over three characters, the whole phrase must stand as one unbroken run; short
  // words found apart would prove little.
  if (long_words.empty()) {
    std::string whole;
    for (const std::string& word : words) whole += (whole.empty() ? "" : " ") + word;
    return stands(normalised, whole);
  }
  // Singular and plural match both ways: "table" is found in "tables" by adding an "s", and
  // "tables" in "table" by stripping it.
  return std::all_of(long_words.begin(), long_words.end(), [&](std::string_view word) {
    if (stands(normalised, word) || stands(normalised, word, "s")) return true;
    if (!word.ends_with('s')) return false;
    std::string_view stem = word;
    while (stem.ends_with('s')) stem.remove_suffix(1);
    return stands(normalised, stem);
  });
}

}  // namespace quorvel::builder
