// A big "Add one" button for each counted column of a log table, each
// tallying one into today's row.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/widgets.hpp"
#include "wiring/wiring_kit.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Adds a button for each counted number column of a table, each with an action that tallies one
// into today's row. The request must mention a button and hold a counting phrase, the table's
// first column must be a number or a date, and at least two columns must qualify. The action finds
// its row by a date column, so a table without one gets a "day" column first. Once the buttons are
// built, totals that sum a single named column are pointed at the worked-out total, and the
// buttons go in front of the table.
constexpr std::array<std::string_view, 8> kCountingPhrases{" adding one",  " adds one",  " add one", " plus one",
                                                           " each adding", " to count ", " adds 1",  " add 1"};
constexpr std::string_view kDayColumn = "day";

// Punctuation becomes spaces and both ends are padded, because the phrases carry their own spaces:
// "Count, add one." turns into " count  add one  ", which holds " add one", and a request that
// ends in "to count" still matches " to count ".
std::string counting_text(std::string_view request) {
  std::string text = core::unicode::to_lower(request);
  for (char& c : text)
    if (c == ',' || c == '.' || c == ';' || c == ':') c = ' ';
  return " " + text + " ";
}

void append_date_column(json::Value& object, std::string_view column) {
  if (!object.is_object()) return;
  // A missing member is created as null here and then becomes an array; a member of another type
  // is left alone. The name is appended without a check for duplicates, which is left to the
  // caller.
  json::Value& dates = object["date_columns"];
  if (dates.is_null()) dates = json::Value::array();
  if (dates.is_array()) dates.push_back(std::string(column));
}

// Adds the "day" date column in front of the list's columns, in its parts
// and in its record.
void add_day_column(WiringPass& pass, const std::string& key) {
  for (core::WidgetNode& part : pass.parts) {
    if (part.binding_key != key || !part.props.is_object() || !part.props.contains("columns")) continue;
    json::Value& columns = part.props["columns"];
    if (columns.is_array()) columns.insert(columns.begin(), std::string(kDayColumn));
    append_date_column(part.props, kDayColumn);
  }
  // The list's record must change along with its parts, or the two would disagree about the
  // columns.
  for (ToolList& list : pass.lists) {
    if (list.key != key) continue;
    list.columns.insert(list.columns.begin(), std::string(kDayColumn));
    list.column_labels = "day (date), " + list.column_labels;
    append_date_column(list.spec, kDayColumn);
  }
}

using kit::spaced;

}  // namespace

void add_counting_buttons(WiringPass& pass) {
  const std::string text = counting_text(pass.request);
  if (text.find(" button") == std::string::npos) return;
  const bool counts = std::any_of(kCountingPhrases.begin(), kCountingPhrases.end(),
                                  [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
  if (!counts) return;
  const std::optional<std::size_t> table_at = position_of_grid_part(pass.parts);
  if (!table_at) return;
  // Taken as a copy, so what is read from it and the buttons modelled on it do not depend on
  // add_day_column, which edits the part in pass.parts.
  const core::WidgetNode table = pass.parts[*table_at];
  const std::string key = table.binding_key;
  const std::vector<std::string> columns = collect_json_strings_flat(table.props, "columns");
  const std::vector<std::string> numbers = collect_json_strings_flat(table.props, "number_columns");
  const std::vector<std::string> dates = collect_json_strings_flat(table.props, "date_columns");
  // The end iterator stands for both missing cases, props that are no object and props without the
  // member.
  const auto worked_out = table.props.is_object() ? table.props.find("worked_out") : table.props.end();
  const std::vector<std::string> worked_keys =
      worked_out != table.props.end() ? collect_json_key_strings(*worked_out) : std::vector<std::string>{};
  if (columns.empty() || (!wiring_kit::listed(numbers, columns.front()) && !wiring_kit::listed(dates, columns.front())))
    return;

  const std::vector<std::string> named = filter_columns_newly_named(numbers, text, worked_keys);
  // The buttons come from this narrower set, while the formula check further down goes through all
  // of named.
  const std::vector<std::string> counted = filter_columns_unused_by_actions(named, pass.parts);
  if (counted.size() < 2) return;

  // The day column: the table's first date column; "day" is added only
  // when the table holds no column of that name yet.
  std::string day;
  if (!dates.empty()) {
    day = dates.front();
  } else {
    day = std::string(kDayColumn);
    if (!wiring_kit::listed(columns, kDayColumn)) add_day_column(pass, key);
  }

  std::vector<core::WidgetNode> buttons;
  for (const std::string& column : counted) {
    // Buttons already built are not in pass.parts yet, so they are added to the ids in use;
    // otherwise two buttons could get the same id.
    std::vector<core::WidgetNode> taken = pass.parts;
    taken.insert(taken.end(), buttons.begin(), buttons.end());
    std::string id = unused_part_id("press", taken);
    core::WidgetNode button =
        new_part_like(table, std::move(id), "action.press", "Add one: " + spaced(column), table.binding_key, 3, 1);
    button.binding_key = table.binding_key;
    // For the list "log", the column "pushups" and the date column "day", this tallies 1 into
    // "pushups" where "day" is today.
    json::Value action = {{"by", 1}, {"column", column}, {"do", "tally"}, {"list", key}, {"where", {{day, "today"}}}};
    button.props["actions"] = json::Value::array({std::move(action)});
    // A working mark that tidy_props takes off again at the end of the pass.
    button.props["settled"] = true;
    buttons.push_back(std::move(button));
  }
  json::Value traced = json::Value::array();
  for (const std::string& column : counted) traced.push_back(column);
  trace_build_step("counting_buttons_added", json::Value{{"columns", std::move(traced)}});

  if (const std::optional<std::string_view> total = find_total_column(worked_keys)) {
    for (core::WidgetNode& part : pass.parts) {
      if (!is_total_metric_part(part) || !part.formula) continue;
      // Only an exact match is rewritten: with the total column "total", "SUM(log.pushups)"
      // becomes "SUM(log.total)", while a longer formula stays as it is.
      for (const std::string& column : named)
        if (*part.formula == "SUM(" + key + "." + column + ")") {
          part.formula = "SUM(" + key + "." + std::string(*total) + ")";
          break;
        }
    }
  }
  remove_segmented_inputs(pass.parts);
  // The table's position is looked up again because removing inputs may have shifted it; without a
  // table the buttons go at the end.
  const std::optional<std::size_t> insert_at = position_of_grid_part(pass.parts);
  const std::size_t at = insert_at.value_or(pass.parts.size());
  pass.parts.insert(pass.parts.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(buttons.begin()),
                    std::make_move_iterator(buttons.end()));
  lay_out_page_grid(pass.parts);
}

}  // namespace quorvel::builder
