/*
 * Reads a person's words for a few kinds of ask: fetching, looking up a topic, a button per item,
 * marking answers, pulling items out and pasting lines. The functions stand alone and share no
 * state; they look for phrases from fixed tables in the text. Only asks_to_fetch blanks
 * punctuation and pads its text itself, so the others rely on callers passing words already in the
 * form the phrases are written in.
 */
#include "quorvel/builder/phrases/lookup_words.hpp"

#include <algorithm>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/builder/collections/routine_lists.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/words/phrase_items.hpp"
#include "quorvel/builder/words/word_tests.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

bool asks_to_fetch(std::string_view text) {
  return contains_any_phrase(kFetchPhrases, squeezed_padded(blank_out(text, "',.;", true)));
}

// Gives the label of the first topic, in table order, that the lookup text names while the service
// shares none of its source words. Only the service is lowered here.
std::optional<std::string_view> uncovered_lookup_topic(std::string_view lookup_text, std::string_view service) {
  const std::string lower = core::unicode::to_lower(service);
  for (const LookupTopic& topic : kLookupTopics) {
    const std::span<const std::string_view> phrases(topic.phrases.data(), topic.phrase_count);
    if (!contains_any_phrase(phrases, lookup_text)) continue;
    const std::span<const std::string_view> sources(topic.source_words.data(), topic.source_count);
    if (!contains_any_phrase(sources, lower)) return topic.label;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> asks_for_button_per_item(std::string_view words,
                                                                 std::span<const std::string> offered,
                                                                 std::span<const std::string> tick_columns,
                                                                 bool from_lists) {
  if (from_lists && offered.size() > 1) return tidy_items_lowered(offered);
  for (std::string_view start : kButtonPerItemStarts) {
    const std::size_t at = find_phrase(words, start);
    if (at == std::string_view::npos) continue;
    std::string_view stretch = words.substr(at + start.size());
    std::size_t end = stretch.size();
    // A missing stop comes back as npos and min then leaves the end alone, so the earliest stop
    // cuts the stretch.
    for (std::string_view stop : kButtonPerItemStops) end = std::min(end, find_phrase(stretch, stop));
    stretch = stretch.substr(0, end);
    std::vector<std::string> items = collect_and_parts(stretch, "  ");
    // Pieces of five words or more are too long for a button. If fewer than two or more than eight
    // are left, the next start phrase is tried.
    std::erase_if(items, [](const std::string& item) { return item.empty() || white_words(item).size() >= 5; });
    if (items.size() >= 2 && items.size() <= 8) return items;
  }
  if (from_lists && contains(words, " button for each") && tick_columns.size() > 2)
    return collect_listed_items(tick_columns);
  return std::nullopt;
}

bool asks_to_mark_right_or_wrong(std::string_view text) {
  return contains_any_phrase(kRightOrWrongPhrases, text);
}

std::string asks_to_pull_out_items(std::string_view words, std::string_view list_key) {
  const std::string key = core::unicode::to_lower(list_key);
  for (std::string_view phrase : kPullOutPhrases) {
    const std::size_t at = find_phrase(words, phrase);
    if (at == std::string_view::npos) continue;
    std::string_view rest = words.substr(at + phrase.size());
    rest = rest.substr(0, rest.find_first_of(";."));
    const std::vector<std::string_view> first = first_words(rest, 14);
    const std::string wanted = joined(first, 0, first.size());
    // Key "tasks" with the rest "dates and names. Thanks" gives "tasks: dates and names". Five
    // bytes or fewer, such as "them", give the bare key.
    return wanted.size() <= 5 ? key : key + ": " + wanted;
  }
  return key;
}

bool asks_to_paste_lines(std::string_view words) {
  return contains_any_phrase(kPastePhrases, words) && contains_any_phrase(kPasteIntoRowsPhrases, words);
}

}  // namespace quorvel::builder
