// A second list with a table of its own, added by a change.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/builder/changes/new_lists.hpp"
#include "quorvel/builder/decisions/table_columns.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/kind_corrections.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/library/fit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kListTextChars = 200;
constexpr std::uint8_t kNewTableRows = 3;

bool id_or_key_taken(const std::vector<core::WidgetNode>& parts, std::string_view name) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const core::WidgetNode& w) { return w.id == name || w.binding_key == name; });
}

// The new list's table, made from the tool's first table: its place (three
// rows high) and its page, nothing else of its settings.
core::WidgetNode table_from_template(const core::WidgetNode& from, std::string id, std::string key, std::string title) {
  core::WidgetNode table;
  table.id = std::move(id);
  table.widget_type = from.widget_type;
  table.title = std::move(title);
  table.title_locked = false;
  table.binding_key = std::move(key);
  table.grid = from.grid;
  table.grid.row_span = kNewTableRows;
  table.props = json::Value::object();
  if (from.props.is_object()) {
    const auto page = from.props.find("page");
    if (page != from.props.end() && page->is_string() && !page->get_ref<const std::string&>().empty())
      table.props["page"] = *page;
  }
  table.connector_pipes = from.connector_pipes;
  return table;
}

// The parts bound to the new list follow its columns. Locked parts are held
// out of the fitting: some of its passes reach parts by their formulas, not
// by the list they show.
void fit_unlocked_parts(std::vector<core::WidgetNode>& parts, const json::Value& columns, std::string_view key,
                        std::string_view money) {
  std::vector<std::size_t> open;
  std::vector<core::WidgetNode> fitted;
  for (std::size_t at = 0; at < parts.size(); ++at) {
    if (is_locked(parts[at])) continue;
    open.push_back(at);
    fitted.push_back(std::move(parts[at]));
  }
  library::fit_parts_to_columns(fitted, columns, key, money);
  for (std::size_t i = 0; i < open.size(); ++i) parts[open[i]] = std::move(fitted[i]);
}

// A key holds something unless it is missing, null or an empty list.
bool holds_key(const json::Value* values, std::string_view key) {
  if (values == nullptr || !values->is_object()) return false;
  const auto it = values->find(std::string(key));
  return it != values->end() && !it->is_null() && !(it->is_array() && it->empty());
}

}  // namespace

bool data_key_taken(const json::Value* data, const ToolBuildResult& result, std::string_view key) {
  return holds_key(data, key) || holds_key(&result.state_seed, key);
}

boost::asio::awaitable<bool> plan_new_list(ModelAccess& engine, std::string_view description, std::string_view text,
                                           ToolBuildResult& result, bool activities, const json::Value* data) {
  const auto first_table = std::find_if(result.widgets.begin(), result.widgets.end(),
                                        [](const core::WidgetNode& w) { return w.widget_type == "data.grid"; });
  if (first_table == result.widgets.end()) co_return false;
  const core::WidgetNode from = *first_table;

  const std::string user_text = "A new list this tool is to keep as well: " + clip_chars(text, kListTextChars);
  auto named = name_table_columns(engine, description, user_text);
  std::optional<std::vector<json::Value>> columns = co_await std::move(named);
  if (!columns) co_return false;
  fix_column_holds(*columns);
  if (columns->size() < 2) co_return false;

  std::vector<core::WidgetNode>& parts = result.widgets;
  std::size_t n = 2;
  std::string key;
  std::string id;
  for (;; ++n) {
    key = "rows_list_" + std::to_string(n);
    id = "w_grid_" + std::to_string(parts.size() + n);
    // Rows kept under a key that no part shows any longer (a table taken
    // away) are another list's: the new list never shows them as its own.
    if (!id_or_key_taken(parts, key) && !id_or_key_taken(parts, id) && !data_key_taken(data, result, key)) break;
  }
  core::WidgetNode table = table_from_template(from, id, key, second_list_subject(text));

  json::Value column_set(*columns);
  trace_build_step("add_list", json::Value::object({{"columns", column_set}, {"list", key}, {"title", table.title}}));
  parts.push_back(std::move(table));
  fit_unlocked_parts(parts, column_set, key, activities ? "cost" : "amount");
  const std::vector<std::string> keys = {key};
  ensure_empty_arrays(result.state_seed, keys);
  co_return true;
}

}  // namespace quorvel::builder
