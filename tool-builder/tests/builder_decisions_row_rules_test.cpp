// The row rules of one table: asked of the model with the table's columns
// and kinds, each kept rule checked against the table; a table of fewer
// than two columns or a locked one costs no request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/row_rules.hpp"

namespace {

using namespace decisions_test;

core::WidgetNode library_books() {
  return table("t", "loans", "Books out",
               R"({"columns":["book","child","due_back","copies"],"number_columns":["copies"]})");
}

// Each call builds its own ScriptedModel, so no answer carries over from one case to the next. The
// rules come back as text, which makes order, key order and the type of a value part of the
// comparison: 1.0 and "-1" are a number and a string.
std::vector<std::string> plan(const core::WidgetNode& part, const std::string& answer) {
  ScriptedModel model;
  model.answer("row_rules", answer);
  std::vector<std::string> out;
  for (const json::Value& rule : run(b::plan_row_rules(model, "show me which are overdue", part)))
    out.push_back(compact(rule));
  return out;
}

// Serves both as model input and as expected output, so its keys stand in the order in which
// compact prints them.
const std::string kOverdue = R"({"column":"due_back","label":"Overdue","tone":"bad","value":"","when":"past"})";

TEST(RowRules, WhatTheAnswerKeeps) {
  const struct {
    const char* what;
    // The whole text the model returns, with "!" standing for a failed ask.
    std::string answer;
    // The rules expected in the order of the answer; an empty list covers both an answer without
    // rules and one that is refused as a whole.
    std::vector<std::string> kept;
  } cases[] = {
      {"one rule", R"({"rules":[)" + kOverdue + "]}", {kOverdue}},
      {"entries that do not fit the schema are left out, the others keep their order",
       R"({"rules":[{"column":"shelf","label":"x","tone":"bad","value":"","when":"past"},)" + kOverdue +
           R"(,{"column":"book","label":"Odd","tone":"purple","value":"","when":"empty"}]})",
       {kOverdue}},
      {"a rule the table's columns do not bear",
       R"({"rules":[{"column":"copies","label":"Low","tone":"warn","value":"0","when":"below"},)" + kOverdue + "]}",
       {kOverdue}},
      {"a stock rewrite",
       R"({"rules":[{"column":"copies","label":"Low stock","tone":"warn","value":"","when":"empty"}]})",
       {R"({"column":"copies","label":"Low stock","tone":"warn","value":1.0,"when":"below"})"}},
      // What is due today is due on or before today.
      {"due today",
       R"({"rules":[{"column":"due_back","label":"Due today","tone":"warn","value":"","when":"today"}]})",
       {R"({"column":"due_back","label":"Due today","tone":"warn","value":"-1","when":"older_than"})"}},
      {"due within no days",
       R"({"rules":[{"column":"due_back","label":"Due","tone":"warn","value":"0","when":"soon"}]})",
       {R"({"column":"due_back","label":"Due","tone":"warn","value":"-1","when":"older_than"})"}},
      {"due today beside a rule of its own for the days before",
       R"({"rules":[)" + kOverdue +
           R"(,{"column":"due_back","label":"Due today","tone":"warn","value":"","when":"today"}]})",
       {kOverdue, R"({"column":"due_back","label":"Due today","tone":"warn","value":"","when":"today"})"}},
      // A label that says today, whatever the days of a soon: tomorrow is not
      // today.
      {"due today as within a day",
       R"({"rules":[{"column":"due_back","label":"Due today","tone":"warn","value":"1","when":"soon"}]})",
       {R"({"column":"due_back","label":"Due today","tone":"warn","value":"-1","when":"older_than"})"}},
      {"back today as within two days",
       R"({"rules":[{"column":"due_back","label":"Back today","tone":"good","value":"2","when":"soon"}]})",
       {R"({"column":"due_back","label":"Back today","tone":"good","value":"","when":"today"})"}},
      {"due soon is no today",
       R"({"rules":[{"column":"due_back","label":"Due soon","tone":"warn","value":"1","when":"soon"}]})",
       {R"({"column":"due_back","label":"Due soon","tone":"warn","value":1.0,"when":"soon"})"}},
      {"today, said of no due day",
       R"({"rules":[{"column":"due_back","label":"Back today","tone":"good","value":"","when":"today"}]})",
       {R"({"column":"due_back","label":"Back today","tone":"good","value":"","when":"today"})"}},
      {"no rules", R"({"rules":[]})", {}},
      {"more than three is no answer",
       R"({"rules":[)" + kOverdue + "," + kOverdue + "," + kOverdue + "," + kOverdue + "]}",
       {}},
      {"no list", R"({"rules":{"column":"due_back"}})", {}},
      {"a failure", "!", {}},
  };
  // A mismatch does not stop the loop, and the case's description is printed with it.
  for (const auto& c : cases) EXPECT_EQ(plan(library_books(), c.answer), c.kept) << c.what;
}

TEST(RowRules, TheRequestAndItsTrace) {
  // The trace variable belongs to the process, so this one object also catches the lines of the
  // plan calls further down, which use models of their own.
  Trace trace;
  ScriptedModel model;
  model.answer("row_rules", R"({"rules":[)" + kOverdue + "]}");
  // The line break and the space after it must reach the model as one space, so that the user's
  // words stay on a single line of the prompt.
  const auto kept = run(b::plan_row_rules(model, "Library books,\n show me which are overdue", library_books()));
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::row_rules_prompt());
  EXPECT_EQ(model.asks[0].max_tokens, 200u);
  // The kind in brackets is what the model has to go by: copies is a number through
  // number_columns, while due_back is listed in no kind property and is still expected as a date.
  EXPECT_EQ(model.asks[0].user,
            "The user wrote: Library books, show me which are overdue\nCOLUMNS: book (text), "
            "child (text), due_back (date), copies (number)");
  // The list is compared as text, so adding, dropping or reordering a condition fails here.
  EXPECT_EQ(
      compact(model.asks[0].schema["properties"]["rules"]["items"]["properties"]["when"]["enum"]),
      R"(["past","soon","ahead","today","older_than","below","above","equals","not_equals","empty","ticked",)"
      R"("not_ticked"])");
  EXPECT_EQ(model.asks[0].schema["properties"]["rules"]["maxItems"], 3);
  // Without a lower bound the model may answer that no rule is wanted, which is the empty list of
  // the "no rules" case.
  EXPECT_FALSE(model.asks[0].schema["properties"]["rules"].contains("minItems"));
  EXPECT_EQ(compact(trace.step("row_rules").at(0)),
            R"({"rules":[)" + kOverdue + R"(],"step":"row_rules","table":"Books out"})");

  // A failed request writes no line; an empty answer writes one.
  trace.clear();
  // After clear the trace file is gone, so lines() is empty unless this failed ask writes
  // something.
  plan(library_books(), "!");
  EXPECT_TRUE(trace.lines().empty());
  // No second clear is needed, as the failure left nothing behind; entry 0 is therefore the line
  // of this empty answer.
  plan(library_books(), R"({"rules":[]})");
  EXPECT_EQ(compact(trace.step("row_rules").at(0)), R"({"rules":[],"step":"row_rules","table":"Books out"})");
}

// Each table fails for one reason: the first has four good columns but is locked, the second has
// one column name because 5 is not a text, and the third gives its columns as a string instead of
// a list.
TEST(RowRules, TablesThatCostNoRequest) {
  core::WidgetNode locked = library_books();
  locked.props["locked"] = true;
  const core::WidgetNode one_column = table("t", "loans", "Books", R"({"columns":["book",5]})");
  const core::WidgetNode no_columns = table("t", "loans", "Books", R"({"columns":"book, child"})");
  for (const core::WidgetNode* part :
       std::initializer_list<const core::WidgetNode*>{&locked, &one_column, &no_columns}) {
    Trace trace;
    ScriptedModel model;
    // The scripted rule is one the unlocked table would keep, so an empty result cannot be put
    // down to a model with nothing to say.
    model.answer("row_rules", R"({"rules":[)" + kOverdue + "]}");
    EXPECT_TRUE(run(b::plan_row_rules(model, "overdue", *part)).empty());
    // An empty result alone would also fit a refused answer; this shows that the model was not
    // asked at all.
    EXPECT_TRUE(model.asks.empty());
    EXPECT_TRUE(trace.lines().empty());
  }
  // The table is a good one here, so what is missing is the model, and the step ends in an empty
  // list instead of an error.
  EXPECT_TRUE(run(b::plan_row_rules(b::no_model(), "overdue", library_books())).empty());
}

TEST(RowRules, AgainstTheModelServer) {
  // The rule matches on the schema name inside the request body, so the answer arrives only if the
  // step sends its schema as row_rules.
  auto served = serve(script_of(json::Value::array({chat_rule("row_rules", {R"({"rules":[)" + kOverdue + "]}"})})));
  ASSERT_TRUE(served);
  const auto kept = run(b::plan_row_rules(*served->access, "overdue", library_books()));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(compact(kept[0]), kOverdue);
  // The token limit is checked again in the body the server received, since the scripted model
  // sees just the argument.
  EXPECT_EQ(served->chat_bodies().at(0)["max_tokens"], 200);
}

}  // namespace
