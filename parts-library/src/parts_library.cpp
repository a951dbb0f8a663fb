/*
 * Builds a word index for library parts and keeps it in step with the parts themselves. The parts,
 * index entries and stem filters share positions, and id_index maps an id to its position. Adding
 * a part with a known id overwrites it in place, so other positions stay valid.
 */
#include "quorvel/library/parts_library.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "quorvel/library/orderings.hpp"
#include "quorvel/library/stems.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::library {

PartIndexEntry make_index_entry(const Part& part) {
  PartIndexEntry entry;
  std::vector<std::string> all;
  for (const std::string& keyword : part.keywords) {
    std::string lowered = core::unicode::to_lower(keyword);
    // Words inside a phrase keyword reach all_stems here, although the phrase itself is matched
    // whole.
    for (std::string& stem : stemmed_words_lower(keyword)) all.push_back(std::move(stem));
    if (lowered.find(' ') != std::string::npos) {
      entry.phrases.push_back(std::move(lowered));
    } else {
      entry.keyword_stems.push_back(stem_word(lowered));
    }
  }
  entry.name_stems = stemmed_words_lower(part.name);
  entry.about_stems = stemmed_words_lower(part.about);
  all.insert(all.end(), entry.name_stems.begin(), entry.name_stems.end());
  all.insert(all.end(), entry.about_stems.begin(), entry.about_stems.end());
  sort_texts(all);
  // unique drops only neighbouring repeats, so the sort must come first; one part then adds at
  // most 1 to a stem's count.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  entry.all_stems = std::move(all);
  return entry;
}

std::size_t stem_filter_bit(std::string_view stem) { return std::hash<std::string_view>{}(stem) & 127U; }

StemFilter make_stem_filter(const PartIndexEntry& entry) {
  StemFilter filter;
  for (const auto* list : {&entry.keyword_stems, &entry.name_stems, &entry.about_stems}) {
    for (const std::string& stem : *list) {
      // The bit lies in 0 to 127: bit 70 lands in word 1 (70 >> 6) at place 6 (70 & 63). Different
      // stems can share a bit, so a set bit proves nothing by itself, while a clear bit rules the
      // stem out of these three lists.
      const std::size_t bit = stem_filter_bit(stem);
      filter.bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
  }
  return filter;
}

void add_library_part(PartsLibrary& library, Part part) {
  PartIndexEntry entry = make_index_entry(part);
  for (const std::string& stem : entry.all_stems) ++library.stem_counts[stem];

  const auto it = library.id_index.find(part.id);
  if (it != library.id_index.end()) {
    const std::size_t position = it->second;
    // The old entry's counts come off before it is overwritten below; a stem in both versions goes
    // up once and down once.
    for (const std::string& stem : library.index_entries[position].all_stems) {
      std::uint32_t& count = library.stem_counts[stem];
      if (count > 0) --count;
    }
    library.parts[position] = std::move(part);
    if (position < library.stem_filters.size()) library.stem_filters[position] = make_stem_filter(entry);
    library.index_entries[position] = std::move(entry);
    return;
  }
  // The id and the current size are read before the part is moved in, which makes the size the new
  // part's position.
  library.id_index.emplace(part.id, library.parts.size());
  library.parts.push_back(std::move(part));
  library.stem_filters.push_back(make_stem_filter(entry));
  library.index_entries.push_back(std::move(entry));
}

const Part* find_part(const PartsLibrary& library, std::string_view id) {
  const auto it = library.id_index.find(std::string(id));
  if (it == library.id_index.end()) return nullptr;
  return &library.parts[it->second];
}

}  // namespace quorvel::library
