/*
 * Puts button actions, held as JSON objects, into one-line English descriptions, and chooses the
 * column that a use_service action stamps. The description side only reads: small helpers turn a
 * missing or wrongly typed key into an empty text, a default number or a dropped clause. The stamp
 * side edits the parts in place, matching an action's list to a grid and taking one of that grid's
 * columns. Both sides tell actions apart by the text under "do".
 */
#include "quorvel/builder/phrases/button_actions.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/recipes/value_texts.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// A key read as a text: its value when a JSON text, else empty.
std::string text(const json::Value& action, std::string_view key) {
  const json::Value& v = json_member(action, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool is_whole(const json::Value& v) {
  return v.is_number_integer();
}

// A JSON whole number may be stored signed or unsigned. A signed one passes only at 0 or more, so
// callers can read it as unsigned without it wrapping.
bool is_count(const json::Value& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// A key read as a number: a non-negative whole number, else the default.
std::string count(const json::Value& action, std::string_view key, std::uint64_t fallback) {
  const json::Value& v = json_member(action, key);
  return std::to_string(is_count(v) ? v.get<std::uint64_t>() : fallback);
}

// "low" and "high" take negative whole numbers too.
std::string bound(const json::Value& action, std::string_view key, std::int64_t fallback) {
  const json::Value& v = json_member(action, key);
  // Unsigned values are read on their own first, since one above the signed 64-bit range would not
  // survive the signed read below.
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  return std::to_string(is_whole(v) ? v.get<std::int64_t>() : fallback);
}

// A clause of `form` around the non-empty text of `key`, else nothing.
std::string clause(const json::Value& action, std::string_view key, std::string_view before,
                   std::string_view after = "") {
  const std::string value = text(action, key);
  // An empty text drops the words around it too, so a sentence never ends in a bare ", leaving out
  // rows ticked in ".
  if (value.empty()) return {};
  return std::string(before) + value + std::string(after);
}

std::string nested_list_clause(const json::Value& action, std::string_view key, std::string_view inner,
                               std::string_view before, std::string_view after) {
  // The text sits one level down, as in {"through": {"list": "x"}}, which gives " (through x)" for
  // a "set" action.
  const json::Value& v = json_member(json_member(action, key), inner);
  if (!v.is_string()) return {};
  return std::string(before) + v.get<std::string>() + std::string(after);
}

}  // namespace

// Each known kind of action returns its own wording; a kind with no branch reaches the last line
// and is shown as its "do" text and its list.
std::string describe_button_actions(const json::Value& action) {
  const std::string list = text(action, "list");
  const std::string what = text(action, "do");
  if (what == "set")
    return "set " + text(action, "column") + " to " + text(action, "to") +
           nested_list_clause(action, "through", "list", " (through ", ")") + " in " + list;
  if (what == "set_all") return "set_all " + text(action, "column") + " to " + text(action, "to") + " in " + list;
  if (what == "draw") {
    const json::Value& n = json_member(action, "count");
    // No default is shown here: without a usable count the phrase is left out, while a count of 3
    // gives ", 3 at a time".
    const std::string at_a_time = is_count(n) ? ", " + std::to_string(n.get<std::uint64_t>()) + " at a time" : "";
    return "draw in " + list + ", marking the turn in " + text(action, "marks") + at_a_time +
           clause(action, "unless_ticked", ", leaving out rows ticked in ") +
           clause(action, "among_ticked", ", only from rows ticked in ");
  }
  if (what == "deal")
    return "deal from " + text(json_member(action, "source"), "list") + " to every row of " + list + ", written in " +
           text(action, "column");
  if (what == "copy") return "copy " + text(action, "column") + " in " + list;
  if (what == "roll") {
    const json::Value& options = json_member(action, "options");
    // An options array takes over the whole wording, and count, bounds and column are then not
    // read. The options "a", 5 and "b" give "roll: one of a/b", as entries that are not texts are
    // skipped.
    if (options.is_array()) {
      std::string joined;
      // The flag marks the first option rather than a test for an empty joined text, so an empty
      // first option is still followed by its slash.
      bool first = true;
      for (const json::Value& o : options) {
        if (!o.is_string()) continue;
        if (!first) joined += "/";
        joined += o.get_ref<const std::string&>();
        first = false;
      }
      return "roll: one of " + joined;
    }
    const json::Value& n = json_member(action, "count");
    // A missing or unusable count stays singular, which agrees with the default of 1 used in the
    // text below. A count of 2 with no bounds or column reads "roll 2 numbers from 1 to 6".
    const bool plural = is_count(n) && n.get<std::uint64_t>() != 1;
    const std::string column = text(action, "column");
    const json::Value& add = json_member(action, "add");
    const std::string written =
        column.empty() ? ""
                       : ", " + std::string(add.is_boolean() && add.get<bool>() ? "added to" : "written to") + " " +
                             column + " of the picked row in " + list;
    return "roll " + count(action, "count", 1) + " number" + (plural ? "s" : "") + " from " + bound(action, "low", 1) +
           " to " + bound(action, "high", 6) + written;
  }
  if (what == "tally") {
    const json::Value& by = json_member(action, "by");
    // The unsigned test matters because the largest unsigned 64-bit value would turn into -1 in
    // the signed read. Whatever is not exactly -1, a missing key included, reads as "+1".
    const bool minus = by.is_number_integer() && !by.is_number_unsigned() && by.get<std::int64_t>() == -1;
    return "tally " + text(action, "column") + " " + (minus ? "-1" : "+1") + " for today in " + list;
  }
  if (what == "speak") return "speak " + text(action, "column") + " in " + list;
  if (what == "group_up") {
    // The presence of "groups" alone picks the team wording; when its value is no count, the text
    // says 2 teams.
    if (action.is_object() && action.contains("groups"))
      return "group_up in " + list + ", into " + count(action, "groups", 2) + " teams, written in " +
             action_text_source(action, "into");
    return "group_up in " + list + ", groups of " + count(action, "size", 2) + ", written in " +
           action_text_source(action, "into") + clause(action, "among_ticked", ", only rows ticked in ");
  }
  if (what == "pick_next")
    return "pick_next in " + list + clause(action, "unless_ticked", ", passing over rows ticked in ");
  if (what == "ask_model")
    return "ask_model " + text(action, "job") + ", reading " + action_text_source(action, "from") + ", writing " +
           action_text_source(action, "into") + clause(action, "with", " (with: ", ")") + ", in " + list;
  if (what == "open_link") return "open_link " + text(action, "column") + " as " + text(action, "as") + " in " + list;
  if (what == "pick_random")
    return "pick_random in " + list + clause(action, "unless_ticked", ", leaving out rows ticked in ") +
           nested_list_clause(action, "unless_recent", "column", ", leaving out rows whose ", " is in the last days");
  if (what == "use_service") return "use_service " + text(action, "service") + " in " + list;
  return what + " in " + list;
}

// Covers both a part's own actions and those of its row buttons. An action for which no column is
// found keeps the stamp it had, if it had one.
void set_service_stamp_columns(std::vector<core::WidgetNode>& parts) {
  // The grids of all parts are gathered once before the edits, so an action can name a list shown
  // by a different part.
  const auto grids = grid_plain_columns(parts);
  const auto stamp_for = [&](const json::Value& action) -> std::optional<std::string> {
    const std::string list = text(action, "list");
    const auto grid = std::find_if(grids.begin(), grids.end(), [&](const auto& g) { return g.first == list; });
    if (grid == grids.end()) return std::nullopt;
    // The columns named as outputs are set aside first, so that the fetch time is not written into
    // a column meant for a result.
    std::vector<std::string> outputs;
    const json::Value& named = json_member(action, "outputs");
    if (named.is_object())
      for (const json::Value& value : named)
        if (value.is_string()) outputs.push_back(value.get<std::string>());
    // The first fitting column in the grid's order wins, so reordering columns can change the
    // stamp.
    for (const std::string& column : grid->second) {
      if (std::find(outputs.begin(), outputs.end(), column) != outputs.end()) continue;
      // The time of each fetch is written here: a look-up word must be a
      // word of the name ("last_checked", "as_of"), never inside another
      // ("absent_reason", "consent").
      if (kit::holds_word_run(column, kStampWords)) return column;
    }
    return std::nullopt;
  };
  const auto stamp = [&](json::Value& action) {
    if (!action.is_object() || text(action, "do") != "use_service") return;
    if (const auto column = stamp_for(action)) action["stamp"] = *column;
  };
  for (core::WidgetNode& part : parts) {
    if (!part.props.is_object() || is_locked(part)) continue;
    if (const auto actions = part.props.find("actions"); actions != part.props.end() && actions->is_array())
      for (json::Value& action : *actions) stamp(action);
    if (const auto rows = part.props.find("row_buttons"); rows != part.props.end() && rows->is_array())
      for (json::Value& row : *rows)
        if (row.is_object())
          if (const auto actions = row.find("actions"); actions != row.end() && actions->is_array())
            for (json::Value& action : *actions) stamp(action);
  }
}

std::vector<std::string> describe_all_button_actions(const core::json::Value& actions) {
  std::vector<std::string> out;
  for (const core::json::Value& action : json_array_elements(actions)) out.push_back(describe_button_actions(action));
  return out;
}

}  // namespace quorvel::builder
