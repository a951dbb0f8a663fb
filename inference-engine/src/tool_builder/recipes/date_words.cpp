/*
 * Calendar helpers that check each date before returning it, so an impossible day gives no value
 * instead of rolling into the next month.
 */
#include "quorvel/builder/recipes/date_words.hpp"

namespace quorvel::builder {

namespace chrono = std::chrono;

std::optional<unsigned> latest_valid_day(int year, unsigned month, unsigned lowest, unsigned highest) {
  // The test for day > 0 stops the unsigned counter from wrapping when `lowest` is 0. For February
  // 2023 with 28 to 31, the result is 28.
  for (unsigned day = highest; day >= lowest && day > 0; --day) {
    if (chrono::year_month_day{chrono::year{year}, chrono::month{month}, chrono::day{day}}.ok()) return day;
  }
  return std::nullopt;
}

std::optional<chrono::year_month_day> next_yearly_date(chrono::year_month_day today, unsigned month, unsigned day) {
  chrono::year_month_day date{today.year(), chrono::month{month}, chrono::day{day}};
  if (!date.ok()) return std::nullopt;
  // Today itself still counts as the next date. Moving on a year can fail: 29 February asked for
  // in March 2024 gives none.
  if (chrono::sys_days{date} < chrono::sys_days{today}) {
    date = chrono::year_month_day{today.year() + chrono::years{1}, chrono::month{month}, chrono::day{day}};
    if (!date.ok()) return std::nullopt;
  }
  return date;
}

std::string time_of_day_text(unsigned hour, unsigned minute) {
  std::string text;
  const auto two = [&text](unsigned n) {
    if (n < 10) text.push_back('0');
    text += std::to_string(n);
  };
  two(hour);
  text.push_back(':');
  two(minute);
  return text;
}

}  // namespace quorvel::builder
