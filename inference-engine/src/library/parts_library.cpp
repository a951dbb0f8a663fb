/*
 * Keeps parts in a list with an index from id to position; adding a known id replaces the part in
 * place, so the index stays right.
 */
#include "quorvel/library/parts_library.hpp"

#include <utility>

namespace quorvel::library {

void add_library_part(PartsLibrary& library, Part part) {
  const auto it = library.id_index.find(part.id);
  if (it != library.id_index.end()) {
    library.parts[it->second] = std::move(part);
    return;
  }
  // Comes before the push: the size is still the new part's position, and `part` has not been
  // moved from.
  library.id_index.emplace(part.id, library.parts.size());
  library.parts.push_back(std::move(part));
}

const Part* find_part(const PartsLibrary& library, std::string_view id) {
  const auto it = library.id_index.find(std::string(id));
  if (it == library.id_index.end()) return nullptr;
  return &library.parts[it->second];
}

}  // namespace quorvel::library
