#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quorvel/core/time.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/fallback/mini_app.hpp"
#include "quorvel/fallback/renovation_page.hpp"
#include "quorvel/fallback/trip_plan_page.hpp"

namespace quorvel::fallback {
namespace {

struct TitleCase {
  std::string prompt;
  std::string title;
};

TEST(CustomTrackerTitle, NamesTheTrackerFromTheFirstContentLine) {
  const TitleCase cases[] = {
      {"- 3 tools, for the garage", "Tools"},
      {"12345", "Custom tracker"},
      {"", "Custom tracker"},
      {" \n\t\r\n  ", "Custom tracker"},
      {"\n\nweekly groceries|shop", "Weekly groceries"},
      {"\r\n  track receipts. And more", "Track receipts"},
      {"monthly bills\nsecond line", "Monthly bills"},
      // Nothing but punctuation after the first letter's cut leaves nothing.
      {"1. 2. 3.", "Custom tracker"},
      // The first letter may be any alphabetic character; upper-casing can
      // grow the first character ("ß" becomes "SS").
      {"42 ßtraße tolls", "SStraße tolls"},
      {"-- élan budget", "Élan budget"},
      {"ábc", "Ábc"},
      // A first character and 44 more, counted in characters, not bytes; a
      // word longer than that is cut where the allowance ends.
      {std::string("a") + std::string(60, 'b'), std::string("A") + std::string(44, 'b')},
      // A longer title ends at the last whole word, never inside a number,
      // and never on a word that leads into what was cut.
      {"A renovation budget tracker with costs per room and a running total",
       "A renovation budget tracker with costs"},
      {"A mood journal with a chart of the last 30 days", "A mood journal with a chart"},
      // A title cut short ends where one of its phrases ends.
      {"My car's fuel costs with the year and what I paid, sorted by year", "My car's fuel costs with the year"},
      {"Lessons I teach each week with the student and what they owe", "Lessons I teach each week with the student"},
      {"Everything I have spent on the house renovation this year so far", "Everything I have spent"},
      {"a tracker of the costs of my renovation per room", "A tracker of the costs of my renovation"},
      {"A home inventory of my kitchen appliances with the serial numbers and warranty dates",
       "A home inventory of my kitchen appliances"},
      {"a tracker of the costs of my renovations, per room", "A tracker of the costs of my renovations"},
      // A point or comma between digits belongs to the number.
      {"A savings goal of $5,000 by December", "A savings goal of $5,000 by December"},
      {"bags of 2.5 kg. Then more", "Bags of 2.5 kg"},
      {"version 2. then, 3", "Version 2"},
      {"costs,000 per room", "Costs"},
      {"rent of 1,250", "Rent of 1,250"},
      // What follows a colon or a semicolon explains the title; a time keeps
      // its colon.
      {"Track my household bills: who pays what, and when each is due", "Track my household bills"},
      {"Track my household bills: who paid", "Track my household bills"},
      {"chores; who does which", "Chores"},
      {"Class at 10:30 on Mondays", "Class at 10:30 on Mondays"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(custom_tracker_title(c.prompt), c.title) << c.prompt;
  }
}

TEST(CustomTrackerTitle, CountsCharactersNotBytesAndKeepsTheRestUnchanged) {
  std::string tail;
  for (int i = 0; i < 50; ++i) tail += "é";
  const std::string title = custom_tracker_title("z" + tail);
  std::string want = "Z";
  for (int i = 0; i < 44; ++i) want += "é";
  EXPECT_EQ(title, want);
  // Only the first character changes case.
  EXPECT_EQ(custom_tracker_title("hello WORLD"), "Hello WORLD");
  // The first non-blank line decides even when a later one would be nicer.
  EXPECT_EQ(custom_tracker_title("   \n#1\nGarden"), "Custom tracker");
}

TEST(CustomTrackerTitle, IsTheRuleTitleOfARequest) {
  for (const char* text : {"- 3 tools, for the garage", "", "\n\nweekly groceries|shop", "42"}) {
    EXPECT_EQ(rule_title_from_request(text), custom_tracker_title(text)) << text;
  }
}

namespace json = core::json;

enum class Page { Trip, RenovationExample, ExpenseTracker };

Page page_of(const core::SynthesizedMiniApp& app) {
  if (app.data.contains("trip_title")) return Page::Trip;
  if (app.data.contains("connected_sources")) return Page::RenovationExample;
  return Page::ExpenseTracker;
}

const char* name_of(Page page) {
  switch (page) {
    case Page::Trip: return "trip";
    case Page::RenovationExample: return "renovation example";
    case Page::ExpenseTracker: return "expense tracker";
  }
  return "?";
}

TEST(FallbackMiniApp, ChoosesThePageByRule) {
  struct Case {
    std::string title, prompt;
    Page want;
  };
  const std::string long_prompt(80, 'x');
  const std::vector<Case> cases = {
      {"Bathroom renovation", "track quotes and receipts", Page::RenovationExample},
      {"Bathroom renovation", std::string(79, 'x'), Page::RenovationExample},
      {"Bathroom renovation", long_prompt, Page::ExpenseTracker},
      // 78 bytes of text and one two-byte character: 80 bytes, 79 characters.
      {"Bathroom renovation", std::string(78, 'x') + "é", Page::ExpenseTracker},
      {"", "RENOVATION budget", Page::RenovationExample},
      // A short request that names its own figures keeps them in a tracker
      // of its own, never the example's sample rows and budget.
      {"Kitchen renovation", "budget $20,000", Page::ExpenseTracker},
      {"Bathroom renovation", "paid the tiler $450", Page::ExpenseTracker},
      {"", "Renovation: Tiles $300\nPaint $80", Page::ExpenseTracker},
      {"", "renovation of the holiday flat before our trip", Page::Trip},
      // Travel words as words of their own.
      {"Stripe payouts", "", Page::ExpenseTracker},
      {"", "detour costs", Page::ExpenseTracker},
      {"", "contour lines and a hotelier", Page::ExpenseTracker},
      {"", "tournament entry fees", Page::ExpenseTracker},
      {"", "two weekends of tours", Page::Trip},
      {"", "a European cruise", Page::Trip},
      {"EUROPE", "", Page::Trip},
      {"Hotel", "", Page::Trip},
      {"Garden", "seeds and tools", Page::ExpenseTracker},
      {"", "", Page::ExpenseTracker},
      // A day of a trip among the prompt's rows, with no trip word.
      {"Italy", "Day 1, Sep 12, Rome\nDay 2, Sep 13, Florence\n", Page::Trip},
      // Rows that are line items are expenses.
      {"Bills", "Water $120\nPower $80.50\n", Page::ExpenseTracker},
  };
  for (const auto& c : cases) {
    const auto app = fallback_mini_app(core::MiniAppRequest{c.title, c.prompt});
    EXPECT_EQ(std::string(name_of(page_of(app))), name_of(c.want)) << c.title << " | " << c.prompt;
  }
}

TEST(FallbackMiniApp, AShortRenovationRequestWithItsOwnFiguresKeepsThem) {
  const auto budget = fallback_mini_app(core::MiniAppRequest{"Kitchen renovation", "budget $20,000"});
  EXPECT_TRUE(json::json_equal(budget.data.at("budget_total"), json::Value(20000.0))) << budget.data.dump();
  EXPECT_TRUE(budget.data.at("expenses").empty()) << budget.data.dump();

  const auto paid = fallback_mini_app(core::MiniAppRequest{"Bathroom renovation", "paid the tiler $450"});
  ASSERT_EQ(paid.data.at("expenses").size(), 1u) << paid.data.dump();
  EXPECT_TRUE(json::json_equal(paid.data.at("expenses")[0].at("amount"), json::Value(450.0)));
  EXPECT_TRUE(json::json_equal(paid.data.at("budget_total"), json::Value(0.0)));
}

TEST(FallbackMiniApp, TheRenovationExampleIsTheExampleItself) {
  const auto app = fallback_mini_app(core::MiniAppRequest{"Bathroom renovation", "track quotes and receipts"});
  const auto example = renovation_tracker_page("Bathroom renovation");
  EXPECT_EQ(app.title, "Bathroom renovation");
  EXPECT_EQ(app.html, example.html);
  EXPECT_TRUE(json::json_equal(app.data, example.data));
  EXPECT_EQ(app.data.at("expenses").size(), 4u);
  EXPECT_TRUE(json::json_equal(app.data.at("budget_total"), json::Value(45000.0)));

  const auto trip = fallback_mini_app(core::MiniAppRequest{"  Away ", "a weekend away"});
  const auto want_trip = itinerary_page("  Away ", "a weekend away");
  EXPECT_EQ(trip.title, want_trip.title);
  EXPECT_EQ(trip.html, want_trip.html);
}

// A tool made by rule for a person's words is described by those words, as
// its tile and its banner show them; only a request with no words keeps
// the example's own description.
TEST(FallbackMiniApp, IsDescribedByThePersonsWordsNotTheExamples) {
  struct Case {
    std::string title, prompt, description;
  };
  const std::vector<Case> cases = {
      {"Packing for Lisbon", "Packing list for a trip to Lisbon: item, how many, packed yes or no.\nMore later",
       "Packing list for a trip to Lisbon: item, how many, packed yes or no."},
      {"Italy", "Day 1, Sep 12, Rome\nDay 2, Sep 13, Florence\n", "Day 1, Sep 12, Rome"},
      {"Bathroom renovation", "  track quotes and receipts  ", "track quotes and receipts"},
      {"Weekend", "", itinerary_page("Weekend", "").description},
      {"Kitchen renovation", "\n", renovation_tracker_page("Kitchen renovation").description},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fallback_mini_app(core::MiniAppRequest{c.title, c.prompt}).description, c.description) << c.prompt;
}

std::string today_local() {
  return core::written::iso_text(core::local_today());
}

TEST(FallbackExpenseTracker, NamesItselfAndReadsOneAmount) {
  struct Case {
    std::string title, prompt;
    std::string want_title, want_subtitle;
  };
  const std::vector<Case> cases = {
      {"", "- 3 tools, for the garage", "Tools", "- 3 tools, for the garage"},
      {" \t", "12345", "Custom tracker", "12345"},
      {"", "\n\nweekly groceries|shop", "Weekly groceries", "A tool you built."},
      {"  Garage  ", "  spend on tools  \r\nmore", "Garage", "spend on tools"},
      {"", "", "Custom tracker", "A tool you built."},
  };
  for (const auto& c : cases) {
    const auto app = fallback_expense_tracker(c.title, c.prompt);
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(app.title, c.want_title);
    EXPECT_EQ(app.description, c.want_subtitle);
    EXPECT_EQ(app.data.at("project_name"), c.want_title);
    EXPECT_EQ(app.data.at("subtitle"), c.want_subtitle);
    // The renovation page for that title, with the tracker's own state.
    const auto page = renovation_tracker_page(c.want_title);
    EXPECT_EQ(app.html, page.html);
    EXPECT_TRUE(json::json_equal(app.state_schema, page.state_schema));
  }

  const auto none = fallback_expense_tracker("Coffee", "5 coffees");
  EXPECT_TRUE(json::json_equal(none.data, json::Value{{"project_name", "Coffee"},
                                                      {"subtitle", "5 coffees"},
                                                      {"budget_total", 0.0},
                                                      {"show_tax", true},
                                                      {"tax_rate_pct", 10},
                                                      {"expenses", json::Value::array()}}))
      << none.data.dump();

  // One line holds no rows to import, so the reading makes the one row.
  const auto one = fallback_expense_tracker("Jobs", "Plumber - $45.50\r");
  ASSERT_EQ(one.data.at("expenses").size(), 1u);
  const json::Value& row = one.data.at("expenses")[0];
  EXPECT_TRUE(json::json_equal(row, json::Value{{"id", "rec-1"},
                                                {"vendor", "Plumber"},
                                                {"category", "Plumbing"},
                                                {"amount", 45.5},
                                                {"date", row.at("date")},
                                                {"notes", "Plumber - $45.50\r"}}))
      << row.dump();
  EXPECT_EQ(row.at("date"), today_local());
}

TEST(FallbackExpenseTracker, RowsBudgetAndSubtitleLength) {
  const auto rows = fallback_expense_tracker("Bills", "Water $120\nPower $80.50\nbudget $900");
  ASSERT_TRUE(rows.data.at("expenses").is_array());
  EXPECT_GE(rows.data.at("expenses").size(), 2u);
  // The imported rows stand unchanged, in their order.
  for (const auto& row : rows.data.at("expenses")) EXPECT_EQ(row.at("status"), "Imported") << row.dump();
  EXPECT_TRUE(json::json_equal(rows.data.at("budget_total"), json::Value(900.0)))
      << "the figure on the budget's line, not the water bill's";

  // The budget's figure is no expense; an amount beside it is one.
  const auto budget = fallback_expense_tracker("Wedding", "Wedding costs, budget $20,000");
  EXPECT_TRUE(json::json_equal(budget.data.at("budget_total"), json::Value(20000.0)));
  EXPECT_TRUE(budget.data.at("expenses").empty()) << budget.data.dump();
  const auto deposit = fallback_expense_tracker("Wedding", "Paid $500 deposit, budget $20,000");
  EXPECT_TRUE(json::json_equal(deposit.data.at("budget_total"), json::Value(20000.0)));
  ASSERT_EQ(deposit.data.at("expenses").size(), 1u) << deposit.data.dump();
  EXPECT_TRUE(json::json_equal(deposit.data.at("expenses")[0].at("amount"), json::Value(500.0)));

  EXPECT_TRUE(json::json_equal(fallback_expense_tracker("T", "Total BUDGET 2,500.75").data.at("budget_total"),
                               json::Value(2500.75)));

  std::string line;
  for (int i = 0; i < 200; ++i) line += i % 2 ? "é" : "a";
  const auto long_line = fallback_expense_tracker("T", line + "\nrest");
  EXPECT_EQ(long_line.description, line.substr(0, 60 * 3));  // 120 characters: 60 of one byte, 60 of two
  EXPECT_EQ(long_line.data.at("subtitle"), long_line.description);
}

TEST(ExampleItineraryPage, IsTheTripPageWithAnEmptyRequest) {
  for (const char* title : {"Weekend Melbourne trip", "", "  x "}) {
    const auto a = example_itinerary_page(title);
    const auto b = itinerary_page(title, "");
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.html, b.html);
    EXPECT_TRUE(json::json_equal(a.data, b.data));
    EXPECT_TRUE(json::json_equal(a.state_schema, b.state_schema));
  }
}

}  // namespace
}  // namespace quorvel::fallback
