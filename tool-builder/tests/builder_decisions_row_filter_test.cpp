// Which rows a table shows: every row, a plain filter of one or two checked
// tests, or, on a part kept apart for each row, whether it keeps anything
// yet; no decision when the model gives nothing or the first test fails.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/row_filter.hpp"

namespace {

using namespace decisions_test;
using Kind = b::RowFilterOutcome::Kind;

// "who" and "about" are in neither kind list and count as text; the other two columns give the
// tests a date and a tick to work on.
core::WidgetNode enquiries() {
  return table("t", "enquiries", "Enquiries",
               R"({"columns":["who","asked_on","about","answered"],"date_columns":["asked_on"],)"
               R"("tick_columns":["answered"]})");
}

// The link's list decides which table the part belongs to, and the title gives the column key the
// model sees: "Write-up" becomes write_up.
core::WidgetNode kept_part(std::string id, std::string title, std::string_view list = "enquiries") {
  return part(std::move(id), "media.note", std::move(title),
              R"({"link":{"kind":"per_row","list":")" + std::string(list) + R"("}})");
}

// The defaults for the second test are the answer's way of saying there is none: column "none",
// test "empty" and no value. A case with a single test can therefore stop after the first value.
std::string answer(bool all_rows, std::string_view column, std::string_view when, std::string_view value,
                   std::string_view and_column = "none", std::string_view and_when = "empty",
                   std::string_view and_value = "") {
  json::Value a = json::Value::object({{"all_rows", all_rows},
                                       {"column", std::string(column)},
                                       {"when", std::string(when)},
                                       {"value", std::string(value)},
                                       {"and_column", std::string(and_column)},
                                       {"and_when", std::string(and_when)},
                                       {"and_value", std::string(and_value)}});
  return compact(a);
}

// The wording of the request is fixed because the outcomes checked through this helper depend on
// the answer; the trace test relies on this exact text.
b::RowFilterOutcome decide(const std::string& model_answer, const std::vector<core::WidgetNode>& parts,
                           const core::WidgetNode& table_part) {
  ScriptedModel model;
  model.answer("only_rows", model_answer);
  return run(b::plan_row_filter("just the old ones", parts, model, table_part));
}

TEST(RowFilter, WhatTheAnswerGives) {
  const std::vector<core::WidgetNode> parts = {enquiries(), kept_part("p1", "Write-up")};
  // Only a real false for all_rows leads on to the tests; the text "false" or a missing key shows
  // every row. The first test decides: "ticked" on a date column fails, and the valid second test
  // does not save it. A second test that fails, or that repeats the first column, is dropped and
  // the first one stands alone. For a kept column, "not_ticked" becomes "empty" and "ticked"
  // becomes "filled" on "@p1", while another test there shows every row.
  const struct {
    const char* what;
    std::string answer;
    Kind kind;
    const char* filter;  // compact JSON for a filter
  } cases[] = {
      {"every row", answer(true, "who", "equals", "x"), Kind::AllRows, ""},
      {"all_rows as a text", R"({"all_rows":"false","column":"who","when":"equals","value":"x"})", Kind::AllRows, ""},
      {"no all_rows", R"({"column":"who","when":"equals","value":"x"})", Kind::AllRows, ""},
      {"two tests", answer(false, "asked_on", "older_than", "7", "answered", "not_ticked"), Kind::Filter,
       R"({"also":{"column":"answered","value":"","when":"not_ticked"},"column":"asked_on","value":"7","when":"older_than"})"},
      {"a second test on the first test's column", answer(false, "asked_on", "older_than", "7", "asked_on", "past"),
       Kind::Filter, R"({"column":"asked_on","value":"7","when":"older_than"})"},
      {"a second test that fails", answer(false, "who", "equals", "Sam", "about", "below", "3"), Kind::Filter,
       R"({"column":"who","value":"Sam","when":"equals"})"},
      {"a first test that fails", answer(false, "asked_on", "ticked", "", "answered", "ticked"), Kind::NoDecision, ""},
      {"a test word out of the list", answer(false, "who", "matches", "Sam"), Kind::NoDecision, ""},
      {"a kept column with nothing kept yet", answer(false, "write_up", "not_ticked", ""), Kind::Filter,
       R"({"column":"@p1","column_name":"Write-up","value":"","when":"empty"})"},
      {"a kept column with something kept", answer(false, "write_up", "ticked", ""), Kind::Filter,
       R"({"column":"@p1","column_name":"Write-up","value":"","when":"filled"})"},
      {"a kept column with another test", answer(false, "write_up", "contains", "x"), Kind::AllRows, ""},
      {"no answer", "!", Kind::NoDecision, ""},
  };
  for (const auto& c : cases) {
    const auto outcome = decide(c.answer, parts, parts[0]);
    EXPECT_EQ(outcome.kind, c.kind) << c.what;
    // The filter is compared only where one is due; the other kinds carry an empty text in the
    // table above.
    if (c.kind == Kind::Filter) {
      EXPECT_EQ(compact(outcome.filter), c.filter) << c.what;
    }
  }
}

TEST(RowFilter, TheRequestAndItsTrace) {
  Trace trace;
  ScriptedModel model;
  model.answer("only_rows", answer(false, "asked_on", "older_than", "7", "answered", "ticked"));
  // Of these parts only p1 becomes a column. The key of p2, answered, is already taken by the
  // table's own column, p3 belongs to another list, and the blank title of p4 gives no key.
  const std::vector<core::WidgetNode> parts = {enquiries(), kept_part("p1", "Write-up"),
                                               kept_part("p2", "Answered"),  // the key of an own column
                                               kept_part("p3", "Elsewhere", "other"), kept_part("p4", "  ")};
  const auto outcome = run(b::plan_row_filter("just   the enquiries\nmore than a week old", parts, model, parts[0]));
  EXPECT_EQ(outcome.kind, Kind::Filter);
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::only_rows_prompt());
  EXPECT_EQ(model.asks[0].max_tokens, 90u);
  // Runs of spaces and the line break in the request are reduced to single spaces, and the kept
  // part comes after the table's own columns.
  EXPECT_EQ(model.asks[0].user,
            "The user asks: just the enquiries more than a week old\nCOLUMNS: who (text), asked_on (date), about "
            "(text), answered (tick), write_up (kept for each row)");
  const json::Value& properties = model.asks[0].schema["properties"];
  EXPECT_EQ(compact(properties["column"]["enum"]), R"(["who","asked_on","about","answered","write_up","none"])");
  // Both tests choose from the same columns, kept ones included.
  EXPECT_EQ(properties["and_column"], properties["column"]);
  EXPECT_EQ(properties["when"]["enum"].size(), 17u);
  // The second test's keys are required too, so a model with one test must still fill them in,
  // which is what "none" and "empty" are for.
  EXPECT_EQ(compact(model.asks[0].schema["required"]),
            R"(["all_rows","and_column","and_value","and_when","column","value","when"])");
  // The trace names the table by its title and holds the request in its cleaned form, with the two
  // tests apart.
  const json::Value line = trace.step("only_rows").at(0);
  EXPECT_EQ(line["table"], "Enquiries");
  EXPECT_EQ(line["asked"], "just the enquiries more than a week old");
  EXPECT_EQ(line["test"]["column"], "asked_on");
  EXPECT_EQ(line["also"]["column"], "answered");

  // The kept form traces the kept part and its test; all rows traces nothing.
  trace.clear();
  decide(answer(false, "write_up", "not_ticked", ""), parts, parts[0]);
  // The trace shows the test as it was stored, "empty", not the "not_ticked" that the model
  // answered.
  EXPECT_EQ(compact(trace.step("only_rows").at(0)),
            R"({"asked":"just the old ones","kept_for_each_row":"Write-up","step":"only_rows","table":"Enquiries",)"
            R"("when":"empty"})");
  trace.clear();
  decide(answer(true, "none", "empty", ""), parts, parts[0]);
  EXPECT_TRUE(trace.lines().empty());
  // A failing first test is traced with no test.
  decide(answer(false, "asked_on", "ticked", ""), parts, parts[0]);
  // The null test tells a refused answer apart from one that asked for every row, which leaves no
  // line at all.
  EXPECT_EQ(trace.step("only_rows").at(0)["test"], json::Value());
}

TEST(RowFilter, ColumnsAndTheirKinds) {
  // The 5 is not a text and is left out. A kind list goes before the name, so update_date is a
  // number, and number goes before tick, so "both" is a number as well. Columns in no list are
  // judged by name: residue reads as a date and "a" as text.
  const core::WidgetNode mixed =
      table("t", "l", "L",
            R"({"columns":["a",5,"residue","update_date","both"],"number_columns":["update_date","both"],)"
            R"("tick_columns":["both"]})");
  // No answer is scripted, since only the text of the request is checked here.
  ScriptedModel model;
  run(b::plan_row_filter("x", {}, model, mixed));
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].user,
            "The user asks: x\nCOLUMNS: a (text), residue (date), update_date (number), both (number)");
  // Fewer than two column names: no decision and no request.
  for (const char* props : {R"({"columns":["a"]})", R"({})", R"({"columns":"a, b"})"}) {
    // A single column, no columns at all, and columns given as one text instead of an array are
    // all turned away before the model is asked.
    ScriptedModel none;
    EXPECT_EQ(run(b::plan_row_filter("x", {}, none, table("t", "l", "L", props))).kind, Kind::NoDecision) << props;
    EXPECT_TRUE(none.asks.empty()) << props;
  }
  EXPECT_EQ(run(b::plan_row_filter("x", {}, b::no_model(), enquiries())).kind, Kind::NoDecision);
}

TEST(RowFilter, AgainstTheModelServer) {
  // The served reply is built with the same helper as the scripted ones, so both routes are tested
  // with one form of answer.
  auto served =
      serve(script_of(json::Value::array({chat_rule("only_rows", {answer(false, "answered", "not_ticked", "")})})));
  ASSERT_TRUE(served);
  const std::vector<core::WidgetNode> parts = {enquiries()};
  const auto outcome = run(b::plan_row_filter("the ones I have not answered", parts, *served->access, parts[0]));
  ASSERT_EQ(outcome.kind, Kind::Filter);
  // The second test was left at its defaults, so the filter has no "also" key.
  EXPECT_EQ(compact(outcome.filter), R"({"column":"answered","value":"","when":"not_ticked"})");
  EXPECT_EQ(served->chat_bodies().at(0)["max_tokens"], 90);
}

}  // namespace
