/*
 * Turns time points into RFC 3339 text in UTC, into whole Unix seconds or milliseconds, and into
 * local calendar dates with English names. Both public text forms go through `format`, which
 * splits a nanosecond count into day, second and fraction. Times before 1970 are rounded down,
 * towards the earlier unit, throughout. Only the local date depends on the time zone of the
 * process.
 */
#include "quorvel/core/time.hpp"

#include <algorithm>
#include <ctime>

namespace quorvel::core {
namespace {

// Collects the digits last first, then writes them in reverse after the zeros that fill up to
// `width`: 7 at width 2 gives "07". A longer value is not cut. `value` must not be negative, since
// the remainders would then not be digits.
void append_digits(std::string& out, long long value, int width) {
  char buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < static_cast<int>(sizeof buf));
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// The shortest of 0, 3, 6, 9 digits that shows `nanos` without loss.
int natural_digits(long long nanos) {
  if (nanos == 0) return 0;
  // 120'000'000 shows as .120, 1'500'000 as .001500 and 1'500 as .000001500.
  if (nanos % 1'000'000 == 0) return 3;
  if (nanos % 1'000 == 0) return 6;
  return 9;
}

std::string format(std::chrono::system_clock::time_point time, int digits, bool natural, UtcSuffix suffix) {
  using namespace std::chrono;
  // Plain integer steps: the chrono conversions would overflow a nanosecond
  // count near the ends of its range.
  const long long count = time_point_cast<nanoseconds>(time).time_since_epoch().count();
  long long secs = count / 1'000'000'000;
  long long nanos = count % 1'000'000'000;
  // Division cuts towards zero, so a count of -1 gives second 0 and fraction -1; this step makes
  // it second -1 and fraction 999'999'999.
  if (nanos < 0) {  // before 1970 the fraction still counts forward from the second
    nanos += 1'000'000'000;
    --secs;
  }
  long long day_number = secs / 86'400;
  long long second_of_day = secs % 86'400;
  // The same step for days: second -1 becomes second 86'399 of day -1, which is
  // 1969-12-31T23:59:59.
  if (second_of_day < 0) {
    second_of_day += 86'400;
    --day_number;
  }
  const year_month_day date{sys_days{days{day_number}}};
  if (natural) digits = natural_digits(nanos);
  // Nanoseconds have nine digits to show, and a negative request means no fraction.
  digits = std::clamp(digits, 0, 9);

  std::string out;
  // Enough for the longest text: 19 characters of date and time, 10 of fraction and 6 of offset.
  out.reserve(36);
  append_digits(out, static_cast<int>(date.year()), 4);  // years 1677..2262 fit nanosecond time points
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(date.day()), 2);
  out.push_back('T');
  append_digits(out, second_of_day / 3600, 2);
  out.push_back(':');
  append_digits(out, second_of_day / 60 % 60, 2);
  out.push_back(':');
  append_digits(out, second_of_day % 60, 2);
  if (digits > 0) {
    long long shown = nanos;
    // Digits are dropped, not rounded: 999'999'999 at three digits shows .999, so the seconds
    // never need a carry.
    for (int i = digits; i < 9; ++i) shown /= 10;
    out.push_back('.');
    append_digits(out, shown, digits);
  }
  out += suffix == UtcSuffix::Z ? "Z" : "+00:00";
  return out;
}

}  // namespace

std::string format_rfc3339(std::chrono::system_clock::time_point time) {
  return format(time, 0, true, UtcSuffix::Offset);
}

std::string format_rfc3339(std::chrono::system_clock::time_point time, int fraction_digits, UtcSuffix suffix) {
  return format(time, fraction_digits, false, suffix);
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  // A plain cast would turn half a second before 1970 into 0; floor gives -1.
  return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::int64_t unix_millis(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace quorvel::core

namespace quorvel::core {

std::chrono::year_month_day local_date_at(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  // localtime_r need not look at TZ again; tzset makes a change of zone
  // during a long run count.
  ::tzset();
  std::tm local{};
  // If the time cannot be put into local fields, the UTC date is given instead.
  if (::localtime_r(&seconds, &local) == nullptr) {
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(moment)};
  }
  // `tm_year` counts from 1900 and `tm_mon` from 0.
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::chrono::year_month_day local_today() { return local_date_at(std::chrono::system_clock::now()); }

// Sunday is 0, as in `weekday::c_encoding`; a number past 6 gives an empty name.
std::string_view english_day_name(unsigned weekday) {
  static constexpr std::string_view kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
  return weekday < 7 ? kDays[weekday] : std::string_view();
}

std::string_view english_month_name(unsigned month) {
  static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  return (month >= 1 && month <= 12) ? kMonths[month - 1] : std::string_view();
}

// 1970-01-01 gives "Thursday 1 January 1970". The day has no leading zero, while a short year is
// filled to four digits.
std::string english_long_date(std::chrono::year_month_day date) {
  const std::chrono::weekday weekday{std::chrono::sys_days{date}};
  std::string year = std::to_string(static_cast<int>(date.year()));
  while (year.size() < 4) year.insert(year.begin(), '0');
  std::string out(english_day_name(weekday.c_encoding()));
  out += ' ';
  out += std::to_string(static_cast<unsigned>(date.day()));
  out += ' ';
  out += english_month_name(static_cast<unsigned>(date.month()));
  out += ' ';
  out += year;
  return out;
}

}  // namespace quorvel::core
