/*
 * Finds a plain name for a part kind: the fixed table wins over the library's lower-cased name,
 * and an unknown kind comes back unchanged.
 */
#include "quorvel/builder/words/part_names.hpp"

#include <array>
#include <utility>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

std::string part_plain_name(std::string_view kind) {
  for (const auto& [k, name] : kPlainNames)
    if (k == kind) return std::string(name);
  if (const library::Part* part = library::find_part(kind)) return core::unicode::to_lower(part->name);
  return std::string(kind);
}

}  // namespace quorvel::builder
