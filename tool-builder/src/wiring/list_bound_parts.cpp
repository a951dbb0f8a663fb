// Parts that would otherwise keep figures of their own beside the tool's
// list are bound to it: a tap counter keeps its counts as rows of the list
// (a row for each day, for each kind, or for each kind on each day; a list
// without a column for the counts, or for the day when they are counted by
// the day, gets one, and the person is told), a tick grid takes its rows
// from the list, and a countdown to "the next" date of the list, or to its
// rows by name ("Birthday countdown"), counts to the list's dates.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/phrases/counter_settings.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Names of a column that says what kind of thing a row counts.
constexpr std::array<std::string_view, 9> kKindColumnNames{"kind",    "type",  "what", "item", "thing",
                                                           "species", "sort",  "name", "category"};

// The part's words and the request's, lower-cased, "_" as blanks, padded.
std::string words_of(const WiringPass& pass, const core::WidgetNode& part) {
  std::string text = part.title + " " + part.note.value_or("") + " " + std::string(pass.request);
  std::replace(text.begin(), text.end(), '_', ' ');
  return kit::padded(core::unicode::to_lower(text));
}

bool named_in(std::string_view column, std::string_view words) {
  return kit::contains(words, " " + kit::spaced(column));
}

bool has_own_list(const json::Value& props) {
  for (const char* key : {"rows_from", "log", "tally", "keep"})
    if (props.is_object() && props.contains(key)) return true;
  return false;
}

// The list's columns that hold text: neither numbers, dates, ticks nor
// photos, nor worked out.
std::vector<std::string> text_columns(const ToolList& list) {
  std::vector<std::string> typed;
  for (const char* kind : {"number_columns", "money_columns", "date_columns", "tick_columns", "photo_columns"})
    for (std::string& column : collect_json_strings_flat(list.spec, kind)) typed.push_back(std::move(column));
  for (std::string& key : collect_worked_out_keys(std::span(&list, 1))) typed.push_back(std::move(key));
  std::vector<std::string> out;
  for (const std::string& column : list.columns)
    if (!kit::listed(typed, column)) out.push_back(column);
  return out;
}

// Whether the words name the rows of the list: they hold the last word of
// its title, read without its plural ending ("Birthday countdown" and
// "Family birthdays"; "Days to the wedding" names no row of "Wedding
// guests").
bool names_the_list(std::string_view words, std::string_view list_title) {
  const std::string title = core::unicode::to_lower(list_title);
  const std::vector<std::string_view> named = kit::white_words(title);
  if (named.empty() || named.back().size() < 3) return false;
  const std::string_view rows = kit::stem_ies_s_y(named.back());
  for (std::string_view word : kit::white_words(words))
    if (kit::stem_ies_s_y(word) == rows) return true;
  return false;
}

// The thing a counter's words count ("how many coffees" counts coffees), as
// a column name, else "count".
std::string counted_thing(std::string_view words) {
  static constexpr std::array<std::string_view, 5> kNotThings{"times", "of", "i", "we", "you"};
  for (std::string_view phrase : {" how many ", " number of ", " count the ", " count my ", " count of "}) {
    const std::size_t at = words.find(phrase);
    if (at == std::string_view::npos) continue;
    const std::vector<std::string_view> after = kit::white_words(words.substr(at + phrase.size()));
    if (after.empty() || after.front().size() < 3 || kit::equals_any(after.front(), kNotThings)) continue;
    if (std::all_of(after.front().begin(), after.front().end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      return std::string(after.front());
  }
  return "count";
}

// The columns a counter needs to keep its counts as rows of the list, added
// to the list when it lacks them: a number column for the counts and, when
// its words count by the day, a date column. Each added column is told.
void add_count_columns(WiringPass& pass, const ToolList& list, const core::WidgetNode& part, std::string_view words,
                       bool numbers) {
  // A counter of a pace or of the time since the last tap counts no things.
  for (const char* key :
       {"rate", "rate_low", "rate_high", "beat", "beat_per_minute", "since_last", "alarm_after_minutes"})
    if (kit::has_member(part.props, key)) return;
  std::vector<ColumnSpec> added;
  if (!numbers) {
    std::string name = counted_thing(words);
    if (kit::listed(list.columns, name)) name = "count";
    if (!kit::listed(list.columns, name)) added.push_back({std::move(name), "number"});
  }
  const bool by_day = kit::contains_any(words, kPerDayPhrases) || kit::contains(words, " by day");
  if (by_day && collect_json_strings_flat(list.spec, "date_columns").empty() && !kit::listed(list.columns, "date"))
    added.push_back({"date", "date"});
  if (added.empty()) return;
  add_columns_to_list(pass, list.key, added);
  for (const ColumnSpec& column : added)
    pass.notes.push_back("Added a \u201c" + column.name + "\u201d column to \u201c" + list.title +
                         "\u201d, so that \u201c" + part.title + "\u201d keeps " +
                         (column.holds == "date" ? "each day's count in a row of its own." : "its counts there."));
}

}  // namespace

void wire_tap_counter_to_list(WiringPass& pass, const PartAtHand& hand) {
  core::WidgetNode& part = pass.parts[hand.at];
  if (has_own_list(part.props)) return;
  const std::string words = words_of(pass, part);
  const auto numbers_of = [](const ToolList& list) {
    const std::vector<std::string> worked = collect_worked_out_keys(std::span(&list, 1));
    std::vector<std::string> numbers;
    for (std::string& column : collect_json_strings_flat(list.spec, "number_columns"))
      if (!kit::listed(worked, column)) numbers.push_back(std::move(column));
    return numbers;
  };
  add_count_columns(pass, hand.list, part, words, !numbers_of(hand.list).empty());
  const ToolList* record = pass.list_with_key(hand.list.key);
  const ToolList& list = record != nullptr ? *record : hand.list;
  const std::vector<std::string> numbers = numbers_of(list);
  if (numbers.empty()) return;
  const std::optional<std::string_view> named = find_column_named_in_text(numbers, words);
  const std::string count(named.value_or(find_tally_column(numbers).value_or(numbers.front())));

  json::Value tally = json::Value::object({{"count", count}, {"list", list.key}});
  const std::vector<std::string> dates = collect_json_strings_flat(list.spec, "date_columns");
  if (!dates.empty()) tally["date"] = dates.front();
  for (const std::string& column : text_columns(list)) {
    if (named_in(column, words) || kit::equals_any(column, kKindColumnNames)) {
      tally["kind"] = column;
      break;
    }
  }
  json::Value& props = kit::props_object(part);
  props["tally"] = tally;
  // Counts by day are the rows of each day: nothing starts afresh at midnight.
  props.erase("daily");
  trace_build_step("counts_in_list", json::Value::object({{"part", part.title}, {"tally", std::move(tally)}}));
}

void wire_tick_grid_to_list(WiringPass& pass, const PartAtHand& hand) {
  core::WidgetNode& part = pass.parts[hand.at];
  json::Value& props = kit::props_object(part);
  if (props.contains("rows_from")) return;
  // The grid's rows are the list's first column. A list that starts with a
  // date would put days down the side and days across: the grid keeps rows
  // of its own instead. (A list that ticks things off by the day keeps the
  // grid's ticks itself, and the final clean-ups take such a grid away.)
  const std::vector<std::string> dates = collect_json_strings_flat(hand.list.spec, "date_columns");
  const bool rows_would_be_days = !hand.list.columns.empty() && kit::listed(dates, hand.list.columns.front()) &&
                                  collect_json_strings_flat(hand.list.spec, "tick_columns").empty();
  if (!rows_would_be_days) props["rows_from"] = hand.list.key;
  if (!json_member(props, "cols").is_array()) {
    const std::string words = words_of(pass, part);
    std::span<const std::string_view> labels = kWeekLabels;
    if (kit::contains_any(words, kWeekdayPhrases)) labels = kWeekdayLabels;
    else if (kit::contains_any(words, kMonthPhrases)) labels = kMonthLabels;
    json::Value cols = json::Value::array();
    for (std::string_view label : labels) cols.push_back(std::string(label));
    props["cols"] = std::move(cols);
  }
  if (rows_would_be_days) return;
  trace_build_step("grid_rows_from_list", json::Value::object({{"part", part.title}, {"list", hand.list.key}}));
}

void wire_countdown_to_list(WiringPass& pass, const PartAtHand& hand) {
  core::WidgetNode& part = pass.parts[hand.at];
  if (json_member(json_member(part.props, "fields"), "date").is_string()) return;
  const std::vector<std::string> dates = collect_json_strings_flat(hand.list.spec, "date_columns");
  if (dates.empty() || hand.list.columns.empty()) return;
  // Only the part's own words say which date it counts to: "Days to the
  // wedding" keeps a date of its own, "Next birthday" counts to the list's.
  std::string own = part.title + " " + part.note.value_or("");
  std::replace(own.begin(), own.end(), '_', ' ');
  own = kit::padded(core::unicode::to_lower(own));
  std::optional<std::string> column;
  for (const std::string& date : dates) {
    for (std::string_view piece : kit::pieces(date))
      if (piece.size() >= 3 && kit::contains(own, " " + std::string(piece))) column = date;
    if (column) break;
  }
  if (!column && kit::contains(own, " next ")) column = dates.front();
  // "Birthday countdown" beside a list of Birthdays counts to the list's
  // days: the part's words name the list.
  if (!column && names_the_list(own, hand.list.title)) column = dates.front();
  if (!column) return;
  part.binding_key = hand.list.key;
  json::Value& props = kit::props_object(part);
  props["fields"] = json::Value::object({{"date", *column}, {"label", hand.list.columns.front()}});
  trace_build_step("countdown_to_list", json::Value::object({{"part", part.title}, {"date", *column}}));
}

}  // namespace quorvel::builder
