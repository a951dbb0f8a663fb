/*
 * Brings the widgets of a tool into line with the lists behind them: views that their list cannot
 * feed are removed, grids are fitted to the columns of a file or a planned list, and the lists get
 * their starting rows. It also fills in a missing description. The functions change the given tool
 * in place and can leave early with nothing done.
 */
#include "quorvel/builder/phrases/list_views.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/fit.hpp"
#include "quorvel/library/tidy.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

namespace json = core::json;
using namespace phrase_kit;
using namespace kit;

namespace {

// What a view needs to know of its list. The rows themselves play no part, just whether there are
// number and date columns.
struct ViewList {
  std::string key;
  std::vector<std::string> number_columns;
  bool has_dates = false;
};

std::vector<ViewList> view_lists(const std::vector<core::WidgetNode>& parts) {
  std::vector<ViewList> lists;
  for (const core::WidgetNode& part : parts) {
    // A grid with fewer than two columns does not count as a list here, so views bound to it are
    // treated as having none.
    if (part.widget_type != "data.grid" || owned_texts_of(part.props, "columns").size() < 2) continue;
    if (std::any_of(lists.begin(), lists.end(), [&](const ViewList& l) { return l.key == part.binding_key; })) continue;
    lists.push_back(ViewList{part.binding_key, owned_texts_of(part.props, "number_columns"),
                             !owned_texts_of(part.props, "date_columns").empty()});
  }
  return lists;
}

const ViewList* list_of(const std::vector<ViewList>& lists, std::string_view key) {
  const auto it = std::find_if(lists.begin(), lists.end(), [&](const ViewList& l) { return l.key == key; });
  return it == lists.end() ? nullptr : &*it;
}

}  // namespace

void add_date_views(core::ToolChange& tool) {
  const std::vector<ViewList> lists = view_lists(tool.widgets);
  if (lists.empty()) return;
  std::vector<std::string> marked;
  json::Value left_out = json::Value::array();
  const auto mark = [&](const core::WidgetNode& part) {
    // Parts are marked by id and removed after the loop, because erasing from the widgets while
    // walking them would upset the iteration.
    marked.push_back(part.id);
    left_out.push_back(part.widget_type + ": " + part.title);
  };
  for (core::WidgetNode& part : tool.widgets) {
    const std::string& kind = part.widget_type;
    if (kind == "viz.gauge" || kind == "viz.bullet" || kind == "viz.progress") {
      const ViewList* list = list_of(lists, part.binding_key);
      // A gauge, bullet or progress bar bound to no known list borrows the first one. Scatters,
      // timelines and calendars in that position are left alone.
      if (!list) list = &lists.front();
      if (part.formula) continue;
      // With one number column the sum is certain: list "expenses" and column "amount" give
      // "SUM(expenses.amount)". With none the part has nothing to show and goes. With two or more
      // the choice is open, so it stays without a formula.
      if (list->number_columns.size() == 1)
        part.formula = "SUM(" + list->key + "." + list->number_columns.front() + ")";
      else if (list->number_columns.empty())
        mark(part);
    } else if (kind == "viz.scatter") {
      const ViewList* list = list_of(lists, part.binding_key);
      // A scatter sets one number against another, so it needs two number columns.
      if (list && list->number_columns.size() < 2) mark(part);
    } else if (kind == "data.timeline" || kind == "data.calendar" || kind == "data.calendar_month") {
      const ViewList* list = list_of(lists, part.binding_key);
      if (list && !list->has_dates) mark(part);
    }
  }
  if (marked.empty()) return;
  trace_build_step("views_left_out", json::Value{{"parts", std::move(left_out)}});
  remove_widgets_in_list(tool.widgets, marked);
  group_widgets_by_page(tool.widgets);
}

// Gives the first data grid the columns and rows of the person's file. Nothing happens without a
// file, without a bound grid, or when the current data already holds rows for that list, so rows
// in use are not replaced.
void ensure_first_list_rows(const std::optional<FileTable>& file_table, const json::Value& current_data,
                            core::ToolChange& tool) {
  if (!file_table) return;
  const auto grid = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                 [](const core::WidgetNode& part) { return part.widget_type == "data.grid"; });
  if (grid == tool.widgets.end() || grid->binding_key.empty()) return;
  // A copy, because the widgets are handed to fit_parts_to_columns before the key is used for the
  // last time.
  const std::string list_key = grid->binding_key;
  if (current_data.is_object()) {
    const auto rows = current_data.find(list_key);
    if (rows != current_data.end() && rows->is_array() && !rows->empty()) return;
  }

  const FileTable& table = *file_table;
  library::fit_parts_to_columns(tool.widgets, json::Value(table.columns), list_key, "amount");

  json::Value& data = tool.state_seed;
  if (!data.is_object()) data = json::Value::object();
  // Lists already seeded under these names are emptied, and missing ones are not added. This must
  // come before the file's rows are stored, since the grid's own key may be one of the three.
  for (const std::string_view key : std::array<std::string_view, 3>{"expenses", "records", "activities"}) {
    const auto entry = data.find(std::string(key));
    if (entry != data.end() && entry->is_array()) *entry = json::Value::array();
  }
  // A file whose rows are not to be loaded still gives the list its columns and an empty array.
  data[list_key] = table.load_rows ? json::Value(table.rows) : json::Value::array();
}

void add_menu_parts_for_lists(core::ToolChange& tool, std::span<const PlannedList> lists, bool activities,
                              const json::Value* outline) {
  const std::vector<std::string> page_keys = library::page_own_lists(tool.widgets, activities);
  const std::string main_key = activities ? "activities" : "expenses";
  const std::string_view amount = activities ? "cost" : "amount";
  // The page of the first grid bound to the main list; a planned list of that name is taken to be
  // the main list itself.
  std::string main_page;
  for (const core::WidgetNode& part : tool.widgets)
    if (part.widget_type == "data.grid" && part.binding_key == main_key) {
      main_page = library::widget_page(part);
      break;
    }
  bool main_has_columns = false;
  for (const PlannedList& list : lists) {
    const bool on_main_page = list.name == main_page;
    if (on_main_page && list.columns.size() > 1) main_has_columns = true;
    if (list.columns.size() < 2) continue;
    // A planned list "guests" off the main page goes by the key "rows_guests", and is fitted if a
    // page of the tool has that list as its own.
    const std::string key = on_main_page ? main_key : "rows_" + list.name;
    if (on_main_page || equals_any(key, page_keys))
      library::fit_parts_to_columns(tool.widgets, json::Value(list.columns), key, amount);
  }
  // The outline's columns stand in when no planned list gave the main one at least two columns.
  // Activities do without this step.
  if (outline && !activities && !main_has_columns) {
    const json::Value& columns = json_member(*outline, "columns");
    if (columns.is_array()) library::fit_parts_to_columns(tool.widgets, columns, "expenses", "amount");
  }
  if (page_keys.empty()) return;
  if (!tool.state_seed.is_object()) tool.state_seed = json::Value::object();
  // Lists that already have an entry keep it; the others start as an empty array.
  for (const std::string& key : page_keys)
    if (!tool.state_seed.contains(key)) tool.state_seed[key] = json::Value::array();
}

void title_from_request_if_blank(core::ToolChange& tool, const core::AppBlueprint& current, std::string_view about) {
  const std::string& description = current.description;
  const bool placeholder = std::any_of(kPlaceholderDescriptions.begin(), kPlaceholderDescriptions.end(),
                                       [&](std::string_view p) { return description.starts_with(p); });
  // A description the person already has is kept; a blank one or one that begins like a
  // placeholder gives way to the request.
  if (!core::unicode::trim(description).empty() && !placeholder) return;
  const std::string_view text = core::unicode::trim(about);
  if (text.empty()) return;
  // The limit is applied before the full stop is added, so the result can be 141 characters long.
  std::string clipped(core::unicode::clip_chars(text, 140));
  if (!clipped.ends_with('.')) clipped += '.';
  tool.description = std::move(clipped);
}

}  // namespace quorvel::builder
