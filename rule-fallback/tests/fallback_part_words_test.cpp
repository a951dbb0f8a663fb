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
       "packed": true, "systolic": 128, "pulse": 70},
      {"id": "b", "date": "2026-03-02", "vendor": "", "amount": "", "chore": "Bins", "done": "no",
       "packed": false, "systolic": 135, "pulse": 88}]})");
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
            "columns (pulse, systolic and amount).");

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
