/*
 * Runs wire_plan over a table and a data.plan part and checks that the two end up agreeing. Sizes
 * named in the request give the unit and the room, while the table's columns are matched to width
 * and depth or added, marked as numbers, and named in the plan's props. The helper plan builds the
 * tool, runs the step and copies out what the tests read: tool, trace, lists and pickable keys.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

struct Planned {
  Tool tool;
  std::vector<json::Value> trace;
  std::vector<b::ToolList> lists;
  std::vector<std::string> pickable;
};

Planned plan(std::string_view table_props, std::string_view request, std::string_view plan_props = "{}") {
  Trace trace;
  Planned out{Tool{{table("t", "pieces", "Pieces", table_props), part("p", "data.plan", "Room plan", plan_props)}, {}},
              {},
              {},
              {}};
  PassOver over(out.tool, request);
  // Index 1 is the plan's place among the parts, and lists[0] is the table's list, the one list
  // here.
  b::PartAtHand hand{1, out.tool.parts[1], "", over.pass.lists[0]};
  b::wire_plan(over.pass, hand);
  out.trace = trace.step("wire_plan");
  out.lists = over.pass.lists;
  out.pickable = over.pass.pickable;
  return out;
}

TEST(PlanWiring, NamedColumnsBecomeNumbersOfTheTable) {
  const Planned p = plan(R"({"columns":["item","width_cm","depth_cm"],"tick_columns":["width_cm"],
                             "money_columns":["depth_cm"]})",
                         "my furniture in cm");
  const json::Value& table_props = p.tool.parts[0].props;
  EXPECT_EQ(compact(table_props["number_columns"]), R"(["width_cm","depth_cm"])");
  // A column taken as a number loses its tick and money marks, so it is left with one kind.
  EXPECT_EQ(compact(table_props["tick_columns"]), "[]");
  EXPECT_EQ(compact(table_props["money_columns"]), "[]");
  EXPECT_EQ(compact(p.tool.parts[1].props), R"({"depth_column":"depth_cm","unit":"cm","width_column":"width_cm"})");
  EXPECT_EQ(p.tool.parts[1].binding_key, "pieces");
  EXPECT_EQ(p.pickable, (std::vector<std::string>{"pieces"}));
  // The list was made before the step ran, so its labels must be renewed along with the table's
  // props.
  EXPECT_EQ(p.lists[0].column_labels, "item, width_cm (number), depth_cm (number)");
}

TEST(PlanWiring, MissingColumnsAreAddedAndMarkedAsNumbers) {
  const Planned p = plan(R"({"columns":["width","colour"]})", "a room 4.2 x 3 m");
  // The first column is never taken as the width, but a width column named
  // like it is that same column: it is marked, not added again.
  EXPECT_EQ(compact(p.tool.parts[0].props["columns"]), R"(["width","colour","depth"])");
  EXPECT_EQ(p.lists[0].column_labels, "width (number), colour, depth (number)");
  EXPECT_EQ(compact(p.tool.parts[1].props["room"]), R"({"depth":3.0,"width":4.2})");
  EXPECT_EQ(p.tool.parts[1].props["unit"], "m");
  EXPECT_EQ(p.trace[0]["space"], "4.2 by 3 m");
}

TEST(PlanWiring, MarksReplaceWholeColumnNamesOnly) {
  // room_width ends in "width," too, but only the entry that is the whole
  // name gets the mark, also when it ends the text.
  const Planned p = plan(R"({"columns":["item","width","room_width","deep_end"]})", "12 by 10 feet");
  EXPECT_EQ(p.lists[0].column_labels, "item, width (number), room_width, deep_end (number)");
  EXPECT_EQ(p.tool.parts[1].props["unit"], "ft");
  // The size before the word by is the width and the one after it the depth, here 12 and 10 feet.
  EXPECT_EQ(compact(p.tool.parts[1].props["room"]), R"({"depth":10.0,"width":12.0})");
}

TEST(PlanWiring, AKeptUnitStaysWhenTheRequestNamesNone) {
  // With no unit in the request, the cm already in the plan's props wins over the m that a fresh
  // plan gets.
  EXPECT_EQ(plan(R"({"columns":["item","length"]})", "my desk", R"({"unit":"cm"})").tool.parts[1].props["unit"], "cm");
  const Planned fresh = plan(R"({"columns":["item","length"]})", "my desk");
  EXPECT_EQ(fresh.tool.parts[1].props["unit"], "m");
  EXPECT_EQ(fresh.tool.parts[1].props["depth_column"], "length");
  EXPECT_EQ(fresh.tool.parts[1].props["width_column"], "width");
  EXPECT_TRUE(fresh.trace[0]["space"].is_null());
}

}  // namespace
}  // namespace wiring_test
