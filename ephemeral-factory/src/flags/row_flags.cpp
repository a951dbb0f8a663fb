/*
 * Decides whether a table row is flagged, and supplies the readers that turn a cell into text, a
 * number, a date or a tick. Rules are tried in order and the first that holds gives the flag. For
 * a rule, the cell and the thing it is compared with are looked up first, then the named test
 * runs, handing cells that read as dates to a separate set of date tests. A cell that is no date
 * may still answer for today or this month through its words, such as day names or a span of
 * months. Today's date is passed in by the caller, so the same input gives the same answer.
 */
#include "quorvel/factory/row_flags.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"

namespace quorvel::factory {

namespace json = core::json;
namespace unicode = core::unicode;
using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year;
using std::chrono::year_month_day;
using std::chrono::years;

namespace {

// The ranges are compared by hand, so the locale plays no part and the bytes of a multi-byte UTF-8
// character count as neither digit nor letter.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <class Int>
std::string integer_text(Int value) {
  // The longest 64-bit integer takes 20 characters with its sign, so 32 are enough and the
  // conversion cannot run out of room.
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  return std::string(buffer.data(), end);
}

// ---- whole numbers for dates ----------------------------------------------

// A run of ASCII digits with an optional leading "+" (and "-" when allowed);
// values past a billion are kept at a billion, which no date part reaches.
constexpr std::int64_t kWholeCap = 1'000'000'000;

// Gives nothing for an empty text, a lone sign or a stray character anywhere, so "12a" is refused
// rather than read as 12.
std::optional<std::int64_t> parse_whole(std::string_view text, bool allow_minus) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || (allow_minus && text[pos] == '-'))) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    if (!is_ascii_digit(text[pos])) return std::nullopt;
    // Growth stops at the cap, so the value stays below ten billion and cannot overflow however
    // long the text is. Later digits are still checked by the line above.
    if (value < kWholeCap) value = value * 10 + (text[pos] - '0');
  }
  if (value > kWholeCap) value = kWholeCap;
  return negative ? -value : value;
}

// The leading digits of a text (after an optional "+"); what follows is ignored.
std::optional<std::int64_t> parse_leading_whole(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '+') ++pos;
  std::size_t end = pos;
  while (end < text.size() && is_ascii_digit(text[end])) ++end;
  // Without this, a text that starts with something other than a digit would pass an empty piece
  // on. With it, "05T10:30" gives 5 and "T10" gives nothing.
  if (end == pos) return std::nullopt;
  return parse_whole(text.substr(pos, end - pos), false);
}

// The ranges are checked while the parts are still 64-bit, because narrowing them first could turn
// an impossible year or day into a plausible one. The last check catches days the month lacks,
// such as 31 April or 29 February 2023.
std::optional<year_month_day> make_date(std::int64_t y, std::int64_t m, std::int64_t d) {
  if (y < static_cast<int>(year::min()) || y > static_cast<int>(year::max())) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const year_month_day date{year{static_cast<int>(y)}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Accepts two written forms: "2024-03-05", with or without a time after it, and "05/03/2024",
// which is 5 March. A text whose hyphenated parts don't read as numbers goes on to the slash form,
// while three readable parts that make no real date end the search.
std::optional<year_month_day> date_from_text(std::string_view text) {
  // Year first, joined by hyphens: the day may carry a time after it.
  const std::size_t first = text.find('-');
  if (first != std::string_view::npos) {
    const std::size_t second = text.find('-', first + 1);
    // The first hyphen must stand at position 4, so the year is exactly four characters long.
    // Month and day may have one digit, as in "2024-3-5".
    if (second != std::string_view::npos && first == 4) {
      const auto y = parse_whole(text.substr(0, first), true);
      const auto m = parse_whole(text.substr(first + 1, second - first - 1), false);
      const auto d = parse_leading_whole(text.substr(second + 1));
      if (y && m && d) return make_date(*y, *m, *d);
    }
  }
  // Day first, joined by slashes, with a four-character year.
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string_view part = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A fourth part is refused before it is stored, so the array of three is never overrun.
    if (count == parts.size()) return std::nullopt;
    parts[count++] = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // The four-character year keeps "05/03/24" from being read as the year 24.
  if (count != 3 || parts[2].size() != 4) return std::nullopt;
  const auto d = parse_whole(parts[0], false);
  const auto m = parse_whole(parts[1], false);
  const auto y = parse_whole(parts[2], true);
  if (!d || !m || !y) return std::nullopt;
  return make_date(*y, *m, *d);
}

// ---- words ----------------------------------------------------------------

// The runs of ASCII letters of a text, joined by single spaces.
std::string letter_words(std::string_view text) {
  // Anything that isn't a letter ends a word and is dropped, so "Mon, Wed & Fri" becomes "Mon Wed
  // Fri" with no space at either end. The phrase search depends on these single spaces.
  std::string out;
  bool in_word = false;
  for (char c : text) {
    if (is_ascii_letter(c)) {
      if (!in_word && !out.empty()) out.push_back(' ');
      out.push_back(c);
      in_word = true;
    } else {
      in_word = false;
    }
  }
  return out;
}

// The words must come in the form letter_words gives, in the same case as the phrases, since the
// match is exact.
template <std::size_t N>
bool any_phrase(std::string_view words, const std::array<std::string_view, N>& phrases) {
  for (std::string_view phrase : phrases) {
    if (words_have_phrase(words, phrase)) return true;
  }
  return false;
}

// Weekday names indexed by the ISO number minus one (Monday first).
constexpr std::array<std::array<std::string_view, 4>, 7> kDayNames{{
    {"mon", "monday", "", ""},
    {"tue", "tues", "tuesday", ""},
    {"wed", "weds", "wednesday", ""},
    {"thu", "thur", "thurs", "thursday"},
    {"fri", "friday", "", ""},
    {"sat", "saturday", "", ""},
    {"sun", "sunday", "", ""},
}};

// The index must lie between 0 and 6, as it is not checked here. Empty strings pad the shorter
// lists of names and are skipped, so an empty word matches no day.
bool is_day_name(std::string_view word, unsigned iso_index) {
  for (std::string_view name : kDayNames[iso_index]) {
    if (!name.empty() && word == name) return true;
  }
  return false;
}

// One lowercase spelling of a month with its number from 1 to 12; several spellings can share a
// number.
struct MonthName {
  std::string_view name;
  unsigned number;
};
constexpr std::array<MonthName, 24> kMonthNames{{
    {"jan", 1},  {"january", 1},  {"feb", 2},  {"february", 2}, {"mar", 3},   {"march", 3},
    {"apr", 4},  {"april", 4},    {"may", 5},  {"jun", 6},      {"june", 6},  {"jul", 7},
    {"july", 7}, {"aug", 8},      {"august", 8}, {"sep", 9},    {"sept", 9},  {"september", 9},
    {"oct", 10}, {"october", 10}, {"nov", 11}, {"november", 11}, {"dec", 12}, {"december", 12},
}};

// Compares the whole word, so "mar" gives 3 while "market" gives nothing.
std::optional<unsigned> month_number(std::string_view word) {
  for (const MonthName& entry : kMonthNames) {
    if (entry.name == word) return entry.number;
  }
  return std::nullopt;
}

// Compared with the trimmed text between two month names, so a dash or word must stand there alone
// to make a span.
constexpr std::array<std::string_view, 8> kRangeSeparators{
    "-", "\u2013", "\u2014", "to", "thru", "till", "until", "through"};

bool is_range_separator(std::string_view separator) {
  for (std::string_view s : kRangeSeparators) {
    if (s == separator) return true;
  }
  return false;
}

// ---- the tests --------------------------------------------------------------

std::int64_t days_between(const year_month_day& from, const year_month_day& to) {
  // Positive when the second date is the later one: from 1 March to 5 March is 4. Both dates go
  // through day counts, so month lengths and leap years are taken care of.
  return (sys_days{to} - sys_days{from}).count();
}

// One null that lives as long as the program, so that lookups can return a reference even when
// nothing was found.
const json::Value& null_value() {
  static const json::Value value;
  return value;
}

// A missing key and a value that isn't an object both read as null, which spares callers a
// separate check. The reference otherwise points into the object, which has to outlive it.
const json::Value& member_or_null(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return null_value();
  const auto it = object.find(key);
  return it == object.end() ? null_value() : *it;
}

// The day of `year` with the date's month and day; 29 February falls on
// 1 March in a year that has none.
year_month_day anniversary(const year_month_day& date, year in) {
  // The trip through a day count is what moves the date: 29 February in 2025 is counted as 28 days
  // after 1 February, which comes back as 1 March 2025.
  return year_month_day{sys_days{year_month_day{in, date.month(), date.day()}}};
}

// This year's return of a yearly date when it is today or still to come,
// else next year's.
year_month_day next_yearly(const year_month_day& date, const year_month_day& today) {
  // With today at 1 June 2024, a date of 10 May returns on 10 May 2025, and one of 1 June returns
  // today.
  const year_month_day this_year = anniversary(date, today.year());
  return sys_days{this_year} >= sys_days{today} ? this_year : anniversary(date, today.year() + years{1});
}

// The tests of a date cell, on the date it stands for.
bool date_holds(std::string_view when, const year_month_day& date, const json::Value& comparison,
                const year_month_day& today) {
  if (when == "today") return date == today;
  if (when == "this_month") return date.year() == today.year() && date.month() == today.month();
  if (when == "past") return date < today;
  if (when == "ahead") return date > today;
  if (when == "soon" || when == "older_than" || when == "within_last") {
    // The limit is 7 days when the comparison can't be read as a number.
    const double limit = cell_number(comparison).value_or(7.0);
    if (when == "soon") {
      const std::int64_t ahead = days_between(today, date);
      // Today and the limit day itself both count: with 7, dates from 0 to 7 days ahead hold.
      return ahead >= 0 && static_cast<double>(ahead) <= limit;
    }
    const std::int64_t ago = days_between(date, today);
    // Here the limit day is left out: with 7, today and the six days before it hold, seven days in
    // all. A later date gives a negative count and fails.
    if (when == "within_last") return ago >= 0 && static_cast<double>(ago) < limit;
    return static_cast<double>(ago) > limit;
  }
  if (when == "yesterday") return days_between(date, today) == 1;
  if (when == "this_week") {
    // Steps back to the Monday on or before today: by 0 days on a Monday and by 6 on a Sunday. The
    // week then runs up to, but not including, the next Monday.
    const sys_days monday = sys_days{today} - days{weekday{sys_days{today}}.iso_encoding() - 1};
    const sys_days d{date};
    return d >= monday && d < monday + days{7};
  }
  if (when == "this_year") return date.year() == today.year();
  return false;
}

// The order of the tests matters. Those that can hold for an empty cell come first, then an empty
// cell fails whatever is left, and the date is read last.
bool test_holds(std::string_view when, const json::Value& cell, const json::Value& raw,
                const json::Value& comparison, const year_month_day& today, bool yearly) {
  const std::string text = cell_text(cell);
  if (when == "empty") return text.empty();
  if (when == "filled") return !text.empty();
  if (when == "ticked") return cell_is_ticked(cell);
  if (when == "not_ticked") return !cell_is_ticked(cell);
  // Stands before the check for an empty cell, so an empty cell does differ from "paid". Case and
  // surrounding blanks make no difference.
  if (when == "not_equals") return unicode::to_lower(text) != unicode::to_lower(cell_text(comparison));
  if (text.empty()) return false;

  if (when == "equals") return unicode::to_lower(text) == unicode::to_lower(cell_text(comparison));
  if (when == "contains") {
    // Searches for the rule's own value, not the comparison, so a word that happens to name a
    // column is still looked for as written. A blank word is refused because it would be found in
    // every text.
    const std::string word = unicode::to_lower(cell_text(raw));
    return !word.empty() && unicode::to_lower(text).find(word) != std::string::npos;
  }
  if (when == "below" || when == "above") {
    const auto mine = cell_number(cell);
    const auto theirs = cell_number(comparison);
    // Both sides have to read as numbers; otherwise the test fails in either direction.
    if (!mine || !theirs) return false;
    return when == "below" ? *mine < *theirs : *mine > *theirs;
  }

  const auto date = cell_date(cell);
  // A cell in words can still answer two of the tests: "Mon, Wed" holds for today on a Wednesday,
  // and "March to May" holds for this month in April.
  if (!date) {
    if (when == "today") return rule_day_applies(text, weekday{sys_days{today}});
    if (when == "this_month") return rule_season_applies(text, static_cast<unsigned>(today.month()));
    return false;
  }
  if (!yearly) return date_holds(when, *date, comparison, today);
  // A yearly date counts by the day it comes back: for a period, any return
  // around today; for the tests that look ahead or back, its next return.
  const bool period = when == "yesterday" || when == "today" || when == "this_week" || when == "this_month" ||
                      when == "this_year" || when == "within_last";
  // With today at 30 December 2024, a yearly date of 3 January next returns in 2025, four days
  // ahead, so it counts as soon.
  if (!period) return date_holds(when, next_yearly(*date, today), comparison, today);
  // The neighbouring years matter around New Year. On 2 January 2025, a yearly date of 30 December
  // was last met in 2024, three days ago, which this year's return alone would miss.
  for (const int offset : {-1, 0, 1})
    if (date_holds(when, anniversary(*date, today.year() + years{offset}), comparison, today)) return true;
  return false;
}

// A tone outside the three known ones becomes "warn", and a missing or blank label becomes
// "Flagged", so a flag has both parts filled.
RowFlag flag_of(const json::Value& rule) {
  RowFlag flag;
  const json::Value& tone = member_or_null(rule, "tone");
  if (tone.is_string()) {
    const auto& t = tone.get_ref<const std::string&>();
    if (t == "bad" || t == "warn" || t == "good") flag.tone = t;
  }
  if (flag.tone.empty()) flag.tone = "warn";
  const json::Value& label = member_or_null(rule, "label");
  // Trimming serves the blank check alone; the label is kept with its own spacing.
  if (label.is_string() && !unicode::trim(label.get_ref<const std::string&>()).empty()) {
    flag.label = label.get_ref<const std::string&>();
  } else {
    flag.label = "Flagged";
  }
  return flag;
}

// Whether one rule flags the row; its `also` is followed only when asked,
// so a condition inside a condition never counts.
bool rule_flags_row(const json::Value& row, const json::Value& rule, const year_month_day& today,
                    std::span<const std::string> yearly_dates, bool follow_also) {
  if (!rule.is_object()) return false;
  const json::Value& column = member_or_null(rule, "column");
  const json::Value& when = member_or_null(rule, "when");
  // A rule without a text column and a text test flags nothing.
  if (!column.is_string() || !when.is_string()) return false;

  // A column the row lacks gives null, which reads as an empty cell, so the "empty" test holds for
  // it.
  const json::Value& cell = member_or_null(row, column.get_ref<const std::string&>());
  const json::Value& raw = member_or_null(rule, "value");
  // A value that names a column of the row stands for that row's cell. A rule on "spent" with the
  // value "budget" thus compares the two cells, while "500" is taken as it is unless the row has
  // such a column.
  const json::Value* comparison = &raw;
  if (raw.is_string() && row.is_object()) {
    const auto it = row.find(raw.get_ref<const std::string&>());
    if (it != row.end()) comparison = &*it;
  }
  const std::string& name = column.get_ref<const std::string&>();
  const bool yearly = std::find(yearly_dates.begin(), yearly_dates.end(), name) != yearly_dates.end();
  if (!test_holds(when.get_ref<const std::string&>(), cell, raw, *comparison, today, yearly)) return false;

  if (follow_also) {
    const json::Value& also = member_or_null(rule, "also");
    // An `also` lacking either key is ignored and the rule rests on its first test. One that has
    // both must hold as well, or the row is not flagged.
    if (also.is_object() && also.contains("column") && also.contains("when")) {
      if (!rule_flags_row(row, also, today, yearly_dates, false)) return false;
    }
  }
  return true;
}

}  // namespace

// The order of the rules is their priority: later rules are not tried once one holds, so the
// stronger ones belong in front.
std::optional<RowFlag> evaluate_row_flags(const json::Value& row, std::span<const json::Value> rules,
                                          year_month_day today, std::span<const std::string> yearly_dates) {
  for (const json::Value& rule : rules) {
    if (rule_flags_row(row, rule, today, yearly_dates, true)) return flag_of(rule);
  }
  return std::nullopt;
}

// Uses the same reading as a flagging rule, `also` included, but drops tone and label. A malformed
// test lets no row pass.
bool row_passes(const json::Value& row, const json::Value& test, year_month_day today,
                std::span<const std::string> yearly_dates) {
  return rule_flags_row(row, test, today, yearly_dates, true);
}

std::vector<std::string> yearly_date_columns(const json::Value& props) {
  std::vector<std::string> columns;
  // For props that aren't an object the end iterator stands in, so the next line returns before
  // anything is dereferenced.
  const auto it = props.is_object() ? props.find("yearly_dates") : props.end();
  if (it == props.end() || !it->is_array()) return columns;
  for (const json::Value& name : *it)
    if (name.is_string()) columns.push_back(name.get<std::string>());
  return columns;
}

// No value means the operation is not one of the four handled here; an empty text means it is, but
// a date it needs could not be read.
std::optional<json::Value> dated_worked_out_value(std::string_view op, const json::Value& of, const json::Value& row,
                                                  year_month_day today) {
  const bool between = op == "days_between" || op == "years_between";
  if (!between && op != "days_until_yearly" && op != "next_yearly") return std::nullopt;
  // One entry of `of` as a date: "today", a column of the row, or a date.
  const auto date_of = [&](std::size_t at) -> std::optional<year_month_day> {
    if (!of.is_array() || at >= of.size() || !of[at].is_string()) return std::nullopt;
    const std::string& entry = of[at].get_ref<const std::string&>();
    // The word wins over a column of the same name.
    if (unicode::to_lower(unicode::trim(entry)) == "today") return today;
    if (row.is_object()) {
      // Once a column is found its cell decides. If that cell holds no date the input is
      // unreadable, and the entry's own text is not tried.
      if (const auto cell = row.find(entry); cell != row.end()) return cell_date(*cell);
    }
    return date_from_text(entry);
  };
  const auto a = date_of(0);
  // The yearly operations need one date, so today fills the second place and the check below then
  // rests on the first alone.
  const auto b = between ? date_of(1) : std::optional<year_month_day>(today);
  if (!a || !b) return json::Value("");
  if (op == "days_between") return json::Value(days_between(*b, *a));
  if (op == "years_between") {
    std::int64_t years = static_cast<int>(a->year()) - static_cast<int>(b->year());
    // Takes a year off when the anniversary hasn't come yet: from 10 May 2000 to 1 March 2024 the
    // years differ by 24, but 23 are complete.
    if (a->month() < b->month() || (a->month() == b->month() && a->day() < b->day())) --years;
    return json::Value(years);
  }
  const year_month_day next = next_yearly(*a, today);
  // The next return is today or later, so the count starts at 0.
  if (op == "days_until_yearly") return json::Value(days_between(today, next));
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(next.year()),
                static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
  return json::Value(std::string(text.data()));
}

// The common reading of a cell, on which the text, date and tick tests rest. Written text loses
// its surrounding blanks, null gives an empty text, and a list or object becomes compact JSON, or
// an empty text if that can't be written.
std::string cell_text(const json::Value& cell) {
  switch (cell.type()) {
    case json::Value::value_t::null:
      return {};
    case json::Value::value_t::boolean:
      return cell.get<bool>() ? "true" : "false";
    case json::Value::value_t::number_integer:
      return integer_text(cell.get<std::int64_t>());
    // Unsigned numbers have their own case, since the largest don't fit a signed 64-bit integer.
    case json::Value::value_t::number_unsigned:
      return integer_text(cell.get<std::uint64_t>());
    case json::Value::value_t::number_float:
      return json::format_double(cell.get<double>());
    case json::Value::value_t::string:
      return std::string(unicode::trim(cell.get_ref<const std::string&>()));
    case json::Value::value_t::array:
    case json::Value::value_t::object: {
      auto text = json::to_text(cell, json::Style::Compact);
      return text ? std::move(*text) : std::string();
    }
    default:
      return {};
  }
}

std::optional<double> cell_number(const json::Value& cell) {
  if (cell.is_null()) return std::nullopt;
  if (cell.is_number()) {
    const double value = cell.get<double>();
    // Infinity and NaN are refused, so the comparisons and sums built on this don't meet them from
    // a number cell.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  }
  // A text is read as the page reads it, by the one reader of written
  // values: "12,50" is 12.5 and "1.250,50" 1250.5, never 1250 and 1.2505,
  // so that a notice counts the rows the page flags.
  if (!cell.is_string()) return std::nullopt;
  return core::written::number_cell(cell.get_ref<const std::string&>());
}

std::optional<year_month_day> cell_date(const json::Value& cell) { return date_from_text(cell_text(cell)); }

// A text has to match one of the words entirely, in any case: "Paid" counts and "paid in part"
// doesn't. The number 1 counts too, as it is read through its text.
bool cell_is_ticked(const json::Value& cell) {
  if (cell.is_boolean()) return cell.get<bool>();
  const std::string text = unicode::to_lower(cell_text(cell));
  return text == "y" || text == "1" || text == "yes" || text == "true" || text == "done" || text == "paid";
}

// A space around both texts turns a plain search into one for whole words: " sun " is not found in
// " sunday ", but " week day " is found in " every week day ".
bool words_have_phrase(std::string_view words, std::string_view phrase) {
  std::string haystack;
  haystack.reserve(words.size() + 2);
  haystack.push_back(' ');
  haystack.append(words);
  haystack.push_back(' ');
  std::string needle;
  needle.reserve(phrase.size() + 2);
  needle.push_back(' ');
  needle.append(phrase);
  needle.push_back(' ');
  return haystack.find(needle) != std::string::npos;
}

bool rule_day_applies(std::string_view text, weekday day_of_week) {
  // An invalid weekday has to stop here, because its number is used below as an index into the day
  // names.
  if (!day_of_week.ok()) return false;
  // Punctuation is gone after this step, so "week-day" arrives as "week day", which is why the
  // lists below hold the split spellings too.
  const std::string words = letter_words(unicode::to_lower(text));
  static constexpr std::array<std::string_view, 6> kEveryDay{"everyday", "every day", "daily",
                                                             "each day", "all week",  "any day"};
  static constexpr std::array<std::string_view, 4> kWeekdays{"weekday", "weekdays", "week day", "week days"};
  static constexpr std::array<std::string_view, 4> kWeekends{"weekend", "weekends", "week end", "week ends"};
  const unsigned iso = day_of_week.iso_encoding();  // Monday 1 .. Sunday 7
  if (any_phrase(words, kEveryDay)) return true;
  if (iso <= 5 && any_phrase(words, kWeekdays)) return true;
  if (iso >= 6 && any_phrase(words, kWeekends)) return true;

  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    const std::string_view word = std::string_view(words).substr(start, end - start);
    if (is_day_name(word, iso - 1)) return true;
    // Also takes a plural, so "mondays" is tried again as "monday".
    if (word.size() >= 4 && word.back() == 's' && is_day_name(word.substr(0, word.size() - 1), iso - 1)) return true;
    start = end + 1;
  }
  return false;
}

// True when the text covers the month: by a phrase for the whole year, by naming the month, or by
// a span that includes it. Months outside 1 to 12 are refused.
bool rule_season_applies(std::string_view text, unsigned month_number_asked) {
  if (month_number_asked < 1 || month_number_asked > 12) return false;
  const std::string lower = unicode::to_lower(text);

  // The phrases below carry their own spaces, so the text needs one at each end for a phrase at
  // its start or end to match.
  const std::string padded = " " + letter_words(lower) + " ";
  static constexpr std::array<std::string_view, 5> kYearRound{" all year ", " year round ", " every month ",
                                                              " any month ", " any time "};
  for (std::string_view phrase : kYearRound) {
    if (padded.find(phrase) != std::string::npos) return true;
  }

  // Month tokens, each with the text that stands between it and the token
  // before it. Walking bytes is enough: only ASCII letters form words, and
  // every other byte is carried into the gathered text unchanged.
  struct Token {
    unsigned month;
    std::string separator;
  };
  std::vector<Token> tokens;
  std::string gathered;
  std::string word;
  // For "march to may", "march" becomes a token, " to " is gathered, and "may" becomes a token
  // with the separator "to". A word that is no month joins the gathered text, so it ends up in the
  // next separator.
  const auto walk = [&](char c) {
    if (is_ascii_letter(c)) {
      word.push_back(c);
      return;
    }
    if (!word.empty()) {
      if (const auto number = month_number(word)) {
        tokens.push_back({*number, std::string(unicode::trim(gathered))});
        gathered.clear();
      } else {
        gathered += word;
      }
      word.clear();
    }
    gathered.push_back(c);
  };
  for (char c : lower) walk(c);
  // A word is closed by the byte after it, so this extra space closes one that ends the text.
  walk(' ');

  for (const Token& token : tokens) {
    if (token.month == month_number_asked) return true;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    // Other separators make a list, not a span: "march, may" covers those two months and leaves
    // April out.
    if (!is_range_separator(tokens[i + 1].separator)) continue;
    const unsigned from = tokens[i].month;
    const unsigned to = tokens[i + 1].month;
    // A span may run past December. For "nov-feb", from is 11 and to is 2, so December passes as
    // 11 or later, January passes as 2 or earlier, and June fails both.
    if (from <= to) {
      if (month_number_asked >= from && month_number_asked <= to) return true;
    } else if (month_number_asked >= from || month_number_asked <= to) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvel::factory
