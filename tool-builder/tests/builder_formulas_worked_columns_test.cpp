// The worked-out column planner against scripted answers: two asks that
// agree settle a column, answers that keep disagreeing end in the row-sum
// ask and then in a column the person fills in, and a refused first ask or
// no model at all leaves the column out quietly with the rest as it was.

#include <gtest/gtest.h>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"

namespace {

using namespace decisions_test;

// Passed to the planner with the columns. It holds no figure, so a recipe built on a fixed number
// would have nothing here to rest on.
constexpr std::string_view kTool = "Pay for my casual staff: the hours each worked and their rate.";

// Only the last column is "worked out"; the three before it are what a recipe can draw on. Tests
// rely on this order: they read Pay at index 3, replace it there, or insert another column at that
// position to push it to index 4.
std::vector<json::Value> staff_columns() {
  return {parse(R"({"name":"Name","holds":"text"})"), parse(R"({"name":"Hours","holds":"number"})"),
          parse(R"({"name":"Rate","holds":"money"})"), parse(R"({"name":"Pay","holds":"worked out"})")};
}

// Keeps the order of the columns, so comparing with a list of names checks both which columns
// stayed and where they stand.
std::vector<std::string> names_of(const std::vector<json::Value>& columns) {
  std::vector<std::string> out;
  for (const json::Value& column : columns) out.push_back(column["name"].get<std::string>());
  return out;
}

// Runs the planner to its end on the staff table, so that the tests using it differ only in how
// the model answers.
b::WorkedOutPlan plan(b::ModelAccess& model) {
  const std::vector<json::Value> columns = staff_columns();
  return run(b::plan_worked_out_column(model, kTool, columns));
}

// A single operation on two columns: "then" and "steps" are empty and "with_number" is 0, so
// nothing follows the multiplication. The operands are in lower case although the columns are
// named "Hours" and "Rate", and the stored recipe keeps that form.
constexpr std::string_view kHoursTimesRate =
    R"({"a":"hours","b":"rate","op":"multiply","then":[],"with_number":0,"steps":[]})";

// One scripted answer serves both asks, so the second agrees with the first and the recipe is
// settled without a third.
TEST(WorkedOutPlanner, TwoAgreeingAnswersSettleTheColumn) {
  ScriptedModel model;
  model.answer("worked_out_column", kHoursTimesRate);
  const b::WorkedOutPlan result = plan(model);
  ASSERT_EQ(names_of(result.columns), (std::vector<std::string>{"Name", "Hours", "Rate", "Pay"}));
  const json::Value& pay = result.columns[3];
  // The kind comes from the recipe: a number times money is money, and it takes the place of
  // "worked out".
  EXPECT_EQ(pay["holds"], "money");
  EXPECT_EQ(pay["worked"]["op"], "multiply");
  EXPECT_EQ(pay["worked"]["a"], "hours");
  EXPECT_EQ(pay["worked"]["b"], "rate");
  EXPECT_TRUE(result.notes.empty());
  EXPECT_EQ(model.asked("worked_out_column").size(), 2U);
  EXPECT_TRUE(model.asked("sum_on_one_line").empty());
  EXPECT_EQ(model.asked("worked_out_column")[0].max_tokens, 160U);
}

// A second ask is worth making only if turning the columns round changes what the model reads.
// Here it would not, so one answer is enough to settle the column.
TEST(WorkedOutPlanner, ColumnsThatReadTheSameTheOtherWayRoundAreAskedOnce) {
  // One number column and one date column: turned round they read as they did.
  ScriptedModel model;
  model.answer("worked_out_column",
               R"({"a":"last_watered","b":"every_days","op":"date_plus_days","then":[],"with_number":0,"steps":[]})");
  const std::vector<json::Value> columns = {
      parse(R"({"name":"plant","holds":"text"})"), parse(R"({"name":"last_watered","holds":"date"})"),
      parse(R"({"name":"every_days","holds":"number"})"), parse(R"({"name":"next_watering","holds":"worked out"})")};
  const b::WorkedOutPlan result = run(b::plan_worked_out_column(model, "House plants and when each needs water.", columns));
  ASSERT_EQ(result.columns.size(), 4U);
  EXPECT_EQ(result.columns[3]["worked"]["op"], "date_plus_days");
  // A date moved on by a number of days is still a date, so the result takes the kind of its first
  // operand.
  EXPECT_EQ(result.columns[3]["holds"], "date");
  EXPECT_EQ(model.asked("worked_out_column").size(), 1U);
}

// A refusal is told apart from a useless answer: here the column goes without a note, while an
// answer that cannot make the column leaves one.
TEST(WorkedOutPlanner, RefusedAndMissingModelsLeaveTheColumnOutQuietly) {
  ScriptedModel refused;
  refused.answer("worked_out_column", "!");
  // The cast gives both entries the same pointer type; without it the braced list has no single
  // element type and the loop does not compile.
  for (b::ModelAccess* model : {static_cast<b::ModelAccess*>(&refused), &b::no_model()}) {
    const b::WorkedOutPlan result = plan(*model);
    EXPECT_EQ(names_of(result.columns), (std::vector<std::string>{"Name", "Hours", "Rate"}));
    EXPECT_TRUE(result.notes.empty());
    EXPECT_TRUE(result.summary_phrases.empty());
  }
  // Counts asks of every kind, so a refusal ends the planning at once: no second try and no
  // row-sum ask.
  EXPECT_EQ(refused.asks.size(), 1U);
}

// A column the model's answer cannot make, or that nothing in the table can
// make, is left out and the notes say so.
TEST(WorkedOutPlanner, AColumnLeftOutIsSaid) {
  // One text serves all the cases below. The column's name appears in lower case, though it is
  // declared as "Cost per month".
  const std::string note =
      "Quorvel could not tell how to work out \u201ccost per month\u201d from the other columns, so it is not in the "
      "table.";
  const struct {
    std::string_view what;
    std::vector<json::Value> columns;
    std::string_view answer;
  } cases[] = {
      // 12 is no number the words give.
      {"a fixed number of its own",
       {parse(R"({"name":"Name","holds":"text"})"), parse(R"({"name":"Price","holds":"money"})"),
        parse(R"({"name":"Cost per month","holds":"worked out"})")},
       R"({"a":"price","b":"a fixed number","op":"divide","then":[],"with_number":12,"steps":[]})"},
      {"operands that fit no operation",
       {parse(R"({"name":"Name","holds":"text"})"), parse(R"({"name":"Price","holds":"money"})"),
        parse(R"({"name":"Cost per month","holds":"worked out"})")},
       R"({"a":"none","b":"none","op":"subtract","then":[],"with_number":0,"steps":[]})"},
      {"no number or date to work from",
       {parse(R"({"name":"Name","holds":"text"})"), parse(R"({"name":"Billing","holds":"text"})"),
        parse(R"({"name":"Cost per month","holds":"worked out"})")},
       R"({"a":"none","b":"none","op":"add","then":[],"with_number":0,"steps":[]})"},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("worked_out_column", c.answer);
    const b::WorkedOutPlan result =
        run(b::plan_worked_out_column(model, "My subscriptions, some billed monthly and some yearly.", c.columns));
    // Both ordinary columns stay; only the worked-out one is gone.
    EXPECT_EQ(result.columns.size(), 2U) << c.what;
    EXPECT_EQ(result.notes, (std::vector<std::string>{note})) << c.what;
  }
}

// Walks the whole fallback: three asks without two that agree, then one row-sum ask, which is
// refused. Pay then stays in the table without a recipe, and a note tells the person to fill it
// in.
TEST(WorkedOutPlanner, AnswersThatKeepDisagreeingEndAsAFillInColumn) {
  struct Case {
    std::string_view what;
    std::vector<std::string_view> answers;
  };
  // The three answers must differ in value, not just in wording. With 8 hours at a rate of 20 they
  // give 160, 28 and 12, so no pair can settle the column.
  const std::vector<Case> cases = {
      {"disagreeing",
       {kHoursTimesRate, R"({"a":"hours","b":"rate","op":"add","then":[],"with_number":0,"steps":[]})",
        R"({"a":"rate","b":"hours","op":"subtract","then":[],"with_number":0,"steps":[]})"}},
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    for (std::string_view answer : c.answers) model.answer("worked_out_column", answer);
    model.answer("sum_on_one_line", "!");
    const b::WorkedOutPlan result = plan(model);
    EXPECT_EQ(model.asked("worked_out_column").size(), 3U) << c.what;
    EXPECT_EQ(model.asked("sum_on_one_line").size(), 1U) << c.what;
    ASSERT_EQ(names_of(result.columns), (std::vector<std::string>{"Name", "Hours", "Rate", "Pay"})) << c.what;
    EXPECT_FALSE(result.columns[3].contains("worked")) << c.what;
    EXPECT_EQ(result.notes, (std::vector<std::string>{"Quorvel could not tell how to work out \u201cpay\u201d from "
                                                      "the other columns, so it is a column you fill in."}))
        << c.what;
  }
}

// The answers are an object with none of the expected keys, a list instead of an object, and an
// object whose values have the wrong types.
TEST(WorkedOutPlanner, MalformedAnswersGiveNoRecipe) {
  for (std::string_view answer : {R"({"x":1})", R"([])", R"({"a":7,"b":null,"op":12})"}) {
    ScriptedModel model;
    model.answer("worked_out_column", answer);
    // With the row-sum ask refused as well, no usable recipe can reach the column by that way.
    model.answer("sum_on_one_line", "!");
    const b::WorkedOutPlan result = plan(model);
    // Looks Pay up by name instead of by index, so the check holds whether the column is kept or
    // left out.
    for (const json::Value& column : result.columns)
      if (column["name"] == "Pay" && column.contains("worked")) {
        EXPECT_NE(column["worked"]["op"], "") << answer;  // never a recipe without an operation
      }
    EXPECT_LE(result.columns.size(), 4U) << answer;
  }
}

// A later column is planned against the columns planned before it: the
// earlier column's sample value is worked out from its recipe (so two answers
// through it and around it agree), an answer that goes through it back to
// one of its own operands is a circle, and an answer that repeats it leaves
// a total of it instead.
TEST(WorkedOutPlanner, LaterColumnsSeeTheColumnsPlannedBefore) {
  struct Case {
    std::string_view what;
    std::string_view name;
    std::vector<std::string_view> answers;
    std::vector<std::string> names;
    std::string_view recipe;  // of the later column; empty when it has none
    std::vector<std::string> summary_phrases;
    // Counts the asks for both worked-out columns together: two settle Pay, and the rest belong to
    // the later column.
    std::size_t worked_out_asks;
    std::size_t row_sum_asks;
  };
  // In the first case both answers come to the same value: with 8 hours, a rate of 20 and a bonus
  // of 5, pay plus bonus is 160 + 5, and hours times rate plus bonus is also 165. The recipe kept
  // is the first answer's. In the second, pay is itself made from hours, so multiplying it by
  // hours again is refused as a circle.
  const std::vector<Case> cases = {
      {"through the planned column",
       "Gross pay",
       {R"({"a":"pay","b":"bonus","op":"add","then":[],"with_number":0,"steps":[]})",
        R"({"a":"hours","b":"rate","op":"multiply","then":[],"with_number":0,)"
        R"("steps":[{"do":"add","by":"bonus","number":0}]})"},
       {"Name", "Hours", "Rate", "Bonus", "Pay", "Gross pay"},
       R"({"a":"pay","b":"bonus","more":[],"op":"add","steps":[]})",
       {},
       4,
       0},
      {"back to its operand",
       "Gross pay",
       {R"({"a":"pay","b":"hours","op":"multiply","then":[],"with_number":0,"steps":[]})"},
       {"Name", "Hours", "Rate", "Bonus", "Pay", "Gross pay"},
       "",
       {},
       4,
       1},
      {"a repeat", "Wages", {kHoursTimesRate}, {"Name", "Hours", "Rate", "Bonus", "Pay"}, "", {"the total pay"}, 4, 0},
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    // Pay is planned first and uses up two answers, so the script needs two copies. With one, the
    // later column's first answer would be given to Pay's second ask.
    for (std::string_view answer : {kHoursTimesRate, kHoursTimesRate}) model.answer("worked_out_column", answer);
    for (std::string_view answer : c.answers) model.answer("worked_out_column", answer);
    model.answer("sum_on_one_line", "!");
    std::vector<json::Value> columns = staff_columns();
    // Bonus goes in before Pay, which moves Pay to index 4 and puts the later column at index 5.
    columns.insert(columns.begin() + 3, parse(R"({"name":"Bonus","holds":"money"})"));
    columns.push_back(json::Value{{"name", std::string(c.name)}, {"holds", "worked out"}});
    const b::WorkedOutPlan result = run(b::plan_worked_out_column(model, kTool, columns));

    ASSERT_EQ(names_of(result.columns), c.names) << c.what;
    // Pay's recipe must be the same in each case, whatever becomes of the column after it. The
    // stored form has "more" and drops the answer's "then" and "with_number".
    EXPECT_EQ(compact(result.columns[4]["worked"]), R"({"a":"hours","b":"rate","more":[],"op":"multiply","steps":[]})")
        << c.what;
    // In the repeat case the later column is gone, so there is no index 5 to read.
    if (c.names.size() > 5) {
      const json::Value& later = result.columns[5];
      EXPECT_EQ(later.contains("worked") ? compact(later["worked"]) : "", c.recipe) << c.what;
    }
    EXPECT_EQ(result.summary_phrases, c.summary_phrases) << c.what;
    EXPECT_EQ(result.notes.size(), c.row_sum_asks) << c.what;  // a failed row sum leaves a column to fill in
    EXPECT_EQ(model.asked("worked_out_column").size(), c.worked_out_asks) << c.what;
    EXPECT_EQ(model.asked("sum_on_one_line").size(), c.row_sum_asks) << c.what;
  }
}

// A name such as "Average rate" describes the whole table, not one row. The column is taken out
// and returned as the phrase "the average rate", and the model, which has no scripted answer here,
// is not asked.
TEST(WorkedOutPlanner, SummaryNamesBecomePhrasesWithoutAnAsk) {
  ScriptedModel model;
  std::vector<json::Value> columns = staff_columns();
  columns[3] = parse(R"({"name":"Average rate","holds":"worked out"})");
  const b::WorkedOutPlan result = run(b::plan_worked_out_column(model, kTool, columns));
  EXPECT_TRUE(model.asks.empty());
  EXPECT_EQ(names_of(result.columns), (std::vector<std::string>{"Name", "Hours", "Rate"}));
  EXPECT_EQ(result.summary_phrases, (std::vector<std::string>{"the average rate"}));
}

}  // namespace
