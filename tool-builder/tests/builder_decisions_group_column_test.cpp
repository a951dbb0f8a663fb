// Which column a chart or a table of totals groups its rows by when its title
// names none: asked of the model among the columns of its list that hold
// words; a part whose title names its grouping, or whose list has one such
// column, costs no request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/group_column.hpp"

namespace {

using namespace decisions_test;

// Of the four columns, date and points are declared as a date and a number, which leaves game and
// winner as the ones that hold words. With two of them there is a choice to ask about.
core::WidgetNode games() {
  return table("t", "games", "Game nights",
               R"({"columns":["date","game","winner","points"],"date_columns":["date"],"number_columns":["points"]})");
}

core::WidgetNode chart(std::string kind, std::string title, std::string_view fields) {
  // The call is qualified because the local variable has the same name and already hides the
  // function inside its own initializer.
  core::WidgetNode part = decisions_test::part("c", std::move(kind), std::move(title),
                                               std::string(R"({"fields":)") + std::string(fields) + "}");
  // Ties the chart to the list above, whose columns are the ones it may group by.
  part.binding_key = "games";
  return part;
}

constexpr std::string_view kByGame = R"({"date":"date","group":"game","label":"date","span":null,"value":null})";

// The cases that expect no question still script "winner", so a question asked by mistake would
// show in the group as well as in the count. "points" is a real column but holds numbers, so it is
// refused and the chart keeps "game", as it does after a failure.
TEST(GroupColumn, AskedWhenTheTitleNamesNone) {
  const struct {
    const char* what;
    core::WidgetNode part;
    const char* answer;
    const char* group;  // the group after the step
    bool asked;
  } cases[] = {
      {"a count per player", chart("viz.bar", "Wins per player", kByGame), R"({"column":"winner"})", "winner", true},
      {"a ring", chart("viz.donut", "Who wins", kByGame), R"({"column":"winner"})", "winner", true},
      {"the model keeps the group", chart("data.pivot", "Wins", kByGame), R"({"column":"game"})", "game", true},
      {"an answer outside the columns", chart("viz.bar", "Wins per player", kByGame), R"({"column":"points"})", "game",
       true},
      {"a failure", chart("viz.bar", "Wins per player", kByGame), "!", "game", true},
      {"a title that names it", chart("viz.bar", "Wins by game", kByGame), R"({"column":"winner"})", "game", false},
      {"a period",
       chart("viz.bar", "Wins", R"({"date":"date","group":"date","label":"date","span":"month","value":null})"),
       R"({"column":"winner"})", "date", false},
      {"a part that does not group", chart("viz.line", "Wins", kByGame), R"({"column":"winner"})", "game", false},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("group_column", c.answer);
    std::vector<core::WidgetNode> parts = {games(), c.part};
    const std::atomic<bool> stop{false};
    run(b::choose_group_columns(model, "how many wins each player has", parts, std::nullopt, stop));
    // The step changes the parts in place; the chart is at index 1 because its list comes first.
    EXPECT_EQ(parts[1].props["fields"]["group"], c.group) << c.what;
    // A refused or failed answer still counts as one question, so the group is kept without asking
    // again.
    EXPECT_EQ(model.asks.size(), c.asked ? 1u : 0u) << c.what;
  }
}

TEST(GroupColumn, TheQuestion) {
  Trace trace;
  ScriptedModel model;
  model.answer("group_column", R"({"column":"winner"})");
  std::vector<core::WidgetNode> parts = {games(), chart("viz.bar", "Wins per player", kByGame)};
  const std::atomic<bool> stop{false};
  run(b::choose_group_columns(model, "Game nights,\n who won", parts, std::nullopt, stop));
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::group_column_prompt());
  // The question describes all four columns with their types and collapses the line break in the
  // user's words, but the schema checked below offers just the two that hold words.
  EXPECT_EQ(model.asks[0].user,
            "The user wrote: Game nights, who won\nThe part: bar chart \"Wins per player\"\nCOLUMNS: date (date), game "
            "(text), winner (text), points (number)");
  EXPECT_EQ(compact(model.asks[0].schema["properties"]["column"]["enum"]), R"(["game","winner"])");
  // "was" holds the group from before the step, so the line shows the change from game to winner.
  EXPECT_EQ(compact(trace.step("group_column").at(0)),
            R"({"column":"winner","part":"Wins per player","step":"group_column","was":"game"})");

  // One column that holds words, a locked part, or a part left out: no question.
  std::vector<core::WidgetNode> one = {
      table("t", "games", "Games", R"({"columns":["date","winner"],"date_columns":["date"]})"),
      chart("viz.bar", "Wins per player", R"({"group":"winner","span":null})")};
  std::vector<core::WidgetNode> locked = {games(), chart("viz.bar", "Wins per player", kByGame)};
  locked[1].props["locked"] = true;
  std::vector<core::WidgetNode> left_out = {games(), chart("viz.bar", "Wins per player", kByGame)};
  // This list names the parts the step may work on. It holds the id of the table and not "c", so
  // the chart is left out; the other runs pass nullopt, which sets no such limit.
  const std::vector<std::string> others = {"t"};
  ScriptedModel quiet;
  run(b::choose_group_columns(quiet, "who won", one, std::nullopt, stop));
  run(b::choose_group_columns(quiet, "who won", locked, std::nullopt, stop));
  run(b::choose_group_columns(quiet, "who won", left_out, std::span<const std::string>(others), stop));
  // One model serves all three runs, so a question from any of them would be seen here.
  EXPECT_TRUE(quiet.asks.empty());
}

}  // namespace
