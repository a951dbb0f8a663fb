// Tick-grid and tap-counter settings read from the request, and the target
// the tool is made to measure against.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/counter_settings.hpp"
#include "quorvel/builder/phrases/targets.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using phrases_test::compact;
using phrases_test::parse;
using phrases_test::part;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;

// Wraps the parts in a change that has nothing else set, so whatever else appears in it afterwards
// was put there by the call under test.
quorvel::core::ToolChange change_of(std::vector<core::WidgetNode> parts) {
  quorvel::core::ToolChange tool;
  tool.widgets = std::move(parts);
  return tool;
}

TEST(SetCounterTargets, ARosterGridGetsItsCellsLabelsAndRows) {
  TempDir dir;
  // The guard is declared after the folder and so is undone first: the variable stops naming the
  // trace file before the folder goes.
  EnvGuard trace("QUORVEL_BUILD_TRACE", (dir / "t.jsonl").string());
  // The grid starts with "levels", which the roster's settings replace rather than join. Of the
  // three tables, the one with a single column and the one led by a date are passed over, and
  // "staff" supplies the rows.
  auto tool = change_of({part("input.tick_grid", "Shifts", "", Value{{"levels", true}}),
                       part("data.grid", "One", "solo", Value{{"columns", Value::array({"a"})}}),
                       // Days down the side are no roster's rows.
                       part("data.grid", "Days", "days",
                            Value{{"columns", Value::array({"date", "who"})}, {"date_columns", Value::array({"date"})}}),
                       part("data.grid", "Staff", "staff", Value{{"columns", Value::array({"name", "role"})}})});
  builder::set_counter_targets("A roster for the caf\u00E9, each day of the week", tool);
  EXPECT_EQ(compact(tool.widgets[0].props),
            R"({"cell":"text","cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"],"rows_from":"staff"})");
  // The trace gives the number of column labels, 7, where the props hold the labels themselves.
  // The limit is written as null because the request names none.
  EXPECT_EQ(read_file(dir / "t.jsonl"),
            "{\"cell\":\"text\",\"cols\":7,\"grid\":\"Shifts\",\"row_limit\":null,\"rows_from\":\"staff\","
            "\"step\":\"grid_of_values\"}\n");
}

// The words settle three things apart from each other: what a cell holds, the column labels and
// the limit of a row. In "a week plan, each month" the months win over the week. The limit of 40
// sets nothing in a rota of text cells, while 38 hours per person does in a timetable of numbers.
TEST(SetCounterTargets, GridsOfValues) {
  // Limit words count as whole words, so "uncapped" sets no limit. In the same way "tickets" does
  // not turn a rota into ticks. "7.5" and "7,5" are the same figure.
  const struct {
    std::string_view request;
    std::string props;
  } cases[] = {
      {"colour the skills grid", R"({"levels":true})"},
      {"a timetable of hours, no more than 38 hours per person", R"({"cell":"number","row_limit":38})"},
      {"a rota with at most 40 hour shifts", R"({"cell":"text","cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"]})"},
      {"a roster monday to friday", R"({"cell":"text","cols":["Mon","Tue","Wed","Thu","Fri"]})"},
      {"a week plan, each month", R"({"cell":"text","cols":["Jan","Feb","Mar","Apr","May","Jun","Jul","Aug","Sep",)"
                                  R"("Oct","Nov","Dec"]})"},
      // " a week" gives the week's labels; "almost" names no limit, "most" does.
      {"a week plan of hours, almost 9 hours a day",
       R"({"cell":"number","cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"]})"},
      {"a week plan of hours, the most 9 hours a day",
       R"({"cell":"number","cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"],"row_limit":9})"},
      {"a timetable of hours, at most 7.5 hours", R"({"cell":"number","row_limit":7.5})"},
      {"a timetable of hours, at most 7,5 hours", R"({"cell":"number","row_limit":7.5})"},
      {"a timetable of hours, limited to 8 hours", R"({"cell":"number","row_limit":8})"},
      {"a timetable of hours, uncapped 2 hours", R"({"cell":"number"})"},
      {"a timetable of hours, the overall 6 hours", R"({"cell":"number"})"},
      {"a list of chores", "null"},
      // Things ticked off each day of the week are ticks, not text.
      {"habits ticked off each day of the week", R"({"cell":"tick","cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"]})"},
      {"a weekly planner to mark off each day", R"({"cell":"tick","cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"]})"},
      {"a rota of who sells tickets each day of the week",
       R"({"cell":"text","cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"]})"},
  };
  for (const auto& c : cases) {
    // The part starts with null props, so an expected "null" means that the call left it
    // untouched, not that it wrote an empty object.
    auto tool = change_of({part("input.tick_grid")});
    builder::set_counter_targets(c.request, tool);
    EXPECT_EQ(compact(tool.widgets[0].props), c.props) << c.request;
  }
}

// A figure becomes a limit only beside a word that says so: "30 laps" has none, and neither
// "households" nor "unlimited" counts as one. The stop in "max. 4" does not part the word from its
// figure. A comma before three digits groups thousands, as in 1,500, and before one digit it marks
// the decimal, as in 12,5.
TEST(SetCounterTargets, TapCounters) {
  const struct {
    std::string_view request;
    std::string props;
  } cases[] = {
      {"how long since i last fed the cat", R"({"since_last":true})"},
      {"count my coffees each day, max 4", R"({"daily":true,"limit":4})"},
      {"the room holds 120 people", R"({"limit":120})"},
      {"count the households, 120 of them", "null"},
      {"count my coffees, unlimited refills, 3 cups", "null"},
      {"count my coffees, max. 4", R"({"limit":4})"},
      {"30 laps", "null"},
      {"a limit of 0.5 cups", "null"},  // a decimal point is no full stop: 0.5, never 5
      {"the van's capacity is 12.5 tonnes", R"({"limit":12.5})"},
      // A comma between digits is the figure's own: 1,500, never 1.
      {"the hall holds 1,500 people", R"({"limit":1500})"},
      {"the van's capacity is 12,5 tonnes", R"({"limit":12.5})"},
  };
  for (const auto& c : cases) {
    auto tool = change_of({part("input.tap_counter")});
    builder::set_counter_targets(c.request, tool);
    EXPECT_EQ(compact(tool.widgets[0].props), c.props) << c.request;
  }
}

// Figures that look like years are the delicate rows: "by the end of 2026" is a date and gives no
// target, yet "$2030" and "target for 2026" do. A "k" multiplies after the decimal is read, so
// 1,5k is 1.5 times 1000. In 2.500,50 the point groups thousands and the comma marks the decimal.
TEST(TargetFromWords, ThreeReadings) {
  const struct {
    std::string_view request;
    std::optional<double> target;
  } cases[] = {
      {"I want to save 5000 this year toward a holiday", 5000},
      {"a goal of 10000 steps", 10000},
      {"keep the total of my 2k budget", 2000},
      {"put 50 towards it out of my 2k", 50},
      {"spent 300 limit 400", 300},
      {"my target is that by the end of 2026 the car is paid off", std::nullopt},
      {"my target is to put away $2030 over the next months", 2030},
      {"target for 2026", 2026},
      {"target 500 or 600", 500},
      {"a goal: raise 900 dollars, or 900!", 900},
      // A figure is read as it is written: a decimal comma is no thousands'
      // comma.
      {"a savings target of 1,5k", 1500},
      {"a target of 2.500,50 toward a bike", 2500.5},
      {"save toward a goal of 20,000", 20000},
      {"we aim high", std::nullopt},
      {"", std::nullopt},
  };
  // An empty optional is compared as well, so a wrongly found figure fails just as a missed one
  // does. The exact comparison of doubles holds because these values, 2500.5 among them, have
  // exact binary forms.
  for (const auto& c : cases) EXPECT_EQ(builder::target_from_words(c.request), c.target) << c.request;
}

TEST(ApplyTarget, PerRowTargetsForThingsPricedEach) {
  TempDir dir;
  EnvGuard trace("QUORVEL_BUILD_TRACE", (dir / "t.jsonl").string());
  // Total comes first among the number columns but is worked out from others, so the target goes
  // to Price.
  auto tool = change_of({part("data.grid", "Sales", "sales",
                            parse(R"({"number_columns":["Total","Price"],"worked_out":[{"key":"Total"}]})")),
                       part("viz.gauge", "Gauge")});
  builder::apply_target("sell 20 candles at $5 each, target 1000", tool, 1000);
  EXPECT_EQ(compact(tool.widgets[0].props["row_targets"]), R"({"Price":1000})");
  // With a target on each row the gauge gets none, though a gauge would otherwise take it, as the
  // next test shows.
  EXPECT_TRUE(tool.widgets[1].props.is_null());
  EXPECT_EQ(read_file(dir / "t.jsonl"), "{\"column\":\"Price\",\"step\":\"row_target\",\"target\":1000}\n");
}

TEST(ApplyTarget, ProgressPartsFiguresAndCharts) {
  // A gauge already there takes the target whatever the request says, and the figure beside it is
  // then not turned into a second progress part.
  auto gauge = change_of({part("viz.gauge", "G"), part("viz.metric", "Total", "", Value::object())});
  builder::apply_target("anything", gauge, 80);
  EXPECT_EQ(compact(gauge.widgets[0].props), R"({"target":80})");
  EXPECT_EQ(gauge.widgets[1].widget_type, "viz.metric");

  // With no progress part in the tool, a plain sum becomes one. Its formula must survive the
  // change of type, since it supplies the amount measured against the target.
  auto metric = change_of({part("viz.metric", "Raised", "", Value::object())});
  metric.widgets[0].formula = "SUM(sales.Amount)";
  builder::apply_target("how far are we from 2000 target", metric, 2000);
  EXPECT_EQ(metric.widgets[0].widget_type, "viz.progress");
  EXPECT_EQ(metric.widgets[0].formula, "SUM(sales.Amount)");
  EXPECT_EQ(compact(metric.widgets[0].props), R"({"target":2000})");

  // Each round has one reason for the figure to stay as it is: an average is no amount that builds
  // up, and the sum carries a "where".
  for (const std::string_view formula : {"AVG(sales.Amount)", "SUM(sales.Amount)"}) {
    auto kept = change_of({part("viz.metric", "Raised", "", Value{{"where", "x"}})});
    kept.widgets[0].formula = std::string(formula);
    // Clearing the props leaves the average as the one thing that differs from the figure
    // converted above.
    if (formula.starts_with("AVG")) kept.widgets[0].props = Value::object();
    builder::apply_target("how far to go", kept, 10);
    EXPECT_EQ(kept.widgets[0].widget_type, "viz.metric") << formula;
  }

  // The chart is bound to "other", which is no table here, so the sum is taken from the savings
  // table's number column. Its "fields" go with the chart, while the setting it does not know,
  // "keep", is carried over.
  auto chart = change_of({part("data.grid", "Savings", "savings", parse(R"({"number_columns":["Amount"]})")),
                        part("viz.bar", "Saved so far", "other", parse(R"({"fields":{"value":"x"},"keep":1})"))});
  builder::apply_target("savings toward a boat", chart, 5000);
  EXPECT_EQ(chart.widgets[1].widget_type, "viz.progress");
  EXPECT_EQ(chart.widgets[1].formula, "SUM(savings.Amount)");
  EXPECT_EQ(compact(chart.widgets[1].props), R"({"keep":1,"target":5000})");

  // Without any table in the tool, the sum is built from the chart's own key and value field, runs
  // and km.
  auto own = change_of({part("viz.line", "Progress", "runs", parse(R"({"fields":{"value":"km"}})"))});
  builder::apply_target("my goal is 100", own, 100);
  EXPECT_EQ(own.widgets[0].formula, "SUM(runs.km)");

  // Same chart and same request, but a title that does not speak of progress, so it stays a chart.
  auto none = change_of({part("viz.line", "By week", "runs", parse(R"({"fields":{"value":"km"}})"))});
  builder::apply_target("my goal is 100", none, 100);
  EXPECT_EQ(none.widgets[0].widget_type, "viz.line");
  // The figure is a plain sum and a target is passed in, but the request has no words about
  // reaching one. The number alone converts nothing.
  auto quiet = change_of({part("viz.metric", "Total", "", Value::object())});
  quiet.widgets[0].formula = "SUM(a.b)";
  builder::apply_target("a list of things", quiet, 100);
  EXPECT_EQ(quiet.widgets[0].widget_type, "viz.metric");
}

// A box made for the amount the request gives starts at it when another
// part reads it or nothing else holds the amount; one nobody reads, whose
// amount a row rule or a progress part holds already, is not made.
TEST(SettleAmountBoxes, FilledOrNotMade) {
  const std::string request = "Christmas gifts with a $50 budget per person";
  // The key is what a formula reads and also the name under which the starting amount is seeded,
  // so both show up in the checks below.
  const auto box = [] { return part("input.number", "Budget per person", "budget_w_4", Value::object()); };
  const auto gifts = [](const char* rules) {
    return part("data.grid", "Gifts", "gifts",
                parse(std::string(R"({"columns":["person","price"],"row_rules":)") + rules + "}"));
  };

  // The rule holds 50.0 and the request says $50: they are compared as numbers, so the amount
  // counts as held and the box is dropped. No starting value may stay behind for a box that is
  // gone.
  auto held = change_of({gifts(R"([{"column":"price","when":"above","value":50.0}])"), box()});
  builder::settle_amount_boxes(request, held);
  ASSERT_EQ(held.widgets.size(), 1U);
  EXPECT_EQ(held.widgets[0].widget_type, "data.grid");
  EXPECT_TRUE(held.state_seed.is_null());

  // With no rule holding the amount, dropping the box would lose the 50, so it stays and starts at
  // it.
  auto alone = change_of({gifts("[]"), box()});
  builder::settle_amount_boxes(request, alone);
  ASSERT_EQ(alone.widgets.size(), 2U);
  EXPECT_EQ(compact(alone.state_seed), R"({"budget_w_4":50})");

  auto read = change_of({gifts(R"([{"column":"price","when":"above","value":50}])"), box(),
                         part("viz.metric", "Left of the budget", "gifts", Value::object())});
  // The rule holds the amount here as well, but this formula reads the box by its key. Without the
  // box the name in the formula would refer to nothing.
  read.widgets[2].formula = "budget_w_4 - SUM(gifts.price)";
  builder::settle_amount_boxes(request, read);
  ASSERT_EQ(read.widgets.size(), 3U);
  EXPECT_EQ(compact(read.state_seed), R"({"budget_w_4":50})");

  // No amount in the words, or a box of something else: left as they are.
  auto none = change_of({gifts(R"([{"column":"price","when":"above","value":50}])"), box()});
  builder::settle_amount_boxes("Christmas gifts with a budget per person", none);
  EXPECT_EQ(none.widgets.size(), 2U);
  // The request gives $50 and the rule holds it, just as in the first case. Only the box's label
  // and key differ, and they name a count of gifts, so it is neither dropped nor filled with the
  // budget.
  auto other = change_of({gifts(R"([{"column":"price","when":"above","value":50}])"),
                          part("input.number", "Gifts still to buy", "left_w_4", Value::object())});
  builder::settle_amount_boxes(request, other);
  EXPECT_EQ(other.widgets.size(), 2U);
  EXPECT_TRUE(other.state_seed.is_null());
}

}  // namespace
