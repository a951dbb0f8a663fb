/*
 * Turns table lines into cells, cells into JSON rows, and listed items into tidied texts, leaving
 * the work on a single line or item to helpers. The cells made by the first function have the
 * shape that the row builder takes.
 */
#include "quorvel/builder/collections/routine_lists.hpp"

#include <algorithm>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/phrase_items.hpp"
#include "quorvel/builder/words/table_lines.hpp"

namespace quorvel::builder {

std::vector<std::vector<std::string>> split_table_lines(std::span<const std::string_view> lines, std::size_t limit,
                                                        char separator) {
  std::vector<std::vector<std::string>> cells;
  if (lines.size() < 2) return cells;
  const std::size_t count = std::min(lines.size() - 1, limit);
  cells.reserve(count);
  for (std::size_t i = 1; i <= count; ++i) cells.push_back(split_table_line(lines[i], separator));
  return cells;
}

std::vector<core::json::Value> collect_attached_rows(std::span<const std::vector<std::string>> cells,
                                                     std::span<const std::string> column_names,
                                                     const std::vector<bool>& number_flags) {
  return rows_from_attached_lines(cells, column_names, number_flags, 0);
}

// Gives one result per item in the same order, so positions match the input.
std::vector<std::string> collect_listed_items(std::span<const std::string> items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const std::string& item : items) out.push_back(tidy_listed_item(item));
  return out;
}

std::vector<std::string> collect_listed_items_2(std::span<const std::string> items) {
  return collect_listed_items(items);
}

}  // namespace quorvel::builder
