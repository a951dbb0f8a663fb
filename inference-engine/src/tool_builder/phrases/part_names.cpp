/*
 * Turns a part's kind into words a person would use, trying a fixed table first, then the
 * library's own name in lower case, and at last the kind itself.
 */
#include "quorvel/builder/phrases/part_names.hpp"

#include <array>
#include <utility>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

std::string part_plain_name(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kPlainNames{{
      {"data.map", "map"},
      {"data.grid", "table"},
      {"data.card", "card"},
      {"data.plan", "plan to scale"},
      {"viz.metric", "big number"},
      {"data.steps", "steps one at a time"},
      {"data.wheel", "wheel to spin"},
      {"data.letter", "letter"},
      {"data.settle", "who owes whom"},
      {"data.detail", "one row in full"},
      {"text.banner", "heading"},
      {"action.press", "button"},
      {"action.timer", "stopwatch"},
      {"action.workings", "working-out sheet"},
      {"media.picture_work", "picture to work on"},
      {"data.booking_chart", "booking chart"},
  }};
  // The table is searched before the library, so its wording wins for a kind both know:
  // "data.grid" gives "table" whatever name the library holds.
  for (const auto& [k, name] : kPlainNames)
    if (k == kind) return std::string(name);
  if (const library::Part* part = library::find_part(kind)) return core::unicode::to_lower(part->name);
  return std::string(kind);
}

}  // namespace quorvel::builder
