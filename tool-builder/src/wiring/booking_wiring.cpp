// A booking chart: the list that holds the bookings, whether they are stays
// over days or blocks of a set length within a day, the columns the chart
// reads (added to the list when it lacks them) and the chart's settings.
// Everything is decided by rule from the request's words; the model is not
// asked.

#include "quorvel/builder/wiring/booking_wiring.hpp"
#include "quorvel/builder/wiring/word_services.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/phrases/booking_words.hpp"
#include "quorvel/builder/recipes/calendar_words.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/list_finders.hpp"
#include "quorvel/builder/words/settle_props.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"
#include "wiring/wiring_kit.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Looked for anywhere inside the name of the `to` column, so a stem is enough: "out" is found in
// "check_out", and "leav" covers both leave and leaving.
constexpr std::array<std::string_view, 3> kLeavingFragments{"out", "depart", "leav"};

// The request lower-cased, with commas, full stops and apostrophes (straight
// or curly) as blanks, padded with one blank at each end.
std::string booking_words(std::string_view request) {
  // Lower-casing comes first, since the phrases looked for later, such as " night", are in small
  // letters.
  std::string text = core::unicode::to_lower(request);
  // The curly apostrophe is three bytes in UTF-8, so three bytes give way to one blank. The next
  // search starts from that blank, which cannot match again, so the loop moves on.
  for (std::size_t at = text.find("\u2019"); at != std::string::npos; at = text.find("\u2019", at))
    text.replace(at, 3, " ");
  // Other marks, such as hyphens and question marks, stay as they are. A word followed by one of
  // them is not closed by a blank, so a test like " night " does not find it there.
  for (char& c : text)
    if (c == ',' || c == '.' || c == '\'') c = ' ';
  // The blank at each end lets a whole-word test work at the edges: "a room for one night." ends
  // in " night " and so matches.
  return kit::padded(text);
}

// The first list with two date columns, else with one, else the first.
const ToolList& booking_list(std::span<const ToolList> lists) {
  // The order of the lists settles ties: of several lists with two date columns, the earliest
  // wins. The result refers into `lists`, so it lasts only as long as that storage is left alone.
  for (const ToolList& list : lists)
    if (list_date_columns(list).size() >= 2) return list;
  for (const ToolList& list : lists)
    if (!list_date_columns(list).empty()) return list;
  // Needs at least one list. wire_booking_chart returns before calling this when there are none.
  return lists.front();
}

json::Value names_of(const std::vector<ColumnSpec>& added) {
  json::Value out = json::Value::array();
  for (const ColumnSpec& column : added) out.push_back(column.name);
  return out;
}

// Splits minutes counted from midnight into hours and minutes: 570 gives 9 and 30.
json::Value hour_text(std::uint32_t minutes) {
  return time_of_day_text(minutes / 60, minutes % 60);
}

// The chart's props object, made one when it is not, with the binding set.
json::Value& chart_props(WiringPass& pass, const PartAtHand& hand, const std::string& key) {
  // The index is not checked here; wire_booking_chart has already made sure that `hand.at` is
  // within the parts. The returned reference points into that part, so it must not be kept across
  // a change to the number of parts.
  core::WidgetNode& part = pass.parts[hand.at];
  // An existing object keeps its keys, so settings from an earlier wiring survive unless the
  // caller overwrites or erases them. Any other kind of value is dropped.
  if (!part.props.is_object()) part.props = json::Value::object();
  part.binding_key = key;
  return part.props;
}

// Settles the unit, the two dates and the label in that order, collecting columns the list lacks
// in `added`. Nothing in the pass is changed until every name is known; then the columns are added
// and the props written.
void wire_by_days(WiringPass& pass, const PartAtHand& hand, const ToolList& list, const std::string& words) {
  const std::vector<ListFirstColumn> others = other_lists_first_columns(pass.lists, list.key);
  std::vector<std::string> dates = list_date_columns(list);
  std::vector<ColumnSpec> added;

  // The date columns are handed over along with the resource words, and `others` holds the first
  // columns of the other lists, so a unit can be recognised by them as well.
  const std::string unit = resource_column_or_add(
      find_column_by_words_after(list.columns, dates, kResourceWords, others, 0), others, kResourceWords, words, added);
  // The new name goes into `dates` as well as `added`, so the steps below treat it like a column
  // that was there from the start, including the test for exactly one date.
  if (dates.empty()) {
    added.push_back({"from", "date"});
    dates.push_back("from");
  }
  const std::string from = dates[0];
  // With one date column both ends are the same column, so a booking covers a single day unless
  // the next step finds words about staying.
  std::string to = dates.size() >= 2 ? dates[1] : from;
  if (dates.size() == 1 && kit::contains_any(words, kStayingPhrases)) {
    // With the one date column "check_in", the name contains "in" and the second column becomes
    // "check_out". With "from" it becomes "until", unless the request has " night" in it, which
    // also gives "check_out".
    to = kit::contains(from, "in") || kit::contains(words, " night") ? "check_out" : "until";
    added.push_back({to, "date"});
    // Keeps the new end date from being taken as the label in the search that follows.
    dates.push_back(to);
  }
  // A guest column is preferred; failing that, the first column that is neither the unit nor a
  // date. When neither exists the label stays empty and no label_column is written.
  std::optional<std::string> label;
  if (auto guest = find_guest_column(list.columns, unit, dates))
    label = std::string(*guest);
  else if (auto other = first_column_besides(std::nullopt, list.columns, unit, dates))
    label = std::string(*other);
  // Two different columns are needed before anything counts as nights. From "check_in" to
  // "check_out" is true through "out" alone; from "from" to "until" is true only when the request
  // says night or nights as a word of its own.
  const bool nights = from != to && (kit::contains_any(to, kLeavingFragments) || kit::contains(words, " nights") ||
                                     kit::contains(words, " night "));

  // Comes before the props are written, so that the names put there belong to columns the list
  // has.
  add_columns_to_list(pass, list.key, added);
  std::optional<json::Value> units;
  // When another list's first column matches the unit, the chart is pointed at that list and
  // column for its units. Without a match the trace shows null and `units` is not written.
  if (const ListFirstColumn* match = find_column_by_stem(others, unit))
    units = json::Value::object({{"list", match->first}, {"column", match->second}});

  trace_build_step("wire_booking_chart", json::Value::object({{"list", list.key},
                                                              {"unit", unit},
                                                              {"from", from},
                                                              {"to", to},
                                                              {"label", wiring_kit::text_or_null(label)},
                                                              {"nights", nights},
                                                              {"units", units.value_or(json::Value())},
                                                              {"added", names_of(added)}}));
  json::Value& props = chart_props(pass, hand, list.key);
  props["by"] = "days";
  props["unit_column"] = unit;
  props["from_column"] = from;
  props["to_column"] = to;
  if (label) props["label_column"] = *label;
  // A chart wired again over a single date keeps no stale "nights".
  if (nights)
    props["nights"] = true;
  else
    props.erase("nights");
  if (units) props["units"] = *units;
  pass.pickable.push_back(list.key);
}

// Each column that is settled goes into `taken`, so one column cannot serve two purposes. The
// order is therefore a ranking: date, start, minutes, end, unit, then label, with earlier ones
// getting first choice.
void wire_by_blocks(WiringPass& pass, const PartAtHand& hand, const ToolList& list, unsigned block_minutes) {
  const std::vector<ListFirstColumn> others = other_lists_first_columns(pass.lists, list.key);
  const std::vector<std::string> dates = list_date_columns(list);
  std::vector<ColumnSpec> added;

  // Only the first date column is used, as a block lies within one day. The view points into
  // `dates`, which stays unchanged for the whole method.
  const std::string date =
      date_column_or_add(dates.empty() ? std::nullopt : std::optional<std::string_view>(dates.front()), added);
  std::vector<std::string> taken{date};
  const std::string start =
      start_column_or_add(find_free_column_by_words(list.columns, kBlockStartWords, taken), added);
  taken.push_back(start);
  // Minutes are looked up before the end because the end step is told whether a length column was
  // found. Minutes are never added to the list here, only used when present.
  const std::optional<std::string> minutes = find_free_column_by_words(list.columns, kBlockMinutesWords, taken);
  if (minutes) taken.push_back(*minutes);
  const std::optional<std::string> end =
      end_column_or_add(find_free_column_by_words(list.columns, kBlockEndWords, taken), minutes, added);
  if (end) taken.push_back(*end);

  // Unlike in wire_by_days, the unit is optional: it is looked up but no column is added for it,
  // so a chart by blocks can do without one.
  std::optional<std::string> unit;
  if (auto found = find_column_by_words(list.columns, taken, kResourceWords, others)) unit = std::string(*found);
  std::optional<std::string> label;
  if (auto client = find_client_column(list.columns, taken, unit))
    label = std::string(*client);
  else if (auto free = first_free_column(std::nullopt, list.columns, &taken, unit))
    label = std::string(*free);

  add_columns_to_list(pass, list.key, added);
  const std::optional<json::Value> units = unit ? list_columns_json(*unit, others) : std::nullopt;
  // Read from the request itself and not from the words made by booking_words. The pair is the
  // opening and closing time in minutes from midnight.
  const auto hours = opening_hours_from_words(padded_lower_request(pass.request));

  trace_build_step(
      "wire_booking_chart",
      json::Value::object({{"list", list.key},
                           {"by", "blocks"},
                           {"block_minutes", block_minutes},
                           {"unit", wiring_kit::text_or_null(unit)},
                           {"date", date},
                           {"start", start},
                           {"end", wiring_kit::text_or_null(end)},
                           {"minutes", wiring_kit::text_or_null(minutes)},
                           {"label", wiring_kit::text_or_null(label)},
                           {"hours", hours ? json::Value::array({hours->first, hours->second}) : json::Value()},
                           {"added", names_of(added)}}));
  json::Value& props = chart_props(pass, hand, list.key);
  // The part may have been wired by days before. These keys belong to that form and would
  // otherwise remain beside the block settings, since chart_props keeps an existing object.
  for (const char* key : {"from_column", "to_column", "nights", "days"}) props.erase(key);
  props["by"] = "blocks";
  props["block_minutes"] = block_minutes;
  props["date_column"] = date;
  props["start_column"] = start;
  if (end) props["end_column"] = *end;
  if (minutes) props["minutes_column"] = *minutes;
  if (unit) props["unit_column"] = *unit;
  if (label) props["label_column"] = *label;
  if (units) props["units"] = *units;
  // A pair of 510 and 1050 is written as the texts for 8:30 and 17:30. When the request names no
  // hours, both keys are left as they were.
  if (hours) {
    props["day_start"] = hour_text(hours->first);
    props["day_end"] = hour_text(hours->second);
  }
  pass.pickable.push_back(list.key);
}

}  // namespace

// A block length found in the request decides for blocks; without one the chart goes by days.
// Exactly one of the two methods runs, and it sets the binding, the props and any added columns.
void wire_booking_chart(WiringPass& pass, const PartAtHand& hand) {
  // Both later steps rely on this: booking_list takes the front of the lists, and chart_props
  // indexes the parts without a check. The pass is left untouched when either condition fails.
  if (pass.lists.empty() || hand.at >= pass.parts.size()) return;
  // A copy: the pass's record of the list is refreshed as columns are added.
  const ToolList list = booking_list(pass.lists);
  const std::string words = booking_words(pass.request);
  if (const std::optional<unsigned> block = slot_minutes_from_words(words))
    wire_by_blocks(pass, hand, list, *block);
  else
    wire_by_days(pass, hand, list, words);
}

}  // namespace quorvel::builder
