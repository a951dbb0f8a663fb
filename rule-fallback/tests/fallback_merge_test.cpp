// Merging new input into a mini app's data by rule: the tax, sort and budget
// commands, an invoice's entry, a document's rows, and the entry of one
// reading, each into the list the tool shows under that list's columns.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/row_place.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/fallback/merge.hpp"
#include "quorvel/fallback/reading.hpp"

namespace {

namespace core = quorvel::core;
namespace fallback = quorvel::fallback;
namespace json = quorvel::core::json;

std::string today() {
  return core::written::iso_text(core::local_today());
}

// The document reader that finds nothing, and one that finds given rows.
json::Value no_rows(std::string_view) {
  return json::Value::array();
}

struct RowsReader {
  json::Value rows;
  int calls = 0;
  json::Value operator()(std::string_view) {
    ++calls;
    return rows;
  }
};

json::Value merge(const json::Value& current, std::string_view text) {
  return fallback::merge_new_input(current, fallback::parse_new_input(text), text, {}, no_rows);
}

bool matches(const json::Value& value, const char* pattern) {
  return value.is_string() && core::Regex(std::string("^(?:") + pattern + ")$").contains(value.get<std::string>());
}

const char* kStampPattern = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)";

json::Value expense(const char* vendor, json::Value amount) {
  return {{"vendor", vendor}, {"amount", std::move(amount)}};
}

json::Value tracker_with(json::Value expenses) {
  return {{"project_name", "Kitchen"},
          {"budget_total", 900.0},
          {"expenses", std::move(expenses)},
          {"last_ingested_at", "2020-01-01T00:00:00+00:00"}};
}

std::vector<std::string> vendors(const json::Value& list) {
  std::vector<std::string> out;
  for (const auto& row : list) out.push_back(row.at("vendor").get<std::string>());
  return out;
}

TEST(MergeNewInput, DataThatIsNoObjectBecomesTheDefaultTrackerWithTheEntry) {
  for (const json::Value& current : {json::Value(nullptr), json::Value::array(), json::Value("x"), json::Value(3)}) {
    SCOPED_TRACE(current.dump());
    const json::Value data = merge(current, "Cafe Roma: $12.50 lunch");
    EXPECT_EQ(data.at("project_name"), "Tracker");
    EXPECT_TRUE(json::json_equal(data.at("budget_total"), 45000.0));
    EXPECT_TRUE(json::json_equal(data.at("tax_rate_pct"), 10.0));
    EXPECT_EQ(data.at("show_tax"), false);
    ASSERT_EQ(data.at("expenses").size(), 1u);
    const json::Value& entry = data.at("expenses").at(0);
    // Only what the note holds: no time, no status, no second name or amount.
    EXPECT_EQ(entry.size(), 6u) << entry.dump();
    EXPECT_TRUE(matches(entry.at("id"), "item-[0-9a-f]{8}"));
    EXPECT_EQ(entry.at("vendor"), "Cafe Roma");
    EXPECT_EQ(entry.at("category"), "Dining");
    EXPECT_TRUE(json::json_equal(entry.at("amount"), 12.5));
    EXPECT_TRUE(matches(entry.at("date"), R"(\d{4}-\d{2}-\d{2})"));
    EXPECT_EQ(entry.at("notes"), "Cafe Roma: $12.50 lunch");
    EXPECT_TRUE(json::json_equal(data.at("last_extracted_record"), entry));
    EXPECT_TRUE(matches(data.at("last_ingested_at"), kStampPattern));
    EXPECT_EQ(data.size(), 7u);
  }
}

TEST(MergeNewInput, AnEmptyObjectGetsNoDefaultKeys) {
  const json::Value data = merge(json::Value::object(), "Cafe Roma: $12.50 lunch");
  std::vector<std::string> keys;
  for (const auto& [key, value] : data.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"expenses", "last_extracted_record", "last_ingested_at"}));
}

TEST(MergeNewInput, TheCurrentDataIsNotChanged) {
  const json::Value current = tracker_with(json::Value::array({expense("a", 1.0)}));
  const json::Value before = current;
  (void)merge(current, "sort by amount, $20 coffee");
  EXPECT_TRUE(json::json_equal(current, before));
}

TEST(MergeNewInput, TaxWordsSwitchTaxOnAndStopWithoutADollarSign) {
  for (std::string_view text : {"Please show GST", "add VAT", "taxes too", "Include GST, sort by amount"}) {
    SCOPED_TRACE(text);
    const json::Value current = tracker_with({expense("small", 1.0), expense("big", 9.0)});
    json::Value data = merge(current, text);
    EXPECT_EQ(data.at("show_tax"), true);
    EXPECT_TRUE(json::json_equal(data.at("tax_rate_pct"), 10.0));
    EXPECT_NE(data.at("last_ingested_at"), "2020-01-01T00:00:00+00:00");
    EXPECT_TRUE(matches(data.at("last_ingested_at"), kStampPattern));
    // Nothing else changes: no entry, no sort.
    data.erase("show_tax");
    data.erase("tax_rate_pct");
    data.erase("last_ingested_at");
    json::Value rest = current;
    rest.erase("last_ingested_at");
    EXPECT_TRUE(json::json_equal(data, rest));
  }
}

// A command word inside a longer word is no command: the note is an entry,
// tax stays off and the rows keep their order.
TEST(MergeNewInput, CommandWordsInsideLongerWordsAreNotes) {
  for (std::string_view text : {"taxi home", "private lesson", "the renovation plans", "sorted the high shelf",
                                "highway toll, sort it later", "resort amount"}) {
    SCOPED_TRACE(text);
    const json::Value current = tracker_with({expense("small", 1.0), expense("big", 9.0)});
    const json::Value data = merge(current, text);
    EXPECT_FALSE(data.contains("show_tax"));
    EXPECT_EQ(vendors(data.at("expenses")).size(), 3u);
    EXPECT_EQ(vendors(data.at("expenses")).back(), "big") << "the rows keep their order";
  }
}

TEST(MergeNewInput, TaxWithADollarSignAlsoAddsTheEntry) {
  const json::Value data = merge(tracker_with(json::Value::array()), "GST on $15 lunch");
  EXPECT_EQ(data.at("show_tax"), true);
  ASSERT_EQ(data.at("expenses").size(), 1u);
  EXPECT_TRUE(json::json_equal(data.at("expenses").at(0).at("amount"), 15.0));
}

// Tax words switch the tax on; the rate a tool keeps stays its own (15% in
// New Zealand, 20% VAT), whether the words are a command or a note.
TEST(MergeNewInput, TaxWordsKeepTheRateTheToolHolds) {
  for (std::string_view text : {"Please show GST", "GST on $15 lunch", "add VAT"}) {
    SCOPED_TRACE(text);
    json::Value current = tracker_with(json::Value::array());
    current["tax_rate_pct"] = 15.0;
    const json::Value data = merge(current, text);
    EXPECT_EQ(data.at("show_tax"), true);
    EXPECT_TRUE(json::json_equal(data.at("tax_rate_pct"), 15.0)) << data.at("tax_rate_pct").dump();
    current["tax_rate_pct"] = nullptr;
    EXPECT_TRUE(json::json_equal(merge(current, text).at("tax_rate_pct"), 10.0));
  }
}

TEST(MergeNewInput, SortOrdersExpensesByAmountAndStopsWithoutADollarSign) {
  const json::Value current = tracker_with({expense("five", 5.0), expense("none", nullptr), expense("twelve", 12.5),
                                            expense("text", "20"), expense("other five", 5)});
  for (std::string_view text : {"Sort by highest amount", "sort high to low", "SORT BY AMOUNT"}) {
    SCOPED_TRACE(text);
    const json::Value data = merge(current, text);
    EXPECT_EQ(vendors(data.at("expenses")), (std::vector<std::string>{"twelve", "five", "other five", "none", "text"}));
    EXPECT_EQ(data.at("last_ingested_at"), "2020-01-01T00:00:00+00:00");
    EXPECT_FALSE(data.contains("last_extracted_record"));
  }
  // "sort" alone is no command: the text becomes an entry.
  const json::Value data = merge(current, "sorted the shed");
  EXPECT_EQ(data.at("expenses").size(), 6u);
}

TEST(MergeNewInput, SortWithADollarSignPutsTheNewEntryFirst) {
  const json::Value data =
      merge(tracker_with({expense("small", 1.0), expense("big", 90.0)}), "Sort by amount, $20 coffee");
  EXPECT_EQ(vendors(data.at("expenses")), (std::vector<std::string>{"Sort by amount", "big", "small"}));
  EXPECT_TRUE(json::json_equal(data.at("expenses").at(0).at("amount"), 20.0));
}

// Only a text that plainly sets the budget sets it, and says so; any other
// that names a budget, a limit or a target is a row like every other, and
// the budget stays.
TEST(MergeNewInput, OnlyATextThatPlainlySetsTheBudgetSetsIt) {
  const json::Value current = tracker_with(json::Value::array());
  struct Case {
    std::string_view text;
    std::optional<double> budget;  // none: a row, the budget kept
    std::string note;              // what is said of a budget
  };
  const std::vector<Case> cases = {
      {"budget 5000", 5000, "The budget is now $5000.00 (it was $900.00)."},
      {"Set the budget to 60,000", 60000, "The budget is now $60000.00 (it was $900.00)."},
      {"my budget is \u20ac2,000", 2000,
       "The budget is now \u20ac2000.00 (it was $900.00); it was written in EUR, and the tool counts dollars."},
      {"Budget: $1.250,50", 1250.5, "The budget is now $1250.50 (it was $900.00)."},
      {"new monthly spending limit 300", 300, "The budget is now $300.00 (it was $900.00)."},
      {"Target 2500", 2500, "The budget is now $2500.00 (it was $900.00)."},
      // Anything more than a budget and its amount is a row.
      {"Budget Rent a Car 45.00", std::nullopt, ""},
      {"Over budget: paint 1.250,50", std::nullopt, ""},
      {"Budget $500 paid", std::nullopt, ""},
      {"spending limit 300 for the receipt", std::nullopt, ""},
      {"budget talk with Sam", std::nullopt, ""},
      {"Unlimited data plan $60", std::nullopt, ""},
      {"Targeted ads $60", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    json::Value data = merge(current, c.text);
    const std::vector<std::string> notes = core::take_update_notes(data);
    if (c.budget) {
      EXPECT_TRUE(json::json_equal(data.at("budget_total"), *c.budget)) << data.at("budget_total").dump();
      EXPECT_TRUE(data.at("expenses").empty());
      EXPECT_EQ(data.at("last_ingested_at"), "2020-01-01T00:00:00+00:00");
      EXPECT_EQ(notes, std::vector<std::string>{c.note});
    } else {
      EXPECT_TRUE(json::json_equal(data.at("budget_total"), 900.0));
      EXPECT_EQ(data.at("expenses").size(), 1u);
      EXPECT_TRUE(notes.empty());
    }
  }
  // The rows of those that name a budget: their names and amounts as
  // written.
  const json::Value rental = merge(current, "Budget Rent a Car 45.00").at("expenses").at(0);
  EXPECT_EQ(rental.at("vendor"), "Budget Rent a Car");
  EXPECT_TRUE(json::json_equal(rental.at("amount"), 45.0));
  const json::Value paint = merge(current, "Over budget: paint 1.250,50").at("expenses").at(0);
  EXPECT_TRUE(json::json_equal(paint.at("amount"), 1250.5));
}

// A target set in words in a tool that shows a figure against a target (a
// savings goal's progress) is that part's target, kept where the page keeps
// the one typed on it; the budget stays. With several such parts nothing is
// changed and the note says why; a budget or a limit is still the budget.
TEST(MergeNewInput, ATargetInWordsIsTheTargetOfThePartThatShowsOne) {
  json::Value current = tracker_with(json::Value::array());
  current["target__saved"] = 5000.0;
  const auto merge_into = [&](std::string_view text, std::vector<std::string> targets) {
    const core::RowPlace place{.targets = std::move(targets)};
    return fallback::merge_new_input(current, fallback::parse_new_input(text), text, place, no_rows);
  };
  struct Case {
    std::string_view text;
    std::vector<std::string> targets;
    json::Value target;  // what "target__saved" then holds
    double budget;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"target 20k", {"saved"}, 20000.0, 900, "The target is now 20000 (it was 5000)."},
      {"Set my target to $12,500", {"saved"}, 12500.0, 900, "The target is now $12500.00 (it was $5000.00)."},
      {"target 20k", {"saved", "other"}, 5000.0, 900,
       "Nothing was changed: the tool has 2 targets, so set the one you mean on its part."},
      {"budget 20k", {"saved"}, 5000.0, 20000, "The budget is now $20000.00 (it was $900.00)."},
      {"target 20k", {}, 5000.0, 20000, "The budget is now $20000.00 (it was $900.00)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " with " + std::to_string(c.targets.size()) + " targets");
    json::Value data = merge_into(c.text, c.targets);
    EXPECT_EQ(core::take_update_notes(data), std::vector<std::string>{c.note});
    EXPECT_TRUE(json::json_equal(data.at("target__saved"), c.target)) << data.dump();
    EXPECT_TRUE(json::json_equal(data.at("budget_total"), c.budget)) << data.dump();
    EXPECT_TRUE(data.at("expenses").empty());
  }
}

TEST(MergeNewInput, TheEntryGoesToTheFirstListThatExists) {
  json::Value data = merge({{"items", {{{"vendor", "old"}}}}}, "Grout | 40");
  EXPECT_EQ(vendors(data.at("items")), (std::vector<std::string>{"Grout", "old"}));

  // A key that holds no list is passed over; with no list at all, expenses
  // is made where nothing, or null, stands.
  data = merge({{"expenses", nullptr}, {"items", "x"}}, "Grout | 40");
  ASSERT_TRUE(data.at("expenses").is_array());
  EXPECT_EQ(vendors(data.at("expenses")), std::vector<std::string>{"Grout"});
  EXPECT_EQ(data.at("items"), "x");
  // What the tool keeps there and is no list (a figure, an object) is never
  // put out for the note, nor for a file's rows; the answer says why.
  RowsReader two_rows{json::Value::array({{{"vendor", "A"}, {"amount", 1.0}}, {{"vendor", "B"}, {"amount", 2.0}}})};
  for (const json::Value& kept : {json::Value(4), json::Value{{"total", 4}}, json::Value("x")}) {
    SCOPED_TRACE(kept.dump());
    const json::Value current = {{"expenses", kept}, {"items", "x"}};
    for (json::Value merged : {merge(current, "Grout | 40"),
                               fallback::merge_new_input(current, json::Value::object(), "A,1\nB,2", {}, two_rows)}) {
      EXPECT_EQ(core::take_update_notes(merged),
                std::vector<std::string>{"The tool keeps something other than a list of rows under \"expenses\", so "
                                         "nothing was added there."});
      EXPECT_TRUE(json::json_equal(merged, current)) << merged.dump();
    }
  }

  data = merge({{"expenses", 4}, {"items", {{{"vendor", "old"}}}}}, "Grout | 40");
  EXPECT_EQ(vendors(data.at("items")), (std::vector<std::string>{"Grout", "old"}));
  EXPECT_EQ(data.at("expenses"), 4);
}

TEST(MergeNewInput, TheEntryTakesTheNamesTheListsRowsUseAndBringsNoOtherColumns) {
  struct Case {
    const char* name;
    json::Value row;   // one row the list already has
    json::Value want;  // the new entry without its id
  };
  const json::Value today = json::Value(fallback::parse_new_input("x").at("date"));
  const std::vector<Case> cases = {
      {"an expense table",
       {{"id", "r1"},
        {"date", "2026-01-01"},
        {"vendor", "Shop"},
        {"category", "Materials"},
        {"amount", 4.0},
        {"status", "Paid"},
        {"notes", ""}},
       {{"date", today},
        {"vendor", "Cafe Roma"},
        {"category", "Dining"},
        {"amount", 12.5},
        {"notes", "Cafe Roma: $12.50 lunch"}}},
      {"a list named by title with costs",
       {{"id", "r1"}, {"title", "Tiles"}, {"cost", 30.0}, {"done", false}},
       {{"title", "Cafe Roma"}, {"cost", 12.5}}},
      {"a list of names and times", {{"id", "r1"}, {"vendor", "Shop"}, {"time", "09:00"}}, {{"vendor", "Cafe Roma"}}},
      {"rows that take none of it: their first column takes the note's words",
       {{"id", "r1"}, {"seat", "A1"}},
       {{"seat", "Cafe Roma: $12.50 lunch"}}},
  };
  for (const char* key : {"expenses", "items"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(key) + ": " + c.name);
      const json::Value data = merge({{key, json::Value::array({c.row})}}, "Cafe Roma: $12.50 lunch");
      json::Value entry = data.at(key).at(0);
      EXPECT_TRUE(matches(entry.at("id"), "item-[0-9a-f]{8}"));
      entry.erase("id");
      EXPECT_TRUE(json::json_equal(entry, c.want)) << entry.dump();
      EXPECT_TRUE(json::json_equal(data.at(key).at(1), c.row)) << "the old row is kept as it was";
    }
  }
}

TEST(MergeNewInput, ADayPlanGetsTheEntryAtItsEndUnderItsOwnColumns) {
  const json::Value current = {{"activities", {{{"id", "a1"}, {"title", "first"}, {"cost", 10.0}, {"done", false}}}}};
  const json::Value data = merge(current, "Harbour Grill: dinner $85");
  ASSERT_EQ(data.at("activities").size(), 2u);
  EXPECT_FALSE(data.contains("expenses"));
  json::Value activity = data.at("activities").at(1);
  EXPECT_TRUE(matches(activity.at("id"), "item-[0-9a-f]{8}"));
  activity.erase("id");
  // No day, time or place made up, and no column the day plan lacks.
  EXPECT_TRUE(json::json_equal(activity, json::Value{{"title", "Harbour Grill"}, {"cost", 85.0}})) << activity.dump();
  EXPECT_TRUE(json::json_equal(data.at("last_extracted_record"), data.at("activities").at(1)));
}

TEST(MergeNewInput, TheEntryGoesIntoTheListTheToolShows) {
  // The weekend trip's two lists: the parts show activities, not expenses.
  const json::Value trip = {
      {"activities", {{{"id", "day-1"}, {"title", "Laneways"}, {"amount", 312.0}, {"cost", 312.0}, {"done", false}}}},
      {"expenses", {{{"id", "day-1"}, {"title", "Laneways"}, {"amount", 312.0}, {"cost", 312.0}, {"done", false}}}}};
  const core::RowPlace shown{.list = "activities"};
  for (std::string_view text : {"Milk 3.20", "Green tea 4.50", "Lunch $4.50"}) {
    SCOPED_TRACE(text);
    const json::Value data = fallback::merge_new_input(trip, fallback::parse_new_input(text), text, shown, no_rows);
    ASSERT_EQ(data.at("activities").size(), 2u);
    EXPECT_TRUE(json::json_equal(data.at("expenses"), trip.at("expenses")));
    const json::Value& added = data.at("activities").at(1);
    const double amount = text == "Milk 3.20" ? 3.2 : 4.5;
    EXPECT_TRUE(json::json_equal(added.at("amount"), amount)) << added.dump();
    EXPECT_TRUE(json::json_equal(added.at("cost"), amount)) << added.dump();
    EXPECT_FALSE(added.contains("vendor"));
  }
  // A table's own columns decide, and a list the data lacks is made.
  const json::Value data =
      fallback::merge_new_input(trip, fallback::parse_new_input("Milk 3.20"), "Milk 3.20",
                                core::RowPlace{.list = "shopping", .columns = {"title", "cost"}}, no_rows);
  json::Value added = data.at("shopping").at(0);
  added.erase("id");
  EXPECT_TRUE(json::json_equal(added, json::Value{{"title", "Milk"}, {"cost", 3.2}})) << added.dump();
}

TEST(MergeNewInput, AReadingWithOddFieldsFallsBackFieldByField) {
  const json::Value reading = {{"vendor", 7}, {"category", nullptr}, {"amount", "12"}, {"notes", false}};
  const json::Value data = fallback::merge_new_input(json::Value::object(), reading, "the raw text", {}, no_rows);
  const json::Value& entry = data.at("expenses").at(0);
  EXPECT_EQ(entry.at("vendor"), "Captured Entry");
  // No category word and no amount: neither is made up.
  EXPECT_FALSE(entry.contains("category"));
  EXPECT_FALSE(entry.contains("amount"));
  EXPECT_TRUE(matches(entry.at("date"), R"(\d{4}-\d{2}-\d{2})"));
  EXPECT_EQ(entry.at("notes"), "the raw text");
  // A whole number in the reading is written as a double.
  const json::Value whole = fallback::merge_new_input(json::Value::object(), {{"amount", 7}}, "x", {}, no_rows);
  EXPECT_TRUE(json::json_equal(whole.at("expenses").at(0).at("amount"), 7.0));
  const json::Value not_object = fallback::merge_new_input(json::Value::object(), json::Value(3), "x", {}, no_rows);
  EXPECT_EQ(not_object.at("expenses").at(0).at("vendor"), "Captured Entry");
}

TEST(MergeNewInput, OneRowReadByRuleIsNotUsed) {
  RowsReader reader{json::Value::array({{{"vendor", "Row"}, {"amount", 3.0}}})};
  const json::Value text_reading = fallback::parse_new_input("Cafe Roma: $12.50 lunch");
  const json::Value data = fallback::merge_new_input(tracker_with(json::Value::array()), text_reading,
                                                     "Cafe Roma: $12.50 lunch", {}, reader);
  EXPECT_EQ(reader.calls, 1);
  EXPECT_EQ(vendors(data.at("expenses")), std::vector<std::string>{"Cafe Roma"});
}

TEST(MergeNewInput, DocumentRowsGoBeforeTheOldExpenses) {
  RowsReader reader{json::Value::array({{{"vendor", "r1"}, {"amount", 3}}, {{"vendor", "r2"}, {"amount", 4}}})};
  const json::Value current = tracker_with(json::Value::array({expense("old", 1.0)}));
  const json::Value data = fallback::merge_new_input(current, fallback::parse_new_input("doc"), "doc", {}, reader);
  EXPECT_EQ(vendors(data.at("expenses")), (std::vector<std::string>{"r1", "r2", "old"}));
  EXPECT_FALSE(data.contains("activities"));
  EXPECT_FALSE(data.contains("last_extracted_record"));
  EXPECT_TRUE(matches(data.at("last_ingested_at"), kStampPattern));
  // The rows keep their own numbers.
  EXPECT_TRUE(data.at("expenses").at(0).at("amount").is_number_integer());

  // The rows go into that one list: no copy of them anywhere else.
  const json::Value with_key = fallback::merge_new_input({{"activities", "x"}, {"expenses", json::Value::array()}},
                                                         json::Value::object(), "doc", {}, reader);
  EXPECT_EQ(with_key.at("activities"), "x");
  EXPECT_EQ(vendors(with_key.at("expenses")), (std::vector<std::string>{"r1", "r2"}));
  // A tool with one list of its own gets them there, under its columns.
  const json::Value jobs = fallback::merge_new_input({{"jobs", {{{"id", "j1"}, {"vendor", "Sam"}, {"due", "May"}}}}},
                                                     json::Value::object(), "doc", {}, reader);
  EXPECT_EQ(vendors(jobs.at("jobs")), (std::vector<std::string>{"r1", "r2", "Sam"}));
  EXPECT_FALSE(jobs.contains("expenses"));
  EXPECT_FALSE(jobs.at("jobs").at(0).contains("amount"));
}

TEST(MergeNewInput, DayPlanRowsFollowTheRowsTheListHas) {
  RowsReader reader{json::Value::array({{{"vendor", "Day 1"}, {"lat", nullptr}}, {{"vendor", "Day 2"}}})};
  json::Value data = fallback::merge_new_input(tracker_with(json::Value::array({expense("old", 1.0)})),
                                               json::Value::object(), "trip", {}, reader);
  EXPECT_EQ(vendors(data.at("expenses")), (std::vector<std::string>{"old", "Day 1", "Day 2"}));
  EXPECT_FALSE(data.at("expenses").at(1).contains("lat"));
  EXPECT_FALSE(data.contains("activities"));

  data = fallback::merge_new_input(json::Value::object(), json::Value::object(), "trip", {}, reader);
  EXPECT_EQ(vendors(data.at("expenses")), (std::vector<std::string>{"Day 1", "Day 2"}));
  EXPECT_FALSE(data.contains("activities"));
}

TEST(MergeNewInput, CommandsReturnBeforeTheDocumentIsRead) {
  RowsReader reader{json::Value::array({{{"vendor", "r1"}}, {{"vendor", "r2"}}})};
  for (std::string_view text : {"show tax", "sort by amount", "budget 500"}) {
    (void)fallback::merge_new_input(json::Value::object(), json::Value::object(), text, {}, reader);
  }
  EXPECT_EQ(reader.calls, 0);
}

TEST(FallbackUpdateAppState, ReadsAndMergesWithTheDocumentImport) {
  // One line: an entry from the reading.
  const json::Value one = fallback::fallback_update_app_state("Cafe Roma: $12.50 lunch", json::Value(nullptr), {});
  EXPECT_EQ(vendors(one.at("expenses")), std::vector<std::string>{"Cafe Roma"});
  EXPECT_EQ(one.at("project_name"), "Tracker");

  // A list of several lines: its rows, before the old expenses.
  const json::Value list = fallback::fallback_update_app_state(
      "Groceries\nMilk $3.50\nBread $2.25\n", tracker_with(json::Value::array({expense("old", 1.0)})), {});
  EXPECT_EQ(vendors(list.at("expenses")), (std::vector<std::string>{"Milk", "Bread", "old"}));
  EXPECT_FALSE(list.contains("last_extracted_record"));

  // A trip plan into the day plan the tool shows: its days after the stop it
  // has, under its columns; the expenses are not touched.
  const json::Value plan = {{"activities", {{{"title", "old stop"}, {"lat", 1.0}}}},
                            {"expenses", {expense("old", 1.0)}}};
  const json::Value trip = fallback::fallback_update_app_state("Day, Date, Place\nDay 1, Sep 12, Rome\nDay 2, Sep 13, Florence\n",
                                                  plan, core::RowPlace{.list = "activities"});
  ASSERT_EQ(trip.at("activities").size(), 3u);
  EXPECT_EQ(trip.at("activities").at(1).at("title"), "Rome");
  EXPECT_TRUE(trip.at("activities").at(1).contains("lat"));
  EXPECT_FALSE(trip.at("activities").at(1).contains("tz"));
  EXPECT_TRUE(json::json_equal(trip.at("expenses"), plan.at("expenses")));

  // A table of one row under its column names: that row, under the columns
  // the tool's table has.
  const json::Value table =
      fallback::fallback_update_app_state("vendor,amount\nTile Depot,120\n", {{"expenses", json::Value::array()}},
                                          core::RowPlace{.list = "expenses", .columns = {"vendor", "amount"}});
  ASSERT_EQ(table.at("expenses").size(), 1u) << table.dump();
  json::Value row = table.at("expenses").at(0);
  row.erase("id");
  EXPECT_TRUE(json::json_equal(row, json::Value{{"vendor", "Tile Depot"}, {"amount", 120.0}})) << row.dump();
}

// A file's columns go to the tool's columns by name and kind: an item to the
// name column, a price to the money column, a date to the date column; a
// quantity is never money and comes in as a column of its own, once; no
// column of the tool takes two of the file's, and nothing the reader made up
// beside the file's columns comes along but the day it came in.
TEST(FallbackUpdateAppState, AFilesColumnsGoToTheToolsColumnsByNameAndKind) {
  const std::string stock = "item,quantity,price\nLavender candle,12,8.50\nCedar candle,5,12.00\n";
  const json::Value empty = {{"expenses", json::Value::array()}};
  struct Case {
    std::string_view what;
    std::string text;
    core::RowPlace place;
    json::Value first;  // the first row without its id; "date" is today where it is "today"
  };
  const std::vector<Case> cases = {
      {"a costs table that declares nothing", stock, {.list = "expenses", .table = true},
       {{"vendor", "Lavender candle"}, {"amount", 8.5}, {"quantity", 12.0}, {"date", "today"}}},
      {"its own columns by name", "Item,Qty,Cost,When\nTent,2,450,2026-03-01\nStove,1,80,2026-03-02\n",
       {.list = "gear", .columns = {"item", "qty", "cost", "when"}, .number_columns = {"qty", "cost"},
        .money_columns = {"cost"}, .table = true},
       {{"item", "Tent"}, {"qty", 2.0}, {"cost", 450.0}, {"when", "2026-03-01"}}},
      {"two money columns, one money column", "Item,Price,Cost\nTent,500,450\nStove,90,80\n",
       {.list = "expenses", .columns = {"vendor", "amount", "notes"}, .table = true},
       {{"vendor", "Tent"}, {"amount", 500.0}, {"cost", 450.0}}},
      {"a quantity alone is no amount", "Item,Quantity\nPegs,30\nRope,2\n", {.list = "expenses", .table = true},
       {{"vendor", "Pegs"}, {"quantity", 30.0}, {"date", "today"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json::Value data = fallback::fallback_update_app_state(c.text, empty, c.place);
    const json::Value& rows = data.at(c.place.list);
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    json::Value row = rows.at(0);
    EXPECT_TRUE(matches(row.at("id"), R"(row-2-[0-9a-f]+)")) << row.dump();
    row.erase("id");
    json::Value want = c.first;
    if (want.contains("date") && want.at("date") == "today") {
      ASSERT_TRUE(row.contains("date"));
      EXPECT_TRUE(matches(row.at("date"), R"(\d{4}-\d{2}-\d{2})"));
      want["date"] = row.at("date");
    }
    EXPECT_TRUE(json::json_equal(row, want)) << row.dump();
  }
}

// An invoice as a plumber sends it: one entry of its total, its supplier,
// date and category, never a row for each of its lines.
TEST(FallbackUpdateAppState, AnInvoiceIsOneEntryOfItsTotal) {
  const std::string invoice =
      "Acme Plumbing Pty Ltd\nTax invoice 1042\nDate: 12/03/2026\nLabour $540.00\nMaterials $872.50\n"
      "Subtotal $1,284.09\nGST $128.41\nTOTAL DUE: $1,412.50\n";
  const json::Value current = tracker_with({{{"id", "exp-1"},
                                             {"vendor", "Shop"},
                                             {"category", "Materials"},
                                             {"amount", 4.0},
                                             {"date", "2026-01-01"},
                                             {"notes", ""}}});
  const json::Value data = fallback::fallback_update_app_state(invoice, current, core::RowPlace{.list = "expenses"});
  ASSERT_EQ(data.at("expenses").size(), 2u);
  json::Value entry = data.at("expenses").at(0);
  entry.erase("id");
  EXPECT_TRUE(json::json_equal(entry, json::Value{{"vendor", "Acme Plumbing Pty Ltd"},
                                                  {"category", "Plumbing"},
                                                  {"amount", 1412.5},
                                                  {"date", "2026-03-12"},
                                                  {"notes",
                                                   "Acme Plumbing Pty Ltd \u00b7 Tax invoice 1042 \u00b7 "
                                                   "Date: 12/03/2026 \u00b7 Labour $540.00"}}))
      << entry.dump();
  // A list of lines with no word of an invoice is still rows, its total line
  // left out.
  const json::Value list = fallback::fallback_update_app_state("Paint $45.00\nTiles $120.50\nTotal $165.50\n", current,
                                                  core::RowPlace{.list = "expenses"});
  EXPECT_EQ(vendors(list.at("expenses")), (std::vector<std::string>{"Paint", "Tiles", "Shop"}));
  EXPECT_FALSE(list.at("expenses").at(0).contains("cost"));
}

// Notes and receipts as people write them, and as tesseract reads a
// receipt's print: with or without "$", with several amounts, sizes,
// quantities, dates, times, phone and tax numbers. Each wording gives these
// rows (vendor, amount, date; "" is today), first row first.
TEST(FallbackUpdateAppState, NotesAndReceiptsAsWritten) {
  struct Row {
    std::string vendor;
    double amount;
    std::string date;
  };
  struct Case {
    std::string_view text;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      // A note of several things with an amount each: a row for each.
      {"Milk 3.20, bread 4.50", {{"Milk", 3.2, ""}, {"bread", 4.5, ""}}},
      {"Taxi $32.50; lunch $18", {{"Taxi", 32.5, ""}, {"lunch", 18, ""}}},
      {"Coffee 4.50 and muffin 5.00", {{"Coffee", 4.5, ""}, {"muffin", 5, ""}}},
      {"Fish and chips 12.50, coke 3.00", {{"Fish and chips", 12.5, ""}, {"coke", 3, ""}}},
      {"Milk 3.20\nBread 4.50", {{"Milk", 3.2, ""}, {"Bread", 4.5, ""}}},
      // With no separator, two amounts written as money with words between
      // them are two things, the name before its amount or after it.
      {"Milk $3.20 bread $4.50", {{"Milk", 3.2, ""}, {"bread", 4.5, ""}}},
      {"milk 3.20 bread 4.50", {{"milk", 3.2, ""}, {"bread", 4.5, ""}}},
      {"Bread 4.50 milk 3.20 eggs 6.00", {{"Bread", 4.5, ""}, {"milk", 3.2, ""}, {"eggs", 6, ""}}},
      {"Milk 3.20, bread 4.50 eggs 6.00", {{"Milk", 3.2, ""}, {"bread", 4.5, ""}, {"eggs", 6, ""}}},
      {"$3.20 milk $4.50 bread", {{"milk", 3.2, ""}, {"bread", 4.5, ""}}},
      {"Petrol 45.2L $98.40 coffee $4.50", {{"Petrol 45.2L", 98.4, ""}, {"coffee", 4.5, ""}}},
      // A thing's name is its words, before its amount or after it.
      {"$3.20 milk", {{"milk", 3.2, ""}}},
      {"3.20 milk, 4.50 bread", {{"milk", 3.2, ""}, {"bread", 4.5, ""}}},
      {"2026-11-30: $12 lunch; $4 coffee", {{"lunch", 12, "2026-11-30"}, {"coffee", 4, "2026-11-30"}}},
      // A decimal comma, as many phone keyboards write cents; a comma
      // before three digits is a thousands one.
      {"Coffee 4,50", {{"Coffee", 4.5, ""}}},
      {"Coffee $4,50", {{"Coffee", 4.5, ""}}},
      {"Rent 1,250", {{"Rent", 1250, ""}}},
      {"Milk 3,20, bread 4,50", {{"Milk", 3.2, ""}, {"bread", 4.5, ""}}},
      {"Tiles 1,250, grout 12,95 and $3,20 tape", {{"Tiles", 1250, ""}, {"grout", 12.95, ""}, {"tape", 3.2, ""}}},
      // A thing the note's separators cut out, whose one number is a whole
      // one after its words, is a row of that amount, with or without "$"
      // on the others; a count before the thing, a year or a number named
      // as one is none.
      {"Lunch 24 and parking 6", {{"Lunch", 24, ""}, {"parking", 6, ""}}},
      {"Coffee 4 and muffin 5", {{"Coffee", 4, ""}, {"muffin", 5, ""}}},
      {"Taxi $30, tip 5", {{"Taxi", 30, ""}, {"tip", 5, ""}}},
      {"Taxi $30 and lunch 18.50", {{"Taxi", 30, ""}, {"lunch", 18.5, ""}}},
      {"Paid 45 for 12 tickets; parking 6", {{"Paid for 12 tickets", 45, ""}, {"parking", 6, ""}}},
      {"Milk 3.20, 6 eggs", {{"Milk", 3.2, ""}}},
      {"Milk 3.20, rego 2026", {{"Milk", 3.2, ""}}},
      {"Dinner 45, table no 6", {{"Dinner", 45, ""}}},
      // A number of things before an amount with cents is a count, not the
      // amount; an item with two numbers and no separator between them is
      // one item, and the others of the note stay rows of their own.
      {"12 eggs 6.50", {{"12 eggs", 6.5, ""}}},
      {"Coffee number 10 4.50", {{"Coffee number 10", 4.5, ""}}},
      {"Paid 45 for 12 tickets", {{"Paid for 12 tickets", 45, ""}}},
      {"Milk 3.20, 12 eggs 6.00", {{"Milk", 3.2, ""}, {"12 eggs", 6, ""}}},
      {"Table 12 lunch 23.40; parking 8.00", {{"Table 12 lunch", 23.4, ""}, {"parking", 8, ""}}},
      // One amount, however many commas: one row.
      {"Hardware store, timber and fixings, $428.50", {{"Hardware store", 428.5, ""}}},
      // Sizes, counts, quantities, percentages, years, dates and times are
      // no amounts.
      {"Screws 8x40 3.50", {{"Screws 8x40", 3.5, ""}}},
      {"Timber 2x4 12.00", {{"Timber 2x4", 12, ""}}},
      {"Timber 2 x 4 12.00", {{"Timber 2 x 4", 12, ""}}},
      {"3 x coffee 4.50", {{"3 x coffee", 4.5, ""}}},
      {"Milk 2L 3.20", {{"Milk 2L", 3.2, ""}}},
      {"Rice 5 kg 12.00", {{"Rice 5 kg", 12, ""}}},
      {"Paint 10% off 45.00", {{"Paint 10% off", 45, ""}}},
      {"Rego 2026 850.00", {{"Rego 2026", 850, ""}}},
      {"Parking at 2:30pm 6.50", {{"Parking at 2:30pm", 6.5, ""}}},
      {"Call the plumber 0412 345 678", {{"Call the plumber 0412 345 678", 0, ""}}},
      // The date written is the row's date, and no part of its name.
      {"Lunch 12/03/2026 24.00", {{"Lunch", 24, "2026-03-12"}}},
      {"Dinner on 3 March 2026 86.40", {{"Dinner", 86.4, "2026-03-03"}}},
      {"2026-11-30: milk 3.20, bread 4.50", {{"milk", 3.2, "2026-11-30"}, {"bread", 4.5, "2026-11-30"}}},
      // A receipt is one row of its total, dated as it is dated.
      {"Corner Shop\nReceipt 2026-12-01\nMilk 3.20\nBread 4.50\nEggs 6.00\nTOTAL 13.70",
       {{"Corner Shop", 13.7, "2026-12-01"}}},
      {"Corner Shop\nPh 02 9876 5432\n01/12/2026 14:32\nMilk 2L 3.20\nBread 4.50\nEggs 6.00\nTOTAL 13.70\n"
       "ABN 12 345 678 901",
       {{"Corner Shop", 13.7, "2026-12-01"}}},
      {"Receipt\nCafe Luna\nFlat white 4.50\nMuffin 5.00\nSubtotal 9.50\nGST 0.86\nAmount due 9.50\n"
       "Cash 10.00\nChange 0.50",
       {{"Cafe Luna", 9.5, ""}}},
      {"Cafe Luna\nReceipt 01/12/26\nGrand total 7.70", {{"Cafe Luna", 7.7, "2026-12-01"}}},
      {"Corner Shop\n01/12/2026\nMilk 3,20\nBread 4,50\nTOTAL 7,70", {{"Corner Shop", 7.7, "2026-12-01"}}},
      // A receipt that states what it comes to as its amount or balance,
      // without the word "total": one row of that, not a row per line.
      {"Hair Studio\nDate: 01/12/2026\nCut and colour 120.00\nDeposit paid -50.00\nBalance 70.00",
       {{"Hair Studio", 70, "2026-12-01"}}},
      {"Hardware House\n01-12-2026\nPaint 4L 89.00\nBrushes 12.50\nAmount paid 101.50",
       {{"Hardware House", 101.5, "2026-12-01"}}},
      {"Servo Express\n1 Dec 2026 08:15\nUnleaded 45.2L 98.40\nCoffee 4.50\nAMOUNT 102.90",
       {{"Servo Express", 102.9, "2026-12-01"}}},
      // No total line: the item lines added up.
      {"Tax invoice\nBob's Hardware\n5 March 2026\nHinges 12.50\nScrews 8x40 3.50",
       {{"Bob's Hardware", 16, "2026-03-05"}}},
      // A quote is one entry as an invoice is; a list of quotes is rows.
      {"Hardware House\nQuote 20931\nTimber 2400x90 45.00\nScrews 12.50", {{"Hardware House", 57.5, ""}}},
      {"Quotes received:\nTiler $450\nPlumber $300", {{"Tiler", 450, ""}, {"Plumber", 300, ""}}},
  };
  const json::Value current = tracker_with(json::Value::array());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const json::Value data = fallback::fallback_update_app_state(c.text, current, core::RowPlace{.list = "expenses"});
    const json::Value& rows = data.at("expenses");
    EXPECT_EQ(rows.size(), c.rows.size()) << rows.dump();
    for (std::size_t i = 0; i < c.rows.size() && i < rows.size(); ++i) {
      const Row& want = c.rows[i];
      EXPECT_EQ(rows[i].at("vendor"), want.vendor) << rows[i].dump();
      EXPECT_DOUBLE_EQ(rows[i].value("amount", 0.0), want.amount) << rows[i].dump();
      EXPECT_EQ(rows[i].at("date"), want.date.empty() ? today() : want.date) << rows[i].dump();
    }
  }
}

// A file's dates of numbers are read one way for the whole file: as a date
// in it shows, else as the tool's region writes them, which the answer's
// notes then say.
TEST(FallbackUpdateAppState, AFilesDatesAreReadOneWayForTheWholeFile) {
  struct Case {
    std::string_view csv;
    bool month_first;  // the tool's region
    std::vector<std::string> dates;
    std::vector<std::string> notes;
  };
  const std::vector<Case> cases = {
      {"date,vendor,amount\n05/11/2026,Glass Co,80\n28/10/2026,Tiler,410", true, {"2026-11-05", "2026-10-28"}, {}},
      {"date,vendor,amount\n11/05/2026,Glass Co,80\n10/28/2026,Tiler,410", false, {"2026-11-05", "2026-10-28"}, {}},
      {"date,vendor,amount\n05/11/26,Glass Co,80\n03/10/26,Tiler,410",
       false,
       {"2026-11-05", "2026-10-03"},
       {"Its dates were read day first (05/11/26 as 5 November 2026): nothing in it tells the day from the "
        "month."}},
      {"date,vendor,amount\n05/11/2026,Glass Co,80\n03/10/2026,Tiler,410",
       true,
       {"2026-05-11", "2026-03-10"},
       {"Its dates were read month first (05/11/2026 as 11 May 2026): nothing in it tells the day from the "
        "month."}},
      // An invoice's one entry takes its date as its dates show too, and
      // says how it read one that could be either.
      {"Acme Plumbing\nInvoice 4521\nDate 12/04/2025\nLabour 150.00",
       true,
       {"2025-12-04"},
       {"Its dates were read month first (12/04/2025 as 4 December 2025): nothing in it tells the day from the "
        "month."}},
      {"Acme Plumbing\nInvoice 4521\nDate 12/04/2025\nDue 28/04/2025\nLabour 150.00", true, {"2025-04-12"}, {}},
      // The same day either way needs no word.
      {"date,vendor,amount\n05/05/2026,Glass Co,80\n2026-10-03,Tiler,410", false, {"2026-05-05", "2026-10-03"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.csv));
    json::Value data =
        fallback::fallback_update_app_state(c.csv, tracker_with(json::Value::array()),
                                            core::RowPlace{.list = "expenses", .month_first_dates = c.month_first});
    std::vector<std::string> dates;
    for (const json::Value& row : data.at("expenses")) dates.push_back(row.at("date").get<std::string>());
    EXPECT_EQ(dates, c.dates);
    EXPECT_EQ(core::take_update_notes(data), c.notes);
  }
}

// A blank text adds nothing, not even a stamp.
TEST(FallbackUpdateAppState, ABlankTextAddsNothing) {
  const json::Value current = tracker_with(json::Value::array({expense("Tiler", 410.0)}));
  for (std::string_view blank : {"", "   ", "\n \t\n"}) {
    const json::Value data = fallback::fallback_update_app_state(blank, current, core::RowPlace{.list = "expenses"});
    EXPECT_EQ(data, current) << "\"" << blank << "\"";
  }
}

// ---- where new rows go, and how a row is fitted to a list's own columns

json::Value place_json(std::string_view text) {
  return *json::parse(text);
}

TEST(RowPlaceDefault, DataNoPartShowsGetsOneOfItsOwnLists) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"items":[],"expenses":[]})", "expenses"},
      {R"({"expenses":4,"activities":[],"items":[]})", "activities"},
      {R"({"readings":[],"zones":[]})", "readings"},
      {R"({"title":"x"})", "expenses"},
      {"[1,2]", "expenses"},
  };
  for (const auto& [data, list] : cases) EXPECT_EQ(core::place_or_default({}, place_json(data)).list, list) << data;
  EXPECT_EQ(core::place_or_default(core::RowPlace{.list = "jobs"}, place_json(R"({"expenses":[]})")).list, "jobs");
}

TEST(RowPlaceNames, TheTablesColumnsElseTheKeysItsRowsUse) {
  const json::Value data = place_json(R"({"jobs":[{"id":"j1","job":"Tap","fee":80},{"when":"May","fee":"n/a"}]})");
  const core::RowNames from_rows = core::row_names(core::RowPlace{.list = "jobs"}, data);
  EXPECT_EQ(from_rows.all, (std::vector<std::string>{"fee", "job", "when"}));
  EXPECT_EQ(from_rows.numbers, std::vector<std::string>{"fee"});
  const core::RowNames from_table = core::row_names(
      core::RowPlace{.list = "jobs", .columns = {"id", "job", "fee"}, .number_columns = {"fee", "gone"}}, data);
  EXPECT_EQ(from_table.all, (std::vector<std::string>{"job", "fee"}));
  EXPECT_EQ(from_table.numbers, std::vector<std::string>{"fee"});
  EXPECT_TRUE(core::row_names(core::RowPlace{.list = "none"}, data).all.empty());
}

TEST(RowPlaceFit, ARowKeepsOnlyTheListsColumns) {
  const json::Value row = place_json(
      R"({"id":"r1","vendor":"Acme","title":"Acme","amount":45.0,"cost":45.0,"category":"General","status":"Imported"})");
  struct Case {
    const char* name;
    core::RowNames names;
    const char* want;
  };
  const Case cases[] = {
      {"an expense list",
       {{"vendor", "amount", "category", "date"}, {"amount"}},
       R"({"amount":45.0,"category":"General","id":"r1","vendor":"Acme"})"},
      {"a list by title and cost", {{"title", "cost", "done"}, {"cost"}}, R"({"cost":45.0,"id":"r1","title":"Acme"})"},
      {"its other names", {{"title"}, {}}, R"({"id":"r1","title":"Acme"})"},
      {"a list of its own columns", {{"job", "fee"}, {"fee"}}, R"({"fee":45.0,"id":"r1","job":"the words"})"},
      {"no number column", {{"seat"}, {}}, R"({"id":"r1","seat":"the words"})"},
      {"no names: as it is", {{}, {}}, nullptr},
  };
  for (const Case& c : cases) {
    const json::Value fitted = core::fit_row(row, c.names, "the words");
    EXPECT_EQ(json::to_text(fitted).value(), c.want ? c.want : json::to_text(row).value()) << c.name;
  }
  // Only names the list lacks take another's value.
  const json::Value both =
      core::fit_row(place_json(R"({"vendor":"Acme","title":"Tiles"})"), {{"title", "vendor"}, {}}, "");
  EXPECT_EQ(json::to_text(both).value(), R"({"title":"Tiles","vendor":"Acme"})");
}

TEST(RowPlaceFit, DayPlansKeepTheirOrder) {
  EXPECT_TRUE(core::is_day_plan("activities", json::Value::array()));
  EXPECT_TRUE(core::is_day_plan("stops", place_json(R"([{"lat":1.5}])")));
  EXPECT_FALSE(core::is_day_plan("expenses", place_json(R"([{"vendor":"x"}])")));
  EXPECT_FALSE(core::is_day_plan("stops", json::Value::array()));
}

}  // namespace
