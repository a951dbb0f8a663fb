#pragma once
// Time stamps as RFC 3339 texts in UTC, formatted by hand (no locale, no
// strftime).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::core {

// How a UTC time stamp ends: "+00:00" or "Z".
enum class UtcSuffix { Offset, Z };

// "2024-01-02T03:04:05.123+00:00". The fraction is as short as the time
// allows among 0, 3, 6 and 9 digits: none for whole seconds, 3 for whole
// milliseconds, 6 for whole microseconds, else 9.
std::string format_rfc3339(std::chrono::system_clock::time_point time);
// Exactly `fraction_digits` digits (0 to 9; others are clamped), cut off
// rather than rounded, and the chosen suffix: "2024-01-02T03:04:05Z".
std::string format_rfc3339(std::chrono::system_clock::time_point time, int fraction_digits, UtcSuffix suffix);
// format_rfc3339(system_clock::now()).
std::string now_rfc3339();

// Whole seconds and milliseconds since 1970-01-01T00:00:00Z, rounded down
// (so a moment before 1970 gives the earlier value).
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);
std::int64_t unix_millis(std::chrono::system_clock::time_point time);

// The calendar date at that moment in the computer's time zone (TZ as it is
// at the call); the UTC date when the zone cannot be read.
std::chrono::year_month_day local_date_at(std::chrono::system_clock::time_point moment);
std::chrono::year_month_day local_today();
// English names, whatever the locale: "Tuesday", "March". Day names are
// for weekdays 0 (Sunday) to 6; month names for months 1 to 12; anything
// else is an empty text.
std::string_view english_day_name(unsigned weekday);
std::string_view english_month_name(unsigned month);
// "Tuesday 4 March 2025": day name, day without a leading zero, month name,
// the year in at least four digits.
std::string english_long_date(std::chrono::year_month_day date);

}  // namespace quorvel::core
