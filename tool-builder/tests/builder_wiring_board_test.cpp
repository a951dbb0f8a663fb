/*
 * Checks how a board gets its stages and the column that holds them. Each test describes a table
 * and sometimes a board, and the helper wires the board against a scripted model or none, then
 * hands back the parts, the pass's list records and the trace. The tests compare these three,
 * because a column that is added or dropped has to change in the table and in the record alike.
 * Without a usable model answer the column names and a set of plain stages decide.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"

namespace wiring_test {
namespace {

// Holds copies of the results, since the pass and the trace they come from end with the helper.
struct Boarded {
  Tool tool;
  std::vector<b::ToolList> lists;
  std::vector<json::Value> trace;
};

// The table is put first and the board second. The hand below relies on that order: part 1 is the
// board and list 0 is the table's.
Boarded board(std::string_view table_props, b::ModelAccess& model, std::string_view board_props = "{}") {
  Trace trace;
  Boarded out{Tool{{table("t", "repairs", "Repairs", table_props), part("k", "data.kanban", "Board", board_props)}, {}},
              {},
              {}};
  PassOver over(out.tool, "Repairs that come into the shop", model);
  const b::PartAtHand hand{1, out.tool.parts[1], "", over.pass.lists[0]};
  run(b::wire_board(over.pass, hand));
  // Copied after the run, so it shows the record as the wiring left it and not as it was first
  // read.
  out.lists = over.pass.lists;
  out.trace = trace.step("wire_board");
  return out;
}

TEST(BoardWiring, AStatusNamedColumnWinsAndGetsTheStagesAsChoices) {
  ScriptedModel model;
  // The answer is untidy on purpose. The first stage keeps its first line without the blanks,
  // "waiting" repeats it in another case and goes, and the quotes and full stop come off "On the
  // bench.". The model's "phone" is a number column and loses to stage.
  model.answer("board_stages",
               R"({"stages":["  Waiting\nlater", "waiting", "\"On the bench.\"", "Ready"],"status_column":"phone"})");
  const Boarded b1 = board(R"({"columns":["item","customer","phone","stage"],"number_columns":["phone"]})", model);
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::kBoardStagesPrompt);
  EXPECT_EQ(model.asks[0].max_tokens, 120u);
  // The model may choose from text columns after the first: item leads the table and phone holds
  // numbers, so neither is offered. "none" lets it say that no column fits.
  EXPECT_EQ(compact(model.asks[0].schema["properties"]["status_column"]["enum"]), R"(["customer","stage","none"])");
  EXPECT_EQ(compact(b1.tool.parts[0].props["choice_columns"]), R"({"stage":["Waiting","On the bench","Ready"]})");
  EXPECT_EQ(compact(b1.tool.parts[1].props),
            R"({"columns":["Waiting","On the bench","Ready"],"status_column":"stage"})");
  EXPECT_EQ(b1.tool.parts[1].binding_key, "repairs");
  EXPECT_EQ(
      compact(b1.trace[0]),
      R"({"board":"Board","list":"repairs","stages":["Waiting","On the bench","Ready"],"status_column":"stage","step":"wire_board"})");
}

TEST(BoardWiring, StageColumnsGoOnlyWhenTwoOthersStay) {
  ScriptedModel model;
  // This one answer serves both boards below. "none" makes each of them add a column called
  // status.
  model.answer("board_stages", R"({"stages":["Waiting","Doing","Done"],"status_column":"none"})");
  const char* four = R"({"columns":["task","waiting","doing","done"],"tick_columns":["waiting","doing","done"]})";
  const Boarded kept = board(four, model);
  // Without its three stage columns this table would have just task left, so they stay and status
  // is the fifth. The next table has notes as well, so two others remain and the stages can go.
  EXPECT_EQ(compact(kept.tool.parts[0].props["columns"]), R"(["task","waiting","doing","done","status"])");
  EXPECT_EQ(kept.lists[0].columns.size(), 5u);

  const char* five =
      R"({"columns":["task","waiting","doing","done","notes"],"tick_columns":["waiting","doing","done"]})";
  const Boarded dropped = board(five, model);
  EXPECT_EQ(compact(dropped.tool.parts[0].props["columns"]), R"(["task","notes","status"])");
  // Dropped columns have to leave the tick list too, or it would name columns the table no longer
  // has.
  EXPECT_EQ(compact(dropped.tool.parts[0].props["tick_columns"]), "[]");
  EXPECT_EQ(dropped.lists[0].columns, (std::vector<std::string>{"task", "notes", "status"}));
  EXPECT_EQ(dropped.lists[0].column_labels, "task, notes, status");
}

// The job column comes first and due holds dates, so neither can hold a stage and a new column is
// added.
TEST(BoardWiring, WithoutAnAnswerThePlainStagesAndANewStatusColumn) {
  const Boarded b1 = board(R"({"columns":["job","due"],"date_columns":["due"]})", b::no_model());
  EXPECT_EQ(compact(b1.tool.parts[1].props["columns"]), R"(["To do","Doing","Done"])");
  EXPECT_EQ(b1.tool.parts[1].props["status_column"], "status");
}

// Moving a card writes its stage into the status column: a column is taken
// for it by its name only where a status word stands as a word of its own,
// never the method of a recipe ("steps") or an agent ("real_estate_agent").
TEST(BoardWiring, AStatusWordMustBeAWordOfTheColumnsName) {
  const Boarded recipes = board(R"({"columns":["recipe","steps","rating"]})", b::no_model());
  EXPECT_EQ(recipes.tool.parts[1].props["status_column"], "status");
  EXPECT_EQ(compact(recipes.tool.parts[0].props["choice_columns"]), R"({"status":["To do","Doing","Done"]})");
  // The agent column stands before sale_stage and "estate" holds the letters of "state", so a
  // search for parts of words would take the wrong one.
  const Boarded houses = board(R"({"columns":["house","real_estate_agent","sale_stage","up_to"]})", b::no_model());
  EXPECT_EQ(houses.tool.parts[1].props["status_column"], "sale_stage");
  // A column can also be known by a whole phrase: this name has neither stage nor status in it,
  // yet it is taken and no new column is added.
  const Boarded jobs = board(R"({"columns":["job","where_it_is_now"]})", b::no_model());
  EXPECT_EQ(jobs.tool.parts[1].props["status_column"], "where_it_is_now");
}

// Both settings are there already, so the model is not asked and no trace line is written. A
// second wiring would put other stages over those the board has.
TEST(BoardWiring, AWiredBoardOfANewToolIsLeftAlone) {
  ScriptedModel model;
  const Boarded b1 =
      board(R"({"columns":["item","stage"]})", model, R"({"columns":["A","B"],"status_column":"stage"})");
  EXPECT_TRUE(model.asks.empty());
  EXPECT_TRUE(b1.trace.empty());
}

}  // namespace
}  // namespace wiring_test
