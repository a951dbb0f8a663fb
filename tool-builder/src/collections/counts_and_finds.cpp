/*
 * Counts and looks up widget parts, changes and lists by type or key. Nothing is copied: the
 * lookups return pointers into the caller's span, or null when nothing fits.
 */
#include "quorvel/builder/collections/counts_and_finds.hpp"
#include "quorvel/builder/words/json_members.hpp"

#include <algorithm>

#include "words/word_kit.hpp"

namespace quorvel::builder {

std::size_t count_grids(std::span<const core::WidgetNode> parts) {
  return static_cast<std::size_t>(std::count_if(
      parts.begin(), parts.end(), [](const core::WidgetNode& p) { return p.widget_type == "data.grid"; }));
}

std::size_t count_add_column_changes(std::span<const core::json::Value> changes) {
  return static_cast<std::size_t>(std::count_if(changes.begin(), changes.end(), [](const core::json::Value& change) {
    return kit::is_text(change, "change", "add_column");
  }));
}

// Call it again with the same position to get the next matching grid. The position moves past each
// part looked at, so after a hit it stands just behind the returned part.
const core::WidgetNode* next_grid_for_list(std::span<const core::WidgetNode> parts, std::size_t& position,
                                           std::string_view key) {
  while (position < parts.size()) {
    const core::WidgetNode& part = parts[position++];
    if (part.widget_type == "data.grid" && part.binding_key == key) return &part;
  }
  return nullptr;
}

// Counts headings and banners in an unbroken run from position, so heading, banner, grid, heading
// gives 2 from position 0. A position past the end gives 0.
std::size_t leading_heading_count(std::span<const core::WidgetNode> parts, std::size_t position) {
  std::size_t count = 0;
  for (std::size_t i = position; i < parts.size(); ++i) {
    const std::string& kind = parts[i].widget_type;
    if (kind != "text.heading" && kind != "text.banner") break;
    ++count;
  }
  return count;
}

const BuilderList* last_other_list_with_dates(std::span<const BuilderList> lists, std::string_view key) {
  const BuilderList* found = nullptr;
  for (const BuilderList& list : lists) {
    if (list.key == key) continue;
    const core::json::Value& dates = json_member(list.spec, "date_columns");
    // No break here: a later list replaces an earlier one, so the last match wins. A date_columns
    // that is not an array or is empty doesn't count.
    if (dates.is_array() && !dates.empty()) found = &list;
  }
  return found;
}

}  // namespace quorvel::builder
