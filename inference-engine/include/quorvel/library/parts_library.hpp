#pragma once
// The parts library object: every entry (built-in and from the user's
// folder), the themes of the user's files, the kinds a piece may name and
// the reports of the user's files. Built once, then only read.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::library {

struct PartsLibrary {
  std::vector<Part> parts;
  std::vector<core::AppTheme> themes;
  // Ids a piece of a group or a page may name.
  std::vector<std::string> drawable_kinds;
  std::vector<LibraryFileReport> file_reports;
  // Position in `parts` by exact id.
  std::unordered_map<std::string, std::size_t> id_index;
};

// Appends the part, or puts it in the place of the entry with the same id.
void add_library_part(PartsLibrary& library, Part part);

// The part with exactly this id, or null.
const Part* find_part(const PartsLibrary& library, std::string_view id);

}  // namespace quorvel::library
