// The rules that give an added column its worked-out entry, in the order
// they are tried. Each one runs only while the column has no entry yet, so
// the first rule that finds one wins and the later ones are passed over.

#include "quorvel/builder/changes/worked_out_entries.hpp"

#include <algorithm>
#include <array>

#include "change_kit.hpp"
#include "quorvel/builder/decisions/rollup_column.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 7> kTimeNowPhrases = {
    " time it is", " time there", " time now", " right now", " present time", " local time", " current time"};
constexpr std::array<std::string_view, 6> kToGoPhrases = {" away",  " until",  " left",
                                                          " to go", " before", " remaining"};
constexpr std::array<std::string_view, 3> kGoneByPhrases = {" since", " ago", " overdue"};

// The column's name words before the request's own, each with a blank on
// either side, so a phrase may stand in either; `cleaned` first blanks the
// request's commas, full stops and apostrophes.
std::string padded_column_words(std::string_view key, std::string_view request, bool cleaned) {
  std::string lowered = core::unicode::to_lower(request);
  if (cleaned)
    std::replace_if(
        lowered.begin(), lowered.end(), [](char c) { return c == ',' || c == '.' || c == '\''; }, ' ');
  return " " + kit::spaced(key) + " " + lowered + " ";
}

json::Value entry_of(std::string_view key, std::string_view op, json::Value of) {
  return json::Value{{"key", std::string(key)}, {"op", std::string(op)}, {"of", std::move(of)}};
}

// The present time in the zone a column of the list's table names.
std::optional<json::Value> time_in_zone(const ChangeState& state, const AddedColumn& column) {
  if (column.key.find("time") == std::string::npos) return std::nullopt;
  const std::string lowered = core::unicode::to_lower(state.request_text);
  if (!contains_any_phrase(kTimeNowPhrases, lowered)) return std::nullopt;
  const core::WidgetNode* table = find_grid_bound_to(state.result.widgets, column.list);
  if (table == nullptr) return std::nullopt;
  for (const std::string& name : json_string_list_at(table->props, "columns"))
    if (name.find("time_zone") != std::string::npos || name.find("timezone") != std::string::npos || name == "zone")
      return entry_of(column.key, "time_in", json::Value::array({name}));
  return std::nullopt;
}

// The days still to go until the table's one date, or gone by since it.
std::optional<json::Value> days_from_date(const ChangeState& state, const AddedColumn& column) {
  static constexpr std::array<std::string_view, 2> kDayPieces = {"day", "days"};
  if (!column_words_match_any(column.key, kDayPieces)) return std::nullopt;
  const core::WidgetNode* table = find_grid_bound_to(state.result.widgets, column.list);
  const std::vector<std::string> dates =
      table == nullptr ? std::vector<std::string>{} : json_string_list_at(table->props, "date_columns");
  const std::string words = padded_column_words(column.key, state.request_text, false);
  const bool to_go = contains_any_phrase(kToGoPhrases, words);
  const bool gone_by = contains_any_phrase(kGoneByPhrases, words);
  if (to_go == gone_by || dates.size() != 1) return std::nullopt;
  return entry_of(column.key, "days_between",
                  to_go ? json::Value::array({dates.front(), "today"}) : json::Value::array({"today", dates.front()}));
}

// The straight-line distance from each row's place, as the list's map found
// it, to the next row's.
std::optional<json::Value> distance_to_next(ChangeState& state, const AddedColumn& column) {
  const std::string words = padded_column_words(column.key, state.request_text, true);
  if (!contains_any_phrase(kDistancePhrases, words) || !contains_any_phrase(kNextPlacePhrases, words))
    return std::nullopt;
  const auto map = std::find_if(state.parts().begin(), state.parts().end(), [&](const core::WidgetNode& part) {
    return part.widget_type == "data.map" && part.binding_key == column.list;
  });
  if (map == state.parts().end() || !map->props.is_object()) return std::nullopt;
  const auto place = map->props.find("place_column");
  if (place == map->props.end() || !place->is_string()) return std::nullopt;
  state.result.notes.push_back("“" + kit::spaced(column.key) +
                               "” is worked out in a straight line from where the map found each place, so it is "
                               "shorter than the distance by road.");
  return entry_of(column.key, "km_to_next", json::Value::array({*place}));
}

}  // namespace

json::Value entry_from_worked(std::string_view key, const json::Value& worked) {
  json::Value entry = worked_record_to_entry(key, worked);
  if (!entry.contains("op")) entry["op"] = "add";
  return entry;
}

boost::asio::awaitable<void> work_out_added_column(ChangeState& state, AddedColumn& column) {
  // A column whose entry came with it (a count of kept recordings) passes
  // every rule by.
  if (!column.entry && column.holds != "tick") {
    const core::WidgetNode* first = find_grid_bound_to(state.parts(), column.list);
    const core::WidgetNode* second = find_grid_showing_rows_of(state.parts(), column.list);
    if (first != nullptr && second != nullptr) {
      const core::WidgetNode first_copy = *first;
      const core::WidgetNode second_copy = *second;
      const std::string request = state.request_text;
      const std::string key = column.key;
      auto task = plan_rollup_column(state.engine.model, request, key, first_copy, second_copy);
      column.entry = co_await std::move(task);
    }
  }
  if (!column.entry) column.entry = time_in_zone(state, column);
  if (!column.entry && column.holds == "text") take_up_language_or_currency(state, column);
  if (!column.entry) column.entry = days_from_date(state, column);
  if (!column.entry) column.entry = distance_to_next(state, column);
  if (!column.entry) count_letters_or_words(state, column);
  if (!column.entry) {
    auto task = worked_from_other_columns(state, column);
    const std::optional<json::Value> worked = co_await std::move(task);
    if (worked) column.entry = entry_from_worked(column.key, *worked);
  }
}

}  // namespace quorvel::builder
