/*
 * Fills a tool's first data grid from an attached file's table. It does nothing without a table or
 * a bound grid, or when the current data already has rows under the grid's key.
 */
#include "quorvel/builder/phrases/views_first_list_rows_and_list_parts.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "quorvel/library/fit.hpp"

namespace quorvel::builder {

namespace json = core::json;

void ensure_first_list_rows(const std::optional<FileTable>& file_table, const json::Value& current_data,
                            engine::ToolChange& tool) {
  if (!file_table) return;
  const auto grid = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                 [](const core::WidgetNode& part) { return part.widget_type == "data.grid"; });
  if (grid == tool.widgets.end() || grid->binding_key.empty()) return;
  // Copied because `grid` points into tool.widgets, which is handed to the fitting step below.
  const std::string list_key = grid->binding_key;
  if (current_data.is_object()) {
    const auto rows = current_data.find(list_key);
    if (rows != current_data.end() && rows->is_array() && !rows->empty()) return;
  }

  const FileTable& table = *file_table;
  library::fit_parts_to_columns(tool.widgets, json::Value(table.columns), list_key, "amount");

  json::Value& data = tool.state_seed;
  if (!data.is_object()) data = json::Value::object();
  for (const std::string_view key : std::array<std::string_view, 3>{"expenses", "records", "activities"}) {
    const auto entry = data.find(std::string(key));
    if (entry != data.end() && entry->is_array()) *entry = json::Value::array();
  }
  // Written after the loop that empties the three named lists, since list_key may be one of them
  // and its rows would be lost. Without load_rows the list starts empty.
  data[list_key] = table.load_rows ? json::Value(table.rows) : json::Value::array();
}

}  // namespace quorvel::builder
