/*
 * Checks how a system_clock time becomes RFC 3339 text, whole Unix counts and English or local
 * dates. Many cases are table rows: a time built by at() beside the exact text expected. One rule
 * runs through the formatting and the counts: a time is split by rounding towards the past, so the
 * fraction is never negative, before 1970 too. The current time has no fixed text to compare with,
 * so it is checked for its shape by is_rfc3339_utc and for lying between two readings of the
 * clock.
 */
#include "quorvel/core/time.hpp"
#include "quorvel/testing/support.hpp"

#include <string_view>

#include <gtest/gtest.h>

using namespace std::chrono;
using quorvel::core::format_rfc3339;
using quorvel::core::UtcSuffix;

namespace {

// The nanoseconds are signed and simply added, so at(0, -1) is the last nanosecond of 1969 and
// at(-1, -500'000'000) is 1.5 seconds before 1970.
system_clock::time_point at(long long unix_secs, long long nanos = 0) {
  return system_clock::time_point{duration_cast<system_clock::duration>(seconds{unix_secs} + nanoseconds{nanos})};
}

// "dddd-dd-ddTdd:dd:dd", a fraction of 0, 3, 6 or 9 digits, "+00:00".
bool is_rfc3339_utc(std::string_view text) {
  const std::string_view head = "dddd-dd-ddTdd:dd:dd";
  const std::string_view tail = "+00:00";
  // Must come first: it keeps text[i] below in range and the length passed to substr from wrapping
  // below zero.
  if (text.size() < head.size() + tail.size() || !text.ends_with(tail)) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    // A 'd' in the pattern takes any digit, other characters must match exactly. Only the shape is
    // tested, so a month of 99 would pass.
    if (head[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != head[i]) return false;
  }
  // What lies between head and tail: a text of 28 characters leaves 28 - 19 - 6 = 3, such as
  // ".12", which then fails for having two digits.
  std::string_view fraction = text.substr(head.size(), text.size() - head.size() - tail.size());
  if (fraction.empty()) return true;
  if (fraction[0] != '.') return false;
  fraction.remove_prefix(1);
  if (fraction.size() != 3 && fraction.size() != 6 && fraction.size() != 9) return false;
  return fraction.find_first_not_of("0123456789") == std::string_view::npos;
}

constexpr long long k20240102 = 1704164645;  // 2024-01-02T03:04:05Z

}  // namespace

TEST(Time, FractionAsShortAsTheValueAllows) {
  struct Case {
    system_clock::time_point time;
    const char* text;
  };
  // The fraction takes the fewest of 0, 3, 6 or 9 digits that lose nothing: 1'000 ns needs six,
  // 120'000'010 ns needs nine. In the 1900 row, -2203934400 is noon on 28 February, and a day
  // later is 1 March. The earliest time is -9223372036.854775808 s; its second starts at
  // -9223372037, which leaves .145224192 and is itself too early to be held in 64-bit nanoseconds.
  const Case cases[] = {
      {at(0), "1970-01-01T00:00:00+00:00"},
      {at(k20240102), "2024-01-02T03:04:05+00:00"},
      {at(k20240102, 100'000'000), "2024-01-02T03:04:05.100+00:00"},
      {at(k20240102, 123'000'000), "2024-01-02T03:04:05.123+00:00"},
      {at(k20240102, 1'000'000), "2024-01-02T03:04:05.001+00:00"},
      {at(k20240102, 123'456'000), "2024-01-02T03:04:05.123456+00:00"},
      {at(k20240102, 1'000), "2024-01-02T03:04:05.000001+00:00"},
      {at(k20240102, 123'456'789), "2024-01-02T03:04:05.123456789+00:00"},
      {at(k20240102, 1), "2024-01-02T03:04:05.000000001+00:00"},
      {at(k20240102, 999'999'999), "2024-01-02T03:04:05.999999999+00:00"},
      {at(k20240102, 120'000'010), "2024-01-02T03:04:05.120000010+00:00"},
      // Leap days, the century rule and the day after a non-leap February.
      {at(1709251199, 500'000'000), "2024-02-29T23:59:59.500+00:00"},
      {at(1709251200), "2024-03-01T00:00:00+00:00"},
      {at(951782400), "2000-02-29T00:00:00+00:00"},
      {at(-2203934400 + 86400), "1900-03-01T12:00:00+00:00"},
      {at(1735689599), "2024-12-31T23:59:59+00:00"},
      // Before 1970 the fraction still counts up from the start of its second.
      {at(-14182940), "1969-07-20T20:17:40+00:00"},
      {at(0, -1), "1969-12-31T23:59:59.999999999+00:00"},
      {at(0, -1'000'000), "1969-12-31T23:59:59.999+00:00"},
      {at(-1, -500'000'000), "1969-12-31T23:59:58.500+00:00"},
      {at(-1), "1969-12-31T23:59:59+00:00"},
      {at(-86400), "1969-12-31T00:00:00+00:00"},
      // The ends of the nanosecond range.
      {system_clock::time_point::min(), "1677-09-21T00:12:43.145224192+00:00"},
      {system_clock::time_point::max(), "2262-04-11T23:47:16.854775807+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(c.time), c.text);
  }
}

TEST(Time, FixedDigitsAndSuffix) {
  struct Case {
    system_clock::time_point time;
    int digits;
    UtcSuffix suffix;
    const char* text;
  };
  // With a given digit count the fraction is padded or cut to it, so 1 digit is allowed here. The
  // time is split into seconds first: one nanosecond before 1970 is 23:59:59 plus .999999999, cut
  // to .999.
  const Case cases[] = {
      {at(k20240102), 0, UtcSuffix::Z, "2024-01-02T03:04:05Z"},
      {at(k20240102, 999'999'999), 0, UtcSuffix::Z, "2024-01-02T03:04:05Z"},  // cut, never rounded up
      {at(k20240102, 999'999'999), 3, UtcSuffix::Z, "2024-01-02T03:04:05.999Z"},
      {at(k20240102), 3, UtcSuffix::Z, "2024-01-02T03:04:05.000Z"},
      {at(k20240102, 120'000'000), 6, UtcSuffix::Offset, "2024-01-02T03:04:05.120000+00:00"},
      {at(k20240102, 123'456'789), 1, UtcSuffix::Z, "2024-01-02T03:04:05.1Z"},
      {at(k20240102, 123'456'789), 9, UtcSuffix::Z, "2024-01-02T03:04:05.123456789Z"},
      {at(k20240102), 9, UtcSuffix::Offset, "2024-01-02T03:04:05.000000000+00:00"},
      {at(0, -1), 3, UtcSuffix::Z, "1969-12-31T23:59:59.999Z"},
      // Out-of-range digit counts are clamped.
      {at(k20240102, 123'456'789), -2, UtcSuffix::Z, "2024-01-02T03:04:05Z"},
      {at(k20240102, 123'456'789), 12, UtcSuffix::Z, "2024-01-02T03:04:05.123456789Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(c.time, c.digits, c.suffix), c.text);
  }
}

TEST(Time, NowHasTheShape) {
  const auto before = format_rfc3339(system_clock::now(), 0, UtcSuffix::Z);
  const std::string now = quorvel::core::now_rfc3339();
  const auto after = format_rfc3339(system_clock::now(), 0, UtcSuffix::Z);
  EXPECT_TRUE(is_rfc3339_utc(now)) << now;
  EXPECT_FALSE(is_rfc3339_utc("2024-01-02T03:04:05.12+00:00"));  // the checker itself
  // Whole seconds compare as texts.
  const std::string whole = now.substr(0, 19) + "Z";
  // Equality has to pass, since all three readings may fall within one second.
  EXPECT_LE(before, whole);
  EXPECT_LE(whole, after);
}

TEST(Time, UnixCountsRoundDown) {
  EXPECT_EQ(quorvel::core::unix_seconds(at(k20240102, 999'999'999)), k20240102);
  EXPECT_EQ(quorvel::core::unix_millis(at(k20240102, 123'999'999)), k20240102 * 1000 + 123);
  // Plain integer division would round towards zero and give 0 here, placing the last moment of
  // 1969 in 1970.
  EXPECT_EQ(quorvel::core::unix_seconds(at(0, -1)), -1);
  EXPECT_EQ(quorvel::core::unix_millis(at(0, -1)), -1);
  EXPECT_EQ(quorvel::core::unix_millis(at(-2, 0)), -2000);
}

namespace quorvel::core {
namespace {

TEST(EnglishDates, LongFormIgnoresTheLocale) {
  using namespace std::chrono;
  EXPECT_EQ(english_long_date(year_month_day{year{2025}, March, day{4}}), "Tuesday 4 March 2025");
  EXPECT_EQ(english_long_date(year_month_day{year{2024}, February, day{29}}), "Thursday 29 February 2024");
  // The year is padded to four digits. The weekday is left open, as only the end of the text is
  // compared.
  EXPECT_TRUE(english_long_date(year_month_day{year{987}, December, day{31}}).ends_with(" 31 December 0987"));
  // Numbers out of range give an empty name: 7 is not a second Sunday, and 0 is not January.
  EXPECT_EQ(english_day_name(7), "");
  EXPECT_EQ(english_month_name(0), "");
}

TEST(EnglishDates, LocalDateFollowsTheZone) {
  using namespace std::chrono;
  // Has to stand before the call to local_date_at, which is expected to follow this zone. Auckland
  // is on summer time in early March, 13 hours ahead of UTC, so noon becomes 01:00 on the next
  // day.
  testing::EnvGuard zone("TZ", "Pacific/Auckland");
  // 2025-03-04 12:00 UTC is already the 5th in New Zealand.
  const auto moment = sys_days{year{2025} / March / day{4}} + hours{12};
  // The outer parentheses are needed: without them the preprocessor would split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ(local_date_at(moment), (year_month_day{year{2025}, March, day{5}}));
}

}  // namespace
}  // namespace quorvel::core
