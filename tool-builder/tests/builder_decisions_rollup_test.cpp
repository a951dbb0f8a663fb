// A new column of a first list worked out from the rows of a second list
// that belong to each row (a count, a sum, the latest or earliest date, the
// last value), or typed by hand; the answer is checked against the second
// table.

#include <gtest/gtest.h>

#include <string>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/rollup_column.hpp"

namespace {

using namespace decisions_test;

// The new column, number_of_jobs, is already among this table's columns, so the step has to leave
// it out when it describes the table to the model.
const core::WidgetNode kCustomers =
    table("t1", "customers", "Customers", R"({"columns":["customer","phone","number_of_jobs"]})");

// The extra text goes in just before the closing brace, so it must be empty or start with a comma.
// The default names the date column; passing "" gives the same list without dates. The link joins
// the two lists by customer.
core::WidgetNode jobs(std::string_view extra = R"(,"date_columns":["date"])") {
  return table("t2", "jobs", "Jobs",
               R"({"columns":["date","customer","job","price","number_of_jobs"],"number_columns":["price"],)"
               R"("link":{"kind":"rows_of","from":"customers","by":"customer","from_column":"customer"})" +
                   std::string(extra) + "}");
}

// Gives the opening of the expected JSON and leaves it unclosed, so that each case adds its own
// "take". The rest goes between "by" and "key" because compact output sorts its keys, and "column"
// and "date" fall there.
std::string entry(std::string_view rest = "") {
  return R"({"by":"customer",)" + std::string(rest) +
         R"("key":"number_of_jobs","list":"jobs","name":"customer","op":"from_list",)";
}

TEST(Rollup, WhatTheAnswerGives) {
  const core::WidgetNode no_dates = jobs("");
  // A sum needs a number column, so price passes and job does not. For the earliest date, job is
  // replaced by the list's date column, and without one the latest gives nothing. A last value
  // carries the date column along when there is one, but the linking column customer is refused.
  // "typed", the unknown word "total" and an answer that is not JSON give no column.
  const struct {
    const char* answer;
    bool dated;
    std::string made;
  } list[] = {
      {R"({"column":"none","take":"count"})", true, entry() + R"("take":"count"})"},
      {R"({"column":"price","take":"sum"})", true, entry(R"("column":"price",)") + R"("take":"sum"})"},
      {R"({"column":"job","take":"sum"})", true, "none"},
      {R"({"column":"date","take":"latest"})", true, entry(R"("column":"date",)") + R"("take":"latest"})"},
      {R"({"column":"job","take":"earliest"})", true, entry(R"("column":"date",)") + R"("take":"earliest"})"},
      {R"({"column":"job","take":"latest"})", false, "none"},
      {R"({"column":"job","take":"last_value"})", true,
       entry(R"("column":"job","date":"date",)") + R"("take":"last_value"})"},
      {R"({"column":"job","take":"last_value"})", false, entry(R"("column":"job",)") + R"("take":"last_value"})"},
      {R"({"column":"customer","take":"last_value"})", true, "none"},
      {R"({"column":"none","take":"typed"})", true, "none"},
      {R"({"column":"none","take":"total"})", true, "none"},
      {"!", true, "none"},
  };
  for (const auto& c : list) {
    ScriptedModel model;
    model.answer("column_from_other_list", c.answer);
    const auto made = run(b::plan_rollup_column(model, "show how many jobs each customer has had", "number_of_jobs",
                                                kCustomers, c.dated ? jobs() : no_dates));
    // A missing result is printed as "none" so that both outcomes can be compared as text.
    EXPECT_EQ(made ? compact(*made) : std::string("none"), c.made) << c.answer;
  }
}

TEST(Rollup, TheRequestAndItsTrace) {
  Trace trace;
  ScriptedModel model;
  model.answer("column_from_other_list", R"({"column":"none","take":"typed"})");
  // The request's line break becomes a space and its outer spaces go, and number_of_jobs is put to
  // the model as "number of jobs".
  EXPECT_FALSE(run(b::plan_rollup_column(model, "  show how many\njobs  ", "number_of_jobs", kCustomers, jobs())));
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::column_from_other_list_prompt());
  EXPECT_EQ(model.asks[0].max_tokens, 40u);
  // Each table's columns without the new one.
  EXPECT_EQ(model.asks[0].user,
            "The person asks: show how many jobs\nThe new column: number of jobs\nFIRST: Customers (customer, "
            "phone)\nSECOND: Jobs (date (date), customer, job, price (number))");
  // "none" stands beside the real columns because a count or a typed column reads none of them.
  EXPECT_EQ(compact(model.asks[0].schema["properties"]["column"]["enum"]),
            R"(["date","customer","job","price","number_of_jobs","none"])");
  // A typed column is traced too.
  EXPECT_EQ(compact(trace.step("rollup").at(0)),
            R"({"column":"number_of_jobs","from":"Jobs","of":"none","step":"rollup","take":"typed"})");

  // A link without "by" or "from_column" asks nothing and writes nothing.
  trace.clear();
  // Taking away one of the link's two column names is enough: without a full link there is no
  // telling which rows belong to which customer, so the step stops before asking.
  core::WidgetNode unlinked = jobs();
  unlinked.props["link"].erase("from_column");
  ScriptedModel none;
  EXPECT_FALSE(run(b::plan_rollup_column(none, "x", "n", kCustomers, unlinked)));
  EXPECT_TRUE(none.asks.empty());
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_FALSE(run(b::plan_rollup_column(b::no_model(), "x", "n", kCustomers, jobs())));
}

TEST(Rollup, AgainstTheModelServer) {
  auto served = serve(
      script_of(json::Value::array({chat_rule("column_from_other_list", {R"({"column":"price","take":"sum"})"})})));
  ASSERT_TRUE(served);
  // Here the new column, total_spent, is in neither table, unlike in the cases above.
  const auto made =
      run(b::plan_rollup_column(*served->access, "what each customer has spent", "total_spent", kCustomers, jobs()));
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)["column"], "price");
  EXPECT_EQ(served->chat_bodies().at(0)["max_tokens"], 40);
}

}  // namespace
