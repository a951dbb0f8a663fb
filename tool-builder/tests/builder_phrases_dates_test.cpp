// Dates and money amounts named in plain words, counted from a fixed today,
// and the absence words of column keys.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/words/absence_words.hpp"

namespace {

namespace builder = quorvel::builder;
using Date = std::chrono::year_month_day;

constexpr Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

TEST(DateFromWords, FromAFixedToday) {
  const struct {
    Date today;
    std::string_view text;
    std::optional<Date> date;
  } cases[] = {
      {day(2026, 6, 10), "due by the end of the year", day(2026, 12, 31)},
      {day(2026, 6, 10), "New Year's Eve!", day(2026, 12, 31)},
      {day(2026, 6, 10), "by year\u2019s end", std::nullopt},  // "year s end" is none of the phrases
      {day(2026, 6, 10), "christmas party", day(2026, 12, 25)},
      {day(2026, 12, 26), "Christmas", day(2027, 12, 25)},
      {day(2026, 12, 25), "christmas", day(2026, 12, 25)},
      {day(2026, 6, 10), "renew it in 3 weeks", day(2026, 7, 1)},
      {day(2026, 6, 10), "finish within a fortnight", day(2026, 6, 24)},
      {day(2026, 6, 10), "pay it in 2 months", day(2026, 8, 10)},
      {day(2026, 6, 10), "pay it in 3 months", day(2026, 9, 9)},
      {day(2026, 6, 10), "3 days from now", std::nullopt},
      {day(2026, 6, 10), "due 3 days from now", day(2026, 6, 13)},
      {day(2026, 6, 10), "done 2 weeks time", day(2026, 6, 24)},
      {day(2026, 6, 10), "in 0 days", std::nullopt},
      {day(2026, 6, 10), "in 1001 days", std::nullopt},
      {day(2026, 12, 30), "in 3 days", day(2027, 1, 2)},  // over the year's end
      {day(2026, 6, 10), "by the 14th of feb", day(2027, 2, 14)},
      {day(2026, 6, 10), "3rd march 2028", day(2028, 3, 3)},
      // The year is read from the word after the day as well: the date asked
      // for, not the next 3 March.
      {day(2026, 6, 10), "march 3rd 2028", day(2028, 3, 3)},
      // A day number is 1 to 31, so 2026 is no day: "end of march" decides,
      // and the year written after it is kept, past or not.
      {day(2026, 6, 10), "end of march 2026", day(2026, 3, 31)},
      {day(2026, 6, 10), "end of february 2028", day(2028, 2, 29)},
      {day(2026, 6, 10), "by march 2027", day(2027, 3, 1)},
      {day(2026, 6, 10), "in april 2026", day(2026, 4, 30)},
      {day(2026, 6, 10), "feb 14th", day(2027, 2, 14)},
      {day(2026, 6, 10), "14 feb", day(2027, 2, 14)},
      {day(2026, 6, 10), "in may", std::nullopt},
      {day(2026, 6, 10), "by may", day(2027, 5, 1)},
      {day(2026, 6, 10), "until september", day(2026, 9, 1)},
      {day(2026, 6, 10), "in october", day(2026, 10, 31)},
      {day(2026, 6, 10), "end of february", day(2027, 2, 28)},
      {day(2027, 6, 10), "end of february", day(2028, 2, 29)},  // February 2028 has 29 days
      {day(2027, 2, 10), "end of february", day(2027, 2, 28)},
      {day(2028, 2, 29), "end of february", day(2028, 2, 29)},
      {day(2026, 6, 10), "on the 3rdth of march", std::nullopt},
      {day(2026, 6, 10), "the 1stst of march", std::nullopt},
      {day(2026, 6, 10), "the 31st of april", std::nullopt},
      {day(2026, 6, 10), "the 31st of april or by may", std::nullopt},  // the first month word that fits decides
      {day(2026, 6, 10), "30 february", std::nullopt},
      {day(2026, 6, 10), "45 march", std::nullopt},
      // 29 February: only in a leap year, this year's or next.
      {day(2027, 6, 10), "29 feb", std::nullopt},
      {day(2028, 1, 10), "29 feb", day(2028, 2, 29)},
      {day(2028, 1, 10), "29 feb 2032", day(2032, 2, 29)},
      {day(2028, 1, 10), "29 feb 2031", std::nullopt},
      // A date written with its year in figures is read as every way in
      // reads it, day first.
      {day(2026, 6, 10), "1/7/2027", day(2027, 7, 1)},
      {day(2026, 6, 10), "count down to 25/12/2026", day(2026, 12, 25)},
      {day(2026, 6, 10), "3.3.2028", day(2028, 3, 3)},
      {day(2026, 6, 10), "2027-07-01", day(2027, 7, 1)},
      {day(2026, 6, 10), "whenever", std::nullopt},
      {day(2026, 6, 10), "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::date_from_words(c.text, c.today), c.date) << c.text;
}

TEST(MentionsMoneyAmount, TheFirstAmount) {
  const struct {
    std::string_view text;
    std::optional<double> amount;
  } cases[] = {{" costs $12.50 each ", 12.5}, {" about 50c ", std::nullopt},
               {" about 50 c ", 0.5},         {" five dollars ", 5},
               {" 1 point ", std::nullopt},   {" 3 points ", 3},
               {" $1,000 ", 1000},            {" $1e3 ", 1000},
               {" $1,250.50 ", 1250.5},       {" $12,50 ", 12.5},
               {" 20 quid or $5 ", 20},       {" $ ", std::nullopt},
               {" twenty pence ", 0.2}};
  for (const auto& c : cases) EXPECT_EQ(builder::mentions_money_amount(c.text), c.amount) << c.text;
}

TEST(IsAbsenceWord, SubstringsAndLetterCase) {
  EXPECT_TRUE(builder::is_absence_word("players_away"));
  EXPECT_TRUE(builder::is_absence_word("sick_leave"));
  EXPECT_TRUE(builder::is_absence_word("skipped"));
  EXPECT_FALSE(builder::is_absence_word("present"));
  EXPECT_FALSE(builder::is_absence_word("Away"));
}

}  // namespace
