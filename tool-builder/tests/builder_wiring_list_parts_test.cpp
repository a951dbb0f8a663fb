// Wheel, steps, settle-up, picture-work and own-content wiring.

#include <gtest/gtest.h>

#include "builder_wiring_late_support.hpp"
#include "quorvel/builder/wiring/button_prompts.hpp"
#include "quorvel/builder/wiring/list_parts.hpp"

namespace wiring_late_test {
namespace {

// Two lists share the wheel's page. People is linked as rows of teams, so teams counts as the main
// list and is spun, although people comes first.
TEST(WheelWiring, SpinsThePagesMainListWithItsColumnRoles) {
  Trace trace;
  Tool tool;
  tool.request = "Make the last one half the size";
  // Both list kinds offer a choice of columns: "away" is taken over "paid" as the tick that keeps
  // a row off the wheel, and "raffle_tickets" over "age" as the weight. A tick or number column is
  // therefore chosen by its name, not by its position.
  tool.parts = {table("p", "people", "People", R"({"columns":["name","team"],"page":"Draw"})"),
                table("t", "teams", "Teams",
                      R"({"columns":["team","away","paid","age","raffle_tickets"],"page":"Draw",)"
                      R"("tick_columns":["away","paid"],"number_columns":["age","raffle_tickets"]})"),
                part("w", "data.wheel", "Wheel", R"({"page":"Draw"})")};
  auto pass = tool.pass(b::no_model());
  // The link has to be on the pass before the wheel is wired, since the choice of the main list
  // reads it. The fields are the linked list, the list it comes from, that list's column and the
  // linking column.
  pass.rows_of.push_back({"people", "teams", "team", "team"});
  b::wire_wheel(pass, hand_of(pass, 2));
  EXPECT_EQ(tool.parts[2].binding_key, "teams");
  EXPECT_EQ(compact(tool.parts[2].props),
            R"({"half_last":true,"page":"Draw","unless_ticked":"away","weight_column":"raffle_tickets"})");
  EXPECT_EQ(pass.pickable, (std::vector<std::string>{"teams"}));
  ASSERT_EQ(trace.step("wire_wheel").size(), 1u);
  EXPECT_EQ(
      compact(trace.step("wire_wheel")[0]),
      R"({"half_last":true,"list":"teams","step":"wire_wheel","unless_ticked":"away","weight_column":"raffle_tickets","wheel":"Wheel"})");
}

// No list sits on the page "Other", so the first list of the tool is used. Its only tick column,
// "paid", is not a reason to leave someone out, so the props stay as they were.
TEST(WheelWiring, APageWithoutAListSpinsTheFirstList) {
  Tool tool;
  tool.parts = {table("p", "people", "People", R"({"columns":["name","paid"],"tick_columns":["paid"]})"),
                part("w", "data.wheel", "Wheel", R"({"page":"Other"})")};
  auto pass = tool.pass(b::no_model());
  b::wire_wheel(pass, hand_of(pass, 1));
  EXPECT_EQ(tool.parts[1].binding_key, "people");
  EXPECT_EQ(compact(tool.parts[1].props), R"({"page":"Other"})");
}

TEST(WheelWiring, SpinsTheListItsOwnWordsName) {
  // A chore roster's wheel to pick a kid spins the kids, not the chores.
  const struct {
    const char* title;
    const char* list;
  } cases[] = {{"Pick a kid", "kids"}, {"Which of the kids washes up", "kids"}, {"Spin for a chore", "chores"},
               {"Wheel", "chores"}};
  // A singular in the title is enough to name a list: "kid" finds Kids and "chore" finds Chores.
  // "Wheel" names neither, so the first list is spun.
  for (const auto& c : cases) {
    Tool tool;
    tool.parts = {table("c", "chores", "Chores", R"({"columns":["chore","kid","day"]})"),
                  table("k", "kids", "Kids", R"({"columns":["name","age"]})"),
                  part("w", "data.wheel", c.title)};
    auto pass = tool.pass(b::no_model());
    b::wire_wheel(pass, hand_of(pass, 2));
    EXPECT_EQ(tool.parts[2].binding_key, c.list) << c.title;
  }
}

// The checklist is bound to its own list, and the log goes to another list that has dates.
TEST(StepsWiring, FreshDailyAndTheLastOtherListWithDatesAsTheLog) {
  struct Case {
    const char* request;
    bool two_logs;
    const char* props;
  };
  // "Every morning" asks for a daily reset, but "in the morning" does not. The first case also has
  // two possible logs, and the later one, checks, wins over older.
  const Case cases[] = {
      {"reset the checklist every morning", true,
       R"({"fresh_daily":true,"log":{"date":"date","list":"checks","note":"notes","time":"time_done","who":"signed_by"}})"},
      {"reset the checklist in the morning", false, R"({})"},
  };
  for (const Case& c : cases) {
    Tool tool;
    tool.request = c.request;
    // The steps list has date_columns too, yet it must not become its own log. The second case
    // proves this, as it has no other list.
    tool.parts = {table("s", "steps", "Steps", R"({"columns":["step","done"],"date_columns":["when"]})")};
    if (c.two_logs) {
      tool.parts.push_back(table("a", "older", "Older", R"({"columns":["day","x"],"date_columns":["day"]})"));
      tool.parts.push_back(table("c", "checks", "Checks",
                                 R"({"columns":["date","signed_by","time_done","notes"],"date_columns":["date"]})"));
    }
    // The stored log points to "old", which is no list here. It has to be replaced or removed, so
    // the second case ends with empty props.
    tool.parts.push_back(part("x", "data.steps", "Checklist", R"({"log":{"list":"old"}})"));
    auto pass = tool.pass(b::no_model());
    // The number of lists differs between the cases, so the checklist is found as the last part.
    b::wire_steps(pass, hand_of(pass, tool.parts.size() - 1));
    EXPECT_EQ(compact(tool.parts.back().props), c.props) << c.request;
    EXPECT_EQ(tool.parts.back().binding_key, "steps");
  }
}

// People comes first but has no amount or payer, so the costs list is found by its columns. People
// then supplies the names, and the stale among_column is replaced by "split_between".
TEST(SettleWiring, FindsTheCostsListAndWhoPaid) {
  Trace trace;
  Tool tool;
  tool.parts = {table("p", "people", "People", R"({"columns":["name","phone"]})"),
                table("c", "costs", "Costs",
                      R"({"columns":["item","amount","paid_by","split_between"],"number_columns":["amount"]})"),
                part("s", "data.settle", "Who owes whom", R"({"among_column":"old"})")};
  auto pass = tool.pass(b::no_model());
  b::wire_settle(pass, hand_of(pass, 2));
  EXPECT_EQ(tool.parts[2].binding_key, "costs");
  EXPECT_EQ(
      compact(tool.parts[2].props),
      R"({"among_column":"split_between","amount_column":"amount","payer_column":"paid_by","people_column":"name","people_list":"people"})");
  ASSERT_EQ(trace.step("wire_settle").size(), 1u);

  // A list without an amount or a payer cannot be settled. The part stays unbound with empty
  // props, and the trace line records a null "found".
  Tool none;
  none.parts = {table("c", "costs", "Costs", R"({"columns":["item","notes"]})"), part("s", "data.settle", "Who owes")};
  auto nothing = none.pass(b::no_model());
  // Clears the lines of the first run, so that index 0 below belongs to this one.
  trace.clear();
  b::wire_settle(nothing, hand_of(nothing, 1));
  EXPECT_EQ(none.parts[1].binding_key, "");
  EXPECT_EQ(compact(none.parts[1].props), "{}");
  EXPECT_TRUE(trace.step("wire_settle")[0]["found"].is_null());
}

// A big number of what is still owed follows the settle-up; one of what was
// spent, or one that counts, stays a sum of the costs.
TEST(SettleWiring, AFigureOfWhatIsOwedFollowsTheSettleUp) {
  Tool tool;
  const auto figure = [](std::string id, std::string title, std::string formula) {
    core::WidgetNode node = part(std::move(id), "viz.metric", std::move(title));
    node.binding_key = "costs";
    node.formula = std::move(formula);
    return node;
  };
  // The first two figures share a formula and differ only in their title, while the third has
  // "owed" in its title but counts rows. Title and formula must therefore both fit. The figures
  // stand before the settle-up, so wiring it also has to change earlier parts.
  tool.parts = {figure("owed", "Still owed in all", "SUM(costs.amount)"),
                figure("spent", "Spent in all", "SUM(costs.amount)"), figure("count", "Costs owed", "COUNT(costs)"),
                table("c", "costs", "Costs", R"({"columns":["item","amount","paid_by"],"number_columns":["amount"]})"),
                part("s", "data.settle", "Who owes whom")};
  auto pass = tool.pass(b::no_model());
  b::wire_settle(pass, hand_of(pass, 4));
  // The figure is tied to the settle-up by that part's id, "s", and not by a list key.
  EXPECT_EQ(compact(tool.parts[0].props), R"({"settled_by":"s"})");
  EXPECT_FALSE(tool.parts[1].props.contains("settled_by"));
  EXPECT_FALSE(tool.parts[2].props.contains("settled_by"));
}

TEST(SettleWiring, WhatEachPaidIsWorkedOutFromTheCosts) {
  // The friends' "total paid" of a holiday split stood at $0.00, typed by hand.
  Trace trace;
  Tool tool;
  tool.parts = {table("f", "friends", "Friends",
                      R"({"columns":["name","total_paid","phone"],"money_columns":["total_paid"],"number_columns":["total_paid"]})"),
                table("c", "costs", "Costs",
                      R"({"columns":["item","amount","paid_by"],"number_columns":["amount"],"money_columns":["amount"]})"),
                part("s", "data.settle", "Who owes whom")};
  auto pass = tool.pass(b::no_model());
  b::wire_settle(pass, hand_of(pass, 2));
  // The entry describes a sum of costs.amount over the costs whose paid_by equals the friend's
  // name, written to total_paid. If Ann paid costs of 12 and 8, her total is 20.
  EXPECT_EQ(compact(tool.parts[0].props["worked_out"]),
            R"([{"by":"paid_by","column":"amount","key":"total_paid","list":"costs","name":"name","op":"from_list","take":"sum"}])");
  ASSERT_EQ(trace.step("what_each_paid").size(), 1u);
  // Wired again, it is not added twice; a people list with no such column is left alone.
  b::wire_settle(pass, hand_of(pass, 2));
  EXPECT_EQ(tool.parts[0].props["worked_out"].size(), 1u);
  Tool plain;
  plain.parts = {table("p", "people", "People", R"({"columns":["name","phone"]})"),
                 table("c", "costs", "Costs", R"({"columns":["item","amount","paid_by"],"number_columns":["amount"]})"),
                 part("s", "data.settle", "Who owes whom")};
  auto again = plain.pass(b::no_model());
  b::wire_settle(again, hand_of(again, 2));
  EXPECT_FALSE(plain.parts[0].props.contains("worked_out"));
}

// A key with the "picture_" prefix is kept, as "picture_site" shows. "notes" lacks it and is
// replaced by the prefix and the part's id, giving "picture_w_picture_7". The rooms list is not
// used as the binding for either part.
TEST(PictureWorkWiring, KeepsToolsItHasAndGetsABindingKeyOfItsOwn) {
  Tool tool;
  tool.parts = {table("t", "rooms", "Rooms", R"({"columns":["room","size"]})"),
                part("w_picture_7", "media.picture_work", "Plan", R"({"tools":["mark"]})"),
                part("q", "media.picture_work", "Site")};
  tool.parts[1].binding_key = "notes";
  tool.parts[2].binding_key = "picture_site";
  auto pass = tool.pass(b::no_model());
  b::wire_picture_work(pass, hand_of(pass, 1));
  b::wire_picture_work(pass, hand_of(pass, 2));
  EXPECT_EQ(tool.parts[1].binding_key, "picture_w_picture_7");
  EXPECT_EQ(compact(tool.parts[1].props["tools"]), R"(["mark"])");
  EXPECT_EQ(tool.parts[2].binding_key, "picture_site");
}

TEST(OwnContent, AskedOnceOrForEachRowWithTheRuleDefault) {
  struct Case {
    const char* what;
    const char* props;
    const char* answer;  // "" scripts nothing: the ask fails
    bool asked;
    bool each_row;
  };
  // Only per_row true settles the matter without a question; false is asked about again, and the
  // model's yes then wins. A failed ask and the text "yes" both come out as false, so one shared
  // content is the fallback.
  const Case cases[] = {
      {"per_row true asks nothing", R"({"per_row":true})", "", false, true},
      {"per_row false still asks", R"({"per_row":false})", R"({"each_row":true})", true, true},
      {"the model says once", "{}", R"({"each_row":false})", true, false},
      {"a failed ask keeps one content", "{}", "", true, false},
      {"a wrong type counts as not given", "{}", R"({"each_row":"yes"})", true, false},
  };
  for (const Case& c : cases) {
    Trace trace;
    ScriptedModel model;
    if (*c.answer != '\0') model.answer("own_or_each_row", c.answer);
    Tool tool;
    tool.request = "Notes for my talks, and a big box to write the one I pick";
    tool.parts = {table("t", "notes", "Notes", R"({"columns":["title","date"]})"),
                  part("m", "input.markdown", "The note", c.props)};
    auto pass = tool.pass(model);
    run(b::wire_own_content(pass, hand_of(pass, 1)));
    const auto asks = model.asked("own_or_each_row");
    ASSERT_EQ(asks.size(), c.asked ? 1u : 0u) << c.what;
    if (c.asked) {
      EXPECT_EQ(asks[0].system, b::kOwnOrEachRowPrompt);
      EXPECT_EQ(asks[0].max_tokens, 30u);
      // Only the opening of the prompt is fixed here; the words after the part's title may change
      // without failing the test.
      EXPECT_TRUE(
          asks[0].user.starts_with("The user wrote: Notes for my talks, and a big box to write the one I pick\n"
                                   "The table: Notes (title, date)\nThe part: The note, "))
          << asks[0].user;
    }
    // The step leaves its trace line whether or not the model was asked, so the outcome can be
    // read from the trace in all cases.
    ASSERT_EQ(trace.step("wire_own").size(), 1u) << c.what;
    EXPECT_EQ(trace.step("wire_own")[0]["each_row"], c.each_row) << c.what;
    // A part with content for each row adds one link to the pass, and a part with a single content
    // adds none.
    EXPECT_EQ(pass.own_links.size(), c.each_row ? 1u : 0u) << c.what;
  }
}

// The gallery takes its content from the rows, so the own-content step returns without a trace
// line. The marked picture's earlier key "other" names no list in this tool and gives way to
// "photos".
TEST(OwnContent, APartTheLibraryReadsFromRowsIsLeftAlone) {
  Trace trace;
  Tool tool;
  tool.parts = {table("t", "photos", "Photos", R"({"columns":["photo","where"]})"),
                part("g", "media.gallery", "Gallery"), part("m", "media.marked_picture", "Marked")};
  tool.parts[2].binding_key = "other";
  auto pass = tool.pass(b::no_model());
  run(b::wire_own_content(pass, hand_of(pass, 1)));
  b::wire_marked_picture(pass, hand_of(pass, 2));
  EXPECT_TRUE(trace.step("wire_own").empty());
  EXPECT_EQ(tool.parts[2].binding_key, "photos");
}

}  // namespace
}  // namespace wiring_late_test
