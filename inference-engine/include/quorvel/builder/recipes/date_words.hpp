#pragma once
// Yearly dates, the last day of a month and times of day as the rule recipes read and
// write them. Dates are calendar dates without a time zone; "today" is the
// caller's.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::builder {

// The highest day from `highest` down to `lowest` that the month has in that
// year; none when there is none.
std::optional<unsigned> latest_valid_day(int year, unsigned month, unsigned lowest, unsigned highest);

// The month and day in today's year, or in the next year when that date is
// before today; none when the day does not exist in the year in question.
std::optional<std::chrono::year_month_day> next_yearly_date(std::chrono::year_month_day today, unsigned month,
                                                            unsigned day);

// "HH:MM", each with at least two digits ("09:05").
std::string time_of_day_text(unsigned hour, unsigned minute);

}  // namespace quorvel::builder
