/*
 * Reads what a person typed for a part's setting into a JSON value, and writes the texts that
 * follow such a change. parse_setting_value chooses a reader by the option's "takes"; text that
 * does not fit gives no value, so the caller can tell a refusal from a result. Dates in words are
 * counted from today, which fix_setting_today can pin for the whole process under a mutex. The
 * last two functions only build wording: a note about the new value, and a title whose figure word
 * follows the new figure.
 */
#include "quorvel/builder/phrases/setting_values.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/recipes/calendar_words.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/written.hpp"
#include "float_text.hpp"
#include "lowered_text.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;
using namespace phrase_kit;
using namespace kit;

namespace {

// Guards fixed_today, which is read and written only with this lock held.
std::mutex today_mutex;
std::optional<std::chrono::year_month_day> fixed_today;

std::chrono::year_month_day setting_today() {
  std::lock_guard lock(today_mutex);
  return fixed_today.value_or(core::local_today());
}

// Covers the ranges 0 to 31 and 127 to 159, so tabs and line breaks count as well. decode_at moves
// pos on by one whole character.
bool has_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::decode_at(text, pos);
    if (c < 32 || (c >= 127 && c <= 159)) return true;
  }
  return false;
}

std::optional<std::uint32_t> digits_value(std::string_view text) {
  // Nine digits at most, because 999999999 fits in 32 bits while ten digits might not.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12a" is refused instead of read as 12.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes a four-digit year with a month and day of one or two digits, so "2024-3-5" is accepted.
std::optional<std::chrono::year_month_day> iso_date(std::string_view text) {
  const std::size_t first = text.find('-');
  const std::size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos || first != 4) return std::nullopt;
  const auto year = digits_value(text.substr(0, first));
  const auto month = digits_value(text.substr(first + 1, second - first - 1));
  const auto day = digits_value(text.substr(second + 1));
  if (!year || !month || !day || second - first - 1 > 2 || text.size() - second - 1 > 2) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)}, std::chrono::month{*month},
                                         std::chrono::day{*day}};
  // Digits alone do not make a date: 2024-02-30 gets this far and is refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

// Uses the first two runs of digits as hour and minutes, whatever stands between them, and takes
// the minutes as 0 if there is one run. "7:30 pm" gives 7 and 30, then 19:30.
std::optional<json::Value> clock_value(std::string_view lower) {
  const bool pm = contains(lower, "pm");
  const bool am = contains(lower, "am");
  std::vector<std::uint32_t> pieces;
  std::size_t i = 0;
  while (i < lower.size() && pieces.size() < 2) {
    if (lower[i] < '0' || lower[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9') ++end;
    std::uint32_t value = 0;
    const auto [last, error] = std::from_chars(lower.data() + i, lower.data() + end, value);
    if (error == std::errc{} && last == lower.data() + end) pieces.push_back(value);
    i = end;
  }
  if (pieces.empty()) return std::nullopt;
  std::uint32_t hour = pieces[0];
  const std::uint32_t minutes = pieces.size() > 1 ? pieces[1] : 0;
  // Noon and midnight are the special cases: 12 pm stays 12 and 12 am becomes 0. An hour already
  // past 12 is left alone.
  if (pm && hour < 12) hour += 12;
  if (am && hour == 12) hour = 0;
  if (hour > 23 || minutes > 59) return std::nullopt;
  return time_of_day_text(hour, minutes);
}

// A number a person writes for a setting: a figure as the one reader of
// written values reads it ("1,5" is 1.5, "1,500" 1500), else number words,
// each figure among them read so too ("about 2,5 minutes").
std::optional<double> number_in_words(std::string_view lower) {
  if (const auto value = core::written::number_cell(lower)) return value;
  std::optional<double> running;
  std::size_t pos = 0;
  while (pos <= lower.size()) {
    std::size_t end = pos;
    while (end < lower.size()) {
      std::size_t next = end;
      const char32_t c = unicode::decode_at(lower, next);
      // A comma between digits is a figure's own ("2,5", "1,500").
      const bool figure_comma = c == ',' && end > pos && next < lower.size() && lower[end - 1] >= '0' &&
                                lower[end - 1] <= '9' && lower[next] >= '0' && lower[next] <= '9';
      if (!(unicode::is_alphabetic(c) || unicode::is_numeric(c) || c == '-' || c == '.' || figure_comma)) break;
      end = next;
    }
    const std::string_view word = lower.substr(pos, end - pos);
    // "a" and "and" are passed over without ending the number, so "two and a half" adds up to 2.5.
    if (!word.empty() && word != "a" && word != "and") {
      if (word == "half" || word == "quarter") {
        running = running.value_or(0) + (word == "half" ? 0.5 : 0.25);
      } else if (const auto m = parse_amount_or_word(word)) {
        // A piece of 100 or more multiplies what came before and a smaller one is added: 2, 100
        // and 5 give 2 * 100 + 5 = 205.
        running = !running ? *m : (*m >= 100 ? *running * *m : *running + *m);
      } else if (running) {
        break;
      }
    }
    if (end >= lower.size()) break;
    std::size_t next = end;
    unicode::decode_at(lower, next);
    // Steps over the character that ended the word. The fallback of one byte makes sure the loop
    // moves on.
    pos = next == end ? end + 1 : next;
  }
  return running;
}

// Whole values become JSON integers, so 3.0 is stored as 3.
json::Value whole_or_float(double value) {
  if (std::trunc(value) != value) return json::Value(value);
  // This is 2 to the power 63, one more than the largest 64-bit integer. Casting a double outside
  // the range is undefined, so such values are pinned to the nearest limit first.
  constexpr double kHigh = 9223372036854775808.0;
  if (value >= kHigh) return json::Value(std::numeric_limits<std::int64_t>::max());
  if (value <= -kHigh) return json::Value(std::numeric_limits<std::int64_t>::min());
  return json::Value(static_cast<std::int64_t>(value));
}

// A value outside the limits or off the permitted steps is refused, not moved to the nearest one.
std::optional<json::Value> number_value_for(const library::PartOption& option, std::string_view lower) {
  const auto value = number_in_words(lower);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  if (option.min && *value < *option.min) return std::nullopt;
  if (option.max && *value > *option.max) return std::nullopt;
  // Steps are compared with a small tolerance because decimal fractions are rarely exact in a
  // double.
  if (!option.steps.empty() &&
      std::none_of(option.steps.begin(), option.steps.end(), [&](double s) { return std::fabs(*value - s) <= 1e-9; }))
    return std::nullopt;
  return whole_or_float(*value);
}

// Splits at commas. Empty pieces and pieces over 60 characters are left out, so "red, , blue"
// gives two words, but too many remaining pieces refuse the whole value.
std::optional<json::Value> words_value(const library::PartOption& option, std::string_view v) {
  json::Value pieces = json::Value::array();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = v.find(',', start);
    const std::string_view piece =
        unicode::trim(v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty() && unicode::char_count(piece) <= 60) pieces.push_back(std::string(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // An option without its own limit takes at most 12 words.
  const std::size_t most = option.max_items.value_or(12);
  if (pieces.empty() || pieces.size() > most) return std::nullopt;
  return pieces;
}

// Matches a column by name regardless of case, with blanks read as underscores, so "unit price"
// finds unit_price. The column's own spelling is returned.
std::optional<json::Value> column_value(const library::PartOption& option, std::string_view lower,
                                        std::span<const ColumnSpec> columns) {
  std::string underscored(lower);
  std::replace(underscored.begin(), underscored.end(), ' ', '_');
  for (const ColumnSpec& column : columns) {
    const std::string name = unicode::to_lower(column.name);
    if (name != underscored && name != lower) continue;
    // The first column with the name settles it: if it holds the wrong kind, the value is refused
    // without looking further.
    if (!option.holds.empty() && option.holds != "any" && column.holds != option.holds) return std::nullopt;
    return json::Value(column.name);
  }
  return std::nullopt;
}

}  // namespace

// Passing no day goes back to the actual local date.
void fix_setting_today(std::optional<std::chrono::year_month_day> day) {
  std::lock_guard lock(today_mutex);
  fixed_today = day;
}

// Surrounding blanks never count. Readers that ignore case get the lowered copy, while text and
// word lists keep the typed letters. An unknown "takes" gives no value.
std::optional<json::Value> parse_setting_value(const library::PartOption& option, std::string_view text,
                                               std::span<const ColumnSpec> columns) {
  const std::string_view v = unicode::trim(text);
  const std::string lv = unicode::to_lower(v);
  const std::string& takes = option.takes;
  if (takes == "text") {
    double limit = 200;
    // A negative or NaN maximum becomes 0, which refuses every text, since empty text is refused
    // anyway.
    if (option.max) limit = std::isnan(*option.max) || *option.max < 0 ? 0 : *option.max;
    if (v.empty() || static_cast<double>(unicode::char_count(v)) > limit || has_control_character(v))
      return std::nullopt;
    return json::Value(std::string(v));
  }
  if (takes == "date") {
    // The written form year-month-day is tried first, and only then words that may depend on
    // today.
    auto date = iso_date(v);
    if (!date) date = date_from_words(lv, setting_today());
    if (!date) return std::nullopt;
    return json::Value(format_iso_date(*date));
  }
  if (takes == "time") return clock_value(lv);
  if (takes == "words") return words_value(option, v);
  if (takes == "number") return number_value_for(option, lv);
  if (takes == "yes_no") {
    if (lv == "yes" || lv == "true" || lv == "on") return json::Value(true);
    if (lv == "no" || lv == "false" || lv == "off") return json::Value(false);
    return std::nullopt;
  }
  if (takes == "choice") {
    // The match ignores case, but the value stored is the option's own spelling.
    for (const std::string& choice : option.choices)
      if (unicode::to_lower(choice) == lv) return json::Value(choice);
    return std::nullopt;
  }
  if (takes == "column") return column_value(option, lv, columns);
  return std::nullopt;
}

// Switches are worded as on or off and carry no unit. A value displayed as 5 with the unit
// "minutes" ends in "is now 5 minutes."
std::string setting_change_note(std::string_view part_title, const library::PartOption& option,
                                const json::Value& value) {
  const std::string name = capitalise_first(unicode::trim(option.name));
  const std::string quoted = "\u201C" + std::string(part_title) + "\u201D: " + name;
  if (value.is_boolean()) return quoted + (value.get<bool>() ? " is on." : " is off.");
  std::string note = quoted + " is now " + value_display_text(value);
  if (!option.unit.empty()) note += " " + option.unit;
  return note + ".";
}

// Swaps the word for the old figure in a title for that of the new one: "The lowest price" becomes
// "The highest price". The title comes back unchanged if the old figure is unknown or none of its
// words stands alone. A new figure not listed here is worded as a total.
std::string aggregate_from_words(std::string_view title, std::string_view old_figure, std::string_view new_figure) {
  std::string_view new_word = "Total";
  if (new_figure == "highest")
    new_word = "Highest";
  else if (new_figure == "average")
    new_word = "Average";
  else if (new_figure == "lowest")
    new_word = "Lowest";
  else if (new_figure == "count")
    new_word = "Number of";

  static constexpr std::array<std::string_view, 2> kTotal{"total", "sum"};
  static constexpr std::array<std::string_view, 3> kCount{"number of", "count of", "how many"};
  static constexpr std::array<std::string_view, 3> kLowest{"lowest", "least", "smallest"};
  static constexpr std::array<std::string_view, 5> kHighest{"highest", "most", "biggest", "largest", "top"};
  static constexpr std::array<std::string_view, 2> kAverage{"average", "mean"};
  std::span<const std::string_view> old_words;
  if (old_figure == "total")
    old_words = kTotal;
  else if (old_figure == "count")
    old_words = kCount;
  else if (old_figure == "lowest")
    old_words = kLowest;
  else if (old_figure == "highest")
    old_words = kHighest;
  else if (old_figure == "average")
    old_words = kAverage;
  if (old_words.empty()) return std::string(title);

  const detail::LoweredText lowered = detail::lower_with_offsets(title);
  const std::string& lower = lowered.text;
  // Words are tried in table order, and for each one only its first place in the title is looked
  // at.
  for (std::string_view word : old_words) {
    const std::size_t at = lower.find(word);
    if (at == std::string::npos) continue;
    // The match must not be part of a longer word: in "Subtotal" the letter before "total" blocks
    // it.
    const bool clear_before =
        at == 0 || !((lower[at - 1] >= 'a' && lower[at - 1] <= 'z') || (lower[at - 1] >= '0' && lower[at - 1] <= '9'));
    bool clear_after = true;
    if (at + word.size() < lower.size()) {
      std::size_t pos = at + word.size();
      const char32_t c = unicode::decode_at(lower, pos);
      clear_after = !unicode::is_alphabetic(c) && !unicode::is_numeric(c);
    }
    if (!clear_before || !clear_after) continue;
    // Lowering can change how many bytes a letter takes, so positions in the lowered text are
    // mapped back before the typed title is cut.
    const std::size_t start = lowered.typed_offset(at);
    const std::size_t end = lowered.typed_offset(at + word.size());
    // Only a word that opens the title keeps its capital; elsewhere the replacement is in lower
    // case.
    const std::string replacement = at == 0 ? std::string(new_word) : unicode::to_lower(new_word);
    return std::string(title.substr(0, start)) + replacement + std::string(title.substr(end));
  }
  return std::string(title);
}

}  // namespace quorvel::builder
