/*
 * Splits the lines of an attached table into cells and turns such cells into JSON rows.
 */
#include "quorvel/builder/collections/table_lines_formula_values_action_texts_and_schema_choices.hpp"

#include <algorithm>

#include "quorvel/builder/phrases/tables_in_attached_files.hpp"
#include "quorvel/builder/words/attached_table_lines_cells_and_rows.hpp"

namespace quorvel::builder {

std::vector<std::vector<std::string>> split_table_lines(std::span<const std::string_view> lines, std::size_t limit,
                                                        char separator) {
  std::vector<std::vector<std::string>> cells;
  // The first line is not split, so a table needs two lines to give cells. The test also keeps the
  // subtraction below from wrapping round on an empty list.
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

}  // namespace quorvel::builder
