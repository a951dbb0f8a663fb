// A figure titled for what it works out when its own title asks for what
// its rows cannot give, with the note that says so; figures that work out
// what their titles say are left as they are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/figure_titles.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using phrases_test::parse;
using phrases_test::part;

// The formula is set as a field after part() has built the figure, because it belongs to the part
// itself and not to its props. With the default "{}" the figure has no filter and no lock, so its
// formula and title alone decide the outcome.
core::WidgetNode metric(std::string title, std::string formula, std::string props = "{}") {
  core::WidgetNode w = part("viz.metric", std::move(title), "rows", parse(props));
  w.formula = std::move(formula);
  return w;
}

// Each case pairs one table with one figure bound to the same key, "rows", since what a title may
// promise depends on the columns behind it. Neighbouring cases often differ in a single thing. The
// first two share table and figure, and just the request turns "Cost per month" into "Total price"
// or leaves it alone.
TEST(FigureTitles, WhatEachFigureIsShownAs) {
  const core::WidgetNode subscriptions =
      part("data.grid", "Subscriptions", "rows",
           parse(R"({"columns":["name","price","billing"],"number_columns":["price"]})"));
  // The date column is what lets "Naps today" and "per day" stand. The start and end columns are
  // not number columns, so a count over this list gives naps and not hours.
  const core::WidgetNode naps =
      part("data.grid", "Naps", "rows", parse(R"({"columns":["date","start","end"],"date_columns":["date"]})"));
  const core::WidgetNode tablets =
      part("data.grid", "Tablets", "rows", parse(R"({"columns":["tablet","taken"],"tick_columns":["taken"]})"));
  // Same columns as the table before, but "taken" is listed as a daily column and not as a plain
  // tick. That alone decides whether "today" may stay in "Doses taken today".
  const core::WidgetNode daily =
      part("data.grid", "Tablets", "rows", parse(R"({"columns":["tablet","taken"],"daily_columns":["taken"]})"));
  const struct {
    const char* what;
    core::WidgetNode table;
    core::WidgetNode figure;
    const char* request;
    const char* title;  // the same title: left as it was
  } cases[] = {
      {"a total per month of prices of two periods", subscriptions, metric("Cost per month", "SUM(rows.price)"),
       "subscriptions, some billed monthly and some yearly, with the cost per month", "Total price"},
      {"a total per month of prices the words give for a month", subscriptions,
       metric("Cost per month", "SUM(rows.price)"),
       "subscriptions and what each costs a month, with the cost per month", "Cost per month"},
      {"an average per week of amounts given for years", subscriptions, metric("Average per week", "AVG(rows.price)"),
       "yearly fees, with the average per week", "Average price"},
      {"a count of rows under hours", naps, metric("Hours slept", "COUNT(rows)"), "naps", "Number of naps"},
      {"a count of ticks of no day, today", tablets,
       metric("Doses taken today", "COUNT(rows)", R"({"where":{"column":"taken","when":"ticked"}})"), "tablets",
       "Doses taken"},
      {"a count of ticks cleared each day, today", daily,
       metric("Doses taken today", "COUNT(rows)", R"({"where":{"column":"taken","when":"ticked"}})"), "tablets",
       "Doses taken today"},
      {"a count over a list with a date, which keeps its period by the date", naps, metric("Naps today", "COUNT(rows)"),
       "naps", "Naps today"},
      {"a table of totals counting rows under hours", naps,
       part("data.pivot", "Hours slept per day", "rows",
            parse(R"({"agg":"count","fields":{"group":"date","span":"day","value":null}})")),
       "naps", "Naps per day"},
      {"a table of totals of a column", naps,
       part("data.pivot", "Hours per day", "rows",
            parse(R"({"fields":{"group":"date","span":"day","value":"hours"}})")),
       "naps", "Hours per day"},
      {"a count under words of no measure", naps, metric("Naps", "COUNT(rows)"), "naps", "Naps"},
  };
  for (const auto& c : cases) {
    core::ToolChange tool;
    tool.widgets = {c.table, c.figure};
    const std::string was = c.figure.title;
    // The call works in place: it rewrites the titles of the tool's parts and adds its notes to
    // the same tool. The old title is therefore copied out first, to be quoted in the expected
    // note.
    builder::title_figures_for_what_they_work_out(tool, c.request);
    EXPECT_EQ(tool.widgets[1].title, c.title) << c.what;
    // The whole vector is compared, so a figure left alone must add no note and a retitled one
    // exactly one. For "Hours slept" over COUNT(rows), the note quotes "Hours slept" and then
    // "Number of naps".
    const std::vector<std::string> notes =
        was == c.title ? std::vector<std::string>{}
                       : std::vector<std::string>{
                             "You asked for a figure the tool cannot work out from its columns, "
                             "\u201c" +
                             was + "\u201d, so it shows \u201c" + c.title + "\u201d instead."};
    EXPECT_EQ(tool.notes, notes) << c.what;
  }
}

// A title can be locked in two ways, by "locked" in the props or by the title_locked field, and
// either one is enough. The same title and formula without a lock become "Number of naps" in the
// table of cases above.
TEST(FigureTitles, ALockedFigureKeepsItsTitle) {
  core::ToolChange tool;
  tool.widgets = {part("data.grid", "Naps", "rows", parse(R"({"columns":["date","start"]})")),
                  metric("Hours slept", "COUNT(rows)", R"({"locked":true})")};
  builder::title_figures_for_what_they_work_out(tool, "naps");
  EXPECT_EQ(tool.widgets[1].title, "Hours slept");
  // The props are cleared first, so that the second call passes on title_locked alone.
  tool.widgets[1].props = parse("{}");
  tool.widgets[1].title_locked = true;
  builder::title_figures_for_what_they_work_out(tool, "naps");
  EXPECT_EQ(tool.widgets[1].title, "Hours slept");
  // Both calls ran on the same tool, so this covers the two kinds of lock together.
  EXPECT_TRUE(tool.notes.empty());
}

}  // namespace
