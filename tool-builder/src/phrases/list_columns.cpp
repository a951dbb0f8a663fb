/*
 * Decides which columns a list has and picks out those of a given nature. The functions work on
 * the JSON outline, on the columns handed in or on the props of a data grid, and return new lists
 * without changing their input.
 */
#include "quorvel/builder/phrases/list_columns.hpp"

#include <algorithm>
#include <string>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/column_collectors.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;
using namespace phrase_kit;
using namespace kit;

// Takes the first source that gives any columns: the outline, then the first data grid of the
// current tool, then a fixed set. For activities the outline's columns are not returned, so the
// choice is between the grid and the fixed set.
std::vector<ColumnSpec> pick_list_columns(const json::Value& outline, const core::AppBlueprint& current,
                                          bool activities) {
  const json::Value& outline_columns = json_member(outline, "columns");
  if (outline_columns.is_array()) {
    std::vector<ColumnSpec> pairs = parse_column_specs(outline_columns);
    const bool plain_figure = std::any_of(pairs.begin(), pairs.end(), [](const ColumnSpec& c) {
      return (c.holds == "money" || c.holds == "number") && !library::is_total_key(c.name);
    });
    // Total columns go when a money or number column that is not a total stands beside them. If
    // totals are the sole figures, they stay, so the list does not lose its amounts.
    if (plain_figure) std::erase_if(pairs, [](const ColumnSpec& c) { return library::is_total_key(c.name); });
    if (!activities && !pairs.empty()) return pairs;
  }
  const auto grid = std::find_if(current.widgets.begin(), current.widgets.end(),
                                 [](const core::WidgetNode& p) { return p.widget_type == "data.grid"; });
  if (grid != current.widgets.end()) {
    const json::Value& names = json_member(grid->props, "columns");
    if (names.is_array()) {
      const std::vector<std::string> number_columns = owned_texts_of(grid->props, "number_columns");
      std::vector<ColumnSpec> pairs = columns_from_names(names, number_columns);
      if (!pairs.empty()) return pairs;
    }
  }
  if (activities) return {{"date", "date"}, {"title", "text"}, {"location", "text"}, {"cost", "money"}};
  return {{"date", "date"}, {"vendor", "text"}, {"category", "text"}, {"amount", "money"}, {"notes", "text"}};
}

std::vector<json::Value> plain_number_columns(std::span<const json::Value> columns) {
  const json::Value array(std::vector<json::Value>(columns.begin(), columns.end()));
  const std::vector<std::string> keys = snake_keys_of_names(array);
  std::vector<std::string> one_word;
  for (const std::string& key : keys) {
    // Keys of a single word are also passed on without their closing s: "hours" gives "hour".
    // Every s at the end goes, so "class" gives "cla". Keys with an underscore are left out.
    if (key.empty() || key.find('_') != std::string::npos) continue;
    std::string_view word = key;
    while (word.ends_with('s')) word.remove_suffix(1);
    one_word.emplace_back(word);
  }
  // One column marked as worked out sets the flag for the whole list, not just for itself.
  const bool worked_out = std::any_of(columns.begin(), columns.end(),
                                      [](const json::Value& c) { return text_of(c, "holds") == "worked out"; });
  return filter_plain_number_columns(array, keys, worked_out, kNumberNameCapturedWords, one_word);
}

std::vector<json::Value> drop_pick_state_columns(std::span<const json::Value> columns) {
  std::vector<json::Value> kept =
      filter_non_state_columns(json::Value(std::vector<json::Value>(columns.begin(), columns.end())));
  // Fewer than two columns left would make too thin a list, so all the given ones come back, state
  // columns included. A list of one column is therefore returned unchanged.
  if (kept.size() >= 2) return kept;
  return std::vector<json::Value>(columns.begin(), columns.end());
}

std::vector<ColumnSpec> columns_of_kind(std::span<const core::WidgetNode> parts, std::string_view list_key) {
  // The grid must be bound to this list and carry "columns" in its props; without such a grid the
  // result is empty.
  const auto grid = std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& p) {
    return p.widget_type == "data.grid" && p.binding_key == list_key && p.props.is_object() &&
           p.props.contains("columns");
  });
  if (grid == parts.end()) return {};
  const auto list = [&](std::string_view key) { return owned_texts_of(grid->props, key); };
  // The names come from "columns", and the four other lists of the same grid tell which kind a
  // name belongs to.
  return collect_columns_by_kind(collect_json_strings(json_member(grid->props, "columns")), list("number_columns"),
                                 list("date_columns"), list("tick_columns"), list("photo_columns"));
}

}  // namespace quorvel::builder
