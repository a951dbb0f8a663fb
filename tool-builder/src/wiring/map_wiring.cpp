// A map over one list: the column that holds each row's place, and from the
// words coloured or greyed pins, adding by a click, nearest searches,
// numbered pins and finished rows left off.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/settle_props.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// " dim " is closed by a blank so that "dimensions" doesn't count, while the open-ended " grey"
// also takes in "greying". These are tested before the colour phrases in wire_map.
constexpr std::array<std::string_view, 6> kGreyPhrases{" grey", " gray", " greyed", " fade", " faded", " dim "};
constexpr std::array<std::string_view, 2> kColourPhrases{" colour", " color"};
// Besides plain talk of clicking, these hold signs that a place has no address to type, such as
// "farm gate"; either kind turns on adding by a click.
constexpr std::array<std::string_view, 18> kClickPhrases{
    " click a spot",      " click on the map", " click the map",    " tap the map", " tap a spot",
    " drop a pin",        " by clicking",      " press the map",    " mark a spot", " mark spots",
    " pin where",         " put a pin",        " no street number", " no address",  " farm gate",
    " middle of nowhere", " in a paddock",     " out in the bush"};
constexpr std::array<std::string_view, 4> kNearestPhrases{" nearest", " closest", " nearer", " closer to"};
// These decide whether pins are numbered at all. Some of them, like " which way he", also contain
// a time-order phrase and so lead straight to the search for date and time columns.
constexpr std::array<std::string_view, 14> kNumberedPhrases{
    " number them",       " numbered",          " number the ",         " numbers on the",
    " in the order they", " in order on a map", " in order on the map", " stops in order",
    " in running order",  " which way he",      " which way she",       " which way it",
    " the order i visit", " order of the run"};
// Read only once a numbered phrase has matched, so "by date" alone never numbers the pins.
constexpr std::array<std::string_view, 9> kTimeOrderPhrases{" happened",  " order they", " which way",
                                                            " when they", " by date",    " by day",
                                                            " by time",   " earliest",   " first to last"};
constexpr std::array<std::string_view, 12> kLeaveOffPhrases{
    " off the map",    " leave them off",   " left off",       " hide the ",
    " hide finished",  " hide done",        " not on the map", " leave the finished",
    " leave the done", " drop off the map", " unless i ask",   " unless requested"};
// The order is a ranking: place_column tries each word on every column before the next word, so
// "address" beats "stop" wherever the two columns stand.
constexpr std::array<std::string_view, 14> kPlaceWords{"address", "location", "place",       "where", "street",
                                                       "road",    "suburb",   "town",        "city",  "venue",
                                                       "site",    "stop",     "destination", "spot"};

// Commas, full stops and apostrophes become blanks in the request, so "grey, please" still has a
// blank after "grey" and "don't" turns into "don t". The note is only lowered. The outer blanks
// let phrases that open or close with one match at either end.
std::string map_words(std::string_view request, const std::optional<std::string>& note) {
  std::string text = core::unicode::to_lower(request);
  for (char& c : text)
    if (c == ',' || c == '.' || c == '\'') c = ' ';
  return " " + text + " " + (note ? core::unicode::to_lower(*note) : std::string()) + " ";
}

// A word counts anywhere in the column name, so "home_address" is found by "address". With no such
// column the first one is used, which means the list must have at least one column.
std::string place_column(const ToolList& list) {
  for (std::string_view word : kPlaceWords)
    for (const std::string& column : list.columns)
      if (column.find(word) != std::string::npos) return column;
  return list.columns.front();
}

// The first tick column, in the list's own order, that the words name; the callers choose their
// own fallback when there is none.
std::optional<std::string> named_tick(std::span<const std::string> ticks, std::string_view words) {
  for (const std::string& tick : ticks)
    if (text_names_column(words, tick)) return tick;
  return std::nullopt;
}

// Has three kinds of result: null for no numbers, true for numbers with no columns to order by,
// and an array of column names for an order in time. "Number them by date" on a list with a date
// column "day" and a time column "start" gives ["day", "start"].
json::Value numbering(const ToolList& list, std::string_view words) {
  const bool numbered = contains_any_phrase(kNumberedPhrases, words);
  if (!numbered) return nullptr;
  if (!contains_any_phrase(kTimeOrderPhrases, words)) return true;
  const std::vector<std::string> dates = collect_json_strings_flat(list.spec, "date_columns");
  // Only the first date column is put forward; with none, the finder is left with the column names
  // alone.
  const std::optional<std::string> date =
      date_named_column(dates.empty() ? std::nullopt : std::optional<std::string_view>(dates.front()), list.columns);
  const std::optional<std::string_view> time =
      find_other_time_column(list.columns, date ? std::optional<std::string_view>(*date) : std::nullopt);
  // The date goes before the time, so that rows are told apart by day first and by hour within it.
  json::Value by = json::Value::array();
  if (date) by.push_back(*date);
  if (time) by.push_back(std::string(*time));
  // Words that ask for time order on a list with neither column fall back to plain numbering, not
  // to an empty array.
  return by.empty() ? json::Value(true) : by;
}

}  // namespace

// Settles every choice from the words before any of them is written to the part. place_column is
// written on every call; the other props are added only when asked for, and one already there is
// not removed.
void wire_map(WiringPass& pass, const PartAtHand& hand) {
  const ToolList& list = hand.list;
  const std::string place = place_column(list);
  core::WidgetNode& part = pass.parts[hand.at];
  part.binding_key = list.key;
  if (!part.props.is_object()) part.props = json::Value::object();
  const std::string words = map_words(pass.request, part.note);
  const std::vector<std::string> ticks = collect_json_strings_flat(list.spec, "tick_columns");

  std::optional<std::string> colour;
  // Grey is tried first, so a request with both kinds of words colours by a tick column. It falls
  // back to the first tick column when none is named, while plain colour words need a column they
  // name and otherwise set nothing.
  if (contains_any_phrase(kGreyPhrases, words)) {
    colour = named_tick(ticks, words);
    if (!colour && !ticks.empty()) colour = ticks.front();
  } else if (contains_any_phrase(kColourPhrases, words)) {
    if (auto named = find_other_column_named(list.columns, 1, place, words)) colour = std::string(*named);
  }
  const bool on_click = contains_any_phrase(kClickPhrases, words);
  const bool nearest = contains_any_phrase(kNearestPhrases, words);
  const json::Value number_by = numbering(list, words);

  std::optional<std::string> leave_off;
  // Goes from the surest to the weakest choice: a tick column the words name, then one that reads
  // as done, then the only tick column there is. With several ticks and no match nothing is left
  // off, as hiding rows by the wrong tick would lose them from view.
  if (contains_any_phrase(kLeaveOffPhrases, words)) {
    leave_off = named_tick(ticks, words);
    if (!leave_off)
      if (auto done = done_column_or_find(std::nullopt, ticks)) leave_off = std::string(*done);
    if (!leave_off && ticks.size() == 1) leave_off = ticks.front();
  }
  const std::optional<json::Value> only = leave_off ? not_ticked_rule_json(std::string_view(*leave_off)) : std::nullopt;

  trace_build_step("wire_map", json::Value{{"find_nearest", nearest},
                                           {"map", part.title},
                                           {"number_by", number_by},
                                           {"only", only.value_or(json::Value())},
                                           {"place", place}});
  part.props["place_column"] = place;
  if (colour) part.props["colour_by"] = *colour;
  if (on_click) part.props["add_on_click"] = true;
  if (nearest) part.props["find_nearest"] = true;
  // Null means no numbering was asked for, while true and an array are both written as they are.
  if (!number_by.is_null()) part.props["number_by"] = number_by;
  if (only) part.props["only"] = *only;
  pass.pickable.push_back(list.key);
}

}  // namespace quorvel::builder
