/*
 * Fits a worksheet of typed-in figures into a tool: it clears away list parts and pages, writes
 * the figures into the sheet part, adds a table for kept workings and words a summary line. The
 * blueprint is edited in place. set_workings_props should run before add_kept_workings_list, since
 * it makes the sheet's props an object, and the link to the kept list is written only into an
 * object.
 */
#include "quorvel/builder/phrases/workings_on_tool.hpp"

#include <algorithm>

#include "quorvel/builder/collections/figure_collectors.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/sheet_forms.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::string_view kKeptListName = "kept_workings";

bool bound_by_a_part(std::span<const core::WidgetNode> parts, std::string_view key) {
  return std::any_of(parts.begin(), parts.end(), [&](const core::WidgetNode& p) { return p.binding_key == key; });
}

// Tries "kept_workings", then "kept_workings_2", "kept_workings_3" and so on, until no part in the
// span is bound to the name.
std::string kept_list_name(std::span<const core::WidgetNode> parts) {
  std::string name(kKeptListName);
  for (int n = 2; bound_by_a_part(parts, name); ++n) name = std::string(kKeptListName) + "_" + std::to_string(n);
  return name;
}

}  // namespace

// Expects lower-case text with a space in front, or a request that opens with "calculator" is
// missed. That word is enough alone; otherwise both phrase lists must have a match.
bool asks_to_type_and_work_out(std::string_view request_words) {
  if (request_words.find(" calculator") != std::string_view::npos) return true;
  return contains_any_phrase(kTypeInPhrases, request_words) &&
         contains_any_phrase(kWorkedOutAnswerPhrases, request_words);
}

std::vector<std::string> drop_lists_for_sheet(core::AppBlueprint& tool) {
  // The keys are gathered before the parts go, as they are read from the parts and are still
  // needed to clear the state.
  const std::vector<std::string> keys = grid_binding_keys(tool.widgets);
  std::vector<std::string> titles;
  remove_list_parts_for_sheet(tool.widgets, keys, titles);
  if (tool.state_schema.is_object())
    for (const std::string& key : keys) tool.state_schema.erase(key);
  bool heading_seen = false;
  keep_first_heading(tool.widgets, heading_seen);
  if (!tool.pages.empty()) {
    tool.pages.clear();
    for (core::WidgetNode& part : tool.widgets)
      if (part.props.is_object()) part.props.erase("page");
  }
  return titles;
}

void set_workings_props(core::WidgetNode& sheet_part, std::span<const GivenFigure> given,
                        std::span<const ResultFigure> results) {
  if (!sheet_part.props.is_object()) sheet_part.props = json::Value::object();
  sheet_part.props["given"] = given_figures_json(given);
  sheet_part.props["results"] = result_figures_json(results);
  // A result counts as two figures: 7 givens and 2 results give m = 7 and (7 + 3) / 3 = 3 rows.
  // The fit stays between 2 and 6, and a part that is taller already is not shrunk.
  const std::size_t m = std::max(given.size(), 2 * results.size());
  const std::size_t fit = std::clamp<std::size_t>((m + 3) / 3, 2, 6);
  sheet_part.grid.row_span = static_cast<std::uint8_t>(std::max<std::size_t>(sheet_part.grid.row_span, fit));
}

void add_kept_workings_list(core::AppBlueprint& tool, std::string_view sheet_id, std::string_view title,
                            std::span<const GivenFigure> given, std::span<const ResultFigure> results) {
  const auto sheet = std::find_if(tool.widgets.begin(), tool.widgets.end(),
                                  [&](const core::WidgetNode& p) { return p.id == sheet_id; });
  if (sheet == tool.widgets.end()) return;
  const std::string name = kept_list_name(tool.widgets);

  std::vector<std::string> keys;
  json::Value money = json::Value::array();
  const auto add_key = [&](const std::string& key, const std::string& unit) {
    // "name" is skipped because it is already the first column; a key shared by a given and a
    // result is taken once, with the given's unit.
    if (key == "name" || std::find(keys.begin(), keys.end(), key) != keys.end()) return;
    keys.push_back(key);
    if (unit == "$") money.push_back(key);
  };
  for (const GivenFigure& figure : given) add_key(figure.key, figure.unit);
  for (const ResultFigure& figure : results) add_key(figure.key, figure.unit);

  json::Value columns = json::Value::array({"name"});
  for (const std::string& key : keys) columns.push_back(key);
  json::Value props{{"columns", std::move(columns)}, {"number_columns", json::Value(keys)}};
  if (!money.empty()) props["money_columns"] = std::move(money);
  if (sheet->props.is_object())
    if (const auto page = sheet->props.find("page"); page != sheet->props.end() && page->is_string())
      props["page"] = *page;

  core::WidgetNode table;
  table.id = "w_grid_" + name;
  table.widget_type = "data.grid";
  table.title = std::string(title);
  table.binding_key = name;
  table.props = std::move(props);
  table.grid = core::WidgetGridRect{1, 1, 12, 3};

  // Must come before the insert, which can move the widgets and leave `sheet` invalid.
  if (sheet->props.is_object()) sheet->props["keep"] = json::Value{{"list", name}, {"name_column", "name"}};
  tool.widgets.insert(sheet + 1, std::move(table));
  if (!tool.state_schema.is_object()) tool.state_schema = json::Value::object();
  if (!tool.state_schema.contains(name)) tool.state_schema[name] = json::Value::array();
}

std::string workings_summary_line(std::span<const GivenFigure> given, std::span<const ResultFigure> results) {
  std::vector<std::string> worked_out = result_figure_names(results, 4);
  for (std::string& name : worked_out) name = core::unicode::to_lower(name);
  // A value of 0 still counts, since the test is whether the optional is filled. If even one given
  // lacks a value, only those without one are named, as they are what remains to be typed in.
  const bool all_valued = std::all_of(given.begin(), given.end(), [](const GivenFigure& f) { return f.value; });
  std::vector<std::string> typed_in;
  if (all_valued) {
    typed_in = given_figure_names(given, 4);
    for (std::string& name : typed_in) name = core::unicode::to_lower(name);
  } else {
    typed_in = names_of_unvalued_figures(given, 4);
  }
  return "Works out " + join_with_and(worked_out) + " from " + join_with_and(typed_in) + ".";
}

}  // namespace quorvel::builder
