/*
 * Works out which list of a tool records timed runs and which of its columns play the parts of
 * duration, start, end, gap and lap number, and separately which list records who paid. Both
 * searches go from the last list to the first, so a later list wins. The duration column is
 * settled first, because the other roles must skip it and its name and kind decide the unit.
 * Columns are judged by words in their names together with the kinds set in the list's spec. The
 * name tests differ on purpose in strictness: some look anywhere in the name, some at its pieces
 * and some at the whole name.
 */
#include "quorvel/builder/recipes/timing_roles.hpp"

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

constexpr std::array<std::string_view, 5> kPayerWords{"payer", "paid_by", "who_paid", "bought_by", "who_bought"};
// Looked for anywhere in the name, so "time_limit" and "planned_time" are not taken for the time a
// run took.
constexpr std::array<std::string_view, 7> kNotDurationWords{"allow",  "limit", "planned", "target",
                                                            "budget", "max_",  "estimate"};
// Compared with whole pieces of a name. Searched for anywhere, the short "in" would also hit
// "running_time" and rule it out as a duration.
constexpr std::array<std::string_view, 5> kStartWords{"start", "started", "began", "from", "in"};
constexpr std::array<std::string_view, 7> kEndWords{"end", "ended", "finish", "finished", "stopped", "until", "out"};
// Searched for anywhere in the name, since entries such as "since_last" span more than one piece.
constexpr std::array<std::string_view, 7> kGapWords{"gap",     "apart",          "since_last", "interval",
                                                    "between", "since_previous", "time_since"};
constexpr std::array<std::string_view, 6> kLapNumberNames{"lap",     "lap_no",     "number",
                                                          "lap_num", "lap_number", "split_number"};

// Tries the second column onwards and returns the first that fits. The first column is the last
// resort and has to pass a stricter test: it must be a number column or equal a duration word
// outright. With "time" as a duration word, a first column "time" passes, but "run_time" does so
// only as a number column.
std::optional<std::string> duration_column_of(const BuilderList& list, std::span<const std::string> dates,
                                              std::span<const std::string> ticks, std::span<const std::string> numbers,
                                              std::span<const std::string_view> duration_words) {
  if (list.columns.empty()) return std::nullopt;
  for (std::size_t i = 1; i < list.columns.size(); ++i)
    if (is_duration_column(list.columns[i], dates, ticks, duration_words)) return list.columns[i];
  const std::string& first = list.columns.front();
  if (is_duration_column(first, dates, ticks, duration_words) &&
      (kit::listed(numbers, first) || kit::equals_any(first, duration_words)))
    return first;
  return std::nullopt;
}

// The name decides before the kind does, so "time_min" gives "minutes" even for a text column. A
// name without a unit gives "clock" unless the column is a number; "lap_time" as a number gives
// "seconds".
std::string_view unit_of(std::string_view duration, bool number, std::string_view request) {
  const std::string name = core::unicode::to_lower(duration);
  if (kit::contains(name, "sec")) return "seconds";
  if (kit::contains(name, "hour")) return "hours";
  if (kit::contains(name, "min")) return "minutes";
  if (!number) return "clock";
  const std::string words = core::unicode::to_lower(request);
  // Seconds count as asked for only when no larger unit is mentioned: "time in seconds" gives
  // seconds, while "minutes and seconds" falls through to minutes.
  const bool seconds_asked =
      kit::contains(words, "second") && !kit::contains(words, "minute") && !kit::contains(words, "hour");
  return kit::contains(name, "lap") || kit::contains(name, "split") || seconds_asked ? "seconds" : "minutes";
}

}  // namespace

// Returns the list that holds the payer column, not the column itself, or null when no list fits.
// The pointer leads into the caller's span and is good only as long as those lists are.
const BuilderList* find_payer_column(std::span<const BuilderList> lists) {
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    // Worked-out columns are set aside, so the list must have at least one money or number column
    // that is not calculated before its payer column counts.
    const std::vector<std::string> worked = collect_json_key_strings(json_member(it->spec, "worked_out"));
    bool amount = false;
    for (std::string_view key : {"money_columns", "number_columns"})
      for (std::string_view name : kit::texts_of(it->spec, key))
        if (!kit::listed(worked, name)) amount = true;
    if (!amount) continue;
    for (const std::string& column : it->columns)
      if (kit::contains_any(column, kPayerWords)) return &*it;
  }
  return nullptr;
}

// The refusals come first: a date or tick column, or a name with a limit, start, end or gap word,
// is turned down even if it also holds a duration word. After that one whole piece is enough, as
// in "run_time" when "time" is among the words.
bool is_duration_column(std::string_view column, std::span<const std::string> date_columns,
                        std::span<const std::string> tick_columns, std::span<const std::string_view> duration_words) {
  if (kit::listed(date_columns, column) || kit::listed(tick_columns, column)) return false;
  if (kit::contains_any(column, kNotDurationWords)) return false;
  // "start_time", "time_out" and "time_since_last" take the run's start, end
  // and gap: the time a run took written there would stand in their place.
  if (kit::piece_equals_any(column, kStartWords) || kit::piece_equals_any(column, kEndWords) ||
      kit::contains_any(column, kGapWords))
    return false;
  return kit::equals_any(column, duration_words) || kit::piece_equals_any(column, duration_words);
}

std::optional<std::string> first_column_with_word(const BuilderList& list, std::string_view duration_column,
                                                  std::span<const std::string> tick_columns,
                                                  std::span<const std::string_view> words) {
  for (const std::string& column : list.columns) {
    if (column == duration_column || kit::listed(tick_columns, column)) continue;
    if (kit::piece_equals_any(column, words)) return column;
  }
  return std::nullopt;
}

// Builds the roles for the last list that has a duration column and looks no further. Roles
// without a matching column are simply left out of the result. When no list fits, the result is
// empty and taken_lists stays as it was.
std::optional<core::json::Value> timing_column_roles(std::span<const BuilderList> lists,
                                                     std::span<const std::string_view> duration_words,
                                                     std::string_view request, std::span<const RowsOfLink> links,
                                                     std::vector<std::string>& taken_lists) {
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    const BuilderList& list = *it;
    const std::vector<std::string> dates = kit::owned_texts_of(list.spec, "date_columns");
    const std::vector<std::string> ticks = kit::owned_texts_of(list.spec, "tick_columns");
    const std::vector<std::string> numbers = kit::owned_texts_of(list.spec, "number_columns");
    const auto duration = duration_column_of(list, dates, ticks, numbers, duration_words);
    if (!duration) continue;

    core::json::Value log{{"list", list.key},
                          {"duration", *duration},
                          {"unit", unit_of(*duration, kit::listed(numbers, *duration), request)}};
    if (!dates.empty()) log["date"] = dates.front();
    // Only the first match is considered. If that is a date column, such as a "start_date" listed
    // among the dates, "start" stays unset and later columns are not tried. The end role works the
    // same way.
    if (auto start = first_column_with_word(list, *duration, ticks, kStartWords);
        start && !kit::listed(dates, *start))
      log["start"] = *start;
    if (auto end = first_column_with_word(list, *duration, ticks, kEndWords); end && !kit::listed(dates, *end))
      log["end"] = *end;
    for (const std::string& column : list.columns)
      if (column != *duration && kit::contains_any(column, kGapWords)) {
        log["gap"] = column;
        break;
      }
    // The whole name must match here, so "lap" is the lap number but "lap_time" is not.
    for (const std::string& column : list.columns)
      if (column != *duration && kit::equals_any(column, kLapNumberNames)) {
        log["number"] = column;
        break;
      }
    // The first link of this list wins. Its source list goes into taken_lists, which tells the
    // caller that the list is already in use.
    for (const RowsOfLink& link : links)
      if (link.list == list.key) {
        log["by"] = core::json::Value{{"column", link.by}, {"from", link.from}, {"from_column", link.from_column}};
        taken_lists.push_back(link.from);
        break;
      }
    return log;
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
