/*
 * Ranks the library's parts against a free-text query and hands back pointers into the library.
 * The query is lower-cased and cut to stems, each stem is weighted by how few entries count it,
 * and an entry's score adds phrase hits to weighted stem hits. Parts of level "template" and the
 * remaining parts are ranked separately through the same steps, chosen by a flag. Parts, index
 * entries and stem filters are matched up by position, so the three lists have to stay in the same
 * order.
 */
#include "quorvel/library/search.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quorvel/library/collectors.hpp"
#include "quorvel/library/orderings.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::library {

namespace {

// Added once per phrase found and not multiplied by a weight, whereas the three factors below
// scale the weight of a stem.
constexpr float kPhraseScore = 6.0F;
constexpr int kKeywordFactor = 4;
constexpr int kNameFactor = 3;
constexpr int kAboutFactor = 1;
constexpr std::string_view kTemplateLevel = "template";

// Byte-for-byte membership in a short list; the length and first byte settle
// nearly every comparison without a call to memcmp.
bool holds(const std::vector<std::string>& list, const std::string& text) {
  // Empty text has no first byte to compare, so it takes the plain search.
  if (text.empty()) return std::find(list.begin(), list.end(), text) != list.end();
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) {
    return s.size() == text.size() && s[0] == text[0] && s.compare(text) == 0;
  });
}

// score_part, with the entry's stem filter passing over the stems it cannot
// hold before any list is walked; the sum is built in the same order, so the
// score is the same to the last bit.
float score_filtered(const PartIndexEntry& entry, const StemFilter& filter, std::string_view lowered_query,
                     std::span<const std::string> stems, std::span<const std::size_t> bits,
                     std::span<const float> weights) {
  // Reads bits[i] and weights[i] for each stem without a length check; first_scored takes this
  // path only when both are long enough.
  float score = 0.0F;
  for (const std::string& phrase : entry.phrases) {
    if (lowered_query.find(phrase) != std::string_view::npos) score += kPhraseScore;
  }
  for (std::size_t i = 0; i < stems.size(); ++i) {
    // The filter can only rule a stem out. One that passes is still looked up in the lists, so a
    // false pass costs time and leaves the score unchanged.
    if (!may_hold(filter, bits[i])) continue;
    int factor = 0;
    // The factors add up: a stem found among both the keywords and the name counts 4 + 3 = 7 times
    // its weight, and one in all three lists 8 times.
    if (holds(entry.keyword_stems, stems[i])) factor += kKeywordFactor;
    if (holds(entry.name_stems, stems[i])) factor += kNameFactor;
    if (holds(entry.about_stems, stems[i])) factor += kAboutFactor;
    if (factor > 0) score += static_cast<float>(factor) * weights[i];
  }
  return score;
}

// The position indexes library.parts, and the entry at the same position in library.index_entries
// gave the score.
struct Scored {
  float score;
  std::size_t position;
};

// The first entry at or after `start`, of the wanted kind (ready-made tools
// or everything else), that scores above 0.
std::optional<std::pair<float, std::size_t>> first_scored(const PartsLibrary& library, std::size_t start,
                                                          std::string_view lowered, std::span<const std::string> stems,
                                                          std::span<const float> weights, bool templates) {
  // The bits depend on the stems alone, so they are worked out once per call and not once per
  // entry.
  std::vector<std::size_t> bits;
  bits.reserve(stems.size());
  for (const std::string& stem : stems) bits.push_back(stem_filter_bit(stem));
  // Filters are used only when there is one for each entry and each stem has a weight. Otherwise
  // score_part does the work, which needs no filter and stops at the shorter of stems and weights.
  const bool filtered = library.stem_filters.size() == library.index_entries.size() && stems.size() <= weights.size();
  for (std::size_t i = start; i < library.parts.size() && i < library.index_entries.size(); ++i) {
    if ((library.parts[i].level == kTemplateLevel) != templates) continue;
    const float score =
        filtered ? score_filtered(library.index_entries[i], library.stem_filters[i], lowered, stems, bits, weights)
                 : score_part(library.index_entries[i], lowered, stems, weights);
    // This is the first hit, not the best one. A caller that wants further hits can go on from i +
    // 1.
    if (score > 0.0F) return std::pair{score, i};
  }
  return std::nullopt;
}

// The entries of the wanted kind that score above 0, best first, ties by
// library position.
std::vector<Scored> ranked_entries(const PartsLibrary& library, std::string_view query, bool templates) {
  std::vector<Scored> scored;
  const std::string lowered = core::unicode::to_lower(query);
  // content_word_stems does not change case and its stop words are lower case, so it has to be
  // given the lowered text.
  std::vector<std::string> stems = content_word_stems(lowered);
  // A request without content words matches nothing, phrases included.
  if (stems.empty()) return scored;
  std::vector<float> weights = query_weights(library, stems);
  // A stem no entry holds cannot add to any score; dropping it first saves
  // testing it against every entry.
  std::size_t kept = 0;
  // Stems and weights are compacted together so that they stay parallel. With three stems of which
  // the second is uncounted, the third moves to slot 1, kept ends at 2 and the resize drops the
  // leftover slot.
  for (std::size_t i = 0; i < stems.size(); ++i) {
    const auto it = library.stem_counts.find(stems[i]);
    if (it == library.stem_counts.end() || it->second == 0) continue;
    // Skips moving a string onto itself, which could leave it empty.
    if (kept != i) {
      stems[kept] = std::move(stems[i]);
      weights[kept] = weights[i];
    }
    ++kept;
  }
  // There is no early return when nothing is kept, because score_part counts phrases even without
  // stems.
  stems.resize(kept);
  weights.resize(kept);
  std::vector<ScoredEntry> pairs = templates ? scored_templates(library, 0, lowered, stems, weights)
                                                      : scored_parts(library, 0, lowered, stems, weights);
  sort_by_f32(pairs);
  scored.reserve(pairs.size());
  for (const auto& [score, position] : pairs) scored.push_back({score, position});
  return scored;
}

}  // namespace

// Gives stems in the form query_weights and score_part expect: lower-cased, without stop words or
// repeats, in order of first appearance.
std::vector<std::string> query_stems(std::string_view query) {
  return content_word_stems(core::unicode::to_lower(query));
}

// Rare stems weigh more. With 100 parts, a stem counted in 4 entries gets log(100 / 5 + 1), about
// 3.04, and one counted in 99 gets log(2), about 0.69. The result is parallel to the stems, and an
// unknown stem counts as 0 entries.
std::vector<float> query_weights(const PartsLibrary& library, std::span<const std::string> stems) {
  // Taking at least 1 keeps the logarithm above 0 for an empty library.
  const float parts = static_cast<float>(std::max<std::size_t>(library.parts.size(), 1));
  std::vector<float> weights;
  weights.reserve(stems.size());
  for (const std::string& stem : stems) {
    const auto it = library.stem_counts.find(stem);
    const float count = it == library.stem_counts.end() ? 0.0F : static_cast<float>(it->second);
    weights.push_back(std::log(parts / (count + 1.0F) + 1.0F));
  }
  return weights;
}

// Phrases are looked for as plain substrings of the lowered query, so a hit may lie inside a
// longer word. Stems must equal a list item in full.
float score_part(const PartIndexEntry& entry, std::string_view lowered_query, std::span<const std::string> stems,
                 std::span<const float> weights) {
  // Phrases come first and then the stems in order, as in score_filtered. Float addition depends
  // on order, so a change here has to be made there too.
  float score = 0.0F;
  for (const std::string& phrase : entry.phrases) {
    if (lowered_query.find(phrase) != std::string_view::npos) score += kPhraseScore;
  }
  // A stem without a weight is left out instead of reading past the end of the weights.
  const std::size_t count = std::min(stems.size(), weights.size());
  for (std::size_t i = 0; i < count; ++i) {
    int factor = 0;
    if (holds(entry.keyword_stems, stems[i])) factor += kKeywordFactor;
    if (holds(entry.name_stems, stems[i])) factor += kNameFactor;
    if (holds(entry.about_stems, stems[i])) factor += kAboutFactor;
    if (factor > 0) score += static_cast<float>(factor) * weights[i];
  }
  return score;
}

std::optional<std::pair<float, std::size_t>> first_scored_part(const PartsLibrary& library, std::size_t start,
                                                               std::string_view lowered_query,
                                                               std::span<const std::string> stems,
                                                               std::span<const float> weights) {
  return first_scored(library, start, lowered_query, stems, weights, false);
}

std::optional<std::pair<float, std::size_t>> first_scored_template(const PartsLibrary& library, std::size_t start,
                                                                   std::string_view lowered_query,
                                                                   std::span<const std::string> stems,
                                                                   std::span<const float> weights) {
  return first_scored(library, start, lowered_query, stems, weights, true);
}

// Returns the best matches first and then all core parts in library order, even when the query
// matches nothing. The limit covers both groups: with limit 10 and 3 core parts, up to 7 matches
// come before the 3.
std::vector<const Part*> search_parts(const PartsLibrary& library, std::string_view query, std::size_t limit) {
  const std::vector<Scored> ranked = ranked_entries(library, query, false);
  std::vector<const Part*> core_parts;
  for (const Part& part : library.parts) {
    if (part.core) core_parts.push_back(&part);
  }
  // Comparing before subtracting keeps the unsigned difference from wrapping. At least one match
  // is allowed even when the core parts fill the limit.
  const std::size_t searched = limit > core_parts.size() ? limit - core_parts.size() : 1;
  std::vector<const Part*> answer;
  answer.reserve(searched + core_parts.size());
  for (const Scored& s : ranked) {
    if (answer.size() == searched) break;
    const Part& part = library.parts[s.position];
    // Core parts are appended below, so adding them here would list them twice.
    if (!part.core) answer.push_back(&part);
  }
  answer.insert(answer.end(), core_parts.begin(), core_parts.end());
  return answer;
}

// Unlike search_parts, this adds no core parts, so the answer stays within the limit and is empty
// when nothing scores.
std::vector<const Part*> search_templates(const PartsLibrary& library, std::string_view query, std::size_t limit) {
  std::vector<const Part*> answer;
  if (limit == 0) return answer;
  const std::vector<Scored> ranked = ranked_entries(library, query, true);
  for (const Scored& s : ranked) {
    if (answer.size() == limit) break;
    // The pointers refer to elements of library.parts and hold only while that vector is neither
    // changed nor destroyed.
    answer.push_back(&library.parts[s.position]);
  }
  return answer;
}

}  // namespace quorvel::library
