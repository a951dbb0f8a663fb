#pragma once
// Calendar dates and times of day as a request writes them: the last day of
// a month, the next time a day of the year comes round, a year written after
// a date, and clock times such as "9", "9:30" or "5:30pm".

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The highest day from `highest` down to `lowest` that exists in that month
// of that year; none when lowest is above highest or no day fits.
std::optional<unsigned> latest_valid_day(int year, unsigned month, unsigned lowest, unsigned highest);

// That month and day in today's year, or in the next year when it lies before
// today; none when the day does not exist in the year in question.
std::optional<std::chrono::year_month_day> next_yearly_date(std::chrono::year_month_day today, unsigned month,
                                                            unsigned day);

// The date in the year written one or two words after `index` (4 bytes, a
// whole number from 2000 to 2100; none when that date does not exist), else
// next_yearly_date.
std::optional<std::chrono::year_month_day> date_with_optional_year(std::span<const std::string_view> words,
                                                                   std::chrono::year_month_day today, unsigned month,
                                                                   unsigned day, std::size_t index);

// Minutes after midnight of a clock time, and whether it carried "am" or "pm".
struct ClockTime {
  std::uint32_t minutes = 0;
  bool meridiem = false;
};
// Trailing "." cut; an "am"/"pm" ending; hour and minutes split at ":" or
// "."; the hour a whole number or a number word, at most 24 (24 only as
// "24:00"), 1 to 12 with "am"/"pm"; minutes under 60; "pm" adds 12 to an
// hour under 12, "12am" is 0.
std::optional<ClockTime> time_of_day_minutes(std::string_view word);

// "07:30": hour and minute with two digits each.
core::json::Value time_of_day_text(unsigned hour, unsigned minute);

}  // namespace quorvel::builder
