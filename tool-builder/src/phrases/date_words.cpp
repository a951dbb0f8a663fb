#include "quorvel/builder/phrases/date_words.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/calendar_words.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "float_text.hpp"

namespace quorvel::builder {

namespace chrono = std::chrono;
using namespace phrase_kit;
using namespace kit;

namespace {

using Date = chrono::year_month_day;
using Words = std::vector<std::string_view>;

std::optional<Date> span_from_today(const Words& words, Date today) {
  for (std::size_t i = 2; i < words.size(); ++i) {
    const auto unit =
        std::find_if(kSpanUnits.begin(), kSpanUnits.end(), [&](const auto& u) { return u.first == words[i]; });
    if (unit == kSpanUnits.end()) continue;
    bool led = false;
    for (std::size_t j = i >= 4 ? i - 4 : 0; j + 2 <= i; ++j)
      if (equals_any(words[j], kSpanLeadWords)) led = true;
    if (!led && i + 1 < words.size() && (words[i + 1] == "from" || words[i + 1] == "time")) led = true;
    if (!led) continue;
    const auto n = parse_amount_or_word(words[i - 1]);
    if (!n || *n < 1 || *n > 1000) continue;
    const auto days = static_cast<int>(std::round(*n * unit->second));
    return Date{chrono::sys_days{today} + chrono::days{days}};
  }
  return std::nullopt;
}

std::optional<unsigned> month_of(std::string_view word) {
  for (const auto& [w, m] : kMonthWords)
    if (w == word) return m;
  return std::nullopt;
}

// The year written right after the month word ("end of march 2026"), when
// it is one from 2000 to 2100.
std::optional<int> year_after(const Words& words, std::size_t i) {
  if (i + 1 >= words.size() || words[i + 1].size() != 4) return std::nullopt;
  const auto year = parse_amount_or_word(words[i + 1]);
  if (!year || *year < 2000 || *year > 2100 || *year != std::floor(*year)) return std::nullopt;
  return static_cast<int>(*year);
}

Date last_day_of(int year, unsigned month) {
  const auto day = latest_valid_day(year, month, 28, 31);
  return Date{chrono::year{year}, chrono::month{month}, chrono::day{day.value_or(28)}};
}

// The last day of the month meant: of the year written, else of this year
// while it is still to come, else of the next year (each year's own last
// day: February 2028 has 29).
std::optional<Date> month_end(Date today, unsigned month, std::optional<int> year) {
  if (year) return last_day_of(*year, month);
  const int this_year = static_cast<int>(today.year());
  const Date this_end = last_day_of(this_year, month);
  if (chrono::sys_days{this_end} >= chrono::sys_days{today}) return this_end;
  return last_day_of(this_year + 1, month);
}

// The first of the month meant: of the year written, else the next one.
std::optional<Date> month_start(Date today, unsigned month, std::optional<int> year) {
  if (year) return Date{chrono::year{*year}, chrono::month{month}, chrono::day{1}};
  return next_yearly_date(today, month, 1);
}

// The rules of a month word; `fits` tells whether one of them applied.
std::optional<Date> month_rules(const Words& words, std::size_t i, unsigned month, Date today, bool& fits) {
  const std::string_view prev = i >= 1 ? words[i - 1] : std::string_view();
  const std::string_view prev2 = i >= 2 ? words[i - 2] : std::string_view();
  const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
  fits = true;
  if (prev == "of")
    if (const auto day = parse_ordinal_number(prev2)) return date_with_optional_year(words, today, month, *day, i);
  if (const auto day = parse_ordinal_number(prev)) return date_with_optional_year(words, today, month, *day, i);
  if (const auto day = parse_ordinal_number(next)) return date_with_optional_year(words, today, month, *day, i);
  // A year the person wrote is kept, past or not.
  const std::optional<int> year = year_after(words, i);
  if (prev == "of" && prev2 == "end") return month_end(today, month, year);
  if (prev == "by") return month_start(today, month, year);
  if (prev == "in" && words[i] != "may") return month_end(today, month, year);
  if (prev == "till" || prev == "until" || prev == "before") return month_start(today, month, year);
  fits = false;
  return std::nullopt;
}

}  // namespace

std::optional<Date> date_from_words(std::string_view text, Date today) {
  // A date written with its year is read as the one reader of written
  // values reads it, day first as the region writes it ("1/7/2027",
  // "2027-07-01", "3.3.2028", "Dec 1, 2026").
  if (const auto written = core::written::written_date(text, core::DateOrder::DayFirst))
    if (const auto date = core::written::iso_date(*written)) return date;
  const std::string padded = padded_lower(blank_out(text, "'", true));
  const Words words = trimmed_words(padded);
  const chrono::year year = today.year();
  if (contains_any_phrase(kYearEndPhrases, padded)) return Date{year, chrono::December, chrono::day{31}};
  if (contains(padded, " christmas")) {
    const Date christmas{year, chrono::December, chrono::day{25}};
    if (chrono::sys_days{christmas} >= chrono::sys_days{today}) return christmas;
    return Date{year + chrono::years{1}, chrono::December, chrono::day{25}};
  }
  if (const auto span = span_from_today(words, today)) return span;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto month = month_of(words[i]);
    if (!month) continue;
    bool fits = false;
    const auto date = month_rules(words, i, *month, today, fits);
    if (fits) return date;
  }
  return std::nullopt;
}

std::optional<double> mentions_money_amount(std::string_view text) {
  const Words words = white_words(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.starts_with('$')) {
      if (const auto value = detail::read_decimal(word.substr(1), false)) return value;
      // "$1,000" as the other readers of amounts read it.
      if (const auto amount = core::written::amount_cell(word); amount && amount->currency == "$")
        return amount->value;
    }
    if (i == 0) continue;
    const auto n = parse_amount_or_word(words[i - 1]);
    if (!n) continue;
    const auto currency =
        std::find_if(kCurrencyWords.begin(), kCurrencyWords.end(), [&](const auto& c) { return c.first == word; });
    if (currency == kCurrencyWords.end()) continue;
    const bool points = word == "point" || word == "marks" || word == "points";
    if (points && !(*n > 1)) continue;
    return currency->second == 0.01 ? *n / 100 : *n;
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
