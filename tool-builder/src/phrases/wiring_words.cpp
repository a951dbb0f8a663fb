/*
 * Reads short texts for particular wishes by testing them against fixed phrase lists, after
 * changing case, stops and spacing to suit the lists. The functions are independent, share no
 * state and report a yes or no, a mode word or a list of labels.
 */
#include "quorvel/builder/phrases/wiring_words.hpp"

#include <algorithm>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/builder/words/word_tests.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

// The first phrase of kSortPhrases found in the text decides. If its labels number fewer than 2 or
// more than 12, the answer is nullopt and later phrases are not tried. Labels come back
// lower-cased.
std::optional<std::vector<std::string>> labels_after_sort_phrase(std::string_view text) {
  const std::string lower = core::unicode::to_lower(text);
  for (std::string_view phrase : kSortPhrases) {
    const std::size_t at = find_phrase(lower, phrase);
    if (at == std::string::npos) continue;
    std::string_view rest = std::string_view(lower).substr(at + phrase.size());
    std::size_t end = rest.size();
    // Cuts at the earliest stop. A stop that is not there gives npos, which leaves end as it was.
    for (std::string_view stop : kSortLabelStops) end = std::min(end, find_phrase(rest, stop));
    rest = rest.substr(0, end);
    while (rest.ends_with('.')) rest.remove_suffix(1);
    std::vector<std::string> labels = collect_or_parts_rules(rest, ',');
    if (labels.size() < 2 || labels.size() > 12) return std::nullopt;
    return labels;
  }
  return std::nullopt;
}

// A phrase may stand anywhere in the text, but an entry of kMarkDoneTitles must be the whole of
// it.
bool asks_to_mark_done(std::string_view text) {
  const std::string form = kit::padded(kit::without_chars(core::unicode::to_lower(text), ".,'"));
  if (contains_any_phrase(kMarkDonePhrases, form)) return true;
  return equals_any(core::unicode::trim(form), kMarkDoneTitles);
}

bool asks_for_draw_or_fixtures(std::string_view text, std::span<const std::string> column_names) {
  if (contains_any_phrase(kDrawOrFixturePhrases, padded_lower(text))) return true;
  const auto fits = [](const std::string& name, std::string_view part) {
    return name.starts_with(part) || name.ends_with(part);
  };
  // A pair fits when its two parts each begin or end a column name; one column may supply both.
  for (const auto& [first, second] : kSidePairs) {
    const bool one =
        std::any_of(column_names.begin(), column_names.end(), [&](const auto& n) { return fits(n, first); });
    const bool other =
        std::any_of(column_names.begin(), column_names.end(), [&](const auto& n) { return fits(n, second); });
    if (one && other) return true;
  }
  return false;
}

// A hide phrase is required first. The modes are then tried in order, so a text that fits several
// gets the earliest.
std::optional<std::string_view> asks_to_hide_rows(std::string_view text) {
  const std::string form = squeezed_padded(blank_out(text, "',.", true));
  if (!contains_any_phrase(kHidePhrases, form)) return std::nullopt;
  if (contains_any_phrase(kCrossOffPhrases, form)) return "crossed_off";
  // The leading blank ties the match to the start of a word, while "archived" and "archives" still
  // count.
  if (contains(form, " archive")) return "archived";
  if (contains_any_phrase(kSetAsidePhrases, form)) return "set_aside";
  return std::nullopt;
}

// A match in kToolThingPhrases overrules the wording phrase.
bool asks_to_avoid_a_word(std::string_view text) {
  const std::string form = squeezed_padded(blank_out(text, "',.", true));
  return contains_any_phrase(kWordingRulePhrases, form) && !contains_any_phrase(kToolThingPhrases, form);
}

}  // namespace quorvel::builder
