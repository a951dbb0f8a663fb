/*
 * Puts the library's paths, texts, chosen parts and scored entries into repeatable orders. Scored
 * entries run from high to low score, with the lower position first on a tie.
 */
#include "quorvel/library/orderings.hpp"

#include <cmath>
#include <cstdint>

#include "quorvel/library/library.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::library {

namespace {

bool score_before(const ScoredEntry& a, const ScoredEntry& b) {
  if (a.first > b.first) return true;
  if (a.first < b.first) return false;
  // Equal scores, or a NaN on either side: the earlier position first.
  return a.second < b.second;
}

}  // namespace

void sort_paths(std::vector<std::filesystem::path>& paths) {
  // Paths compare by component, not as plain text: "a/b" comes before "a-b", because the component
  // "a" is a prefix of "a-b".
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) < 0; });
}

void sort_texts(std::vector<std::string>& texts) {
  std::stable_sort(texts.begin(), texts.end());
}

void sort_texts(std::vector<std::string_view>& texts) {
  std::stable_sort(texts.begin(), texts.end());
}

void sort_parts_by_kind(const PartsLibrary& library, std::vector<ChosenPart>& entries) {
  if (entries.size() < 2) return;
  // Ranks are worked out once per entry, in the same order as the entries, so ranks[i] must belong
  // to entries[i].
  std::vector<std::uint8_t> ranks;
  ranks.reserve(entries.size());
  for (const auto& entry : entries) ranks.push_back(part_sort_key(library, entry.kind));
  detail::stable_sort_by_keys(entries, ranks, [](std::uint8_t a, std::uint8_t b) { return a < b; });
}

void sort_parts_by_kind(std::vector<ChosenPart>& entries) {
  sort_parts_by_kind(parts_library(), entries);
}

void sort_by_f32(std::vector<ScoredEntry>& entries) {
  const bool any_nan =
      std::any_of(entries.begin(), entries.end(), [](const ScoredEntry& e) { return std::isnan(e.first); });
  // A NaN breaks the strict ordering std::stable_sort requires: with (1, 0), (NaN, 1), (2, 2) the
  // first precedes the second, the second the third, yet the third the first.
  if (any_nan) {
    detail::insertion_sort_from(entries, 1, score_before);
  } else {
    std::stable_sort(entries.begin(), entries.end(), score_before);
  }
}

void insertion_sort_by_score_desc(std::vector<ScoredEntry>& entries, std::size_t sorted_prefix) {
  detail::insertion_sort_from(entries, sorted_prefix, score_before);
}

}  // namespace quorvel::library
