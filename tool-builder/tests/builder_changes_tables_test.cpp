// A change aimed at one table: the kind of change the table-change decision
// reads from the words (an order, a chooser, a view across, marked rows,
// which rows show), and what is said when it reads nothing clearer; what
// the person picked to see over a table when a change sets it otherwise.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "builder_changes_support.hpp"
#include "quorvel/builder/changes/table_overrides.hpp"

namespace changes_tables_test {

using namespace decisions_test;

using Answer = core::Result<std::optional<b::ToolBuildResult>>;

// The request aimed at the part `id` of the tool.
Answer change_part(b::ModelAccess& model, const core::AppBlueprint& tool, std::string id, std::string prompt) {
  return run_change(
      model, tool,
      change_request("jobs", core::PatchScope{core::PatchScope::Control{std::move(id)}}, std::move(prompt)));
}

core::AppBlueprint tool_of(std::vector<core::WidgetNode> parts) {
  core::AppBlueprint tool;
  tool.app_id = "jobs";
  tool.title = "Jobs";
  tool.widgets = std::move(parts);
  return tool;
}

constexpr const char* kJobs =
    R"({"columns":["job","customer","due","cost"],"number_columns":["cost"],"sort":{"column":"job","order":"desc"}})";

std::string table_answer(std::string_view kind, std::string_view column, std::string_view order) {
  return compact(json::Value::object({{"kind", kind}, {"column", column}, {"order", order}}));
}

// An order or a chooser on a column the table shows is kept on the table
// itself; "sort" holds one column, and only "descending" keeps the rows
// largest first.
TEST(ChangeTable, AnOrderOrAChooserIsKeptOnTheTable) {
  const struct {
    std::string answer;
    std::string props;  // the table's props, "sort" and "choose_by" only
  } cases[] = {
      {table_answer("order", "due", "descending"), R"({"sort":{"column":"due","order":"desc"}})"},
      {table_answer("order", "cost", "ascending"), R"({"sort":{"column":"cost","order":"asc"}})"},
      {table_answer("order", "cost", "none"), R"({"sort":{"column":"cost","order":"asc"}})"},
      {table_answer("choose", "customer", "none"),
       R"({"choose_by":"customer","sort":{"column":"job","order":"desc"}})"},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_change", c.answer);
    const Answer changed =
        change_part(model, tool_of({table("w_grid_1", "jobs", "Jobs", kJobs)}), "w_grid_1", "keep them tidy");
    ASSERT_TRUE(changed && *changed) << c.answer;
    const json::Value& props = (*changed)->widgets[0].props;
    json::Value kept = json::Value::object();
    for (const char* key : {"sort", "choose_by"})
      if (props.contains(key)) kept[key] = props[key];
    EXPECT_EQ(compact(kept), c.props) << c.answer;
    EXPECT_TRUE((*changed)->notes.empty()) << c.answer;
    EXPECT_TRUE(model.asked("only_rows").empty()) << c.answer;
  }
}

// An order or a chooser without a column the table shows is a question of
// which rows show: the row filter decision is asked and nothing is sorted.
TEST(ChangeTable, AnOrderWithoutAShownColumnGoesToTheRowFilter) {
  for (const std::string kind : {"order", "choose", "which_rows"}) {
    ScriptedModel model;
    model.answer("table_change", table_answer(kind, "none", "descending"));
    model.answer("only_rows", "!");
    const Answer changed =
        change_part(model, tool_of({table("w_grid_1", "jobs", "Jobs", kJobs)}), "w_grid_1", "keep them tidy");
    ASSERT_TRUE(changed) << kind;
    EXPECT_FALSE(*changed) << kind << ": a part left as it was gets no answer";
    EXPECT_EQ(model.asked("only_rows").size(), 1u) << kind;
  }
}

// A table that shows the rows of another list by one column: choosing by
// that column is kept on it; choosing by another adds a view across the whole
// list right after it, with the first free grid number past the parts.
TEST(ChangeTable, ChoosingByAnotherColumnAddsAViewAcross) {
  const std::string visits =
      R"({"columns":["visit_date","animal","vet"],"link":{"by":"animal","from":"animals","kind":"rows_of"},)"
      R"("only":{"column":"vet","value":"x","when":"equals"},"sort":{"column":"visit_date","order":"desc"},)"
      R"("row_buttons":["open"],"pickable":true,"rewire":true,"page":"p"})";
  core::WidgetNode linked = table("w_grid_1", "visits", "Visits", visits);
  linked.title_locked = true;
  linked.note = "made from the animals";
  // Three parts: the numbering starts at 5, and 5 and 6 are taken.
  const core::AppBlueprint tool = tool_of({linked, table("w_grid_5", "animals", "Animals", R"({"columns":["animal"]})"),
                                           part("w_grid_6", "viz.chart", "")});

  {
    Trace trace;
    ScriptedModel model;
    model.answer("table_change", table_answer("choose", "visit_date", "none"));
    const Answer changed = change_part(model, tool, "w_grid_1", "pick a day to see");
    ASSERT_TRUE(changed && *changed);
    const auto& parts = (*changed)->widgets;
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(compact(parts[0].props), compact(parse(visits))) << "the linked table stays as it was";
    const core::WidgetNode& across = parts[1];
    EXPECT_EQ(across.id, "w_grid_7");
    EXPECT_EQ(across.widget_type, "data.grid");
    EXPECT_EQ(across.binding_key, "visits");
    EXPECT_EQ(across.title, "Visits by visit date");
    EXPECT_FALSE(across.title_locked);
    EXPECT_FALSE(across.note);
    EXPECT_EQ(compact(across.props),
              R"({"choose_by":"visit_date","columns":["visit_date","animal","vet"],"page":"p"})");
    const auto lines = trace.step("view_across");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["of"], "Visits");
    EXPECT_EQ(lines[0]["choose_by"], "visit_date");
  }
  {
    ScriptedModel model;
    model.answer("table_change", table_answer("choose", "animal", "none"));
    const Answer changed = change_part(model, tool, "w_grid_1", "one animal at a time");
    ASSERT_TRUE(changed && *changed);
    ASSERT_EQ((*changed)->widgets.size(), 3u);
    EXPECT_EQ((*changed)->widgets[0].props["choose_by"], "animal");
  }
  {  // A link whose "by" is no text is no column to choose by.
    core::WidgetNode odd = table("w_grid_1", "visits", "Visits",
                                 R"({"columns":["animal"],"link":{"by":7,"from":"animals","kind":"rows_of"}})");
    ScriptedModel model;
    model.answer("table_change", table_answer("choose", "animal", "none"));
    const Answer changed = change_part(model, tool_of({odd}), "w_grid_1", "one animal at a time");
    ASSERT_TRUE(changed && *changed);
    ASSERT_EQ((*changed)->widgets.size(), 2u);
    EXPECT_EQ((*changed)->widgets[1].id, "w_grid_3");
    EXPECT_FALSE((*changed)->widgets[0].props.contains("choose_by"));
  }
}

// A sort or a chooser on a table whose props are no object changes nothing
// and says nothing.
TEST(ChangeTable, OddPropsAreLeftAloneOrReadForWhatTheyHold) {
  for (const std::string kind : {"order", "choose"}) {
    core::WidgetNode odd = table("w_grid_1", "jobs", "Jobs", R"(["job","customer"])");
    ScriptedModel model;
    model.answer("table_change", table_answer(kind, "none", "none"));
    model.answer("only_rows", "!");
    const Answer changed = change_part(model, tool_of({odd}), "w_grid_1", "by customer");
    ASSERT_TRUE(changed) << kind;
    EXPECT_FALSE(*changed) << kind;
  }
  // A column list with something other than a text in it is read for its
  // texts.
  ScriptedModel model;
  model.answer("table_change", table_answer("order", "customer", "descending"));
  const Answer changed =
      change_part(model, tool_of({table("w_grid_1", "jobs", "Jobs", R"({"columns":["job",7,"customer"]})")}),
                  "w_grid_1", "by customer");
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ(compact((*changed)->widgets[0].props["sort"]), R"({"column":"customer","order":"desc"})");
}

// Nothing clearer than "none" (or a failed, malformed or missing decision):
// rounding when the words ask for it and the table works something out,
// otherwise one of two notes.
TEST(ChangeTable, NothingClearerRoundsOrSaysWhy) {
  const std::string worked =
      R"({"columns":["job","cost","cost_with_gst"],"worked_out":[{"key":"cost_with_gst","op":"multiply"}]})";
  const std::string brought = R"({"columns":["job","visits"],"worked_out":[{"key":"visits","op":"from_list"}]})";
  const std::string plain = R"({"columns":["job","cost"]})";
  const std::string could_not_tell =
      "The table “Jobs” was left as it is: Quorvel could not tell what to change about it from that. A table can "
      "show only some of its rows, let you choose which rows show, keep its rows in an order, or mark the rows that "
      "meet a condition.";
  const std::string filter_box =
      "The table “Jobs” already has a box above it that filters its rows as you type: type a word there and only the "
      "rows with it show, whatever column it is in.";
  struct Case {
    std::string answer;  // "" for no model
    std::string props;
    std::string prompt;
    std::string note;
    std::string steps;  // the worked-out column's steps after, "" for none
  };
  const std::vector<Case> cases = {
      {table_answer("none", "none", "none"), worked, "round the cost up",
       "Rounded up to the next whole number in “Jobs”: cost with gst.", R"([{"do":"round_up"}])"},
      {"!", worked, "no cents please", "Rounded to the nearest whole number in “Jobs”: cost with gst.",
       R"([{"do":"round"}])"},
      {table_answer("none", "none", "none"), brought, "round it up",
       "The table “Jobs” was left as it is: none of the columns it works out could be rounded.", ""},
      {table_answer("none", "none", "none"), plain, "round it up", could_not_tell, ""},
      {R"({"kind":"sort","column":"job","order":"up"})", plain, "make it nicer", could_not_tell, ""},
      {R"(["order"])", plain, "search for a customer", filter_box, ""},
      {"", plain, "I want to find one job fast", filter_box, ""},
  };
  for (const Case& c : cases) {
    ScriptedModel scripted;
    if (!c.answer.empty()) scripted.answer("table_change", c.answer);
    b::ModelAccess& model = c.answer.empty() ? b::no_model() : scripted;
    const Answer changed =
        change_part(model, tool_of({table("w_grid_1", "jobs", "Jobs", c.props)}), "w_grid_1", c.prompt);
    ASSERT_TRUE(changed && *changed) << c.prompt;
    EXPECT_EQ((*changed)->notes, std::vector<std::string>{c.note}) << c.prompt;
    const json::Value& props = (*changed)->widgets[0].props;
    if (c.steps.empty())
      EXPECT_EQ(compact(props), compact(parse(c.props))) << c.prompt;
    else
      EXPECT_EQ(compact(props["worked_out"][0]["steps"]), c.steps) << c.prompt;
  }
}

// Marked rows: the rules the decision gives are merged into "row_rules"; a
// failed decision, or rules kept under another shape, change nothing.
TEST(ChangeTable, FlaggedRowsGetTheRulesTheDecisionGives) {
  const std::string rules =
      R"({"rules":[{"column":"visits","label":"Regular","tone":"good","when":"equals","value":"3"}]})";
  const struct {
    std::string props;
    std::string answer;
    std::string prompt;
    std::string stored;  // "row_rules" after; "" when the tool is left as it was
  } cases[] = {
      // The old rule on the column with the test the words made of the new
      // one gives way.
      {R"({"columns":["name","visits"],"number_columns":["visits"],"row_rules":[{"column":"visits","when":"above","value":5},{"column":"visits","when":"empty"}]})",
       rules, "star the ones who come at least 3 times",
       R"([{"column":"visits","when":"empty"},{"column":"visits","label":"Regular","tone":"good","value":2.0,"when":"above"}])"},
      {R"({"columns":["name","visits"],"number_columns":["visits"]})", rules, "star the ones who came 3 times",
       R"([{"column":"visits","label":"Regular","tone":"good","value":"3","when":"equals"}])"},
      {R"({"columns":["name","visits"],"number_columns":["visits"]})", "!", "star the regulars", ""},
      {R"({"columns":["name","visits"],"number_columns":["visits"]})", R"({"rules":"visits"})", "star the regulars",
       ""},
      {R"({"columns":["name","visits"],"number_columns":["visits"],"row_rules":"visits"})", rules,
       "star the ones who came 3 times", ""},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_change", table_answer("flag", "none", "none"));
    model.answer("row_rules", c.answer);
    const Answer changed =
        change_part(model, tool_of({table("w_grid_1", "people", "People", c.props)}), "w_grid_1", c.prompt);
    ASSERT_TRUE(changed) << c.prompt;
    EXPECT_EQ(model.asked("row_rules").size(), 1u) << c.prompt;
    if (c.stored.empty()) {
      EXPECT_FALSE(*changed) << c.prompt;
      continue;
    }
    ASSERT_TRUE(*changed) << c.prompt;
    EXPECT_EQ(compact((*changed)->widgets[0].props["row_rules"]), c.stored) << c.prompt;
    EXPECT_TRUE((*changed)->notes.empty()) << c.prompt;
  }
}

}  // namespace changes_tables_test

namespace changes_tables_test {

std::string filter_answer(std::string_view column, std::string_view when, std::string_view value) {
  return compact(json::Value::object({{"all_rows", false},
                                      {"column", column},
                                      {"when", when},
                                      {"value", value},
                                      {"and_column", "none"},
                                      {"and_when", "empty"},
                                      {"and_value", ""}}));
}

constexpr const char* kAllRows =
    R"({"all_rows":true,"column":"none","when":"equals","value":"","and_column":"none","and_when":"empty","and_value":""})";

// Which rows show, past the checks of the filter against the words: a filter
// the words do not ground hides ticked rows when they ask to hide rows; all
// rows clear the filter only when the rows were what was asked about; a
// table that already shows some rows is narrowed again in place.
TEST(ChangeRowFilter, HiddenRowsAllRowsAndANarrowedTable) {
  const std::string start = R"({"choose_by":"customer","columns":["job","customer","visit_date"],)"
                            R"("only":{"column":"customer","value":"smith","when":"equals"}})";
  const std::string crossed_off_note =
      "“Jobs” has a new tick column, “crossed off”. Tick a row and it is kept but no longer shown here or in the "
      "parts that show these rows; “Show all” brings them back.";
  const struct {
    std::string kind;
    std::string filter;
    std::string prompt;
    std::string props;  // "" when the tool is left as it was
    std::vector<std::string> notes;
  } cases[] = {
      {"which_rows",
       filter_answer("customer", "filled", ""),
       "let me cross them off so they disappear",
       R"({"choose_by":"customer","columns":["job","customer","visit_date","crossed_off"],)"
       R"("only":{"column":"crossed_off","value":"","when":"not_ticked"},"tick_columns":["crossed_off"]})",
       {crossed_off_note}},
      {"which_rows",
       kAllRows,
       "cross them off so they disappear",
       R"({"choose_by":"customer","columns":["job","customer","visit_date","crossed_off"],)"
       R"("only":{"column":"crossed_off","value":"","when":"not_ticked"},"tick_columns":["crossed_off"]})",
       {crossed_off_note}},
      {"which_rows", kAllRows, "show them all again", R"({"columns":["job","customer","visit_date"]})", {}},
      {"order", kAllRows, "show them all again", "", {}},
      // Visited grounds the visit_date column; the earlier filter gives way.
      {"which_rows",
       filter_answer("visit_date", "this_month", ""),
       "the ones visited lately",
       R"({"choose_by":"customer","columns":["job","customer","visit_date"],)"
       R"("only":{"column":"visit_date","value":"","when":"this_month"}})",
       {}},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_change", table_answer(c.kind, "none", "none"));
    model.answer("only_rows", c.filter);
    const Answer changed =
        change_part(model, tool_of({table("w_grid_1", "jobs", "Jobs", start)}), "w_grid_1", c.prompt);
    ASSERT_TRUE(changed) << c.prompt;
    if (c.props.empty()) {
      EXPECT_FALSE(*changed) << c.prompt;
      continue;
    }
    ASSERT_TRUE(*changed) << c.prompt;
    EXPECT_EQ(compact((*changed)->widgets[0].props), c.props) << c.prompt;
    EXPECT_EQ((*changed)->notes, c.notes) << c.prompt;
  }
}

// A filter asked of a table that shows every row stands in a table of its
// own beside it, unless the words narrow the table itself or the table
// already shows some rows only: then the table is narrowed in place.
TEST(ChangeRowFilter, AFilterOfAWholeTableGetsAViewOfItsOwn) {
  const std::string whole = R"({"columns":["job","customer","due"],"date_columns":["due"]})";
  const std::string some = R"({"columns":["job","customer","due"],"date_columns":["due"],)"
                           R"("only":{"column":"customer","value":"","when":"filled"}})";
  const std::string due = R"({"column":"due","value":"","when":"this_month"})";
  const struct {
    std::string props;
    std::string prompt;
    bool view;
  } cases[] = {
      {whole, "the jobs due this month", true},
      {whole, "only the jobs due this month", false},
      {some, "the jobs due this month", false},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_change", table_answer("which_rows", "none", "none"));
    model.answer("only_rows", filter_answer("due", "this_month", ""));
    const core::AppBlueprint tool = tool_of({table("w_grid_1", "jobs", "Jobs", c.props)});
    const Answer changed = change_part(model, tool, "w_grid_1", c.prompt);
    ASSERT_TRUE(changed && *changed) << c.prompt;
    const auto& parts = (*changed)->widgets;
    ASSERT_EQ(parts.size(), c.view ? 2u : 1u) << c.prompt;
    if (c.view) {
      EXPECT_EQ(compact(parts[0].props), compact(tool.widgets[0].props)) << c.prompt;
      EXPECT_EQ(parts[1].binding_key, "jobs");
      EXPECT_EQ(compact(parts[1].props.value("only", json::Value())), due);
    } else {
      EXPECT_EQ(compact(parts[0].props.value("only", json::Value())), due) << c.prompt;
    }
  }
}

// The grounding of a filter's column in the words: a piece of the column of
// four bytes or more matches a word by its stem or its first five letters; a
// shorter piece never grounds it.
TEST(ChangeRowFilter, AColumnIsGroundedByAWordOfTheSameStem) {
  const struct {
    std::string column;
    std::string prompt;
    bool grounded;
  } cases[] = {
      {"visit_date", "only the dates from march", true},
      {"visit_date", "only the\tdates from march", true},
      {"delivery_day", "only deliverable ones", true},
      {"pay_day", "only the day after", false},
      {"pay_day", "only a nice one", false},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_change", table_answer("which_rows", "none", "none"));
    model.answer("only_rows", filter_answer(c.column, "filled", ""));
    const Answer changed = change_part(
        model,
        tool_of({table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","visit_date","delivery_day","pay_day"]})")}),
        "w_grid_1", c.prompt);
    ASSERT_TRUE(changed && *changed) << c.prompt;
    const json::Value& props = (*changed)->widgets[0].props;
    EXPECT_EQ(props.contains("only"), c.grounded) << c.prompt;
    EXPECT_EQ((*changed)->notes.size(), c.grounded ? 0u : 1u) << c.prompt;
  }
}

// What the person picked to see over a table (an order, all rows shown, a
// chooser's value) stands over the table's own settings, so a change that
// sets them otherwise would say it did what the page does not show: what
// was picked goes. What the change left as it was, or took away, keeps it.
TEST(ChangeTable, WhatWasPickedToBeSeenGivesWayToWhatAChangeSets) {
  constexpr const char* kUnpaid = R"("only":{"column":"paid","value":"","when":"not_ticked"})";
  constexpr const char* kDone = R"("only":{"column":"done","value":"","when":"not_ticked"})";
  constexpr const char* kPicked =
      R"({"jobs":[{"id":"r1","job":"Fence","room":"hall"}],"__sort_w_grid_1":"job","__sort_asc_w_grid_1":false,)"
      R"("__all_w_grid_1":true,"__chosen_w_grid_1":"hall"})";
  const std::string all = "__all_w_grid_1";
  const std::string chosen = "__chosen_w_grid_1";
  const std::string sort = "__sort_w_grid_1";
  const std::string sort_asc = "__sort_asc_w_grid_1";
  const struct {
    std::string what;
    std::string before;  // the table's props beside its columns
    std::string after;
    std::vector<std::string> dropped;
  } cases[] = {
      {"a filter set over all rows shown", "", kUnpaid, {all}},
      {"another filter", kDone, kUnpaid, {all}},
      {"the same filter", kUnpaid, kUnpaid, {}},
      {"the filter taken away", kUnpaid, "", {}},
      {"a chooser by another column", R"("choose_by":"room")", R"("choose_by":"customer")", {chosen}},
      {"a chooser where there was none", "", R"("choose_by":"room")", {chosen}},
      {"the same chooser", R"("choose_by":"room")", R"("choose_by":"room")", {}},
      {"an order and a filter",
       R"("sort":{"column":"room","order":"asc"})",
       std::string(R"("sort":{"column":"customer","order":"asc"},)") + kUnpaid,
       {sort, sort_asc, all}},
      {"a filter under an order left as it was",
       std::string(R"("sort":{"column":"room","order":"asc"},)") + kDone,
       std::string(R"("sort":{"column":"room","order":"asc"},)") + kUnpaid,
       {all}},
  };
  const auto props = [](const std::string& own) {
    return R"({"columns":["job","room","customer","paid","done"],"tick_columns":["paid","done"])" +
           (own.empty() ? std::string() : "," + own) + "}";
  };
  for (const auto& c : cases) {
    core::AppBlueprint stored = tool_of({table("w_grid_1", "jobs", "Jobs", props(c.before))});
    core::ToolChange change;
    change.widgets = {table("w_grid_1", "jobs", "Jobs", props(c.after))};
    b::settle_table_overrides(stored, parse(kPicked), change);
    EXPECT_EQ(change.dropped_state_keys, c.dropped) << c.what;
    EXPECT_TRUE(change.notes.empty()) << c.what;
  }
}

}  // namespace changes_tables_test
