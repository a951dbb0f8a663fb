// Keys from names, first lines from answers, summary formulas and total
// keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace {

namespace library = quorvel::library;
using Json = nlohmann::json;

struct TextCase {
  std::string input;
  std::string expected;
};

// Letters are lower-cased, each run of other separators becomes one underscore, and underscores at
// the ends are dropped. The cut to 28 characters comes after that, so
// "name_of_the_person_who_paid_it" loses "it" and keeps its last underscore. Input without a word
// character gives an empty key.
TEST(SnakeKey, CaseTable) {
  const std::vector<TextCase> cases = {
      {"Total Cost ($)", "total_cost"},
      {"  Due date  ", "due_date"},
      {"Café — open?", "café_open"},
      {"2nd-hand items!!", "2nd_hand_items"},
      {"Who's paying?", "who_s_paying"},
      {"_x_", "x"},
      {"___", ""},
      {"A very long column name that goes on", "a_very_long_column_name_that"},
      {"Name of the person who paid it", "name_of_the_person_who_paid_"},
      {"", ""},
      {" \t\u00a0\u3000 ", ""},
      {"?!…—", ""},
      {"item_name", "item_name"},
      {"Ünits sold", "ünits_sold"},
      {"ΟΔΟΣ", "οδος"},                 // final capital sigma becomes the final small sigma
      {"Größe ½ Ⅻ", "größe_½_ⅻ"},        // No and Nl characters are word characters
      {"price 🙂 each", "price_each"},  // an emoji is a separator
      {"\u00a0 Name\u2003", "name"},    // Unicode white space is trimmed
      {"a\xff" "b", "a_b"},             // a malformed byte counts as a separator
  };
  for (const auto& c : cases) EXPECT_EQ(library::snake_key(c.input), c.expected) << "input: " << c.input;
}

// "é" takes two bytes in UTF-8, so 28 characters are 56 bytes. A limit counted in bytes would keep
// just 14 of them.
TEST(SnakeKey, LimitCountsCharactersNotBytes) {
  const std::string accented = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "é";
    return s;
  }();
  const std::string key = library::snake_key(accented);
  EXPECT_EQ(quorvel::core::unicode::char_count(key), 28U);
  EXPECT_EQ(key.size(), 56U);
  EXPECT_EQ(key, accented.substr(0, 56));
}

// The text up to the first line feed loses white space at its ends, then quotes and full stops in
// any mix, then white space again. This runs once, so "'Plan' ..." keeps the quote that stood
// behind the space. An empty first line gives an empty result; later lines are not tried.
TEST(CleanFirstLine, CaseTable) {
  const std::vector<TextCase> cases = {
      {"  \"Weekly budget.\"  \nSecond line", "Weekly budget"},
      {"Line one\r\nLine two", "Line one"},
      {"...\r\nrest", ""},
      {"'Plan' ...", "Plan'"},
      {"", ""},
      {"\nTitle", ""},
      {"Lone\rreturn", "Lone\rreturn"},  // a carriage return alone ends no line
      {"  \u00a0'\".Mixed marks.\"'  ", "Mixed marks"},
      {"Dr. Who", "Dr. Who"},
  };
  for (const auto& c : cases) EXPECT_EQ(library::clean_first_line(c.input), c.expected) << "input: " << c.input;
}

TEST(CleanFirstLine, CutsAtSixtyCharactersAfterTrimming) {
  const std::string body = std::string(59, 'a') + " b" + std::string(10, 'c');
  // The quotes go before the cut, so they use up none of the 60 characters. Nothing is trimmed
  // after the cut, which is why the space in place 60 stays.
  EXPECT_EQ(library::clean_first_line("\"" + body + "\""), std::string(59, 'a') + " ");
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "ü";
  EXPECT_EQ(library::clean_first_line("'" + accented + "'").size(), 120U);
}

// A first line of up to 160 characters is kept whole. A longer one ends at a word, and the mark
// "…" counts towards the 160. A line of 161 letters has no space to cut at, so it keeps 159 and
// adds the mark.
TEST(BannerLine, TheFirstLineOfTheWordsUpToAWordBefore160Characters) {
  const std::string long_words = [] {
    std::string text;
    while (text.size() < 5280) text += "the date, the shop and the amount ";
    return text;
  }();
  // One copy of the sentence has 34 characters. Four copies make 136, and the "and" of the fifth
  // ends at 158, so the banner is 159 long with its mark.
  const std::string banner = library::banner_line(long_words);
  EXPECT_LE(quorvel::core::unicode::char_count(banner), 160U);
  EXPECT_TRUE(banner.ends_with(" and…")) << banner;
  // The mark is one character but three bytes in UTF-8, so its byte size is what has to come off
  // before comparing.
  EXPECT_TRUE(long_words.starts_with(banner.substr(0, banner.size() - std::string("…").size())));
  EXPECT_EQ(library::banner_line("  Track my spending  \nwith a chart\nand more"), "Track my spending");
  EXPECT_EQ(library::banner_line(std::string(160, 'a')), std::string(160, 'a'));
  EXPECT_EQ(library::banner_line(std::string(161, 'a')), std::string(159, 'a') + "…");
  EXPECT_EQ(library::banner_line(""), "");
}

// The flag picks the list and its field: expenses.amount or activities.cost. Kinds must match
// exactly, so "Total" and "total " give no formula, and neither does "sum".
TEST(SummaryFormulaText, KindsForBothLists) {
  struct Case {
    std::string kind;
    bool activities;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"gst", false, "ROUND(SUM(expenses.amount) / 11, 2)"},
      {"gst", true, "ROUND(SUM(activities.cost) / 11, 2)"},
      {"total", false, "SUM(expenses.amount)"},
      {"count", false, "COUNT(expenses)"},
      {"count", true, "COUNT(activities)"},
      {"lowest", true, "MIN(activities.cost)"},
      {"highest", false, "MAX(expenses.amount)"},
      {"average", true, "AVG(activities.cost)"},
      {"Total", false, std::nullopt},
      {"sum", false, std::nullopt},
      {"", true, std::nullopt},
      {"total ", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library::summary_formula_text(c.kind, c.activities), c.expected)
        << "kind: " << c.kind << " activities: " << c.activities;
  }
}

// A key counts when it is one of a few fixed words, starts with "total_" or ends with "_total".
// Hence "total_cost" passes, while "item_count", "grand_totals" and keys with capitals do not.
TEST(IsTotalKey, CaseTable) {
  const std::vector<std::string> totals = {"sum",          "total",         "count",     "totals",   "average",
                                           "subtotal",     "grand_total",   "running_total", "total_cost",
                                           "my_total",     "total_",        "_total"};
  const std::vector<std::string> others = {"totalcost", "item_count", "grand_totals", "Total", "", "Sum",
                                           "subtotals", "mytotal",    "total cost",   "TOTAL_cost"};
  for (const auto& key : totals) EXPECT_TRUE(library::is_total_key(key)) << key;
  for (const auto& key : others) EXPECT_FALSE(library::is_total_key(key)) << key;
}

TEST(InNoneOfFourLists, ExactByteComparisonOverEveryList) {
  const std::vector<std::string> numbers = {"amount", "price"};
  const std::vector<std::string> dates = {"date"};
  const std::vector<std::string> ticks = {};
  const std::vector<std::string> photos = {"photo"};
  EXPECT_TRUE(library::in_none_of_four_lists(numbers, dates, ticks, photos, "category"));
  EXPECT_FALSE(library::in_none_of_four_lists(numbers, dates, ticks, photos, "price"));
  EXPECT_FALSE(library::in_none_of_four_lists(numbers, dates, ticks, photos, "photo"));
  EXPECT_TRUE(library::in_none_of_four_lists(numbers, dates, ticks, photos, "Date"));
  EXPECT_TRUE(library::in_none_of_four_lists(numbers, dates, ticks, photos, "dat"));
  // The explicit length keeps the zero byte in the view, so it differs from "date". A comparison
  // that stopped at the zero byte would call them equal.
  EXPECT_TRUE(library::in_none_of_four_lists(numbers, dates, ticks, photos, std::string_view("date\0", 5)));
  EXPECT_TRUE(library::in_none_of_four_lists({}, {}, {}, {}, ""));
}

}  // namespace

namespace {

// The name is turned into a key first, so "Monthly Total" goes with "monthly_total". Then a
// boolean sum_changes decides; when it is absent or not a boolean, such as the text "false", the
// answer is true. A name with another key gives false whatever the flag says.
TEST(SumChangesForName, NameMustMapToKeyThenFlagOrTrue) {
  struct Case {
    const char* item;
    bool expected;
  };
  const std::vector<Case> cases = {
      {R"({"name":"Monthly Total"})", true},
      {R"({"name":"Monthly Total","sum_changes":false})", false},
      {R"({"name":"Monthly Total","sum_changes":true})", true},
      {R"({"name":"Monthly Total","sum_changes":"false"})", true},
      {R"({"name":"Monthly Totals","sum_changes":true})", false},
      {R"({"name":7})", false},
      {R"({})", false},
      {R"([1,2])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library::sum_changes_for_name("monthly_total", Json::parse(c.item)), c.expected) << c.item;
  }
  // An item without a text name goes with the empty key.
  EXPECT_TRUE(library::sum_changes_for_name("", Json::parse(R"({"name":null})")));
  EXPECT_FALSE(library::sum_changes_for_name("", Json::parse(R"({"name":"", "sum_changes":false})")));
}

}  // namespace
