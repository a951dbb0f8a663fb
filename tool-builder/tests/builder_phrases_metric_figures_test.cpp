// Figure parts settled against the tables of their lists, the page-by-page
// layout, and the status-word test of a figure's title.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using phrases_test::parse;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;

// The id is built while key still holds its text; moving key into binding_key first would leave
// the id made from a moved-from string. For "expenses" this gives id "grid-expenses" and binding
// key "expenses", and the binding key is the name the formulas use for the table, as in
// SUM(expenses.amount).
core::WidgetNode grid(std::string key, std::string props) {
  core::WidgetNode w;
  w.id = "grid-" + key;
  w.widget_type = "data.grid";
  w.binding_key = std::move(key);
  w.props = parse(props);
  return w;
}

core::WidgetNode metric(std::string id, std::string title, std::string formula) {
  core::WidgetNode w;
  w.id = std::move(id);
  w.widget_type = "viz.metric";
  w.title = std::move(title);
  w.formula = std::move(formula);
  return w;
}

// A figure taken off the tool is told apart by kept, since its formula comes back as nullopt and
// its props as null.
struct Settled {
  std::optional<std::string> formula;
  Value props;
  bool kept = true;
};

// Runs one figure against one table with no former tool, so the figure counts as brought by the
// change. The table goes in first, which is why a figure that stays is read from index 1 and why a
// single remaining widget is taken to mean that the figure was dropped.
Settled settle(const core::WidgetNode& table, core::WidgetNode figure) {
  quorvel::core::ToolChange tool;
  // Braces copy both widgets into the change, so the tables shared between cases stay as they were
  // built whatever the settling does.
  tool.widgets = {table, figure};
  builder::set_metric_figures(tool);
  if (tool.widgets.size() == 1) return {std::nullopt, Value(), false};
  return {tool.widgets[1].formula, tool.widgets[1].props, true};
}

// A column counts as figures when number_columns lists it, so expenses.item and trips.place have
// to give way. "Average distance" moves to distance_km by its title and keeps AVG; "How many
// trips" turns into a count; "Overview" names neither distance_km nor cost, so the figure goes.
// "Mile count" stays a SUM, its "mile" leading to miles_run. "Cranky days" holds the letters of
// "rank" yet is kept, so the words that rule a figure out are matched whole.
TEST(SetMetricFigures, FiguresPutRightAgainstTheirTables) {
  const auto expenses = grid("expenses", R"({"columns":["item","amount","date"],"number_columns":["amount"]})");
  const auto trips =
      grid("trips", R"({"columns":["place","distance_km","cost"],"number_columns":["distance_km","cost"]})");
  const auto runs = grid("runs", R"({"columns":["when","miles_run"],"number_columns":["miles_run"]})");
  const struct {
    // One row binds this reference to a temporary grid, which lives as long as the array because
    // the row is initialised with braces. Holding the rows in a std::vector instead would copy the
    // reference and leave it dangling.
    const core::WidgetNode& table;
    std::string title;
    std::string formula;
    // Set to nullopt exactly in the rows whose kept is false.
    std::optional<std::string> settled;
    bool kept;
  } cases[] = {
      {expenses, "Spent", "SUM(expenses.amount)", "SUM(expenses.amount)", true},
      {expenses, "Total spent", "SUM(expenses.item)", "SUM(expenses.amount)", true},
      {trips, "Average distance", "AVG(trips.place)", "AVG(trips.distance_km)", true},
      {runs, "Mile count", "SUM(runs.when)", "SUM(runs.miles_run)", true},
      {trips, "How many trips", "AVG(trips.place)", "COUNT(trips)", true},
      {trips, "Overview", "AVG(trips.place)", std::nullopt, false},
      // Forms that are not examined stay as they are.
      {expenses, "x", "sum(expenses.item)", "sum(expenses.item)", true},
      {expenses, "x", "TOTAL(expenses.item)", "TOTAL(expenses.item)", true},
      {expenses, "x", "COUNT(expenses)", "COUNT(expenses)", true},
      {expenses, "x", "SUM(expenses.item", "SUM(expenses.item", true},
      {expenses, "x", "SUM(expenses.unit price)", "SUM(expenses.unit price)", true},
      {expenses, "x", "SUM(other.item)", "SUM(other.item)", true},
      {grid("solo", R"({"columns":["only"]})"), "x", "SUM(solo.only)", "SUM(solo.only)", true},
      // A figure that no aggregate works out has no stand-in under its title.
      {runs, "Streak", "COUNT(runs)", std::nullopt, false},
      {runs, "Longest streak", "MAX(runs.miles_run)", std::nullopt, false},
      {runs, "Median miles", "AVG(runs.miles_run)", std::nullopt, false},
      {runs, "Rank", "COUNT(runs)", std::nullopt, false},
      {runs, "Days in a row", "SUM(runs.when)", std::nullopt, false},
      {runs, "Cranky days", "COUNT(runs)", "COUNT(runs)", true},
  };
  for (const auto& c : cases) {
    const Settled s = settle(c.table, metric("m", c.title, c.formula));
    EXPECT_EQ(s.kept, c.kept) << c.formula << " / " << c.title;
    // A dropped figure has no formula left to compare, so only the rows that stay check it.
    if (c.kept) {
      EXPECT_EQ(s.formula, c.settled) << c.formula << " / " << c.title;
    }
  }
}

// A figure the tool had before a change: one whose column the change took
// out of the table keeps its formula; one whose column is no figures moves
// to the column its title names, or to a count, and the notes say so. A
// figure the change brought moves as before, unsaid.
TEST(SetMetricFigures, AFigureTheToolHadIsLeftOrSaidWhenItsColumnIsGone) {
  // The two tables differ in two ways that matter: price is gone altogether in the later one,
  // while note is new there but not listed among the number columns. Those are the two ways a
  // formula can point at no column of figures.
  const auto before =
      grid("jobs", R"({"columns":["job","price","hours","total"],"number_columns":["price","hours","total"]})");
  const auto after = grid("jobs", R"({"columns":["job","hours","total","note"],"number_columns":["hours","total"]})");
  const struct {
    core::WidgetNode figure;
    // The first two rows hold the same figure and differ only here. If the tool had it,
    // SUM(jobs.price) stands; if the change brought it, the word "total" in "Total price" leads to
    // the column total and the formula becomes SUM(jobs.total).
    bool had;
    std::string formula;
    // Compared whole, wording and order included; an empty list demands that nothing is said.
    std::vector<std::string> notes;
  } cases[] = {
      {metric("m", "Total price", "SUM(jobs.price)"), true, "SUM(jobs.price)", {}},
      {metric("m", "Total price", "SUM(jobs.price)"), false, "SUM(jobs.total)", {}},
      {metric("m", "Hours booked", "AVG(jobs.note)"),
       true,
       "AVG(jobs.hours)",
       {"\u201cHours booked\u201d now averages \u201chours\u201d, as the table has no column of figures called "
        "\u201cnote\u201d."}},
      {metric("m", "Number of jobs", "SUM(jobs.note)"),
       true,
       "COUNT(jobs)",
       {"\u201cNumber of jobs\u201d now counts the rows, as the table has no column of figures called "
        "\u201cnote\u201d."}},
  };
  for (const auto& c : cases) {
    // The first two rows share a title and a formula, so the "had" mark is what tells them apart
    // in a failure message.
    SCOPED_TRACE(c.figure.title + (c.had ? " (had)" : ""));
    core::AppBlueprint former;
    former.widgets = {before};
    // The former tool always has the earlier table, so whether the figure stood before is the one
    // thing this line varies.
    if (c.had) former.widgets.push_back(c.figure);
    core::ToolChange tool;
    tool.widgets = {after, c.figure};
    // Passing the former tool is what allows a figure to count as one the tool had; the other
    // tests leave this argument out.
    builder::set_metric_figures(tool, &former);
    // Stops the case here if the figure was dropped, as the next line reads index 1.
    ASSERT_EQ(tool.widgets.size(), 2U);
    EXPECT_EQ(tool.widgets[1].formula, c.formula);
    EXPECT_EQ(tool.notes, c.notes);
  }
}

// Each figure here is of a sort that is altered or dropped when not locked: AVG(trips.place)
// titled "Overview" is taken off in the first test, a MAX over a table that starts with a text
// column gains names_row in the next one, and a "Streak" has no aggregate. The lock has to hold
// against all three.
TEST(SetMetricFigures, ALockedFigureKeepsItsFormulaAndStays) {
  const auto trips =
      grid("trips", R"({"columns":["place","distance_km","cost"],"number_columns":["distance_km","cost"]})");
  for (const char* formula : {"AVG(trips.place)", "MAX(trips.cost)"}) {
    // The first letter of the formula picks the title: AVG gets "Overview" and MAX gets "Biggest".
    core::WidgetNode figure = metric("m", formula[0] == 'A' ? "Overview" : "Biggest", formula);
    figure.props = parse(R"({"locked":true})");
    const Settled s = settle(trips, figure);
    EXPECT_TRUE(s.kept) << formula;
    EXPECT_EQ(s.formula, std::optional<std::string>(formula));
    // Comparing the whole props shows that no names_row was added beside the lock.
    EXPECT_EQ(s.props, parse(R"({"locked":true})")) << formula;
  }
  core::WidgetNode streak = metric("m", "Streak", "COUNT(trips)");
  streak.props = parse(R"({"locked":true})");
  EXPECT_TRUE(settle(trips, streak).kept);
}

// A MAX or MIN figure gets names_row when the first column of its table is not one of figures.
// With item first, the biggest amount is named by its item; with amount first nothing is added,
// even though item stands second.
TEST(SetMetricFigures, HighestAndLowestNameTheirRow) {
  const auto first_text = grid("expenses", R"({"columns":["item","amount","date"],"number_columns":["amount"]})");
  EXPECT_EQ(settle(first_text, metric("m", "Biggest", "MAX(expenses.amount)")).props, parse(R"({"names_row":"item"})"));
  const auto first_amount = grid("expenses", R"({"columns":["amount","item"],"number_columns":["amount"]})");
  EXPECT_TRUE(settle(first_amount, metric("m", "Biggest", "MAX(expenses.amount)")).props.is_null());
  // Here the first column is not the one the formula reads, yet it is still a number column, so it
  // cannot name a row. The order within number_columns differs from that of columns on purpose:
  // the order in columns decides which is first.
  const auto first_number = grid("expenses", R"({"columns":["qty","amount"],"number_columns":["amount","qty"]})");
  EXPECT_TRUE(settle(first_number, metric("m", "Least", "MIN(expenses.amount)")).props.is_null());
}

TEST(SetMetricFigures, EachDecisionIsTracedAndAPartTakenOffLeavesTheRestLaidOut) {
  // Declared before the guard so that it is destroyed after it; the trace path lies inside this
  // directory.
  TempDir dir;
  EnvGuard trace("QUORVEL_BUILD_TRACE", (dir / "t.jsonl").string());
  quorvel::core::ToolChange tool;
  tool.widgets = {grid("trips", R"({"columns":["place","cost"],"number_columns":["cost","fare"]})"),
                  metric("a", "Overview", "AVG(trips.place)"), metric("b", "Trips", "COUNT(trips)")};
  // All three parts start on the same cell, so the places expected below can only come from a
  // fresh layout.
  for (auto& w : tool.widgets) w.grid = core::WidgetGridRect{1, 1, 6, 2};
  // A table 12 columns wide fills its rows, so what follows must start beneath it.
  tool.widgets[0].grid.col_span = 12;
  builder::set_metric_figures(tool);
  ASSERT_EQ(tool.widgets.size(), 2u);
  EXPECT_EQ(tool.widgets[1].id, "b");
  // The table covers rows 1 and 2, so "b" lands at column 1, row 3. Had the dropped figure still
  // taken up its 6 columns there, "b" would stand at column 7.
  EXPECT_EQ(tool.widgets[1].grid, (core::WidgetGridRect{1, 3, 6, 2}));
  // The file must hold exactly one line: the dropped figure is traced, while "b", whose formula
  // was already right, leaves no line. The text is compared byte for byte, so key order and the
  // closing newline count too.
  EXPECT_EQ(read_file(dir / "t.jsonl"),
            "{\"dropped\":true,\"step\":\"figure_settled\",\"title\":\"Overview\",\"was\":\"AVG(trips.place)\"}\n");
  // The figure taken off is said.
  EXPECT_EQ(tool.notes, (std::vector<std::string>{"You asked for a figure the tool cannot work out from its columns, "
                                                  "\u201cOverview\u201d, so it is not on the tool."}));
}

// The position 9, 9 is a filler that the layout must overwrite; only the spans matter. Without a
// page name the props stay null, so the part belongs to no named page.
core::WidgetNode sized(std::uint8_t col_span, std::uint8_t row_span, std::string page = "") {
  core::WidgetNode w;
  w.grid = core::WidgetGridRect{9, 9, col_span, row_span};
  w.props = page.empty() ? Value() : Value{{"page", page}};
  return w;
}

// Rows are 12 columns wide. The first two parts fill row 1 with 6 + 6, and the third drops to row
// 3 because the taller of them is 2 rows high. On page "Two" the spans of 0 become 1 and the span
// of 20 is cut to 12, which no longer fits beside the first part and goes to row 2. The last part
// has no page again but starts a new run, so it begins at 1, 1 and not below the earlier parts
// without a page.
TEST(GroupWidgetsByPage, EachRunOfAPageFlowsFromTheTop) {
  std::vector<core::WidgetNode> parts{sized(6, 2),        sized(6, 1),         sized(4, 1),
                                      sized(0, 0, "Two"), sized(20, 3, "Two"), sized(6, 1)};
  builder::group_widgets_by_page(parts);
  const std::vector<core::WidgetGridRect> expected{{1, 1, 6, 2}, {7, 1, 6, 1},  {1, 3, 4, 1},
                                                   {1, 1, 1, 1}, {1, 2, 12, 3}, {1, 1, 6, 1}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].grid, expected[i]) << i;
  }
}

TEST(TitleHasStatusWord, StatusesAndWordsTheTableLacks) {
  EXPECT_TRUE(builder::title_has_status_word("Unpaid bills", "Bills", false));
  EXPECT_FALSE(builder::title_has_status_word("Total", "Bills", true));
  // This title and the next differ only in the flag: "read", which the table title "Books" lacks,
  // counts only when it is true. "Unpaid" and "with" are found with the flag false.
  EXPECT_TRUE(builder::title_has_status_word("Number of books read", "Books", true));
  EXPECT_FALSE(builder::title_has_status_word("Number of books read", "Books", false));
  EXPECT_TRUE(builder::title_has_status_word("Bills with receipts", "Bills", false));
  EXPECT_TRUE(builder::title_has_status_word("Club dues", "Clubs", false));  // " due" stands in " dues"
  // Even with the flag true, counting words such as "how many" and words found in the table title
  // are no status.
  EXPECT_FALSE(builder::title_has_status_word("How many books", "My books", true));
}

// A title that names a period speaks of only some rows, whether the figure
// adds up or counts.
TEST(TitleHasStatusWord, PeriodsNamedInTheTitle) {
  const struct {
    const char* title;
    // Serves both checks below: a title with a period must also count as having a status word, and
    // one without must not. "Weekday walks" and "Daisy's steps" come close to "week" and "day" but
    // name no period.
    std::optional<std::string_view> period;
  } cases[] = {
      {"Weekly steps", "this_week"},    {"Steps per week", "this_week"},    {"Runs a week", "this_week"},
      {"Spent this week", "this_week"}, {"Monthly rent", "this_month"},     {"Spent per month", "this_month"},
      {"Daily steps", "today"},         {"Cups per day", "today"},          {"Today's steps", "today"},
      {"Yearly spend", "this_year"},    {"Spent (this year)", "this_year"}, {"Steps", std::nullopt},
      {"Weekday walks", std::nullopt},  {"Daisy's steps", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(builder::period_in_title(c.title), c.period) << c.title;
    EXPECT_EQ(builder::title_has_status_word(c.title, "Walks", false), c.period.has_value()) << c.title;
  }
}

// The period may come bare, as "month", or as "this_month". A column matches when its name holds a
// rate for that same period: monthly_cost fits the month but not the week, and months_left has the
// word without being a rate.
TEST(FigureGivenForEach, AFigureAlreadyGivenForThePeriod) {
  const struct {
    const char* column;
    const char* period;
    bool given;
  } cases[] = {
      {"monthly_cost", "month", true}, {"cost_per_month", "this_month", true}, {"daily_steps", "today", true},
      {"annual_fee", "this_year", true}, {"monthly_cost", "this_week", false}, {"amount", "month", false},
      {"months_left", "month", false},  {"price", "this_month", false},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::figure_given_for_each(c.column, c.period), c.given) << c.column;
}

// Spans are turned into days, a week as 7 and a month as 30: two weeks give 14 and 3 months give
// 90, with numbers read as digits or as words. "In the last week" is such a span, but a bare "last
// week" is the week before, not one running up to today, and gives nothing.
TEST(PeriodInChartTitle, ThePeriodWeAreInOrTheDaysUpToToday) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Kilometres over the last 30 days", R"({"value":30,"when":"within_last"})"},
      {"Spending by category this month", R"({"value":"","when":"this_month"})"},
      {"Steps this week", R"({"value":"","when":"this_week"})"},
      {"Sales (this year)", R"({"value":"","when":"this_year"})"},
      {"Coffees today", R"({"value":"","when":"today"})"},
      {"Weight over the past 2 weeks", R"({"value":14,"when":"within_last"})"},
      {"Weight over the past two weeks", R"({"value":14,"when":"within_last"})"},
      {"Rain in the last week", R"({"value":7,"when":"within_last"})"},
      {"Visits, last 3 months", R"({"value":90,"when":"within_last"})"},
      {"Pages per month", std::nullopt},
      {"Spending by week", std::nullopt},
      {"Last name by count", std::nullopt},
      {"Spending last week", std::nullopt},
      {"Past due by client", std::nullopt},
  };
  for (const auto& [title, want] : cases) {
    const std::optional<Value> got = builder::period_in_chart_title(title);
    // The value is compared as dumped text, so "value" has to come before "when"; a missing period
    // becomes nullopt on both sides.
    EXPECT_EQ(got ? std::optional<std::string>(got->dump()) : std::nullopt, want) << title;
  }
}

// The period is added in a set form, not copied: "in the last 3 months" becomes "over the last 3
// months". "Last week" adds nothing, just as it gives no period in the test above.
TEST(PeriodInChartTitle, AChartTitleNamesThePeriodItsWordsName) {
  const std::vector<std::array<std::string, 3>> cases = {
      // {title, the words the chart was made for, the title it gets}
      {"Kilometres run", "a line chart of the kilometres over the last 30 days",
       "Kilometres run over the last 30 days"},
      {"Spending by category", "a bar chart of spending by category this month", "Spending by category this month"},
      {"Weight", "my weight over the past two weeks", "Weight over the past two weeks"},
      {"Visits", "visits in the last 3 months", "Visits over the last 3 months"},
      // A title that names a period keeps its own.
      {"Steps this week", "a chart of my steps over the last 30 days", "Steps this week"},
      // Words of no period leave the title as it is.
      {"Pages per month", "a chart of pages per month", "Pages per month"},
      {"Spending", "a chart of my spending last week", "Spending"},
      {"Coffees", "a chart of the coffees by day", "Coffees"},
  };
  for (const auto& [title, words, want] : cases) EXPECT_EQ(builder::title_with_period_of(title, words), want) << words;
}

}  // namespace
