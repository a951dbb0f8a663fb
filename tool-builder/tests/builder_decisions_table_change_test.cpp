// Which one kind of change a person asks of a table, with its column and
// order: each the model's answer when it fits what was offered, else
// "none"; the line is traced either way.

#include <gtest/gtest.h>

#include <string>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/table_change.hpp"

namespace {

using namespace decisions_test;

core::WidgetNode visits() {
  return table("t", "visits", "Visits",
               R"({"columns":["start_date","colour_mix","minutes","done",7],"number_columns":["minutes","start_date"],)"
               R"("tick_columns":["done"]})");
}

TEST(TableChange, WhatTheAnswerGives) {
  const struct {
    const char* answer;
    b::TableChange change;
  } cases[] = {
      {R"({"column":"minutes","kind":"order","order":"descending"})", {"order", "minutes", "descending"}},
      {R"({"column":"none","kind":"which_rows","order":"none"})", {"which_rows", "none", "none"}},
      // Each key on its own: a missing order, a column the table lacks, a
      // kind of another case.
      {R"({"column":"colour_mix","kind":"choose"})", {"choose", "colour_mix", "none"}},
      {R"({"column":"shade","kind":"Order","order":"ascending"})", {"none", "none", "ascending"}},
      {R"({"column":5,"kind":["flag"],"order":null})", {"none", "none", "none"}},
      {"!", {"none", "none", "none"}},
  };
  for (const auto& c : cases) {
    Trace trace;
    ScriptedModel model;
    model.answer("table_change", c.answer);
    EXPECT_EQ(run(b::classify_table_change(model, "put the newest at the top", visits())), c.change) << c.answer;
    const auto lines = trace.step("table_change");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["kind"], c.change.kind);
    EXPECT_EQ(lines[0]["column"], c.change.column);
    EXPECT_EQ(lines[0]["order"], c.change.order);
    EXPECT_EQ(lines[0]["table"], "Visits");
  }
}

TEST(TableChange, TheRequest) {
  Trace trace;
  ScriptedModel model;
  run(b::classify_table_change(model, std::string(400, 'q'), visits()));
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::table_change_prompt());
  EXPECT_EQ(model.asks[0].max_tokens, 50u);
  // A number column is a number even when its name says date; texts only.
  EXPECT_EQ(model.asks[0].user, "The user asks: " + std::string(300, 'q') +
                                    "\nCOLUMNS: start_date (number), colour_mix (text), minutes (number), done (tick)");
  EXPECT_EQ(compact(model.asks[0].schema),
            R"({"additionalProperties":false,"properties":{"column":{"enum":["start_date","colour_mix","minutes",)"
            R"("done","none"],"type":"string"},"kind":{"enum":["which_rows","choose","order","flag","none"],)"
            R"("type":"string"},"order":{"enum":["ascending","descending","none"],"type":"string"}},)"
            R"("required":["column","kind","order"],"type":"object"})");
  EXPECT_EQ(trace.step("table_change").at(0)["asked"], std::string(120, 'q'));

  // A table without columns offers "none" alone and an empty columns line.
  ScriptedModel bare;
  run(b::classify_table_change(bare, "sort it", table("t", "x", "X", "{}")));
  EXPECT_EQ(bare.asks.at(0).user, "The user asks: sort it\nCOLUMNS: ");
  EXPECT_EQ(compact(bare.asks.at(0).schema["properties"]["column"]["enum"]), R"(["none"])");
  EXPECT_EQ(run(b::classify_table_change(b::no_model(), "sort it", visits())), b::TableChange{});
}

TEST(TableChange, AgainstTheModelServer) {
  auto served = serve(script_of(
      json::Value::array({chat_rule("table_change", {R"({"column":"done","kind":"flag","order":"none"})"})})));
  ASSERT_TRUE(served);
  EXPECT_EQ(run(b::classify_table_change(*served->access, "star the done ones", visits())),
            (b::TableChange{"flag", "done", "none"}));
  EXPECT_EQ(served->chat_bodies().at(0)["max_tokens"], 50);
}

}  // namespace
