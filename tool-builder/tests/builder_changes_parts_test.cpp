// Changes aimed at one part: a list name rebound in a formula only where it
// stands as a whole name, a big number given a new figure, a second writing
// box, and the removal of a region whose parts all went.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "builder_changes_support.hpp"

namespace changes_parts_test {

using namespace decisions_test;

// Checks what the tool builder does to a tool's parts when a person asks for a change in plain
// words. Some tests call a single builder helper on hand-made parts. Others send a whole request
// through change() or change_one(), with a scripted model whose decision answers are set before
// the run. FollowUp takes a third way and runs only the follow-up rules on a before and after
// pair. Results are compared as compact JSON props, formulas, titles and notes. A change comes
// back in two layers, a result that may have failed and an optional that is empty when the tool
// was left as it was, so tests check both before reading parts.
core::Result<std::optional<b::ToolBuildResult>> change(b::ModelAccess& model, const core::AppBlueprint& tool,
                                                       core::PatchScope scope, std::string prompt) {
  return run_change(model, tool, change_request("notes", std::move(scope), std::move(prompt)));
}

TEST(ChangePartFormula, ListNameIsReboundOnlyAsAWholeName) {
  // The last three formulas must come back untouched. In "travel_expenses" and "my_expenses" the
  // name is only a tail, in "expenses2" only a head, and in "other.expenses" it follows a dot, so
  // it belongs to something else. A plain text replace would turn "expenses2" into "jobs2" and
  // break a formula on another list.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SUM(expenses.amount)", "SUM(jobs.amount)"},
      {"COUNT(expenses)", "COUNT(jobs)"},
      {"ROUND(SUM(expenses.amount) / 11, 2)", "ROUND(SUM(jobs.amount) / 11, 2)"},
      {"SUM(travel_expenses.amount)", "SUM(travel_expenses.amount)"},
      {"COUNT(my_expenses) + SUM(expenses2.amount)", "COUNT(my_expenses) + SUM(expenses2.amount)"},
      {"SUM(other.expenses.amount)", "SUM(other.expenses.amount)"},
  };
  for (const auto& [formula, rebound] : cases)
    EXPECT_EQ(b::rebind_list_name(formula, "expenses", "jobs"), rebound) << formula;
}

TEST(ChangePartFormula, ABigNumberTakesTheChosenFigure) {
  // "shows" is the kind of figure and "of" the column it is taken from. "formula" is what the part
  // must hold afterwards, with nullopt meaning it must hold none.
  struct Case {
    const char* shows;
    const char* of;
    bool activities;
    std::optional<std::string> formula;
  };
  // A blank column, even one of two spaces, falls back to "amount", or to "cost" when "activities"
  // is true. "none" is treated like "total", and "count" ignores the column. An unknown figure
  // such as "median" clears the formula, so the old SUM(jobs.amount) does not stay under a new
  // title.
  const std::vector<Case> cases = {
      {"total", "price", false, "SUM(jobs.price)"},
      {"total", "  ", false, "SUM(jobs.amount)"},
      {"none", "price", false, "SUM(jobs.price)"},
      {"count", "price", false, "COUNT(jobs)"},
      {"gst", "price", false, "ROUND(SUM(jobs.price) / 11, 2)"},
      {"total", "", true, "SUM(jobs.cost)"},
      {"median", "price", false, std::nullopt},
  };
  for (const Case& c : cases) {
    core::WidgetNode metric = figure("w_metric_2", "Old", "SUM(jobs.amount)");
    metric.binding_key = "jobs";
    // The filter and "names_row" went with the old figure and must go, or the new number would be
    // taken over the old selection of rows. The zoom is only how the part looks, so it stays.
    metric.props = parse(R"({"where":{"column":"done"},"names_row":true,"zoom":1.5})");
    b::PartChoice choice{"viz.metric", "viz.metric", "Takings", c.shows, c.of};
    b::apply_metric_choice(metric, choice, c.activities);
    EXPECT_EQ(metric.formula, c.formula) << c.shows;
    EXPECT_EQ(metric.title, "Takings");
    EXPECT_EQ(compact(metric.props), R"({"zoom":1.5})");
  }
  // A locked title is kept even when the choice brings its own, so "Mine" is not replaced by
  // "Takings".
  core::WidgetNode locked = figure("w_metric_2", "Mine", "SUM(jobs.amount)");
  locked.title_locked = true;
  b::apply_metric_choice(locked, b::PartChoice{"viz.metric", "viz.metric", "Takings", "count", ""}, false);
  EXPECT_EQ(locked.title, "Mine");
}

// Builds two writing boxes, the first bound to the given key. The second has the id w_markdown_3
// so that the number 3 is taken, and it is the only part in region r1, so removing it leaves the
// region empty. Tests below depend on both facts, so change these ids with care.
core::AppBlueprint writing_tool(std::string key) {
  core::AppBlueprint tool;
  tool.app_id = "notes";
  tool.title = "Notes";
  // The first box has one prop that a copy must lose, "locked", and one that it must keep, "rows".
  // Its note is there to show that a copy starts without one.
  core::WidgetNode box = part("w_markdown_1", "input.markdown", "Notes", R"({"locked":false,"rows":6})");
  box.binding_key = std::move(key);
  box.note = "first";
  tool.widgets = {box, part("w_markdown_3", "input.markdown", "Other")};
  tool.regions = {core::RegionAnnotation{"r1", "Top", "", {"w_markdown_3"}, {}}};
  return tool;
}

TEST(ChangePartWritingBox, ASecondBoxIsCopiedAfterTheFirst) {
  struct Case {
    std::string key;
    std::string prompt;
    std::string title;
    std::string new_key;
  };
  // Two parts: the first free number is 3, which is taken, so 4.
  const std::vector<Case> cases = {
      {"diary", "give the shopping notes a separate box", "Shopping notes", "diary_4"},
      {"diary", "I want another box please", "Notes", "diary_4"},
      {"", "put the ideas in their own box", "Ideas", "w_markdown_4"},
  };
  for (const Case& c : cases) {
    const core::AppBlueprint tool = writing_tool(c.key);
    ScriptedModel model;
    auto changed = change(model, tool, core::PatchScope{core::PatchScope::Control{"w_markdown_1"}}, c.prompt);
    // The first test is that the change did not fail, the second that it changed something. It has
    // to be an ASSERT, because the lines below read through both layers.
    ASSERT_TRUE(changed && *changed) << c.prompt;
    const auto& parts = (*changed)->widgets;
    ASSERT_EQ(parts.size(), 3u) << c.prompt;
    EXPECT_EQ(parts[0].title, "Notes");
    EXPECT_EQ(parts[0].binding_key, c.key);
    // The copy stands right after the box it came from, at index 1, and pushes the other box to
    // index 2 instead of being added at the end.
    EXPECT_EQ(parts[1].id, "w_markdown_4");
    EXPECT_EQ(parts[1].title, c.title) << c.prompt;
    EXPECT_EQ(parts[1].binding_key, c.new_key) << c.prompt;
    // Two boxes with one key would write over each other's text, so the keys must differ even when
    // the first box has none.
    EXPECT_NE(parts[1].binding_key, parts[0].binding_key);
    EXPECT_FALSE(parts[1].note);
    EXPECT_EQ(compact(parts[1].props), R"({"rows":6})");
  }
}

// The new box writes to a place of its own: not one another part writes to,
// nor one that still holds what an earlier box kept.
TEST(ChangePartWritingBox, TheNewBoxTakesNoKeyInUse) {
  // Id and key share one number, and it moves on until both are free. With two parts the search
  // starts at 3, which w_markdown_3 holds. It goes on to 4, and if "diary_4" still holds text it
  // ends at 5, although the id w_markdown_4 was free. With a third part the search starts at 4 and
  // ends at 5 when that part writes to "diary_4". An empty list under the key does not count as in
  // use.
  const struct {
    const char* what;
    const char* data;   // the tool's data
    const char* bound;  // the key a third part writes to ("" for none)
    const char* id;
    const char* key;
  } cases[] = {
      {"free", R"({"diary":"mine"})", "", "w_markdown_4", "diary_4"},
      {"an earlier box's text", R"({"diary":"mine","diary_4":"the old shopping list"})", "", "w_markdown_5", "diary_5"},
      {"another part writes there", R"({"diary":"mine"})", "diary_4", "w_markdown_5", "diary_5"},
      {"an empty list is free", R"({"diary_4":[]})", "", "w_markdown_4", "diary_4"},
  };
  for (const auto& c : cases) {
    core::AppBlueprint tool = writing_tool("diary");
    if (*c.bound != '\0') {
      core::WidgetNode other = part("w_note_9", "text.note", "Other");
      other.binding_key = c.bound;
      tool.widgets.push_back(other);
    }
    ScriptedModel model;
    // The route carries the tool's stored data into the run, which is how the builder can see that
    // a key still holds text although no part uses it any more.
    Route route;
    route.data = parse(c.data);
    auto changed = run_change(model, tool,
                              change_request("notes", core::PatchScope{core::PatchScope::Control{"w_markdown_1"}},
                                             "give the shopping notes a separate box"),
                              &route);
    ASSERT_TRUE(changed && *changed) << c.what;
    const core::WidgetNode& made = (*changed)->widgets[1];
    EXPECT_EQ(made.id, c.id) << c.what;
    EXPECT_EQ(made.binding_key, c.key) << c.what;
  }
}

TEST(ChangePartRemoval, ARegionWhosePartsAllWentIsRemovedToo) {
  const core::AppBlueprint tool = writing_tool("diary");
  ScriptedModel model;
  // A request for the whole tool is decided by "tool_changes", which names the part to remove.
  // Nothing in the answer mentions the region, so its removal has to follow from the part's.
  model.answer("tool_changes",
               R"({"changes":[{"change":"remove_part","part":"w_markdown_3","list":"none","words":"other"}]})");
  auto changed = change(model, tool, core::PatchScope{core::PatchScope::Global{}}, "take the other box away");
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ((*changed)->removed_widget_ids, std::vector<std::string>{"w_markdown_3"});
  EXPECT_EQ((*changed)->removed_region_ids, std::vector<std::string>{"r1"});
}

}  // namespace changes_parts_test

namespace changes_parts_test {

TEST(ChangeRowRules, AtLeastTurnsEqualsIntoAbove) {
  // "rule" is the rule as decided, "words" the request it is checked against, and "stored" the
  // rule that must be left.
  struct Case {
    const char* rule;
    const char* words;
    const char* stored;
  };
  // "At least 3" is stored as above 2 and "gets to 10" as above 9, one less than the number named,
  // because "above" leaves the number itself out. The number may arrive as text or as a number and
  // is stored as a decimal. "Exactly 3" keeps its equals test, and so does "at least late", since
  // "late" is no number to take one from.
  const std::vector<Case> cases = {
      {R"({"column":"visits","when":"equals","value":"3"})", " mark them at least 3 visits ",
       R"({"column":"visits","value":2.0,"when":"above"})"},
      {R"({"column":"visits","when":"equals","value":10})", " when it gets to 10 ",
       R"({"column":"visits","value":9.0,"when":"above"})"},
      {R"({"column":"visits","when":"equals","value":"3"})", " exactly 3 visits ",
       R"({"column":"visits","value":"3","when":"equals"})"},
      {R"({"column":"status","when":"equals","value":"late"})", " at least late ",
       R"({"column":"status","value":"late","when":"equals"})"},
  };
  for (const Case& c : cases) {
    std::vector<json::Value> rules = {parse(c.rule)};
    b::at_least_rules(rules, c.words);
    // Rules are changed in place. The compact form lists keys in alphabetical order whatever order
    // they were written in, so expected strings must be written that way too.
    EXPECT_EQ(compact(rules[0]), c.stored) << c.words;
  }
}

TEST(ChangeRowRules, ANewRuleTakesThePlaceOfOnesOnTheSameColumnAndTest) {
  // The new rule shares column and test with the first one here, so it replaces it though the
  // values differ, "a" against "late". The rule for an empty status has another test and stays.
  // The new rule goes to the end, so the order of the expected list matters.
  core::WidgetNode table = part("w_grid_1", "data.grid", "Jobs",
                                R"({"row_rules":[{"column":"status","when":"equals","value":"a"},
                                    {"column":"status","when":"empty"},{"column":"due","when":"past"}]})");
  b::merge_row_rules(table, {parse(R"({"column":"status","when":"equals","value":"late"})")});
  EXPECT_EQ(compact(table.props["row_rules"]), R"([{"column":"status","when":"empty"},{"column":"due","when":"past"},)"
                                               R"({"column":"status","value":"late","when":"equals"}])");
  // A table without any rules gets the list made for it.
  core::WidgetNode bare = part("w_grid_2", "data.grid", "Jobs");
  b::merge_row_rules(bare, {parse(R"({"column":"due","when":"past"})")});
  EXPECT_EQ(compact(bare.props), R"({"row_rules":[{"column":"due","when":"past"}]})");
}

}  // namespace changes_parts_test

namespace changes_parts_test {

// Three tables show the same list: the one the tests aim at, a second that shares its tick column,
// and a locked one that must come through every change as it was. In the first table "done" is a
// plain column while "paid" can be ticked, and one test turns on that difference.
core::AppBlueprint tick_tool() {
  core::AppBlueprint tool;
  tool.app_id = "notes";
  tool.title = "Bills";
  tool.widgets = {
      table("w_grid_1", "bills", "Bills", R"({"columns":["bill","paid","done"],"tick_columns":["paid"]})"),
      table("w_grid_2", "bills", "Paid bills", R"({"columns":["bill","paid"],"tick_columns":["paid"]})"),
      table("w_grid_3", "bills", "Kept", R"({"columns":["bill"],"locked":true})"),
      part("w_map_4", "data.map", "Where"),
      part("w_markdown_5", "input.markdown", "Sermon"),
  };
  return tool;
}

// A change aimed at one part that its settings do not take: the table's tick
// words, and the rules of the other kinds.
TEST(ChangePartRules, TickWordsAndKindRules) {
  struct Case {
    std::string part;
    std::string prompt;
    std::vector<std::pair<std::string, std::string>> props;  // part id, props after
    std::vector<std::string> notes;
  };
  const core::AppBlueprint tool = tick_tool();
  const std::string untouched_2 = compact(tool.widgets[1].props);
  // "Paid" can already be ticked, so the words only set a filter on the table aimed at. "Urgent"
  // is new, so it becomes a column and a tick column in both unlocked tables of the list, while
  // the filter still goes only on the first. The map is marked to be wired again. The writing box
  // already prints big, so it gets a note and no new props.
  const std::vector<Case> cases = {
      {"w_grid_1",
       "show the ones not ticked as paid",
       {{"w_grid_1",
         R"({"columns":["bill","paid","done"],"only":{"column":"paid","value":"","when":"not_ticked"},"tick_columns":["paid"]})"},
        {"w_grid_2", untouched_2}},
       {}},
      {"w_grid_1",
       "only rows marked as urgent",
       {{"w_grid_1",
         R"({"columns":["bill","paid","done","urgent"],"only":{"column":"urgent","value":"","when":"ticked"},"tick_columns":["paid","urgent"]})"},
        {"w_grid_2", R"({"columns":["bill","paid","urgent"],"tick_columns":["paid","urgent"]})"}},
       {}},
      {"w_map_4", "the map should follow the new stops", {{"w_map_4", R"({"rewire":true})"}}, {}},
      {"w_markdown_5",
       "can I print it big",
       {{"w_markdown_5", "{}"}},
       {"The writing box “Sermon” has Print and Print large under it: Print large prints what is written in big "
        "type, to read from at arm's length."}},
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    auto changed = change(model, tool, core::PatchScope{core::PatchScope::Control{c.part}}, c.prompt);
    ASSERT_TRUE(changed && *changed) << c.prompt;
    const auto& parts = (*changed)->widgets;
    // Parts are found by id, so a case can name any part and list only those it cares about.
    for (const auto& [id, props] : c.props) {
      const auto it = std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& w) { return w.id == id; });
      ASSERT_NE(it, parts.end());
      EXPECT_EQ(compact(it->props), props) << c.prompt << " / " << id;
    }
    EXPECT_EQ((*changed)->notes, c.notes) << c.prompt;
    // The locked table is at index 2 and must be unchanged in every case, even the one that adds a
    // column to the other tables of its list.
    EXPECT_EQ(compact(parts[2].props), compact(tool.widgets[2].props)) << c.prompt;
  }
  {  // "done" is a plain column, not a tick column: the table change decides.
    ScriptedModel model;
    auto changed =
        change(model, tool, core::PatchScope{core::PatchScope::Control{"w_grid_1"}}, "the ones marked as done");
    ASSERT_TRUE(changed && *changed);
    EXPECT_FALSE((*changed)->widgets[0].props.contains("only"));
  }
  {  // The map's note is the words it is wired again from.
    ScriptedModel model;
    auto changed = change(model, tool, core::PatchScope{core::PatchScope::Control{"w_map_4"}}, "follow the stops");
    ASSERT_TRUE(changed && *changed);
    EXPECT_EQ((*changed)->widgets[3].note, "follow the stops");
  }
}

}  // namespace changes_parts_test

namespace changes_parts_test {

// Which rows a table shows: the row filter decision is checked against the
// words before it is stored.
TEST(ChangeRowFilter, TheFilterIsCheckedAgainstTheWords) {
  struct Case {
    std::string prompt;
    std::string filter;  // the decision's answer
    std::string props;   // the table's props after
    bool noted;
  };
  // The table starts with a chooser on "job", so each case also shows what happens to it: moved to
  // another column, kept or dropped.
  const std::string start =
      R"({"choose_by":"job","columns":["job","customer","due","stock"],"number_columns":["stock"]})";
  // "Some left" on a number column turns the decision's "filled" into above 0, since a stock of 0
  // is filled in but none is left. "One customer" names nobody, so the decision's "smith" is
  // dropped and the table gets a chooser by customer instead. "Today" is stored as decided. The
  // value "x" is not in "just the nice ones", so the table stays as it was and a note says so.
  // Asking for every row also takes the chooser away.
  const std::vector<Case> cases = {
      {"only the stock with some left",
       R"({"all_rows":false,"column":"stock","when":"filled","value":"","and_column":"none","and_when":"empty","and_value":""})",
       R"({"choose_by":"job","columns":["job","customer","due","stock"],"number_columns":["stock"],"only":{"column":"stock","value":"0","when":"above"}})",
       false},
      {"only jobs for one customer",
       R"({"all_rows":false,"column":"customer","when":"equals","value":"smith","and_column":"none","and_when":"empty","and_value":""})",
       R"({"choose_by":"customer","columns":["job","customer","due","stock"],"number_columns":["stock"]})", false},
      {"just the ones due today",
       R"({"all_rows":false,"column":"due","when":"today","value":"","and_column":"none","and_when":"empty","and_value":""})",
       R"({"choose_by":"job","columns":["job","customer","due","stock"],"number_columns":["stock"],"only":{"column":"due","value":"","when":"today"}})",
       false},
      {"just the nice ones",
       R"({"all_rows":false,"column":"customer","when":"equals","value":"x","and_column":"none","and_when":"empty","and_value":""})",
       start, true},
      {"show every row again",
       R"({"all_rows":true,"column":"none","when":"equals","value":"","and_column":"none","and_when":"empty","and_value":""})",
       R"({"columns":["job","customer","due","stock"],"number_columns":["stock"]})", false},
  };
  for (const Case& c : cases) {
    core::AppBlueprint tool;
    tool.app_id = "notes";
    tool.title = "Jobs";
    tool.widgets = {table("w_grid_1", "jobs", "Jobs", start)};
    ScriptedModel model;
    // The first answer only says that the change is about which rows show. The filter itself comes
    // from the second decision, "only_rows", so both must be scripted.
    model.answer("table_change", R"({"column":"none","kind":"which_rows","order":"none"})");
    model.answer("only_rows", c.filter);
    auto changed = change(model, tool, core::PatchScope{core::PatchScope::Control{"w_grid_1"}}, c.prompt);
    ASSERT_TRUE(changed && *changed) << c.prompt;
    EXPECT_EQ(compact((*changed)->widgets[0].props), c.props) << c.prompt;
    EXPECT_EQ((*changed)->notes.size(), c.noted ? 1u : 0u) << c.prompt;
  }
}

}  // namespace changes_parts_test

namespace changes_parts_test {

// An added column the customers' table already shows: worked out from the
// jobs list when the words ask for it and the decision gives an entry.
TEST(ChangeRollup, AColumnTheTableShowsMayBeWorkedOutFromTheSecondList) {
  core::AppBlueprint tool;
  tool.app_id = "notes";
  tool.title = "Customers";
  // Both customer tables already show "number_of_jobs", one with no "worked_out" prop and one with
  // an empty list, and both must end up with exactly one entry. The jobs table is linked to
  // customers by the "customer" column, which gives the count something to go by.
  tool.widgets = {
      table("t1", "customers", "Customers", R"({"columns":["customer","phone","number_of_jobs"]})"),
      table("t3", "customers", "Customers again", R"({"columns":["customer","number_of_jobs"],"worked_out":[]})"),
      table("t2", "jobs", "Jobs",
            R"({"columns":["date","customer","job"],"date_columns":["date"],)"
            R"("link":{"kind":"rows_of","from":"customers","by":"customer","from_column":"customer"}})"),
  };
  struct Case {
    std::string prompt;
    std::string words;
    std::string note;
    bool worked_out;
  };
  // The decision names an existing column in all three cases, so the request's own words make the
  // difference. "Fill in" asks for the numbers to be supplied, while "a column for" and "show" ask
  // for what is already there and get only a note.
  const std::vector<Case> cases = {
      {"fill in the current jobs of a customer", "number of jobs",
       "“number of jobs” is now filled in by the tool from the list “Jobs”.", true},
      {"a column for the number of jobs", "number of jobs",
       "The table already has a column for that, “number of jobs”.", false},
      {"show the customer now", "customer", "The table already has a column for that, “customer”.", false},
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    model.answer("tool_changes", R"({"changes":[{"change":"add_column","part":"none","list":"customers","words":")" +
                                     c.words + R"("}]})");
    model.answer("column_from_other_list", R"({"column":"none","take":"count"})");
    auto changed = change(model, tool, core::PatchScope{core::PatchScope::Global{}}, c.prompt);
    ASSERT_TRUE(changed && *changed) << c.prompt;
    EXPECT_EQ((*changed)->notes, std::vector<std::string>{c.note}) << c.prompt;
    // The second decision is asked only when the column is to be worked out. In the other cases
    // its scripted answer stays unused.
    EXPECT_EQ(model.asked("column_from_other_list").size(), c.worked_out ? 1u : 0u) << c.prompt;
    const auto& parts = (*changed)->widgets;
    for (std::size_t at : {0u, 1u}) {
      // A missing prop reads as null, which is not a list, so it counts as not worked out instead
      // of failing.
      const json::Value worked = parts[at].props.value("worked_out", json::Value());
      EXPECT_EQ(worked.is_array() && worked.size() == 1, c.worked_out) << c.prompt << " " << at;
    }
  }
  // With the list's tables locked no table can work the column out, so the
  // tool does not say it does.
  core::AppBlueprint locked = tool;
  for (std::size_t at : {0u, 1u}) locked.widgets[at].props["locked"] = true;
  ScriptedModel model;
  model.answer("tool_changes",
               R"({"changes":[{"change":"add_column","part":"none","list":"customers","words":"number of jobs"}]})");
  model.answer("column_from_other_list", R"({"column":"none","take":"count"})");
  auto changed =
      change(model, locked, core::PatchScope{core::PatchScope::Global{}}, "fill in the current jobs of a customer");
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ((*changed)->notes, std::vector<std::string>{"The table already has a column for that, “number of jobs”."});
  // The note alone would not show that nothing was written, so both locked tables are compared as
  // whole records.
  for (std::size_t at : {0u, 1u}) EXPECT_TRUE(core::records_equal((*changed)->widgets[at], locked.widgets[at]));
}

}  // namespace changes_parts_test

namespace changes_parts_test {

// A table left as it was hands the words to another part showing its list;
// when that part's settings take them, the note about the table goes.
TEST(ChangeSettingsAfterwards, ATableLeftAsItWasHandsTheWordsOn) {
  core::AppBlueprint tool;
  tool.app_id = "eggs";
  tool.title = "Eggs";
  core::WidgetNode timer = part("w1", "action.timer", "Egg timer");
  timer.binding_key = "eggs";
  core::WidgetNode locked = part("w2", "action.timer", "Kept timer", R"({"locked":true})");
  locked.binding_key = "eggs";
  // The locked timer stands before the free one and shows the same list, so the words must pass
  // over it to reach the timer at index 2.
  tool.widgets = {table("w_grid_1", "eggs", "Boil", R"({"columns":["egg","minutes"]})"), locked, timer};
  // When the timer takes the setting, the single note left is the one about the timer. When it
  // takes nothing, the single note is that the table was left as it is. Two notes would tell the
  // person that the request both failed and worked.
  for (const bool takes : {true, false}) {
    ScriptedModel model;
    model.answer("table_change", R"({"column":"none","kind":"none","order":"none"})");
    model.answer("part_settings", takes ? R"({"set":[{"because":"count down from four and a half minutes",)"
                                          R"("option":"count_down_minutes","value":"4.5"}]})"
                                        : R"({"set":[]})");
    auto changed = change(model, tool, core::PatchScope{core::PatchScope::Control{"w_grid_1"}},
                          "make it count down from four and a half minutes");
    ASSERT_TRUE(changed && *changed);
    const auto& notes = (*changed)->notes;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].starts_with("The table “Boil” was left as it is"), !takes) << notes[0];
    EXPECT_EQ(compact((*changed)->widgets[2].props), takes ? R"({"count_down_minutes":4.5})" : "{}");
    EXPECT_TRUE(core::records_equal((*changed)->widgets[1], tool.widgets[1]));
  }
}

}  // namespace changes_parts_test

namespace changes_parts_test {

// Holds the tool before a change, the parts after it and the request's words. The follow-up rules
// compare the two sets of parts to tell what is new, so anything that should count as new must be
// in "after" and missing from "former".
struct FollowUp {
  core::AppBlueprint former;
  std::vector<core::WidgetNode> after;
  std::string prompt;

  b::ToolBuildResult run_rules() {
    ScriptedModel model;
    Route route;
    const b::BuildContext context = route.context(model);
    core::CompilePatchRequest request;
    request.prompt = prompt;
    b::ChangeState state{context, former, request, {}, b::ToolBuildResult{}};
    // The words are set here as well as in the request, because the state is built by hand and the
    // steps that would come before these rules are not run.
    state.request_text = prompt;
    state.result.widgets = after;
    b::follow_up_rules(state);
    // The result is a member of a local object, which is not moved on return by itself, so without
    // the move it would be copied.
    return std::move(state.result);
  }
};

TEST(ChangeFollowUps, RulesThatMakeTheChangedToolHangTogether) {
  // The first button ticks a row of this list and the second sets a column of another list. Only
  // the first may be given a date stamp.
  const core::WidgetNode jobs = table("w_grid_1", "jobs", "Jobs",
                                      R"({"columns":["job","done"],"tick_columns":["done"],"row_buttons":[)"
                                      R"({"actions":[{"do":"set","list":"jobs","column":"done","to":"tick"}]},)"
                                      R"({"actions":[{"do":"set","list":"other","column":"x","to":"tick"}]}]})");
  core::WidgetNode counter = part("w_tap_2", "input.tap_counter", "Taps", R"({"rows_from":{}})");
  core::WidgetNode kept = part("w_tap_3", "input.tap_counter", "Kept", R"({"locked":true,"rows_from":{}})");
  core::WidgetNode old_figure = figure("w_metric_4", "Jobs", "COUNT(jobs)");
  FollowUp f;
  f.former.widgets = {jobs, counter, kept, old_figure};
  // The change adds three columns. "crossed_off" starts out wrongly as a date column, so the rules
  // have to make it a tick column before they look for dates to stamp.
  core::WidgetNode changed = jobs;
  changed.props["columns"] = parse(R"(["job","done","crossed_off","paid","done_on"])");
  changed.props["tick_columns"] = parse(R"(["done","paid"])");
  changed.props["date_columns"] = parse(R"(["done_on","crossed_off"])");
  f.after = {changed,
             counter,
             kept,
             old_figure,
             figure("w_metric_5", "Paid", "SUM(jobs.price)"),
             figure("w_metric_6", "Tax", "ROUND(SUM(jobs.price) / 11, 2)")};
  // One request with three wishes, so the rules are tested together: the hiding, the gap between
  // taps and the total of ticked rows. The first affects the third, as the checks on the figures
  // show.
  f.prompt = "Hide the ones I cross off, count twice if tapped within 3 seconds, and total the ones I tick";
  // The hide column leaves the date columns first, so only done_on is
  // stamped by the buttons that tick a job.
  const b::ToolBuildResult result = f.run_rules();
  const auto& parts = result.widgets;
  EXPECT_EQ(compact(parts[0].props),
            R"({"columns":["job","done","crossed_off","paid","done_on"],"date_columns":["done_on"],)"
            R"("only":{"column":"crossed_off","value":"","when":"not_ticked"},)"
            R"("row_buttons":[{"actions":[{"column":"done","do":"set","list":"jobs","to":"tick"},)"
            R"({"column":"done_on","do":"set","list":"jobs","to":"today"}]},)"
            R"({"actions":[{"column":"x","do":"set","list":"other","to":"tick"}]}],)"
            R"("tick_columns":["done","paid","crossed_off"]})");
  EXPECT_EQ(result.notes, std::vector<std::string>{"Tick “crossed off” on a row of “Jobs” and it is kept but no longer "
                                                   "shown here or in the parts that show these rows; “Show all” brings "
                                                   "them back."});
  // The 3 seconds go into the counter's "rows_from". The locked counter has the same props and
  // must not get them.
  EXPECT_EQ(compact(parts[1].props), R"({"rows_from":{"min_gap_seconds":3}})");
  EXPECT_EQ(compact(parts[2].props), compact(kept.props));
  // The table now shows only some rows, so no new tick column counts
  // towards figures; a figure made before the request never would.
  EXPECT_FALSE(parts[3].props.contains("where"));
  EXPECT_FALSE(parts[4].props.contains("where"));
}

// A button that ticks a row stamps a new date column with the day it was
// pressed; a date the person keeps of their own (a birthday, a due date) is
// never written over by a press.
TEST(ChangeFollowUps, AButtonStampsOnlyADateOfWhenItWasPressed) {
  const struct {
    const char* column;
    bool stamped;
  } cases[] = {
      {"called_on", true}, {"date_called", true},  {"last_called", true}, {"birthday", false},
      {"due_date", false}, {"visa_expiry", false}, {"deadline", false},
  };
  // The table, the button and the prompt are the same in every case, so the column's name alone
  // decides whether it is stamped.
  for (const auto& c : cases) {
    const core::WidgetNode people =
        table("w_grid_1", "people", "People",
              R"({"columns":["name","called"],"tick_columns":["called"],"row_buttons":[)"
              R"({"actions":[{"do":"set","list":"people","column":"called","to":"toggle"}]}]})");
    FollowUp f;
    f.former.widgets = {people};
    core::WidgetNode changed = people;
    changed.props["columns"].push_back(c.column);
    changed.props["date_columns"] = json::Value::array({c.column});
    f.after = {changed};
    f.prompt = "add a column for it";
    const b::ToolBuildResult result = f.run_rules();
    // Two actions are the button's own toggle and the added stamp. One action means that only the
    // toggle is there.
    const json::Value& actions = result.widgets[0].props["row_buttons"][0]["actions"];
    EXPECT_EQ(actions.size(), c.stamped ? 2u : 1u) << c.column;
  }
}

TEST(ChangeFollowUps, ANewFigureCountsTheNewlyTickedRows) {
  const core::WidgetNode jobs = table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","done"]})");
  FollowUp f;
  f.former.widgets = {jobs, figure("w_metric_2", "Old", "COUNT(jobs)")};
  core::WidgetNode changed = jobs;
  changed.props["tick_columns"] = parse(R"(["done"])");
  // Only figures missing from the former tool can take the filter, so w_metric_2 keeps counting
  // all rows although its formula equals that of w_metric_3. The plain count and the plain sum are
  // filtered to ticked rows, while the rounded tax formula is left alone.
  f.after = {changed, figure("w_metric_2", "Old", "COUNT(jobs)"), figure("w_metric_3", "Count", "COUNT(jobs)"),
             figure("w_metric_4", "Paid", "SUM(jobs.price)"),
             figure("w_metric_5", "Tax", "ROUND(SUM(jobs.price) / 11, 2)")};
  f.prompt = "a number of the ticked ones";
  const auto parts = f.run_rules().widgets;
  EXPECT_FALSE(parts[1].props.contains("where"));
  EXPECT_EQ(compact(parts[2].props), R"({"where":{"column":"done","value":"","when":"ticked"}})");
  EXPECT_EQ(compact(parts[3].props), R"({"where":{"column":"done","value":"","when":"ticked"}})");
  EXPECT_FALSE(parts[4].props.contains("where"));
}

}  // namespace changes_parts_test

namespace changes_parts_test {

TEST(ChangeFollowUps, TapCountsAreKeptInTheNewTable) {
  const core::WidgetNode counter =
      part("w_tap_1", "input.tap_counter", "Birds", R"({"counters":["Blue tit","Robin"],"rows_from":{}})");
  // Without a table to write to, the counter must not be told to keep its counts anywhere.
  for (const bool with_table : {true, false}) {
    FollowUp f;
    f.former.widgets = {counter};
    f.after = {counter};
    if (with_table)
      f.after.push_back(table("w_grid_2", "samples", "Samples",
                              R"({"columns":["day","start_time"],"date_columns":["day"],"link":{"kind":"rows_of"}})"));
    f.prompt = "keep each count so I can look back";
    const auto parts = f.run_rules().widgets;
    if (!with_table) {
      EXPECT_FALSE(parts[0].props.contains("keep"));
      continue;
    }
    // The counter is told which list to write to and which columns take the day and the time. Each
    // counter's name becomes a number column, "Blue tit" as "blue_tit". The table's link is
    // replaced by "stands_alone", as its rows now come from the counter and not from another list.
    EXPECT_EQ(compact(parts[0].props["keep"]), R"({"date":"day","list":"samples","time":"start_time"})");
    EXPECT_EQ(compact(parts[1].props), R"({"columns":["day","start_time","blue_tit","robin"],"date_columns":["day"],)"
                                       R"("number_columns":["blue_tit","robin"],"stands_alone":true})");
  }
}

}  // namespace changes_parts_test

namespace changes_parts_test {

core::AppBlueprint one_part_tool(core::WidgetNode only) {
  core::AppBlueprint tool;
  tool.app_id = "notes";
  tool.title = "Notes";
  tool.widgets = {std::move(only)};
  return tool;
}

// Aims at the first part, so the tool must have one, and a test that adds more parts has to put
// them after it.
core::Result<std::optional<b::ToolBuildResult>> change_one(b::ModelAccess& model, const core::AppBlueprint& tool,
                                                           std::string prompt) {
  return change(model, tool, core::PatchScope{core::PatchScope::Control{tool.widgets[0].id}}, std::move(prompt));
}

// Bigger or smaller words zoom the part, bigger winning; strong words make it
// twice the size. A zoom is met before anything else of the part is asked,
// a second box only for a writing box.
TEST(ChangePartZoom, BiggerOrSmallerWordsSetTheZoom) {
  // Plain words give 1.5 or 0.85 and strong ones 2.0. The zoom is set, not multiplied: a chart at
  // 2.0 asked to be more compact goes to 0.85, not 1.7. Props that are not an object, such as the
  // list here, are replaced by one holding just the zoom. Asking for "its own box" makes no second
  // part, since a chart is not a writing box.
  const struct {
    std::string kind;
    std::string props;
    std::string prompt;
    std::string after;
  } cases[] = {
      {"viz.chart", R"({"page":"p"})", "make the chart bigger so we can see it across the room",
       R"({"page":"p","zoom":2.0})"},
      {"viz.chart", R"({"page":"p"})", "a bit bigger", R"({"page":"p","zoom":1.5})"},
      {"viz.chart", R"({"page":"p"})", "smaller please", R"({"page":"p","zoom":0.85})"},
      {"viz.chart", R"({"page":"p"})", "bigger, not smaller", R"({"page":"p","zoom":1.5})"},
      {"viz.chart", R"({"page":"p","zoom":2.0})", "it takes too much space, more compact",
       R"({"page":"p","zoom":0.85})"},
      {"viz.chart", R"(["odd"])", "bigger", R"({"zoom":1.5})"},
      {"viz.chart", R"({"page":"p"})", "give it its own box and make it bigger", R"({"page":"p","zoom":1.5})"},
      {"data.grid", R"({"columns":["a","b"]})", "bigger", R"({"columns":["a","b"],"zoom":1.5})"},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    const core::AppBlueprint tool = one_part_tool(part("w_1", c.kind, "Spend", c.props));
    auto changed = change_one(model, tool, c.prompt);
    ASSERT_TRUE(changed && *changed) << c.prompt;
    ASSERT_EQ((*changed)->widgets.size(), 1u) << c.prompt;
    EXPECT_EQ(compact((*changed)->widgets[0].props), c.after) << c.prompt;
    EXPECT_TRUE((*changed)->notes.empty()) << c.prompt;
    EXPECT_TRUE(model.asked("table_change").empty()) << c.prompt;
    EXPECT_TRUE(model.asked("part_settings").empty()) << c.prompt;
  }
}

core::WidgetNode counter(std::string_view props) {
  core::WidgetNode w = part("w_taps_1", "input.tap_counter", "Birds", props);
  w.binding_key = "taps_w_taps_1";
  return w;
}

// The part's settings are asked first; only when they set nothing does the
// tap counter read its stop number from the words.
TEST(ChangePartSettings, SettingsFirstThenTheKindRule) {
  const std::string prompt = "stop at 50 in total";
  const struct {
    std::string answer;  // "" for no model
    std::string props;
    std::vector<std::string> notes;
  } cases[] = {
      {R"({"set":[{"option":"total_limit","value":"200","because":"stop at 200"}]})",
       R"({"counters":["Wren","Robin"],"total_limit":200})",
       {"“Birds”: Limit for all is now 200."}},
      {"!", R"({"counters":["Wren","Robin"],"total_limit":50.0})", {}},
      {R"({"set":"total_limit"})", R"({"counters":["Wren","Robin"],"total_limit":50.0})", {}},
      {R"({"set":[{"option":"no_such","value":"1","because":"x"}]})",
       R"({"counters":["Wren","Robin"],"total_limit":50.0})",
       {}},
      {"", R"({"counters":["Wren","Robin"],"total_limit":50.0})", {}},
  };
  for (const auto& c : cases) {
    ScriptedModel scripted;
    if (!c.answer.empty()) scripted.answer("part_settings", c.answer);
    b::ModelAccess& model = c.answer.empty() ? b::no_model() : scripted;
    auto changed = change_one(model, one_part_tool(counter(R"({"counters":["Wren","Robin"]})")), prompt);
    ASSERT_TRUE(changed && *changed) << c.answer;
    EXPECT_EQ(compact((*changed)->widgets[0].props), c.props) << c.answer;
    EXPECT_EQ((*changed)->notes, c.notes) << c.answer;
    // Shows that the settings decision really was tried before the words were read. With no model
    // there is nothing to ask.
    if (!c.answer.empty()) {
      EXPECT_FALSE(scripted.asked("part_settings").empty()) << c.answer;
    }
  }
}

// A tap counter takes a double-tap window into the rows it adds, and a stop
// number when it counts named things.
TEST(ChangePartSettings, ATapCounterTakesItsGapAndStopNumberFromTheWords) {
  const struct {
    std::string props;
    std::string prompt;
    std::string after;  // "" when the part is left as it was
  } cases[] = {
      {R"({"counters":["Wren"]})", "count to a hundred", R"({"counters":["Wren"],"total_limit":100.0})"},
      {R"({"counters":"Wren"})", "stop me at 20.", R"({"counters":"Wren","total_limit":20.0})"},
      {R"({"rows_from":{"list":"laps"}})", "stop at 20", ""},
      {R"({"counters":["Wren"]})", "stop at 1", ""},
      {R"({"rows_from":{"list":"laps"}})", "a double tap within 2 seconds counts once",
       R"({"rows_from":{"list":"laps","min_gap_seconds":2}})"},
      {R"({"rows_from":"laps","counters":["Lap"]})", "a double tap within 2 seconds counts once, stop at 40",
       R"({"counters":["Lap"],"rows_from":"laps","total_limit":40.0})"},
      {R"(["Wren"])", "stop at 20", ""},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    auto changed = change_one(model, one_part_tool(counter(c.props)), c.prompt);
    ASSERT_TRUE(changed) << c.prompt;
    if (c.after.empty()) {
      // Leaving the part alone is a success with nothing in it, not a failure, which is why the
      // outer result was checked first.
      EXPECT_FALSE(*changed) << c.prompt;
      continue;
    }
    ASSERT_TRUE(*changed) << c.prompt;
    EXPECT_EQ(compact((*changed)->widgets[0].props), c.after) << c.prompt;
  }
}

// A writing box whose settings take nothing says which of its own buttons
// already does what was asked: the first row of phrases met gives the note,
// and the tool is not changed.
TEST(ChangePartSettings, AWritingBoxSaysWhatItAlreadyHas) {
  const struct {
    std::string prompt;
    std::string note;  // "" for none
  } cases[] = {
      {"I want a diary, find what I wrote",
       "The writing box “Sermon” has a button under it, Add today's date: it puts the date on a line of its own at "
       "the end, to write under, so the page reads as a diary."},
      {"which ones mention the flood",
       "Type the word in the filter box above the table: it looks in every row and in what is written for each row "
       "in its writing box, and shows only the rows that have it."},
      {"can I print it big",
       "The writing box “Sermon” has Print and Print large under it: Print large prints what is written in big "
       "type, to read from at arm's length."},
      {"tell me how long it is, please.", "The writing box “Sermon” says how many words it holds, under the box."},
      {"make it blue", ""},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    const core::AppBlueprint tool = one_part_tool(part("w_markdown_1", "input.markdown", "Sermon", R"({"rows":6})"));
    auto changed = change_one(model, tool, c.prompt);
    ASSERT_TRUE(changed) << c.prompt;
    if (c.note.empty()) {
      EXPECT_FALSE(*changed) << c.prompt;
      continue;
    }
    ASSERT_TRUE(*changed) << c.prompt;
    EXPECT_EQ((*changed)->notes, std::vector<std::string>{c.note}) << c.prompt;
    EXPECT_EQ(compact((*changed)->widgets[0].props), R"({"rows":6})") << c.prompt;
    // The note belongs to the result only. Here the part keeps no record of the request, unlike
    // the map, which stores the words it is to be wired again from.
    EXPECT_FALSE((*changed)->widgets[0].note) << c.prompt;
  }
}

// A big number whose settings take nothing asks the part choice again: a
// big number gets the figure it names, any other choice leaves it.
TEST(ChangePartSettings, ABigNumberAsksThePartChoiceAgain) {
  const struct {
    std::string answer;
    std::optional<std::string> formula;
    std::string title;
  } cases[] = {
      {R"({"kind":"viz.metric","of":"amount","shows":"count","title":"Jobs done"})", "COUNT(jobs)", "Jobs done"},
      {R"({"kind":"data.grid","of":"","shows":"none","title":"All jobs"})", "SUM(jobs.amount)", "Spent"},
  };
  for (const auto& c : cases) {
    core::WidgetNode metric = figure("w_metric_2", "Spent", "SUM(jobs.amount)");
    metric.binding_key = "jobs";
    metric.props = parse(R"({"where":{"column":"done","when":"ticked","value":""}})");
    core::AppBlueprint tool = one_part_tool(metric);
    // The table is added after the metric, so the metric stays first and is the part that the
    // change aims at.
    tool.widgets.push_back(
        table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","amount"],"number_columns":["amount"]})"));
    ScriptedModel model;
    model.answer("search_words", R"({"words":["count","jobs"]})");
    model.answer("part_choice", c.answer);
    auto changed = change_one(model, tool, "how many jobs there are");
    ASSERT_TRUE(changed) << c.answer;
    EXPECT_EQ(model.asked("part_choice").size(), 1u) << c.answer;
    // An expected formula equal to the starting one stands for "left as it was", and then the
    // whole change must be empty.
    if (c.formula == tool.widgets[0].formula) {
      EXPECT_FALSE(*changed) << c.answer;
      continue;
    }
    ASSERT_TRUE(*changed) << c.answer;
    const core::WidgetNode& now = (*changed)->widgets[0];
    EXPECT_EQ(now.formula, c.formula) << c.answer;
    EXPECT_EQ(now.title, c.title) << c.answer;
    // The old filter on ticked rows is gone, so the new count covers all jobs, as the request
    // asks.
    EXPECT_EQ(compact(now.props), "{}") << c.answer;
  }
}

}  // namespace changes_parts_test
