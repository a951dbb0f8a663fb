// Settings read from words: which settings a request names, whether a reason
// quotes the request, a value text turned into the stored value by the kind
// the setting takes, the note of a change, a figure's title after its
// aggregate changes; the columns of a list; the status words of a figure.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/phrases/list_columns.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/phrases/setting_values.hpp"
#include "quorvel/builder/phrases/setting_words.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/library/library.hpp"

namespace {

using namespace decisions_test;
namespace library = quorvel::library;
namespace chrono = std::chrono;

// Only the kind differs between callers; limits, steps and choices are set afterwards by the test
// that needs them. The name "setting" matters, as the notes test expects it back as "Setting".
library::PartOption option(std::string takes) {
  library::PartOption o;
  o.prop = "p";
  o.name = "setting";
  o.takes = std::move(takes);
  return o;
}

// Gives the stored value as compact JSON, or a bare none if the text was refused. The two cannot
// be confused, because a stored text would carry quotes of its own.
std::string stored(const library::PartOption& o, std::string_view text,
                   const std::vector<b::ColumnSpec>& columns = {}) {
  const auto value = b::parse_setting_value(o, text, columns);
  return value ? compact(*value) : "none";
}

TEST(SettingValues, EachKindOfValue) {
  library::PartOption text = option("text");
  library::PartOption short_text = option("text");
  // For a text setting max limits the length, so the six letters of "sixsix" are refused rather
  // than cut.
  short_text.max = 5;
  library::PartOption minutes = option("number");
  // For a number, min and max bound the value itself. "1,500" is read as 1500, which is above 600,
  // so nothing is stored.
  minutes.min = 0.1;
  minutes.max = 600;
  library::PartOption steps = option("number");
  // With steps set, only the listed numbers are accepted: 30 is stored, while 25 is refused and
  // not moved to the nearest step.
  steps.steps = {10, 15, 20, 30, 60};
  library::PartOption choice = option("choice");
  choice.choices = {"AUD", "plain"};
  library::PartOption date_column = option("column");
  date_column.holds = "date";
  library::PartOption any_column = option("column");
  any_column.holds = "any";
  library::PartOption six_words = option("words");
  six_words.max_items = 6;
  // "Due date" and "due_date" differ only in case and underscore, which tests that the closer
  // spelling wins: "due date" finds the first and "Due_Date" the second. Amount holds money, so a
  // setting that wants a date column refuses it, while one that takes any kind accepts it.
  const std::vector<b::ColumnSpec> columns = {{"Due date", "date"}, {"Amount", "money"}, {"due_date", "date"}};
  // The stored form may differ from the words: "aud" takes the spelling of the choice, "5.0" is
  // stored as 5, and a list of words becomes an array. Too many items refuse the whole list, and
  // so does a list with nothing between its commas.
  const struct {
    const library::PartOption* o;
    const char* text;
    const char* stored;
  } cases[] = {
      {&text, "   ", "none"},
      {&text, "  Tuesday rota ", R"("Tuesday rota")"},
      {&text, "tab\there", "none"},
      {&short_text, "sixsix", "none"},
      {&minutes, "1,500", "none"},
      // A figure is read as it is written: "1,5" is 1.5, not 15.
      {&minutes, "1,5", "1.5"},
      {&minutes, "about 2,5 minutes", "2.5"},
      {&minutes, "$1,20", "1.2"},
      {&steps, "1,5", "none"},
      {&minutes, "ninety", "90"},
      {&minutes, "half", "0.5"},
      {&minutes, "about 20 minutes", "20"},
      {&minutes, "four and a half", "4.5"},
      {&minutes, "two hundred and five", "205"},
      {&minutes, "5.0", "5"},
      {&minutes, "none", "none"},
      {&minutes, "inf", "none"},
      {&steps, "30", "30"},
      {&steps, "25", "none"},
      {&steps, "half an hour", "none"},  // 1.5 is no step
      {&choice, "aud", R"("AUD")"},
      {&choice, "dollars", "none"},
      {&date_column, "due date", R"("Due date")"},
      {&date_column, "Due_Date", R"("due_date")"},
      {&date_column, "amount", "none"},
      {&any_column, "Amount", R"("Amount")"},
      {&six_words, "Yes, No, Maybe", R"(["Yes","No","Maybe"])"},
      {&six_words, "a,b,c,d,e,f,g", "none"},
      {&six_words, " , , ", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored(*c.o, c.text, columns), c.stored) << c.text;

  const library::PartOption yes_no = option("yes_no");
  EXPECT_EQ(stored(yes_no, "Yes"), "true");
  EXPECT_EQ(stored(yes_no, " OFF "), "false");
  EXPECT_EQ(stored(yes_no, "y"), "none");
  const library::PartOption time = option("time");
  // Times are stored as two-digit hours and minutes on a 24-hour clock, so 12 am is "00:00" and 12
  // pm stays "12:00". A dot may stand for the colon, but four digits run together are refused.
  const struct {
    const char* text;
    const char* stored;
  } times[] = {{"9", R"("09:00")"},    {"7:30 pm", R"("19:30")"}, {"12 am", R"("00:00")"}, {"12 pm", R"("12:00")"},
               {"8.15", R"("08:15")"}, {"0830", "none"},          {"9:75", "none"},        {"noon", "none"}};
  for (const auto& t : times) EXPECT_EQ(stored(time, t.text), t.stored) << t.text;
  EXPECT_EQ(stored(option("date"), "2026-03-04"), R"("2026-03-04")");
  const auto today = quorvel::core::local_today();
  // The expected day is worked out from the local date. Going through sys_days adds 14 real days,
  // so the end of a month or a year carries over correctly.
  EXPECT_EQ(stored(option("date"), "in two weeks"),
            "\"" + b::format_iso_date(chrono::year_month_day{chrono::sys_days{today} + chrono::days{14}}) + "\"");
  // Written in the right form but not a day of the calendar, so nothing is stored.
  EXPECT_EQ(stored(option("date"), "2026-02-30"), "none");
  // A kind the parser does not know gives no value rather than the raw text.
  EXPECT_EQ(stored(option("colour"), "red"), "none");
}

TEST(SettingValues, NotesAndRetitledFigures) {
  library::PartOption clock = option("yes_no");
  // The leading blank and small letter are deliberate input: the note has to trim the name and
  // begin it with a capital. A false value reads as "is off".
  clock.name = " large clock";
  EXPECT_EQ(b::setting_change_note("Timer", clock, json::Value(false)), "\u201CTimer\u201D: Large clock is off.");
  library::PartOption count_down = option("number");
  count_down.name = "Count down from";
  // The unit follows the number in the note, giving "10 minutes".
  count_down.unit = "minutes";
  EXPECT_EQ(b::setting_change_note("Timer", count_down, json::Value(10)),
            "\u201CTimer\u201D: Count down from is now 10 minutes.");
  EXPECT_EQ(b::setting_change_note("Birds", option("words"), parse(R"(["Wren","Robin"])")),
            "\u201CBirds\u201D: Setting is now Wren, Robin.");

  const struct {
    const char* title;
    const char* from;
    const char* to;
    const char* retitled;
  } cases[] = {
      {"Total spent", "total", "average", "Average spent"},
      {"Money total", "total", "average", "Money average"},
      {"Sum of sales", "total", "average", "Average of sales"},
      {"Subtotal", "total", "average", "Subtotal"},
      {"Top scorer", "highest", "lowest", "Lowest scorer"},
      {"Biggest sale", "highest", "count", "Number of sale"},
      {"Spent ÉTÉ total", "total", "highest", "Spent ÉTÉ highest"},
      {"Total spent", "median", "total", "Total spent"},
  };
  for (const auto& c : cases) EXPECT_EQ(b::aggregate_from_words(c.title, c.from, c.to), c.retitled) << c.title;
}

TEST(SettingChoice, RankedSettingsAndReasonsThatQuoteTheRequest) {
  const core::WidgetNode timer = part("t", "action.timer", "Timer");
  // Reduces the ranked settings to their props, so that the checks below compare just which
  // settings come back and in what order.
  const auto names = [&](std::string_view text, bool only_named) {
    std::vector<std::string> out;
    for (const auto& o : b::rank_options_for_words(library::options_of_part("action.timer"), timer, text, only_named))
      out.push_back(o.prop);
    return out;
  };
  // The order is part of the check: the setting for laps comes ahead of both count-down settings,
  // although the request speaks of counting down first.
  EXPECT_EQ(names("make it count down and show lap times", true),
            (std::vector<std::string>{"laps", "count_down_minutes", "count_down"}));
  EXPECT_TRUE(names("paint it blue", true).empty());
  // Unnamed, the applicable settings in library order, at most ten; settings
  // under a props key the part lacks, or that need another value, stay out.
  const auto all = names("paint it blue", false);
  EXPECT_LE(all.size(), 10u);
  EXPECT_EQ(all.front(), "count_down_minutes");
  for (const std::string& prop : all) {
    EXPECT_FALSE(prop.starts_with("rounds.")) << prop;
    EXPECT_NE(prop, "warn_minutes_left");
  }

  // Words must match whole, so "go" is not found in "going", but case and a plural ending are
  // overlooked: "screen" matches "screens". An empty phrase quotes nothing and gives false.
  const struct {
    const char* phrase;
    const char* text;
    bool borne;
  } reasons[] = {
      {"big screen", "show it on the big screens", true},
      {"at 9", "start at 9 am", true},
      {"", "anything", false},
      {"make it a bit bigger", "make it a bit larger", false},
      {"classes", "the classe list", true},
      {"Don't warn", "don't warn me", true},
      {"go", "let it go", true},
      {"go", "let it going", false},
  };
  for (const auto& r : reasons) EXPECT_EQ(b::all_long_words_in_text(r.phrase, r.text), r.borne) << r.phrase;
}

TEST(FigureWords, StatusWordsAndListColumns) {
  EXPECT_TRUE(b::title_has_status_word("Unpaid bills", "Bills", false));
  EXPECT_FALSE(b::title_has_status_word("Total", "Bills", true));
  // This title and list are tried twice with only the last argument changed, which shows that the
  // flag alone decides whether "read" counts as a status word here.
  EXPECT_TRUE(b::title_has_status_word("Number of books read", "Books", true));
  EXPECT_FALSE(b::title_has_status_word("Number of books read", "Books", false));
  EXPECT_TRUE(b::title_has_status_word("Bills with receipts", "Bills", false));

  // Table "a" shows another list and "b" has no columns, so the answer has to come from "c". There
  // the 3 is no name and is left out, and amount stands under both number and money columns but
  // comes out as "number".
  const std::vector<core::WidgetNode> parts = {
      table("a", "other", "Other", R"({"columns":["x"]})"), table("b", "bills", "Bills no columns", "{}"),
      table("c", "bills", "Bills",
            R"({"columns":["date","amount","paid","receipt",3],"number_columns":["amount"],"date_columns":["date"],)"
            R"("tick_columns":["paid"],"photo_columns":["receipt"],"money_columns":["amount"]})")};
  EXPECT_EQ(
      b::columns_of_kind(parts, "bills"),
      (std::vector<b::ColumnSpec>{{"date", "date"}, {"amount", "number"}, {"paid", "tick"}, {"receipt", "photo"}}));
  EXPECT_TRUE(b::columns_of_kind(parts, "none").empty());
}

TEST(DateWords, DatesNamedInWords) {
  using Date = std::optional<chrono::year_month_day>;
  const auto day = [](int y, unsigned m, unsigned d) {
    return chrono::year_month_day{chrono::year{y}, chrono::month{m}, chrono::day{d}};
  };
  const auto june = day(2026, 6, 10);
  // Today is passed in, so the results do not depend on the day of the run. A day without a year
  // falls on its next occurrence: seen from 10 June 2026, 14 February is in 2027. A bare month
  // needs a word such as "by" or "until" and then means its first day. Day counts of 0 and 1001
  // are refused, and so is 31 April, which does not exist.
  const struct {
    const char* text;
    chrono::year_month_day today;
    Date date;
  } cases[] = {
      {"due by the end of the year", june, day(2026, 12, 31)},
      {"christmas party", june, day(2026, 12, 25)},
      {"Christmas", day(2026, 12, 26), day(2027, 12, 25)},
      {"renew it in 3 weeks", june, day(2026, 7, 1)},
      {"finish within a fortnight", june, day(2026, 6, 24)},
      {"pay it in 2 months", june, day(2026, 8, 10)},
      {"3 days from now", june, std::nullopt},
      {"due 3 days from now", june, day(2026, 6, 13)},
      {"in 0 days", june, std::nullopt},
      {"in 1001 days", june, std::nullopt},
      {"by the 14th of feb", june, day(2027, 2, 14)},
      {"3rd march 2028", june, day(2028, 3, 3)},
      {"march 3rd 2028", june, day(2028, 3, 3)},  // the year may stand two words on
      {"in may", june, std::nullopt},
      {"by may", june, day(2027, 5, 1)},
      {"end of february", june, day(2027, 2, 28)},
      {"end of february", day(2027, 6, 10), day(2028, 2, 29)},  // February 2028 has 29 days
      {"end of march 2026", june, day(2026, 3, 31)},  // the year written is kept
      {"the 31st of april", june, std::nullopt},
      {"until june", day(2026, 5, 1), day(2026, 6, 1)},
      {"New Year's Eve!", june, day(2026, 12, 31)},
  };
  for (const auto& c : cases) EXPECT_EQ(b::date_from_words(c.text, c.today), c.date) << c.text;
}

}  // namespace
