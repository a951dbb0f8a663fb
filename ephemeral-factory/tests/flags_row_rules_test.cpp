/*
 * Table-driven tests that pin down how one JSON row and a list of JSON rules yield at most one
 * flag, a tone plus a label. The lower-level cases check the readers that turn a cell into text, a
 * number, a date or a tick, and the matchers for day and month words. The row cases then go
 * through evaluate(), which parses both texts and passes a fixed current day, so no result depends
 * on the clock. Later tests cover yearly dates, rule order, the nested `also` condition, malformed
 * rules and random input. The tests share only constants and helpers, so they can run in any
 * order.
 */
#include "quorvel/factory/row_flags.hpp"

#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "flags_support.hpp"

namespace json = quorvel::core::json;
using quorvel::factory::RowFlag;
using std::chrono::year_month_day;
namespace f = quorvel::factory;
using flags_test::D;
using flags_test::J;

namespace {

// A Friday; the cases below name their dates relative to it.
constexpr year_month_day kFriday = D(2025, 3, 14);
// Cases that leave out their day rely on this weekday: "weekdays" must hold and "Mondays and
// Thursdays" must not. Moving the constant to another weekday stops the build here instead of
// failing scattered cases.
static_assert(std::chrono::weekday{std::chrono::sys_days{kFriday}} == std::chrono::Friday);

// Parses both texts and evaluates them without any yearly columns; the yearly test calls the
// evaluator directly because it needs that fourth argument. The rules text must be a JSON array,
// even for a single rule.
std::optional<RowFlag> evaluate(std::string_view row, std::string_view rules, year_month_day today = kFriday) {
  // Kept in a named local because the array reference below points into it and must stay valid
  // through the call.
  const json::Value rule_list = J(rules);
  const auto& array = rule_list.get_ref<const json::Value::array_t&>();
  return f::evaluate_row_flags(J(row), array, today);
}

// Folds presence, tone and label into one string, so a single comparison covers all three and a
// failure prints readably. A real flag always contains a slash, so it cannot be mistaken for
// "(none)".
std::string show(const std::optional<RowFlag>& flag) {
  return flag ? flag->tone + "/" + flag->label : std::string("(none)");
}

}  // namespace

// The text form keeps how a number was written: 1.0 stays "1.0" and does not become "1". Tick and
// equality tests further down depend on that difference.
TEST(FlagsCellReading, Text) {
  struct Case {
    const char* cell;
    const char* text;
  };
  // Trimming covers the no-break space U+00A0 and the ideographic space U+3000 as well as ASCII
  // blanks, but keeps the space inside "x y". Null reads as empty text, the largest unsigned
  // 64-bit integer keeps all its digits, and lists and objects come out as compact JSON with
  // object keys in sorted order.
  const Case cases[] = {
      {"null", ""},
      {"true", "true"},
      {"false", "false"},
      {"12", "12"},
      {"-3", "-3"},
      {"18446744073709551615", "18446744073709551615"},
      {"2.5", "2.5"},
      {"1.0", "1.0"},
      {"1e21", "1e21"},
      {"0.1", "0.1"},
      {"\" Done \"", "Done"},
      {"\"\\u00a0x y\\u3000\"", "x y"},
      {"[1, \"a\"]", "[1,\"a\"]"},
      {"{\"b\": 1, \"a\": [true]}", "{\"a\":[true],\"b\":1}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f::cell_text(J(c.cell)), c.text) << c.cell;
  }
}

// Numbers may come from JSON numbers or from text, but the whole text must make sense: "12%" and
// "about 4" give nothing, not 12 or 4. Booleans, null and lists are not numbers either.
TEST(FlagsCellReading, Number) {
  struct Case {
    const char* cell;
    std::optional<double> number;
  };
  // Commas are not simply dropped: "$1,250.50" reads as 1250.5, while "1,2,3" is refused.
  // Exponents at the two extremes differ too: "1e-999" underflows to 0.0 and is accepted, but
  // "1e999" overflows and gives nothing, as do the spelled-out "inf" and "nan".
  const Case cases[] = {
      {"\"$1,250.50\"", 1250.5},
      {"\"-$5\"", -5.0},
      {"\"1,2,3\"", std::nullopt},
      {"\" 42 \"", 42.0},
      {"\"12\"", 12.0},
      {"\"-3.5\"", -3.5},
      {"\".5\"", 0.5},
      {"\"+7\"", 7.0},
      {"\"1e3\"", 1000.0},
      {"\"2.5E-1\"", 0.25},
      {"\"1e-999\"", 0.0},
      {"3", 3.0},
      {"2.5", 2.5},
      {"-0.0", -0.0},
      {"\"1 250\"", 1250.0},
      {"\"12%\"", std::nullopt},
      {"\"about 4\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"$\"", std::nullopt},
      {"\",,\"", std::nullopt},
      {"\"-\"", std::nullopt},
      {"\".\"", std::nullopt},
      {"\"1e\"", std::nullopt},
      {"\"1e+\"", std::nullopt},
      {"\"0x10\"", std::nullopt},
      {"\"inf\"", std::nullopt},
      {"\"-Infinity\"", std::nullopt},
      {"\"nan\"", std::nullopt},
      {"\"1e999\"", std::nullopt},
      {"\"--5\"", std::nullopt},
      {"\"5-\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = f::cell_number(J(c.cell));
    // Has to be an ASSERT: if only one side held a value, going on would dereference an empty
    // optional below.
    ASSERT_EQ(got.has_value(), c.number.has_value()) << c.cell;
    if (got) {
      // Exact comparison is fine here because the expected values, such as 1250.5 and 0.25, are
      // exactly representable in binary.
      EXPECT_EQ(*got, *c.number) << c.cell;
      // Negative zero compares equal to zero, so the line above cannot tell them apart; the sign
      // bit is what checks the -0.0 case.
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.number)) << c.cell;
    }
  }
}

// Two layouts are read: year-month-day with dashes, and day/month/year with slashes. The result
// must be a real calendar day, so 29 February reads in 2024 but not in 2025.
TEST(FlagsCellReading, Date) {
  struct Case {
    const char* cell;
    std::optional<year_month_day> date;
  };
  // The dashed form tolerates text after the day, as in "2025-03-15T09:30", while the slashed form
  // does not: "5/3/2025x" fails. Slashes mean day first, so "03/15/2025" asks for month 15 and is
  // refused rather than swapped. The year field is four characters wide: "+025" reads as year 25,
  // but "5/3/25" is too short. A day with too many digits must fail, not wrap round, and the JSON
  // number 20250315 is not a date.
  const Case cases[] = {
      {"\"2025-03-15\"", D(2025, 3, 15)},
      {"\"2025-3-5\"", D(2025, 3, 5)},
      {"\"2025-03-15T09:30\"", D(2025, 3, 15)},
      {"\"2025-03-15-later\"", D(2025, 3, 15)},
      {"\" 2025-03-15 \"", D(2025, 3, 15)},
      {"\"+025-03-15\"", D(25, 3, 15)},
      {"\"2024-02-29\"", D(2024, 2, 29)},
      {"\"15/03/2025\"", D(2025, 3, 15)},
      {"\"5/3/2025\"", D(2025, 3, 5)},
      {"\"+5/+3/2025\"", D(2025, 3, 5)},
      {"\"29/02/2024\"", D(2024, 2, 29)},
      {"\"03/15/2025\"", std::nullopt},
      {"\"2025/03/15\"", std::nullopt},
      {"\"15-03-2025\"", std::nullopt},
      {"\"15 March 2025\"", std::nullopt},
      {"\"2025-02-29\"", std::nullopt},
      {"\"2025-13-01\"", std::nullopt},
      {"\"2025-00-10\"", std::nullopt},
      {"\"2025-03-00\"", std::nullopt},
      {"\"2025-03-99999999999999999999\"", std::nullopt},
      {"\"2025-03-\"", std::nullopt},
      {"\"2025--03\"", std::nullopt},
      {"\"2025-03\"", std::nullopt},
      {"\"31/04/2025\"", std::nullopt},
      {"\"5/3/2025x\"", std::nullopt},
      {"\"5/3/25\"", std::nullopt},
      {"\"1/2/3/2025\"", std::nullopt},
      {"\"/3/2025\"", std::nullopt},
      {"20250315", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing the optionals directly also covers the refusals, since an empty optional equals
    // only another empty one.
    EXPECT_EQ(f::cell_date(J(c.cell)), c.date) << c.cell;
  }
}

// A tick is one of a set of words, compared after trimming and without regard to case. The number
// 1 counts but 1.0 does not, because its text is "1.0"; "x" and "yes!" are not in the set, and a
// list holding true is not a tick.
TEST(FlagsCellReading, Ticked) {
  struct Case {
    const char* cell;
    bool ticked;
  };
  const Case cases[] = {
      {"true", true},       {"false", false},     {"\"YES\"", true},  {"\"Paid\"", true}, {"1", true},
      {"\"1\"", true},      {"\" DONE \"", true}, {"\"y\"", true},    {"\"True\"", true}, {"\"x\"", false},
      {"\"no\"", false},    {"1.0", false},       {"0", false},       {"null", false},    {"\"\"", false},
      {"\"yes!\"", false},  {"[true]", false},    {"\"false\"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f::cell_is_ticked(J(c.cell)), c.ticked) << c.cell;
  }
}

// Day names are picked out of free text as whole words and their days are added together, so
// "weekdays, and Sat" covers six days. "demonstration" matches nothing although it contains "mon".
TEST(FlagsWords, DayWords) {
  using namespace std::chrono;
  struct Case {
    const char* text;
    // The full set of days on which the text must hold; on every other day it must not.
    std::vector<weekday> applies;
  };
  // The words are not parsed as grammar. "every day except Sunday" still applies on Sunday, and
  // "MON-FRI" means just those two days, not the span between them, unlike month ranges. Digits
  // and punctuation separate words, so "monday2friday" names two days, while near misses such as
  // "frid" name none.
  const Case cases[] = {
      {"Mondays and Thursdays", {Monday, Thursday}},
      {"every day except Sunday", {Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday}},
      {"Every-day", {Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday}},
      {"daily", {Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday}},
      {"weekdays", {Monday, Tuesday, Wednesday, Thursday, Friday}},
      {"Week days only", {Monday, Tuesday, Wednesday, Thursday, Friday}},
      {"weekends", {Saturday, Sunday}},
      {"weekdays, and Sat", {Monday, Tuesday, Wednesday, Thursday, Friday, Saturday}},
      {"MON-FRI", {Monday, Friday}},
      {"sats", {Saturday}},
      {"Tues", {Tuesday}},
      {"weds", {Wednesday}},
      {"thur/thurs", {Thursday}},
      {"Sundays!", {Sunday}},
      {"suns", {Sunday}},
      {"monday2friday", {Monday, Friday}},
      {"demonstration", {}},
      {"mons", {Monday}},
      {"sus", {}},
      {"frid", {}},
      {"", {}},
      {"some week", {}},
  };
  const weekday all[] = {Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday};
  for (const Case& c : cases) {
    // Trying all seven days catches a text that applies too often as well as one that misses a
    // day.
    for (weekday day : all) {
      const bool expected = std::find(c.applies.begin(), c.applies.end(), day) != c.applies.end();
      EXPECT_EQ(f::rule_day_applies(c.text, day), expected) << c.text << " on ISO day " << day.iso_encoding();
    }
  }
}

// Months, unlike days, do form ranges: a dash or a word such as "to", "until" or "thru" between
// two month names fills in the months between, wrapping past December when needed.
TEST(FlagsWords, MonthWords) {
  struct Case {
    const char* text;
    std::vector<unsigned> applies;
  };
  const std::vector<unsigned> every{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // "Nov - Feb" wraps to 11, 12, 1, 2. The joining word must stand directly between the names: in
  // "mid-march to end of may" and "Jan 2025 - Mar 2025" something else intervenes, so only the two
  // named months count. A range may chain, so "Jan - Mar - May" covers 1 to 5, and a joiner with
  // one side missing, as in "Dec to", leaves the single month. "Any time" means the whole year,
  // but the single word "anytime" is not recognised.
  const Case cases[] = {
      {"Nov - Feb", {1, 2, 11, 12}},
      {"Nov\u2013Feb", {1, 2, 11, 12}},
      {"Dec \u2014 Jan", {1, 12}},
      {"March to June", {3, 4, 5, 6}},
      {"from October until March", {1, 2, 3, 10, 11, 12}},
      {"jun thru aug", {6, 7, 8}},
      {"Apr till May", {4, 5}},
      {"sept through november", {9, 10, 11}},
      {"Jan, Mar, May", {1, 3, 5}},
      {"mid-march to end of may", {3, 5}},
      {"Jan 2025 - Mar 2025", {1, 3}},
      {"May", {5}},
      {"Feb-Feb", {2}},
      {"Dec to", {12}},
      {"to Dec", {12}},
      {"Jan - Mar - May", {1, 2, 3, 4, 5}},
      {"mayday", {}},
      {"", {}},
      {"all year round", every},
      {"All-year", every},
      {"year round", every},
      {"every month", every},
      {"any month", every},
      {"Any time", every},
      {"anytime", {}},
  };
  for (const Case& c : cases) {
    for (unsigned month = 1; month <= 12; ++month) {
      const bool expected = std::find(c.applies.begin(), c.applies.end(), month) != c.applies.end();
      EXPECT_EQ(f::rule_season_applies(c.text, month), expected) << c.text << " in month " << month;
    }
  }
  // Month numbers outside 1 to 12 are refused even for texts that cover the whole year. The second
  // check matters for wrapped ranges: a bare "month >= 11" would accept 13.
  EXPECT_FALSE(f::rule_season_applies("all year", 0));
  EXPECT_FALSE(f::rule_season_applies("Nov - Feb", 13));
}

// The phrase must begin and end at word boundaries, so "weekday" is not found inside "weekdays",
// and "everyday" does not contain the two words "every day".
TEST(FlagsWords, PhraseStandsAsWholeWords) {
  EXPECT_TRUE(f::words_have_phrase("every day except sunday", "every day"));
  EXPECT_TRUE(f::words_have_phrase("daily", "daily"));
  EXPECT_FALSE(f::words_have_phrase("everyday", "every day"));
  EXPECT_FALSE(f::words_have_phrase("weekdays", "weekday"));
  EXPECT_FALSE(f::words_have_phrase("", "daily"));
}

// Each case is one rule (label "L", tone bad) against one row on kFriday
// unless it names another day.
TEST(FlagsRowRules, TestsTable) {
  struct Case {
    const char* row;
    const char* rule;
    bool flags;
    // Last and defaulted, so that only rows that need another day have to name one.
    year_month_day today = kFriday;
  };
  // A missing column reads like null, so "empty", "not_ticked" and "not_equals" can flag it, yet a
  // blank comparison value makes even "not_equals" fail. Day limits differ in their edges: "soon"
  // includes its limit, "older_than" does not. With 30 days, 12 February is exactly 30 days before
  // 14 March and does not flag; 11 February, at 31, does. Fractions are compared as they are: with
  // 2.5, two days ahead is soon and three is not. A cell that reads as a date is judged only as a
  // date, so "2025-03-10 Friday" is not today on a Friday.
  const Case cases[] = {
      // A row without the rule's column.
      {R"({})", R"({"column":"c","when":"empty"})", true},
      {R"({})", R"({"column":"c","when":"not_ticked"})", true},
      {R"({})", R"({"column":"c","when":"not_equals","value":"x"})", true},
      {R"({})", R"({"column":"c","when":"not_equals","value":"  "})", false},
      {R"({})", R"({"column":"c","when":"not_equals"})", false},
      {R"({})", R"({"column":"c","when":"filled"})", false},
      {R"({})", R"({"column":"c","when":"ticked"})", false},
      {R"({})", R"({"column":"c","when":"equals","value":""})", false},
      {R"({})", R"({"column":"c","when":"equals"})", false},
      {R"({})", R"({"column":"c","when":"contains","value":"a"})", false},
      {R"({})", R"({"column":"c","when":"below","value":5})", false},
      {R"({})", R"({"column":"c","when":"past"})", false},
      {R"({})", R"({"column":"c","when":"today"})", false},
      {R"({})", R"({"column":"c","when":"this_month"})", false},
      {R"({"c":"   "})", R"({"column":"c","when":"empty"})", true},
      {R"({"c":null})", R"({"column":"c","when":"empty"})", true},
      {R"({"c":0})", R"({"column":"c","when":"filled"})", true},
      {R"({"c":false})", R"({"column":"c","when":"filled"})", true},
      // Tick tests.
      {R"({"c":"YES"})", R"({"column":"c","when":"ticked"})", true},
      {R"({"c":"Paid"})", R"({"column":"c","when":"ticked"})", true},
      {R"({"c":1})", R"({"column":"c","when":"ticked"})", true},
      {R"({"c":"x"})", R"({"column":"c","when":"ticked"})", false},
      {R"({"c":"no"})", R"({"column":"c","when":"ticked"})", false},
      {R"({"c":1.0})", R"({"column":"c","when":"ticked"})", false},
      {R"({"c":1.0})", R"({"column":"c","when":"not_ticked"})", true},
      // Text tests.
      {R"({"c":" Done "})", R"({"column":"c","when":"equals","value":"done"})", true},
      {R"({"c":"\u00c9T\u00c9"})", R"({"column":"c","when":"equals","value":"\u00e9t\u00e9"})", true},
      {R"({"c":"Done"})", R"({"column":"c","when":"not_equals","value":"DONE"})", false},
      {R"({"c":"Open"})", R"({"column":"c","when":"not_equals","value":"done"})", true},
      {R"({"c":12})", R"({"column":"c","when":"equals","value":12})", true},
      {R"({"c":"12"})", R"({"column":"c","when":"equals","value":12.0})", false},
      {R"({"c":"Overdue"})", R"({"column":"c","when":"contains","value":"DUE"})", true},
      {R"({"c":"Overdue"})", R"({"column":"c","when":"contains","value":""})", false},
      {R"({"c":"Overdue"})", R"({"column":"c","when":"contains","value":"  "})", false},
      {R"({"c":"Overdue"})", R"({"column":"c","when":"contains"})", false},
      // The value names a column of the row: equals compares cells, contains
      // still looks for the value's own text.
      {R"({"c":"Bob","who":"bob"})", R"({"column":"c","when":"equals","value":"who"})", true},
      {R"({"c":"call Bob","who":"Bob"})", R"({"column":"c","when":"contains","value":"who"})", false},
      {R"({"c":"who"})", R"({"column":"c","when":"equals","value":"who"})", true},
      {R"({"c":"whom"})", R"({"column":"c","when":"equals","value":"who"})", false},
      {R"({"c":"c"})", R"({"column":"c","when":"equals","value":"c"})", true},
      // Numbers.
      {R"({"on_hand":3,"reorder_at":5})", R"({"column":"on_hand","when":"below","value":"reorder_at"})", true},
      {R"({"on_hand":3,"reorder_at":"$10"})", R"({"column":"on_hand","when":"below","value":"reorder_at"})", true},
      {R"({"on_hand":3})", R"({"column":"on_hand","when":"below","value":"reorder_at"})", false},
      {R"({"on_hand":3,"reorder_at":null})", R"({"column":"on_hand","when":"below","value":"reorder_at"})", false},
      {R"({"on_hand":3})", R"({"column":"on_hand","when":"below","value":14})", true},
      {R"({"on_hand":3})", R"({"column":"on_hand","when":"below","value":"14"})", true},
      {R"({"on_hand":3})", R"({"column":"on_hand","when":"below","value":3})", false},
      {R"({"on_hand":"$1,250.50"})", R"({"column":"on_hand","when":"above","value":1250})", true},
      {R"({"on_hand":"lots"})", R"({"column":"on_hand","when":"above","value":1})", false},
      {R"({"on_hand":3})", R"({"column":"on_hand","when":"above"})", false},
      // Dates: soon with the default of 7 days.
      {R"({"d":"2025-03-21"})", R"({"column":"d","when":"soon","value":""})", true},
      {R"({"d":"2025-03-22"})", R"({"column":"d","when":"soon","value":""})", false},
      {R"({"d":"2025-03-14"})", R"({"column":"d","when":"soon"})", true},
      {R"({"d":"2025-03-13"})", R"({"column":"d","when":"soon"})", false},
      {R"({"d":"2025-03-16"})", R"({"column":"d","when":"soon","value":2.5})", true},
      {R"({"d":"2025-03-17"})", R"({"column":"d","when":"soon","value":2.5})", false},
      {R"({"d":"2025-03-14"})", R"({"column":"d","when":"soon","value":-1})", false},
      {R"({"d":"2025-03-17","n":"3"})", R"({"column":"d","when":"soon","value":"n"})", true},
      {R"({"d":"not a date"})", R"({"column":"d","when":"soon"})", false},
      // older_than.
      {R"({"d":"2025-02-12"})", R"({"column":"d","when":"older_than","value":30})", false},
      {R"({"d":"2025-02-11"})", R"({"column":"d","when":"older_than","value":30})", true},
      {R"({"d":"2025-03-06"})", R"({"column":"d","when":"older_than"})", true},
      {R"({"d":"2025-03-07"})", R"({"column":"d","when":"older_than"})", false},
      // past, ahead, yesterday, this_year.
      {R"({"d":"2025-03-14"})", R"({"column":"d","when":"past"})", false},
      {R"({"d":"2025-03-14"})", R"({"column":"d","when":"ahead"})", false},
      {R"({"d":"14/03/2025"})", R"({"column":"d","when":"past"})", false},
      {R"({"d":"13/03/2025"})", R"({"column":"d","when":"past"})", true},
      {R"({"d":"2025-03-15T00:00"})", R"({"column":"d","when":"ahead"})", true},
      {R"({"d":"2025-03-13"})", R"({"column":"d","when":"yesterday"})", true},
      {R"({"d":"2025-03-14"})", R"({"column":"d","when":"yesterday"})", false},
      {R"({"d":"2025-03-12"})", R"({"column":"d","when":"yesterday"})", false},
      {R"({"d":"2024-12-31"})", R"({"column":"d","when":"yesterday"})", true, D(2025, 1, 1)},
      {R"({"d":"2025-12-31"})", R"({"column":"d","when":"this_year"})", true},
      {R"({"d":"2024-12-31"})", R"({"column":"d","when":"this_year"})", false},
      // this_week on a Sunday: from the Monday six days before to that Sunday.
      {R"({"d":"2025-03-10"})", R"({"column":"d","when":"this_week"})", true, D(2025, 3, 16)},
      {R"({"d":"2025-03-16"})", R"({"column":"d","when":"this_week"})", true, D(2025, 3, 16)},
      {R"({"d":"2025-03-17"})", R"({"column":"d","when":"this_week"})", false, D(2025, 3, 16)},
      {R"({"d":"2025-03-09"})", R"({"column":"d","when":"this_week"})", false, D(2025, 3, 16)},
      {R"({"d":"2025-03-10"})", R"({"column":"d","when":"this_week"})", true, D(2025, 3, 10)},
      {R"({"d":"2025-03-09"})", R"({"column":"d","when":"this_week"})", false, D(2025, 3, 10)},
      // today: a date, or day words.
      {R"({"d":"2025-03-14"})", R"({"column":"d","when":"today"})", true},
      {R"({"d":"2025-03-13"})", R"({"column":"d","when":"today"})", false},
      {R"({"d":"Mondays and Thursdays"})", R"({"column":"d","when":"today"})", true, D(2025, 3, 10)},
      {R"({"d":"Mondays and Thursdays"})", R"({"column":"d","when":"today"})", true, D(2025, 3, 13)},
      {R"({"d":"Mondays and Thursdays"})", R"({"column":"d","when":"today"})", false},
      {R"({"d":"every day except Sunday"})", R"({"column":"d","when":"today"})", true, D(2025, 3, 16)},
      {R"({"d":"weekdays"})", R"({"column":"d","when":"today"})", false, D(2025, 3, 15)},
      {R"({"d":"weekdays"})", R"({"column":"d","when":"today"})", true},
      {R"({"d":"2025-03-10 Friday"})", R"({"column":"d","when":"today"})", false},
      // this_month: a date, or month words.
      {R"({"d":"Nov\u2013Feb"})", R"({"column":"d","when":"this_month"})", true, D(2025, 1, 20)},
      {R"({"d":"Nov\u2013Feb"})", R"({"column":"d","when":"this_month"})", false},
      {R"({"d":"all year round"})", R"({"column":"d","when":"this_month"})", true, D(2025, 7, 1)},
      {R"({"d":"2025-03-01"})", R"({"column":"d","when":"this_month"})", true},
      {R"({"d":"2024-03-01"})", R"({"column":"d","when":"this_month"})", false},
      {R"({"d":"2025-03-15 Nov"})", R"({"column":"d","when":"this_month"})", false, D(2025, 11, 20)},
      // Names outside the table never flag, whatever the cell.
      {R"({"c":"x"})", R"({"column":"c","when":"is_set"})", false},
      {R"({"c":"x"})", R"({"column":"c","when":"Filled"})", false},
      {R"({})", R"({"column":"c","when":"EMPTY"})", false},
      {R"({})", R"({"column":"c","when":""})", false},
  };
  for (const Case& c : cases) {
    // The evaluator takes a list, so the single rule is wrapped in brackets.
    const std::string rules = std::string("[") + c.rule + "]";
    const auto flag = evaluate(c.row, rules, c.today);
    // Only whether a flag appears is checked here; its tone and label have their own test below.
    EXPECT_EQ(flag.has_value(), c.flags) << c.rule << " on " << c.row;
  }
}

// In a yearly column the stored year is ignored and the date is tested on one of its returns.
// "past" and "older_than" therefore fail for 1990-03-10 although its return four days ago is
// behind today, while "ahead" holds because the next return is still to come.
TEST(FlagsRowRules, YearlyDatesAreTestedOnTheDayTheyComeBack) {
  // Friday 14 March 2025; "b" is a yearly date, "d" a plain one.
  struct Case {
    const char* cell;
    const char* rule;  // its column is filled in: "b", then "d"
    // Expected result when the column is listed as yearly.
    bool yearly;
    // Expected result for the same cell and rule in an ordinary column, where the stored year
    // counts.
    bool plain;
    year_month_day today = kFriday;
  };
  // Forward tests look at the next return and "within_last" at the latest one. On 14 March 2025,
  // 20 March is 6 days off and soon within 14; 10 March next returns in 2026 and is not. Looking
  // back from 2 January 2026, 30 December last came round 3 days earlier, in 2025, so using only
  // the current year's return would miss it. A return on the day itself counts as 0 days away, so
  // "soon" holds with a limit of 0.
  const Case cases[] = {
      {"1990-03-20", R"("when":"soon","value":14)", true, false},
      {"1990-04-20", R"("when":"soon","value":14)", false, false},
      {"1990-03-10", R"("when":"soon","value":14)", false, false},
      {"1991-03-14", R"("when":"soon","value":0)", true, false},
      {"1990-03-10", R"("when":"past")", false, true},
      {"1990-03-10", R"("when":"ahead")", true, false},
      {"1990-03-10", R"("when":"older_than","value":3)", false, true},
      {"1980-03-14", R"("when":"today")", true, false},
      {"1980-03-13", R"("when":"yesterday")", true, false},
      {"1975-03-31", R"("when":"this_month")", true, false},
      {"1975-04-01", R"("when":"this_month")", false, false},
      {"1975-03-10", R"("when":"this_week")", true, false},
      {"2001-03-05", R"("when":"within_last","value":10)", true, false},
      {"2001-03-04", R"("when":"within_last","value":10)", false, false},
      // The return from last year, around the turn of the year.
      {"1990-12-30", R"("when":"within_last","value":7)", true, false, D(2026, 1, 2)},
      // 29 February comes back on 1 March in a year without one.
      {"2000-02-29", R"("when":"today")", true, false, D(2025, 3, 1)},
  };
  // Names the columns treated as yearly; "d" is left out on purpose as the control.
  const std::vector<std::string> yearly{"b"};
  for (const Case& c : cases) {
    // Both columns hold the same date, so any difference in the result comes from the yearly list
    // alone.
    const json::Value row = J(std::string(R"({"b":")") + c.cell + R"(","d":")" + c.cell + R"("})");
    for (const char* column : {"b", "d"}) {
      const json::Value rules = J(std::string(R"([{"column":")") + column + R"(",)" + c.rule + "}]");
      const auto flag = f::evaluate_row_flags(row, rules.get_ref<const json::Value::array_t&>(), c.today, yearly);
      // The column names are single letters, so the first character is enough to choose the
      // expected result.
      EXPECT_EQ(flag.has_value(), *column == 'b' ? c.yearly : c.plain) << column << " " << c.cell << " " << c.rule;
    }
  }
}

// The day count includes today, so N days reach back N - 1. With 30, 13 February is 29 days before
// 14 March and holds; 12 February, at 30, does not. Dates still to come and cells that are not
// dates fail.
TEST(FlagsRowRules, WithinTheLastDaysHoldsForTodayAndTheDaysBefore) {
  const std::pair<const char*, bool> cases[] = {
      {"2025-03-14", true}, {"2025-02-13", true}, {"2025-02-12", false}, {"2025-03-15", false}, {"soon", false}};
  for (const auto& [cell, holds] : cases) {
    const std::string row = std::string(R"({"d":")") + cell + R"("})";
    EXPECT_EQ(evaluate(row, R"([{"column":"d","when":"within_last","value":30}])").has_value(), holds) << cell;
  }
  // Without a value the limit is 7 days: 8 March is 6 days back and holds, 7 March is 7 back and
  // does not. "older_than" with its own default also leaves out that seventh day, so it meets
  // neither test.
  EXPECT_TRUE(evaluate(R"({"d":"2025-03-08"})", R"([{"column":"d","when":"within_last"}])").has_value());
  EXPECT_FALSE(evaluate(R"({"d":"2025-03-07"})", R"([{"column":"d","when":"within_last"}])").has_value());
}

// A bad tone or label does not disable a rule; each falls back on its own, the tone to "warn" and
// the label to "Flagged".
TEST(FlagsRowRules, ToneAndLabel) {
  struct Case {
    const char* rule_extra;
    RowFlag flag;
  };
  // Tones must match exactly, so "Bad" with a capital becomes "warn". A label is replaced when it
  // is missing, not text or blank, and blank includes a no-break space and a tab. Otherwise it is
  // kept untouched: " Late " does not lose its outer spaces.
  const Case cases[] = {
      {R"("tone":"bad","label":"Overdue")", {"bad", "Overdue"}},
      {R"("tone":"good","label":"Paid")", {"good", "Paid"}},
      {R"("tone":"warn","label":"Low")", {"warn", "Low"}},
      {R"("tone":"Bad","label":"Late")", {"warn", "Late"}},
      {R"("tone":1,"label":"Late")", {"warn", "Late"}},
      {R"("label":" Late ")", {"warn", " Late "}},
      {R"("tone":"bad","label":"   ")", {"bad", "Flagged"}},
      {R"("tone":"bad","label":"\u00a0\t")", {"bad", "Flagged"}},
      {R"("tone":"bad","label":7)", {"bad", "Flagged"}},
      {R"("tone":"bad")", {"bad", "Flagged"}},
  };
  for (const Case& c : cases) {
    // "empty" on a column absent from "{}" holds for each case, so only the tone and label
    // handling varies.
    const std::string rules = std::string(R"([{"column":"c","when":"empty",)") + c.rule_extra + "}]";
    EXPECT_EQ(show(evaluate("{}", rules)), show(c.flag)) << c.rule_extra;
  }
}

// Rules are tried in list order and the first that holds supplies the whole flag. A rule with a
// missing or wrongly typed column or test, or an entry that is no object at all, is passed over
// without stopping the rules after it.
TEST(FlagsRowRules, RuleOrderAndShapes) {
  // A rule whose column is a number is skipped and the next is tried.
  EXPECT_EQ(show(evaluate("{}", R"([{"column":5,"when":"empty","label":"A"},
                                    {"column":"x","when":"empty","label":"B","tone":"bad"}])")),
            "bad/B");
  // Two rules that both hold: the first decides.
  EXPECT_EQ(show(evaluate(R"({"x":""})", R"([{"column":"x","when":"empty","label":"A","tone":"good"},
                                             {"column":"x","when":"empty","label":"B","tone":"bad"}])")),
            "good/A");
  // No usable rule at all.
  EXPECT_EQ(show(evaluate("{}", R"([{"when":"empty"}, {"column":"x"}, 3, "rule", null, [],
                                    {"column":"x","when":7}, {"column":["x"],"when":"empty"}])")),
            "(none)");
  EXPECT_EQ(show(evaluate("{}", "[]")), "(none)");
  // A row that is not an object reads as null in every column.
  EXPECT_EQ(show(evaluate("[1,2]", R"([{"column":"0","when":"empty","label":"E"}])")), "warn/E");
  // Here the row is plain text: it has no columns either, so "filled" has nothing to find.
  EXPECT_EQ(show(evaluate("\"text\"", R"([{"column":"x","when":"filled","label":"F"}])")), "(none)");
}

// An `also` is a second condition that must hold on the same row before its rule flags. It adds
// only a condition, one level down; its own `also`, tone and label have no effect.
TEST(FlagsRowRules, AlsoIsOneLevelDeep) {
  struct Case {
    const char* also;
    const char* row;
    bool flags;
  };
  // Each row is due on 1 March, before 14 March, so the outer test always holds and the result
  // depends on the `also` alone. Absent and malformed parts are treated differently: an `also`
  // lacking its column or test is ignored and the rule still flags, whereas one that has both but
  // with a wrong type, even null, blocks the flag. In the nested case the row has no "zz", so
  // counting the inner condition would have prevented the flag.
  const Case cases[] = {
      // Both hold.
      {R"({"column":"paid","when":"not_ticked"})", R"({"due":"2025-03-01","paid":"no"})", true},
      // The second condition fails.
      {R"({"column":"paid","when":"not_ticked"})", R"({"due":"2025-03-01","paid":"yes"})", false},
      // A column but no test: ignored, the outer rule decides.
      {R"({"column":"paid"})", R"({"due":"2025-03-01","paid":"yes"})", true},
      {R"({"when":"ticked"})", R"({"due":"2025-03-01","paid":"no"})", true},
      // A column that is a number: the pair never flags.
      {R"({"column":3,"when":"empty"})", R"({"due":"2025-03-01"})", false},
      // A test of the wrong kind or an unknown test: never flags.
      {R"({"column":"paid","when":null})", R"({"due":"2025-03-01"})", false},
      {R"({"column":"paid","when":"sometimes"})", R"({"due":"2025-03-01"})", false},
      // An `also` that is not an object is ignored.
      {R"("paid")", R"({"due":"2025-03-01","paid":"yes"})", true},
      {R"([{"column":"paid","when":"ticked"}])", R"({"due":"2025-03-01"})", true},
      // The also's own also does not count.
      {R"({"column":"paid","when":"not_ticked","also":{"column":"zz","when":"filled"}})",
       R"({"due":"2025-03-01","paid":"no"})", true},
      // The also reads its value against the same row.
      {R"({"column":"left","when":"below","value":"min"})", R"({"due":"2025-03-01","left":1,"min":2})", true},
      {R"({"column":"left","when":"below","value":"min"})", R"({"due":"2025-03-01","left":3,"min":2})", false},
  };
  for (const Case& c : cases) {
    const std::string rules =
        std::string(R"([{"column":"due","when":"past","tone":"bad","label":"Overdue","also":)") + c.also + "}]";
    EXPECT_EQ(evaluate(c.row, rules).has_value(), c.flags) << c.also << " on " << c.row;
  }
  // When the pair fails, the next rule is tried; the also's tone and label are never used.
  EXPECT_EQ(show(evaluate(R"({"due":"2025-03-01","paid":"yes"})",
                          R"([{"column":"due","when":"past","tone":"bad","label":"Overdue",
                               "also":{"column":"paid","when":"not_ticked","tone":"good","label":"X"}},
                              {"column":"due","when":"past","tone":"good","label":"Settled"}])")),
            "good/Settled");
  // The same pair on an unpaid row: both conditions hold, and the flag carries the outer tone and
  // label, not "good/X".
  EXPECT_EQ(show(evaluate(R"({"due":"2025-03-01","paid":"no"})",
                          R"([{"column":"due","when":"past","tone":"bad","label":"Overdue",
                               "also":{"column":"paid","when":"not_ticked","tone":"good","label":"X"}}])")),
            "bad/Overdue");
}

// Every test name against cells and values of every kind: nothing throws,
// and a rule without a text column or test never flags.
TEST(FlagsRowRules, OddShapesNeverThrow) {
  const char* whens[] = {"empty", "filled", "ticked", "not_ticked", "not_equals", "equals", "contains",
                         "below", "above", "past", "ahead", "soon", "older_than", "yesterday",
                         "today", "this_week", "this_month", "this_year", "unknown"};
  // Written as JSON fragments so that the loops can place each one as a comparison value, a column
  // name or a test name. 1e308 is far beyond any integer day count, so tests that take a number of
  // days must cope without converting it blindly.
  const char* values[] = {"null", "\"\"", "\"c\"", "\"other\"", "3", "-2.5", "1e308", "true",
                          "[1,\"a\"]", "{\"a\":1}", "\"Nov-Feb\"", "\"2025-03-14\""};
  const char* cells[] = {"null", "true", "0", "1", "1.5", "-1e308", "18446744073709551615", "\"\"", "\" x \"",
                         "\"2025-03-14\"", "\"29/02/2024\"", "\"Mondays\"", "\"Nov-Feb\"", "[\"2025-03-14\"]",
                         "{\"d\":\"2025-03-14\"}", "\"\\u00a0\""};
  for (const char* when : whens) {
    for (const char* value : values) {
      for (const char* cell : cells) {
        // Both columns get the same cell, so the main condition and its `also` face the same odd
        // input.
        const std::string row = std::string(R"({"c":)") + cell + R"(,"other":)" + cell + "}";
        // A well-formed rule that may or may not flag, depending on the combination; only the
        // absence of an exception is asserted for it.
        const std::string good = std::string(R"([{"column":"c","when":")") + when + R"(","value":)" + value +
                                 R"(,"also":{"column":"other","when":")" + when + R"(","value":)" + value + "}}]";
        // The first rule misuses the value as its column and the second as its test name. If the
        // value is not text, both are unusable and no flag may appear.
        const std::string bad = std::string(R"([{"column":)") + value + R"(,"when":")" + when + R"(","value":)" +
                                value + R"(},{"column":"c","when":)" + value + "}]";
        EXPECT_NO_THROW(evaluate(row, good)) << good << " on " << row;
        // The fragment is JSON, so a leading quote marks it as text. Text such as "c" is a usable
        // column name and the first rule could rightly flag, so the check below is skipped for it.
        const bool column_is_text = std::string_view(value).front() == '"';
        if (!column_is_text) {
          EXPECT_FALSE(evaluate(row, bad).has_value()) << bad << " on " << row;
        }
      }
    }
  }
}

// Random short texts from the characters that dates and numbers are made of:
// whatever reads is a real date or a finite number.
TEST(FlagsCellReading, RandomTextsReadSafely) {
  // A fixed seed makes failures repeatable. The raw generator output is reduced with % because the
  // standard fixes the engine's sequence, while the results of its distributions may differ
  // between library implementations.
  std::mt19937 random(20250314);
  // Repeated characters are drawn more often: dashes, slashes, plus signs and dots each appear
  // twice, which favours separators and signs.
  const std::string alphabet = "0123456789--//++..eE$, T:x";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Gives 0 to 13 characters, so the empty text is included and a full ten-character date fits
    // with room for trailing text.
    const int length = static_cast<int>(random() % 14);
    for (int k = 0; k < length; ++k) text.push_back(alphabet[random() % alphabet.size()]);
    const json::Value cell = text;
    // Most random texts may read as nothing, which is accepted. What must not happen is a date
    // that does not exist, such as 31 April.
    if (const auto date = f::cell_date(cell)) {
      EXPECT_TRUE(date->ok()) << text;
    }
    // Overflowing exponents can turn up here, for example "9e999", and must give no number rather
    // than infinity.
    if (const auto number = f::cell_number(cell)) {
      EXPECT_TRUE(std::isfinite(*number)) << text;
    }
    (void)f::cell_is_ticked(cell);
    (void)f::rule_season_applies(text, 1 + static_cast<unsigned>(random() % 12));
  }
}
