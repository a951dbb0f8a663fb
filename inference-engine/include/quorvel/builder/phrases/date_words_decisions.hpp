#pragma once
// A date named in words ("in 3 weeks", "by the end of March", "the 14th of
// Feb", "Christmas"), counted from a given day.

#include <chrono>
#include <optional>
#include <string_view>

namespace quorvel::builder {

// The first rule that gives a date wins: the end of the year, Christmas, a
// span from today ("in 2 months", "3 days from now"), then a month name
// with a day or a lead word ("14th of feb", "march 3", "end of march", "by
// may", "until june"). None when no rule fits or the day does not exist.
std::optional<std::chrono::year_month_day> date_from_words(std::string_view text, std::chrono::year_month_day today);

}  // namespace quorvel::builder
