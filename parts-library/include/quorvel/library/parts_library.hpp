#pragma once
// The parts library object: every entry (built-in and from the user's
// folder), the themes of the user's files, the kinds a piece may name and
// the reports of the user's files. Built once, then only read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::library {

// The search words of one part, kept beside it in the library.
struct PartIndexEntry {
  std::vector<std::string> keyword_stems;  // each one-word keyword, lower-cased and stemmed whole
  std::vector<std::string> phrases;        // each lower-cased keyword holding a space
  std::vector<std::string> name_stems;     // the name's words, in order
  std::vector<std::string> about_stems;    // the about's words, in order
  std::vector<std::string> all_stems;      // every word above, sorted and distinct
};

// A quick test of the stems an index entry holds: one bit of 128 per
// keyword, name and about stem, chosen by the stem's hash. A clear bit means
// the stem is on none of the entry's lists, so a search need not look; a set
// bit says nothing for sure.
struct StemFilter {
  std::uint64_t bits[2] = {0, 0};
};
std::size_t stem_filter_bit(std::string_view stem);
StemFilter make_stem_filter(const PartIndexEntry& entry);
inline bool may_hold(const StemFilter& filter, std::size_t bit) {
  return ((filter.bits[(bit >> 6) & 1] >> (bit & 63)) & 1U) != 0;
}

struct PartsLibrary {
  std::vector<Part> parts;
  // The index entry of each part, at the part's position.
  std::vector<PartIndexEntry> index_entries;
  // The stem filter of each index entry, at the same position.
  std::vector<StemFilter> stem_filters;
  std::vector<core::AppTheme> themes;
  // Ids a piece of a group or a page may name.
  std::vector<std::string> drawable_kinds;
  std::vector<LibraryFileReport> file_reports;
  // How many parts the program itself carries, before any file of the
  // library folder added to them or took the place of one.
  std::size_t builtin_part_count = 0;
  // In how many index entries each stem occurs; a stem whose last entry was
  // replaced stays at 0.
  std::unordered_map<std::string, std::uint32_t> stem_counts;
  // Position in `parts` by exact id.
  std::unordered_map<std::string, std::size_t> id_index;
};

// The search words of a part.
PartIndexEntry make_index_entry(const Part& part);

// Appends the part with its index entry, or puts both in the place of the
// entry with the same id (so its position, and with it the order of ties in a
// search, is kept).
void add_library_part(PartsLibrary& library, Part part);

// The part with exactly this id, or null.
const Part* find_part(const PartsLibrary& library, std::string_view id);

}  // namespace quorvel::library
