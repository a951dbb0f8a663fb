// One part changed by the words of its own change, with no model: a big
// number's figure, rows, title and display; a chart's columns; and words
// that give a part nothing of what they ask.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/fallback/big_number_formulas.hpp"
#include "quorvel/fallback/part_words.hpp"

namespace {

using quorvel::core::WidgetNode;
using quorvel::fallback::fit_part_to_words;
using quorvel::fallback::PartWords;
using quorvel::fallback::ShownTable;
using Json = quorvel::core::json::Value;

// The costs tool's table with the columns a person added: chores done or
// not, and blood-pressure readings.
ShownTable readings() {
  WidgetNode grid;
  grid.id = "w_grid_expenses";
  grid.widget_type = "data.grid";
  grid.binding_key = "expenses";
  grid.props = Json{{"currency", "AUD"}};
  const Json data = *quorvel::core::json::parse(R"({"expenses": [
      {"id": "a", "date": "2026-03-01", "vendor": "", "amount": "", "chore": "Dishes", "done": "yes",
       "packed": true, "systolic": 128, "pulse": 70, "hours": 1.5},
      {"id": "b", "date": "2026-03-02", "vendor": "", "amount": "", "chore": "Bins", "done": "no",
       "packed": false, "systolic": 135, "pulse": 88, "hours": 0.5}]})");
  return quorvel::fallback::shown_table({grid}, data);
}

// The rule-built tool's first big number, as it comes.
WidgetNode total_spent() {
  WidgetNode w;
  w.id = "w_metric_spent";
  w.widget_type = "viz.metric";
  w.title = "Total spent (AUD)";
  w.binding_key = "total_spent";
  w.formula = "SUM(expenses.amount)";
  w.props = Json{{"prefix", "$"}, {"unit", "AUD"}, {"where", {{"column", "status"}, {"when", "not_equals"}, {"value", "Quote"}}}};
  return w;
}

Json test_of(std::string column, std::string when, Json value = "") {
  return Json{{"column", std::move(column)}, {"when", std::move(when)}, {"value", std::move(value)}};
}

struct MetricCase {
  std::string_view words;
  std::string_view formula;
  std::string_view title;
  std::optional<Json> where;  // none: the part takes every row
  std::string_view unit;      // "AUD": still money
};

// What each request makes of the big number: a count or an average is no
// money and is named for what it shows; the condition the words give is the
// one it takes, and the old one goes with the old figure.
TEST(PartWords, ABigNumberWorksOutWhatTheWordsAskOverTheRowsTheyName) {
  const std::vector<MetricCase> cases = {
      {"Count the chores where done is no", "COUNT(expenses)", "Number of chores", test_of("done", "not_ticked"),
       "plain"},
      {"The average systolic", "AVG(expenses.systolic)", "Average systolic", std::nullopt, "plain"},
      {"the highest systolic whose pulse is above 80", "MAX(expenses.systolic)", "Highest systolic",
       test_of("pulse", "above", 80.0), "plain"},
      {"how many chores are still not packed", "COUNT(expenses)", "Number of chores", test_of("packed", "not_ticked"),
       "plain"},
      {"count the chores that are not packed", "COUNT(expenses)", "Number of chores",
       test_of("packed", "not_ticked"), "plain"},
      {"count the rows where chore is not Dishes", "COUNT(expenses)", "Number of rows",
       test_of("chore", "not_equals", "dishes"), "plain"},
      {"the total amount where packed is yes", "SUM(expenses.amount)", "Total amount", test_of("packed", "ticked"),
       "AUD"},
      {"the average spend", "AVG(expenses.amount)", "Average amount", std::nullopt, "AUD"},
      {"the total systolic", "SUM(expenses.systolic)", "Total systolic", std::nullopt, "plain"},
      // Hours add up, and are no money.
      {"show the total hours instead", "SUM(expenses.hours)", "Total hours", std::nullopt, "plain"},
      {"the average hours", "AVG(expenses.hours)", "Average hours", std::nullopt, "plain"},
      // Words that lead up to the things counted name none of them.
      {"count only the chores where done is no", "COUNT(expenses)", "Number of chores", test_of("done", "not_ticked"),
       "plain"},
      {"count only those where done is no", "COUNT(expenses)", "Number of rows", test_of("done", "not_ticked"),
       "plain"},
      {"count the fill-ups", "COUNT(expenses)", "Number of fill-ups", std::nullopt, "plain"},
  };
  const ShownTable table = readings();
  for (const MetricCase& c : cases) {
    WidgetNode part = total_spent();
    const PartWords fitted = fit_part_to_words(part, quorvel::core::unicode::to_lower(c.words), table);
    EXPECT_FALSE(fitted.refusal) << c.words << ": " << fitted.refusal.value_or("");
    EXPECT_TRUE(fitted.notes.empty()) << c.words << ": " << fitted.notes.front();
    EXPECT_EQ(part.formula, std::string(c.formula)) << c.words;
    EXPECT_EQ(part.title, c.title) << c.words;
    EXPECT_EQ(part.props.value("unit", ""), c.unit) << c.words;
    EXPECT_EQ(part.props.contains("prefix"), c.unit == "AUD") << c.words;
    if (c.where)
      EXPECT_TRUE(quorvel::core::json::json_equal(part.props.value("where", Json()), *c.where))
          << c.words << ": " << part.props.dump();
    else
      EXPECT_FALSE(part.props.contains("where")) << c.words << ": " << part.props.dump();
  }
}

// A figure of money after one of litres shows in the table's money again,
// not in the litres the last one showed.
TEST(PartWords, MoneyAfterAnotherUnitIsMoneyAgain) {
  WidgetNode part = total_spent();
  const ShownTable table = readings();
  fit_part_to_words(part, "the total hours in litres", table);
  EXPECT_EQ(part.props.value("unit", ""), "L") << part.props.dump();
  fit_part_to_words(part, "the average amount", table);
  EXPECT_EQ(part.title, "Average amount");
  EXPECT_EQ(part.props.value("unit", ""), "AUD") << part.props.dump();
}

TEST(PartWords, WhatABigNumberCannotDoIsSaid) {
  const ShownTable table = readings();
  // A condition on a column the table lacks: the count is made, of every
  // row, and the note says which words were not applied.
  WidgetNode part = total_spent();
  PartWords fitted = fit_part_to_words(part, "count the chores where colour is red", table);
  EXPECT_EQ(part.formula, "COUNT(expenses)");
  EXPECT_FALSE(part.props.contains("where"));
  ASSERT_EQ(fitted.notes.size(), 1u);
  EXPECT_EQ(fitted.notes[0].rfind("Quorvel could not apply \u201cwhere colour is red\u201d: it names no column of the "
                                  "table (",
                                  0),
            0u)
      << fitted.notes[0];
  EXPECT_NE(fitted.notes[0].find("so \u201cNumber of chores\u201d takes every row."), std::string::npos)
      << fitted.notes[0];

  // A name kept stays; words of a figure with no number column to work it
  // out of leave the part as it was.
  part = total_spent();
  part.title_locked = true;
  fitted = fit_part_to_words(part, "the average systolic", table);
  EXPECT_EQ(part.title, "Total spent (AUD)");
  EXPECT_EQ(part.formula, "AVG(expenses.systolic)");
  for (std::string_view words : {"the average blood sugar", "the highest diastolic so far"}) {
    WidgetNode asked = total_spent();
    fitted = fit_part_to_words(asked, std::string(words), table);
    ASSERT_TRUE(fitted.refusal) << words << ": " << asked.formula.value_or("");
    EXPECT_EQ(asked.formula, "SUM(expenses.amount)") << words;
  }
  WidgetNode bare = total_spent();
  const ShownTable no_numbers{"expenses", {"chore", "who"}, {}, {}, {}, {}};
  fitted = fit_part_to_words(bare, "the average systolic", no_numbers);
  ASSERT_TRUE(fitted.refusal);
  EXPECT_EQ(*fitted.refusal,
            "\u201cTotal spent (AUD)\u201d works out a figure of a number column, and these words name none of the "
            "table's: it has none yet.");
}

// The costs tool's table as it comes, with the rows of a car's fuel.
WidgetNode records() {
  WidgetNode grid;
  grid.id = "w_grid_expenses";
  grid.widget_type = "data.grid";
  grid.title = "Records";
  grid.binding_key = "expenses";
  grid.props = Json{{"currency", "AUD"}, {"editable", true}, {"sortable", true}};
  return grid;
}

ShownTable fuel() {
  const Json data = *quorvel::core::json::parse(R"({"expenses": [
      {"id": "a", "date": "2026-01-04", "vendor": "BP", "amount": 80, "litres": 40, "year": 2024},
      {"id": "b", "date": "2026-02-04", "vendor": "Shell", "amount": 90, "litres": 45, "year": 2023}]})");
  return quorvel::fallback::shown_table({records()}, data);
}

// A table works out no figure: words that sort its rows sort them, words
// that add a column worked out from others add it, and each says what it
// made; the table never gets a formula or a unit of its own.
TEST(PartWords, ATableSortsItsRowsAndWorksAColumnOutAsTheWordsSay) {
  struct SortCase {
    std::string_view words;
    std::string_view column;
    std::string_view order;
    std::string_view note;
  };
  const std::vector<SortCase> sorts = {
      {"sort the rows by year, oldest first", "year", "asc", "Its rows are now sorted by year, oldest first."},
      {"Sort by date, newest first", "date", "desc", "Its rows are now sorted by date, newest first."},
      {"order them by the amount, highest first", "amount", "desc", "Its rows are now sorted by amount, highest first."},
      {"sort by vendor", "vendor", "asc", "Its rows are now sorted by vendor, A to Z."},
      {"put the litres in order, largest to smallest", "litres", "desc",
       "Its rows are now sorted by litres, highest first."},
      // How the rows come, with no word of sorting: by the date for time.
      {"newest at the top", "date", "desc", "Its rows are now sorted by date, newest first."},
      {"cheapest first by amount", "amount", "asc", "Its rows are now sorted by amount, lowest first."},
  };
  const ShownTable table = fuel();
  for (const SortCase& c : sorts) {
    WidgetNode grid = records();
    const PartWords fitted = fit_part_to_words(grid, quorvel::core::unicode::to_lower(c.words), table, c.words);
    ASSERT_FALSE(fitted.refusal) << c.words << ": " << *fitted.refusal;
    EXPECT_TRUE(quorvel::core::json::json_equal(grid.props["sort"], Json{{"column", c.column}, {"order", c.order}}))
        << c.words << ": " << grid.props.dump();
    EXPECT_EQ(fitted.notes, (std::vector<std::string>{std::string(c.note)})) << c.words;
    EXPECT_EQ(fitted.dropped_keys, (std::vector<std::string>{"__sort_w_grid_expenses", "__sort_asc_w_grid_expenses"}));
    EXPECT_EQ(grid.formula, std::nullopt) << c.words;
    EXPECT_FALSE(grid.props.contains("unit")) << c.words;
  }

  WidgetNode grid = records();
  PartWords fitted = fit_part_to_words(grid, "add a column cost per litre = amount / litres", table);
  ASSERT_FALSE(fitted.refusal) << *fitted.refusal;
  EXPECT_TRUE(quorvel::core::json::json_equal(
      grid.props["worked_out"],
      Json::array({Json{{"key", "cost_per_litre"}, {"of", Json::array({"amount", "litres"})}, {"op", "divide"}}})))
      << grid.props.dump();
  EXPECT_EQ(fitted.notes,
            (std::vector<std::string>{"“cost per litre” is now worked out in each row as amount / litres."}));
  EXPECT_EQ(grid.formula, std::nullopt);
  EXPECT_FALSE(grid.props.contains("unit")) << grid.props.dump();
  EXPECT_FALSE(grid.props.contains("columns")) << "a table that lists no columns shows its worked-out ones";

  // A table that lists its columns lists the new one, with its kind; the
  // rows are sorted in the same words.
  grid = records();
  grid.props["columns"] = Json::array({"date", "vendor", "amount", "litres", "year"});
  grid.props["money_columns"] = Json::array({"amount"});
  fitted = fit_part_to_words(grid, "sort by year and add a column called price per litre: amount / litres, rounded",
                             table);
  ASSERT_FALSE(fitted.refusal) << *fitted.refusal;
  EXPECT_EQ(grid.props["columns"].back(), "price_per_litre");
  EXPECT_EQ(grid.props["money_columns"], Json::array({"amount", "price_per_litre"}));
  EXPECT_TRUE(quorvel::core::json::json_equal(
      grid.props["worked_out"][0], Json{{"key", "price_per_litre"}, {"of", Json::array({"amount", "litres"})},
                                        {"op", "divide"}, {"steps", Json::array({Json{{"do", "round"}}})}}))
      << grid.props.dump();
  EXPECT_EQ(grid.props["sort"]["column"], "year");
  EXPECT_EQ(fitted.notes.size(), 2u);
}

TEST(PartWords, WhatATableCannotDoByWordsIsSaidAndItStaysAsItWas) {
  const ShownTable table = fuel();
  struct Case {
    std::string_view words;
    std::string_view says;
  };
  const std::vector<Case> cases = {
      {"make the total bigger", "“Records” is a table: without the model, words can sort its rows"},
      {"show the total amount", "“Records” is a table: without the model"},
      {"add a column cost per litre", "a column is added to “Records” by typing its name into New column"},
      {"add a column cost per litre = amount / fuel",
       "“cost per litre” cannot be worked out as “amount / fuel”: there is no column called "
       "“fuel”"},
      {"sort the rows by colour", "“Records” sorts its rows by one of its columns, and these words name none"},
  };
  for (const Case& c : cases) {
    WidgetNode grid = records();
    const PartWords fitted = fit_part_to_words(grid, std::string(c.words), table);
    ASSERT_TRUE(fitted.refusal) << c.words << ": " << grid.props.dump();
    EXPECT_EQ(fitted.refusal->rfind(c.says, 0), 0u) << c.words << ": " << *fitted.refusal;
    EXPECT_EQ(grid.formula, std::nullopt) << c.words;
  }
}

// Words that only name a part give it that name, as typed and kept; what
// follows them is carried out as the part's own words.
TEST(PartWords, WordsThatNameAPartRenameIt) {
  WidgetNode part = total_spent();
  PartWords fitted = fit_part_to_words(part, "call it fuel so far", readings(), "Call it Fuel so far");
  EXPECT_FALSE(fitted.refusal);
  EXPECT_EQ(part.title, "Fuel so far");
  EXPECT_TRUE(part.title_locked);
  EXPECT_EQ(part.formula, "SUM(expenses.amount)");

  WidgetNode grid = records();
  fitted = fit_part_to_words(grid, "rename it to “fuel log”, and sort it by year", fuel(),
                             "Rename it to “Fuel log”, and sort it by year");
  ASSERT_FALSE(fitted.refusal) << *fitted.refusal;
  EXPECT_EQ(grid.title, "Fuel log");
  EXPECT_EQ(grid.props["sort"]["column"], "year");

  grid = records();
  fitted = fit_part_to_words(grid, "call it costs and receipts", fuel(), "Call it Costs and receipts");
  EXPECT_EQ(grid.title, "Costs and receipts");
  // What follows the name and cannot be done leaves the part as it was.
  grid = records();
  fitted = fit_part_to_words(grid, "call it fuel log and make it pink", fuel(), "Call it Fuel log and make it pink");
  ASSERT_TRUE(fitted.refusal);
  EXPECT_EQ(grid.title, "Records");
}

TEST(PartWords, AChartDrawsTheColumnsTheWordsNameOrSaysWhyNot) {
  const ShownTable table = readings();
  WidgetNode line;
  line.id = "w_line";
  line.widget_type = "viz.line";
  line.title = "Line chart";
  line.binding_key = "expenses";
  line.props = Json::object();
  line.formula = "SUM(expenses.date)";
  WidgetNode drawn = line;
  PartWords fitted = fit_part_to_words(drawn, "systolic over time by date", table);
  EXPECT_FALSE(fitted.refusal);
  EXPECT_TRUE(quorvel::core::json::json_equal(drawn.props["fields"],
                                              Json{{"date", "date"}, {"label", "date"}, {"value", "systolic"}}))
      << drawn.props.dump();
  EXPECT_EQ(drawn.formula, std::nullopt) << "a chart never sums its dates";
  EXPECT_EQ(drawn.title, "Systolic over time");

  drawn = line;
  fitted = fit_part_to_words(drawn, "diastolic over time", table);
  ASSERT_TRUE(fitted.refusal);
  EXPECT_EQ(*fitted.refusal,
            "\u201cLine chart\u201d draws a number column over time, and these words name none of the table's number "
            "columns (hours, pulse, systolic and amount).");

  WidgetNode bar = line;
  bar.widget_type = "viz.bar";
  bar.title = "By category";
  bar.formula.reset();
  fitted = fit_part_to_words(bar, "the pulse by chore", table);
  EXPECT_FALSE(fitted.refusal);
  EXPECT_TRUE(quorvel::core::json::json_equal(bar.props["fields"], Json{{"group", "chore"}, {"value", "pulse"}}));
  EXPECT_EQ(bar.title, "Pulse by chore");
  bar.title = "By category";
  bar.props = Json::object();
  fitted = fit_part_to_words(bar, "make it bigger", table);
  ASSERT_TRUE(fitted.refusal);
  EXPECT_TRUE(bar.props.empty());

  // The costs tool's own chart of money by category: changed to readings,
  // it draws them as plain figures, by the columns it now draws.
  WidgetNode spent = bar;
  spent.props = Json{{"group_by", "category"}, {"unit", "AUD"}, {"value_field", "amount"}};
  WidgetNode pulses = spent;
  fitted = fit_part_to_words(pulses, "pulse by date", table);
  EXPECT_FALSE(fitted.refusal);
  EXPECT_TRUE(quorvel::core::json::json_equal(
      pulses.props, Json{{"fields", {{"group", "date"}, {"value", "pulse"}}}, {"group_by", "date"}, {"unit", "plain"},
                         {"value_field", "pulse"}}))
      << pulses.props.dump();
  WidgetNode money = spent;
  fitted = fit_part_to_words(money, "the amount by chore", table);
  EXPECT_FALSE(fitted.refusal);
  EXPECT_EQ(money.props.value("unit", ""), "AUD") << money.props.dump();
  bar.props = Json::object();
  fitted = fit_part_to_words(bar, "make it bigger", table);
  ASSERT_TRUE(fitted.refusal);
  EXPECT_TRUE(bar.props.empty());
}

}  // namespace
