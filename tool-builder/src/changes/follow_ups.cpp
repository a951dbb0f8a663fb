/*
 * Adds the wiring that a change implies but does not spell out: row filters, day stamps, tap gaps,
 * kept taps and conditions on figures. follow_up_rules turns the request into padded text and
 * hands the shared ChangeState to five rules in turn. Four of them act on words in the request;
 * the date rule looks only at which columns are new. What is new is judged by comparing the parts
 * with the former tool. Each rule passes over locked parts when it writes, and sets state.changed
 * once it has altered something. Their order matters, because the first rule writes members that
 * later ones read.
 */
#include <algorithm>
#include <array>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/text_lists.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

bool has(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Parts are matched by id, so null means the part was not in the former tool. The pointer leads
// into state.former.widgets and is good only while that list stays as it is.
const core::WidgetNode* former_of(const ChangeState& state, const core::WidgetNode& part) {
  const auto it = std::find_if(state.former.widgets.begin(), state.former.widgets.end(),
                               [&](const core::WidgetNode& w) { return w.id == part.id; });
  return it != state.former.widgets.end() ? &*it : nullptr;
}

bool has_only(const core::WidgetNode& w) {
  return w.props.is_object() && w.props.contains("only");
}

void hidden_rows_rule(ChangeState& state, std::string_view plain) {
  if (!asks_to_hide_rows(plain)) return;
  std::vector<std::string> notes;
  for (core::WidgetNode& w : state.parts()) {
    if (w.widget_type != "data.grid" || has_only(w) || is_locked(w) || !w.props.is_object()) continue;
    const core::WidgetNode* was = former_of(state, w);
    // A table with no former part gives an empty list here, so all its columns count as new.
    const std::vector<std::string> former =
        was != nullptr ? collect_json_strings_flat(was->props, "columns") : std::vector<std::string>();
    const std::vector<std::string> columns = collect_json_strings_flat(w.props, "columns");
    const std::optional<std::string> hide = find_hide_column(columns, former);
    if (!hide) continue;
    std::vector<std::string> ticks = collect_json_strings_flat(w.props, "tick_columns");
    if (!has(ticks, *hide)) ticks.push_back(*hide);
    w.props["tick_columns"] = ticks;
    // The column now holds a tick, so it leaves the lists of the other kinds. A list the table
    // does not have is not created.
    for (const char* key : {"number_columns", "money_columns", "date_columns"}) {
      if (!w.props.contains(key)) continue;
      std::vector<std::string> kept = collect_json_strings_flat(w.props, key);
      std::erase(kept, *hide);
      w.props[key] = kept;
    }
    // Rows stay in view while the column is not ticked. A table that already had an "only" was
    // passed over above, so a filter set earlier is never replaced.
    w.props["only"] = json::Value::object({{"column", *hide}, {"when", "not_ticked"}, {"value", ""}});
    notes.push_back("Tick “" + kit::spaced(*hide) + "” on a row of “" + w.title +
                    "” and it is kept but no longer shown here or in the parts that show these rows; “Show all” "
                    "brings them back.");
  }
  if (notes.empty()) return;
  state.changed = true;
  state.result.notes.insert(state.result.notes.end(), notes.begin(), notes.end());
}

// Adds one action that writes today into the column, but only beside an action that ticks, toggles
// or moves on a row of the same list. With list "jobs" and column "finished", a button holding
// {do: set, list: jobs, to: tick} gains {do: set, list: jobs, column: finished, to: today}.
void stamp(json::Value& actions, const std::string& list, const std::string& column, bool& changed) {
  if (!actions.is_array()) return;
  bool moves = false;
  for (const json::Value& a : actions) {
    if (!a.is_object()) continue;
    // A missing member is read as null, which equals none of the texts compared below, so an
    // incomplete action simply does not count as a move.
    const json::Value to = a.value("to", json::Value());
    if (a.value("list", json::Value()) == json::Value(list) && a.value("do", json::Value()) == "set" &&
        (to == "next_in" || to == "toggle" || to == "tick"))
      moves = true;
    // An action that already sets this column ends the search with nothing added, even after a
    // move was found. This also keeps the stamp from being added twice.
    if (a.value("do", json::Value()) == "set" && a.value("column", json::Value()) == json::Value(column)) return;
  }
  if (!moves) return;
  actions.push_back(json::Value::object({{"do", "set"}, {"list", list}, {"column", column}, {"to", "today"}}));
  changed = true;
}

// A date the person keeps of their own, named for what it is: a press of a
// button never writes the day over it.
constexpr std::array<std::string_view, 4> kOwnDatePieces = {"due", "expiry", "deadline", "birthday"};

void date_stamp_rule(ChangeState& state) {
  std::vector<std::pair<std::string, std::string>> dated;
  for (const core::WidgetNode& w : state.parts()) {
    if (w.widget_type != "data.grid") continue;
    const core::WidgetNode* was = former_of(state, w);
    // The former "columns" are read rather than the former "date_columns", so a column that was
    // already there and has only now become a date is not taken as new.
    const std::vector<std::string> former =
        was != nullptr ? collect_json_strings_flat(was->props, "columns") : std::vector<std::string>();
    for (const std::string& column : collect_json_strings_flat(w.props, "date_columns"))
      if (!has(former, column) && !column_words_match_any(column, kOwnDatePieces))
        dated.emplace_back(w.binding_key, column);
  }
  // The pairs are gathered first because the button that moves a row may sit in a different part
  // from the table that shows the date.
  for (const auto& [list, column] : dated)
    for (core::WidgetNode& w : state.parts()) {
      if (is_locked(w) || !w.props.is_object()) continue;
      if (w.widget_type == "data.grid") {
        const auto buttons = w.props.find("row_buttons");
        if (buttons == w.props.end() || !buttons->is_array()) continue;
        for (json::Value& button : *buttons)
          if (button.is_object() && button.contains("actions")) stamp(button["actions"], list, column, state.changed);
      } else if (w.widget_type == "action.press" && w.props.contains("actions")) {
        stamp(w.props["actions"], list, column, state.changed);
      }
    }
}

void tap_gap_rule(ChangeState& state, std::string_view cleaned) {
  // No value means the request sets no gap, and then no counter is touched.
  const std::optional<std::uint64_t> seconds = double_tap_window_seconds(cleaned);
  if (!seconds) return;
  for (core::WidgetNode& w : state.parts()) {
    if (w.widget_type != "input.tap_counter" || is_locked(w) || !w.props.is_object()) continue;
    // Only a counter that already has a "rows_from" object takes the gap; one is never made for it
    // here.
    const auto rows = w.props.find("rows_from");
    if (rows == w.props.end() || !rows->is_object()) continue;
    (*rows)["min_gap_seconds"] = *seconds;
    state.changed = true;
    trace_build_step("tap_gap", json::Value::object({{"seconds", *seconds}}));
  }
}

void append_missing(json::Value& props, const char* key, const std::vector<std::string>& texts) {
  // Indexing creates a missing member as null, which the next step turns into an array. A member
  // of another type is left alone, and texts already listed keep their place.
  json::Value& list = props[key];
  if (list.is_null()) list = json::Value::array();
  if (!list.is_array()) return;
  for (const std::string& text : texts)
    if (std::find(list.begin(), list.end(), json::Value(text)) == list.end()) list.push_back(text);
}

void kept_taps_rule(ChangeState& state, std::string_view cleaned) {
  if (!contains_any_phrase(kKeptTapWords, cleaned)) return;
  const bool had_parts = !state.former.widgets.empty();
  const core::WidgetNode* table = nullptr;
  for (const core::WidgetNode& w : state.parts())
    if (w.widget_type == "data.grid" && !has_only(w) && (!had_parts || former_of(state, w) == nullptr)) {
      // The first table that is new and has no filter receives the taps.
      table = &w;
      break;
    }
  const core::WidgetNode* counter = nullptr;
  for (const core::WidgetNode& w : state.parts())
    // A locked counter is never given "keep", so its counters would make
    // columns that nothing fills: the first unlocked one is read.
    if (w.widget_type == "input.tap_counter" && !is_locked(w) && !(w.props.is_object() && w.props.contains("keep"))) {
      counter = &w;
      break;
    }
  if (table == nullptr || counter == nullptr) return;
  const std::vector<std::string> counters = collect_json_strings_flat(counter->props, "counters");
  if (counters.empty()) return;
  const std::string table_id = table->id;
  // The date and time members are added only when the table has such columns; otherwise "keep"
  // names the list alone.
  json::Value keep = json::Value::object({{"list", table->binding_key}});
  const std::vector<std::string> dates = collect_json_strings_flat(table->props, "date_columns");
  if (!dates.empty()) keep["date"] = dates.front();
  const std::vector<std::string> columns = collect_json_strings_flat(table->props, "columns");
  if (const std::optional<std::string_view> time = find_time_named_column(columns)) keep["time"] = std::string(*time);
  const std::vector<std::string> keys = snake_keys_of_texts(counters);
  for (core::WidgetNode& w : state.parts()) {
    if (is_locked(w) || !w.props.is_object()) continue;
    if (w.id == table_id) {
      w.props.erase("link");
      w.props["stands_alone"] = true;
      // The keys join both lists, so each counter has a shown column that is also treated as a
      // number.
      append_missing(w.props, "columns", keys);
      append_missing(w.props, "number_columns", keys);
    } else if (w.widget_type == "input.tap_counter" && w.props.contains("counters") && !w.props.contains("keep")) {
      // The counter chosen above passes this test too, so state.changed is set whenever the table
      // was altered.
      w.props["keep"] = keep;
      state.changed = true;
    }
  }
  trace_build_step("taps_kept", json::Value::object({{"keep", keep}, {"columns", keys}}));
}

// The list a figure's formula reads: after the first "(", without closing
// brackets at its end, up to the first ".".
std::string figure_list(const core::WidgetNode& w) {
  if (!w.formula) return {};
  const std::size_t open = w.formula->find('(');
  if (open == std::string::npos) return {};
  std::string rest = w.formula->substr(open + 1);
  while (rest.ends_with(')')) rest.pop_back();
  // "SUM(jobs.price)" is cut to "jobs.price)", then "jobs.price", then "jobs". "COUNT(jobs)" has
  // no dot, so the whole remaining "jobs" is returned, which is why the closing brackets must go
  // first.
  return rest.substr(0, rest.find('.'));
}

void ticked_figures_rule(ChangeState& state, std::string_view cleaned) {
  if (!contains_any_phrase(kTickedFigureWords, cleaned)) return;
  std::vector<std::pair<std::string, std::string>> ticked;
  for (const core::WidgetNode& w : state.parts()) {
    // A filtered table is left out, and that includes one hidden_rows_rule has just filtered: its
    // new tick column hides rows and is not something to count.
    if (w.widget_type != "data.grid" || has_only(w)) continue;
    const core::WidgetNode* was = former_of(state, w);
    const std::vector<std::string> former =
        was != nullptr ? collect_json_strings_flat(was->props, "tick_columns") : std::vector<std::string>();
    for (const std::string& column : collect_json_strings_flat(w.props, "tick_columns"))
      if (!has(former, column)) ticked.emplace_back(w.binding_key, column);
  }
  for (const auto& [list, column] : ticked)
    for (core::WidgetNode& w : state.parts()) {
      if (w.widget_type != "viz.metric" || former_of(state, w) != nullptr || is_locked(w)) continue;
      // A figure that has a "where" keeps it, so when a list gained two tick columns the first one
      // gathered wins.
      if (figure_list(w) != list || (w.props.is_object() && w.props.contains("where"))) continue;
      // Props that are not an object are replaced by an empty one, so that the member can be set.
      if (!w.props.is_object()) w.props = json::Value::object();
      w.props["where"] = json::Value::object({{"column", column}, {"when", "ticked"}, {"value", ""}});
      state.changed = true;
      trace_build_step("figure_of_the_ticked", json::Value::object({{"figure", w.title}, {"column", column}}));
    }
}

}  // namespace

void follow_up_rules(ChangeState& state) {
  static constexpr std::array<std::string_view, 4> kCleaned = {",", ".", "'", "’"};
  const std::string plain = padded_form(state.request_text, {});
  const std::string cleaned = padded_form(state.request_text, kCleaned);
  // This must run before the date rule, since it takes the hiding column out of "date_columns" and
  // so keeps it from being stamped with a day. The "only" it sets also keeps that table out of the
  // last two rules.
  hidden_rows_rule(state, plain);
  date_stamp_rule(state);
  tap_gap_rule(state, cleaned);
  kept_taps_rule(state, cleaned);
  ticked_figures_rule(state, cleaned);
}

}  // namespace quorvel::builder
