/*
 * Turns words of a request into calendar and clock values, with an empty result standing for words
 * that do not read as one. Calendar dates are built through real_date, so a day such as 30
 * February is refused, not shifted. date_with_optional_year prefers a year written shortly after
 * the date and otherwise leaves the choice between this year and next to next_yearly_date. The
 * functions keep no state; the current day is passed in by the caller.
 */
#include "quorvel/builder/recipes/calendar_words.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "quorvel/builder/words/number_words.hpp"

namespace quorvel::builder {

namespace {

namespace chrono = std::chrono;

// Takes one optional plus sign and then digits only. The sign is stripped by hand because
// from_chars does not accept a plus, and a value too large for 32 bits gives none.
std::optional<std::uint32_t> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> year_word(std::string_view word) {
  // A sign uses up one of the four characters, so a signed word can never reach 2000: "+200" reads
  // as 200 and fails the range below.
  if (word.size() != 4) return std::nullopt;
  std::string_view digits = word;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const auto value = whole_number(digits);
  if (!value) return std::nullopt;
  const int year = negative ? -static_cast<int>(*value) : static_cast<int>(*value);
  if (year < 2000 || year > 2100) return std::nullopt;
  return year;
}

std::optional<chrono::year_month_day> real_date(int year, unsigned month, unsigned day) {
  const chrono::year_month_day date{chrono::year{year}, chrono::month{month}, chrono::day{day}};
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace

// Counts down from highest to the first day the month really has: February 2023 with 28 to 31
// tries 31, 30 and 29, then returns 28.
std::optional<unsigned> latest_valid_day(int year, unsigned month, unsigned lowest, unsigned highest) {
  if (lowest > highest) return std::nullopt;
  for (unsigned day = highest;; --day) {
    if (real_date(year, month, day)) return day;
    // The stop is tested before the decrement, so the unsigned day cannot wrap round below zero.
    if (day == lowest || day == 0) return std::nullopt;
  }
}

std::optional<chrono::year_month_day> next_yearly_date(chrono::year_month_day today, unsigned month, unsigned day) {
  const int year = static_cast<int>(today.year());
  const auto this_year = real_date(year, month, day);
  // Today itself still counts as the next occurrence; only an earlier date moves on to next year.
  if (this_year && chrono::sys_days{*this_year} >= chrono::sys_days{today}) return this_year;
  if (!this_year) return std::nullopt;
  return real_date(year + 1, month, day);
}

std::optional<chrono::year_month_day> date_with_optional_year(std::span<const std::string_view> words,
                                                              chrono::year_month_day today, unsigned month,
                                                              unsigned day, std::size_t index) {
  // A year may stand one or two words after index. The first one found is final: if the date does
  // not exist in that year the result is none, with no fall back to next_yearly_date.
  for (std::size_t step : {std::size_t{1}, std::size_t{2}}) {
    if (index + step >= words.size()) break;
    if (const auto year = year_word(words[index + step])) return real_date(*year, month, day);
  }
  return next_yearly_date(today, month, day);
}

// Gives minutes after midnight and whether am or pm was written. "7.30pm" loses its "pm", splits
// into 7 and 30, becomes hour 19 and returns 1170.
std::optional<ClockTime> time_of_day_minutes(std::string_view word) {
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  bool am = false;
  bool pm = false;
  if (word.size() >= 2 && (word.ends_with("am") || word.ends_with("pm"))) {
    (word.ends_with("am") ? am : pm) = true;
    word.remove_suffix(2);
  }
  const std::size_t separator = word.find_first_of(":.");
  const std::string_view hour_text = word.substr(0, separator);
  if (hour_text.empty()) return std::nullopt;
  std::uint32_t hour = 0;
  if (const auto whole = whole_number(hour_text)) {
    hour = *whole;
  } else {
    const auto value = parse_amount_or_word(hour_text);
    // Spelled-out hours must be whole; a fraction is no hour.
    if (!value || std::trunc(*value) != *value) return std::nullopt;
    hour = *value < 0 ? 0 : (*value > 1e6 ? 1000000u : static_cast<std::uint32_t>(*value));
  }
  if (hour > 24) return std::nullopt;
  std::uint32_t minutes = 0;
  if (separator != std::string_view::npos) {
    std::string_view rest = word.substr(separator + 1);
    // Anything after a second separator is dropped, so "10:30:15" reads as 10:30.
    rest = rest.substr(0, rest.find_first_of(":."));
    const auto value = whole_number(rest);
    if (!value || *value >= 60) return std::nullopt;
    minutes = *value;
  }
  // 24 is the end of the day only ("24:00"), and a 12-hour clock reads 1 to
  // 12: "24:59" and "13pm" are no times.
  if (hour == 24 && minutes > 0) return std::nullopt;
  if ((am || pm) && (hour < 1 || hour > 12)) return std::nullopt;
  if (pm && hour < 12) hour += 12;
  // Noon and midnight are the odd cases: "12am" becomes 0, while "12pm" stays 12 because the line
  // above only adds to hours below 12.
  if (am && hour == 12) hour = 0;
  return ClockTime{hour * 60 + minutes, am || pm};
}

core::json::Value time_of_day_text(unsigned hour, unsigned minute) {
  return core::json::Value(fmt::format("{:02}:{:02}", hour, minute));
}

}  // namespace quorvel::builder
