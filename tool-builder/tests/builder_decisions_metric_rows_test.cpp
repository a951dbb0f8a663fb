// Which rows a big number takes: by the words of its title when they name a
// tick column, else by the model when the title suggests that not every row
// counts, with the answer checked against the table; the tick override for
// counts; locked parts, parts that already hold "where" and a set stop flag
// leave everything as it is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/metric_rows.hpp"

namespace {

using namespace decisions_test;
using Parts = std::vector<core::WidgetNode>;

// The kinds are spread so that each rule has one column to act on: a single tick, a single date, a
// photo, and an amount that is money but not listed as a number, which matters for limits such as
// "above".
core::WidgetNode invoices() {
  return table("t1", "invoices", "Invoices",
               R"({"columns":["client","amount","paid","sent","receipt"],"money_columns":["amount"],)"
               R"("tick_columns":["paid"],"date_columns":["sent"],"photo_columns":["receipt"]})");
}

// Unlike the amount of the invoices, the fee is a number column, so a limit on it can be accepted.
core::WidgetNode fees() {
  return table("t2", "fees", "Fees",
               R"({"columns":["family","fee","paid","due"],"number_columns":["fee"],"tick_columns":["paid"]})");
}

// The "where" the figure got (null for none).
json::Value where_after(Parts parts, const std::string& answer = "", std::string_view request = "Invoices I send") {
  // The figure has to be the last part, as only that one is read back. The parts are a copy, so a
  // case's table stays unchanged. With an empty answer nothing is scripted, which suits figures
  // that the words alone decide.
  ScriptedModel model;
  if (!answer.empty()) model.answer("which_rows", answer);
  run(b::choose_metric_rows(parts, std::nullopt, request, model));
  const json::Value& props = parts.back().props;
  return props.is_object() && props.contains("where") ? props["where"] : json::Value();
}

// A full answer with every required key, so a figure that keeps all rows does so by the model's
// decision and not because the answer was unusable.
const std::string kAllRows = R"({"all_rows":true,"column":"none","value":"","when":"empty"})";

// The texts are set in as they are, without escaping, so they must hold no quotes or backslashes.
// The value is a string even for a limit; turning it into a number is up to the code under test.
std::string test_answer(std::string_view column, std::string_view when, std::string_view value = "") {
  return R"({"all_rows":false,"column":")" + std::string(column) + R"(","value":")" + std::string(value) +
         R"(","when":")" + std::string(when) + R"("})";
}

TEST(MetricRows, WhatEachFigureTakes) {
  // The pairs show who has the last word. "Paid" names the tick column, so it overrides an answer
  // of all rows; "Unpaid" does not, so all rows stands. But when the model does choose the tick,
  // "Unpaid" turns its "ticked" into "not_ticked". A limit such as "$1,250" loses its sign and
  // comma and becomes 1250.0, while an answer that fails a check gives no "where" at all instead
  // of a repaired one.
  const struct {
    const char* what;
    Parts parts;
    std::string answer;
    const char* where;  // compact JSON, or "null"
  } cases[] = {
      {"a count asked of the model, which takes every row",
       {invoices(), figure("m", "Unpaid invoices", "COUNT(invoices)")},
       kAllRows,
       "null"},
      {"the model's tick test, read again from the title",
       {invoices(), figure("m", "Unpaid invoices", "COUNT(invoices)")},
       test_answer("paid", "ticked"),
       R"({"column":"paid","value":"","when":"not_ticked"})"},
      {"a count whose title names its tick column: the override",
       {invoices(), figure("m", "Paid invoices", "COUNT(invoices)")},
       kAllRows,
       R"({"column":"paid","value":"","when":"ticked"})"},
      {"a sum the model narrows",
       {fees(), figure("m", "Outstanding fees", "SUM(fees.fee)")},
       test_answer("paid", "not_ticked"),
       R"({"column":"paid","value":"","when":"not_ticked"})"},
      {"a column the table lacks",
       {fees(), figure("m", "Outstanding fees", "SUM(fees.fee)")},
       test_answer("none", "not_ticked"),
       "null"},
      {"a limit on money that is no number column",
       {invoices(), figure("m", "Invoices still open", "SUM(invoices.amount)")},
       test_answer("amount", "above", "100"),
       "null"},
      {"a limit on a number column",
       {fees(), figure("m", "Fees still owed", "SUM(fees.fee)")},
       test_answer("fee", "above", "$1,250"),
       R"({"column":"fee","value":1250.0,"when":"above"})"},
      {"today, when the title names the present",
       {invoices(), figure("m", "Sent today", "COUNT(invoices)")},
       test_answer("sent", "today"),
       R"({"column":"sent","value":"","when":"today"})"},
      {"today, when it does not",
       {invoices(), figure("m", "Sent this week", "COUNT(invoices)")},
       test_answer("sent", "today"),
       "null"},
      {"a test word out of the list",
       {invoices(), figure("m", "Unpaid invoices", "COUNT(invoices)")},
       test_answer("paid", "unticked"),
       "null"},
      {"no answer", {invoices(), figure("m", "Unpaid invoices", "COUNT(invoices)")}, "!", "null"},
  };
  // Compared as compact text, so the number's form counts as well: 1250.0 and not 1250.
  for (const auto& c : cases) EXPECT_EQ(compact(where_after(c.parts, c.answer)), c.where) << c.what;
}

// One date and one tick column, so for a title such as "Doses taken today" there is no doubt which
// column each word means.
core::WidgetNode doses() {
  return table("t4", "doses", "Doses",
               R"({"columns":["date","tablet","taken"],"date_columns":["date"],"tick_columns":["taken"]})");
}

// A test holds one condition; a title that names a tick and a period keeps
// both, the one the answer left out added from the title's words.
TEST(MetricRows, TheTitlesTickAndPeriodBoth) {
  // The second condition is nested under "also", and the answered one stays outside, so the same
  // title gives two different shapes depending on what the model named. In the fourth case no
  // answer is scripted: "Paid" and "this month" are both taken from the title.
  const struct {
    const char* what;
    Parts parts;
    std::string answer;
    const char* where;
  } cases[] = {
      {"the tick answered, the period added",
       {doses(), figure("m", "Doses taken today", "COUNT(doses)")},
       test_answer("taken", "ticked"),
       R"({"also":{"column":"date","value":"","when":"today"},"column":"taken","value":"","when":"ticked"})"},
      {"the period answered, the tick added",
       {doses(), figure("m", "Doses taken today", "COUNT(doses)")},
       test_answer("date", "today"),
       R"({"also":{"column":"taken","value":"","when":"ticked"},"column":"date","value":"","when":"today"})"},
      {"a tick not yet taken this week",
       {doses(), figure("m", "Doses not taken this week", "COUNT(doses)")},
       test_answer("date", "this_week"),
       R"({"also":{"column":"taken","value":"","when":"not_ticked"},"column":"date","value":"","when":"this_week"})"},
      {"a sum of a tick the title names, over its period",
       {invoices(), figure("m", "Paid this month", "SUM(invoices.amount)")},
       "",
       R"({"also":{"column":"sent","value":"","when":"this_month"},"column":"paid","value":"","when":"ticked"})"},
      {"a title of one condition keeps one",
       {doses(), figure("m", "Doses taken", "COUNT(doses)")},
       kAllRows,
       R"({"column":"taken","value":"","when":"ticked"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(where_after(c.parts, c.answer)), c.where) << c.what;
}

// There is no tick column here, so nothing but the period in a title can narrow these figures.
core::WidgetNode walks() {
  return table("t3", "walks", "Walks",
               R"({"columns":["date","steps"],"date_columns":["date"],"number_columns":["steps"]})");
}

// A title that names a period asks which rows; without a usable answer it
// still takes that period's rows on the list's date, and a title of the day
// speaks of today.
TEST(MetricRows, FiguresOverAPeriod) {
  // "!" is no JSON and "{}" lacks every required key; both count as no usable answer and lead to
  // the period from the title. An answer of all rows is usable, so it wins over "Weekly" and
  // leaves no "where".
  const struct {
    const char* title;
    std::string answer;
    const char* where;
  } cases[] = {
      {"Weekly steps", "!", R"({"column":"date","value":"","when":"this_week"})"},
      {"Steps per week", "{}", R"({"column":"date","value":"","when":"this_week"})"},
      {"Steps a week", "!", R"({"column":"date","value":"","when":"this_week"})"},
      {"Spent per month", "!", R"({"column":"date","value":"","when":"this_month"})"},
      {"Monthly steps", "!", R"({"column":"date","value":"","when":"this_month"})"},
      {"Daily steps", "!", R"({"column":"date","value":"","when":"today"})"},
      {"Steps per day", "!", R"({"column":"date","value":"","when":"today"})"},
      {"Today's steps", "!", R"({"column":"date","value":"","when":"today"})"},
      {"Yearly steps", "!", R"({"column":"date","value":"","when":"this_year"})"},
      // The model's answer decides when it comes.
      {"Weekly steps", test_answer("date", "this_month"), R"({"column":"date","value":"","when":"this_month"})"},
      {"Weekly steps", kAllRows, "null"},
      {"Daily steps", test_answer("date", "today"), R"({"column":"date","value":"","when":"today"})"},
      // No period named: every row.
      {"Steps walked", "!", "null"},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("which_rows", c.answer);
    // The test talks to the wrapper but counts the questions on the inner model, which has to be
    // declared first because the wrapper passes its questions on to it.
    b::SchemaHeldModel held(model);
    Parts parts = {walks(), figure("m", c.title, "SUM(walks.steps)")};
    run(b::choose_metric_rows(parts, std::nullopt, "Steps I walk", held));
    const json::Value& props = parts.back().props;
    EXPECT_EQ(compact(props.is_object() && props.contains("where") ? props["where"] : json::Value()), c.where)
        << c.title << " / " << c.answer;
    // A title without a period must not cost a request, so "Steps walked" expects none and the
    // others exactly one. The string_view makes this a comparison of the text and not of two
    // pointers.
    EXPECT_EQ(model.asked("which_rows").size(), std::string_view(c.title) == "Steps walked" ? 0u : 1u) << c.title;
  }
  // A list without a date keeps every row.
  ScriptedModel model;
  model.answer("which_rows", "!");
  // "Weekly" does prompt the question, but with no date column there is nothing the period could
  // be applied to when the answer fails.
  Parts parts = {table("t4", "fees", "Fees", R"({"columns":["family","fee"],"number_columns":["fee"]})"),
                 figure("m", "Weekly fees", "SUM(fees.fee)")};
  run(b::choose_metric_rows(parts, std::nullopt, "Fees", model));
  // Props may be something other than an object when nothing was set, so the kind is checked
  // before the key.
  EXPECT_FALSE(parts.back().props.is_object() && parts.back().props.contains("where"));
}

TEST(MetricRows, ByTheWordsWithoutTheModel) {
  Trace trace;
  ScriptedModel model;
  // "Ticked" names no column, but the table has just one tick column, so it can only mean "paid".
  // In the second title "not" turns the test round to "not_ticked".
  Parts parts = {invoices(), figure("m1", "Ticked total", "SUM(invoices.amount)"),
                 figure("m2", "Amount still not paid", "SUM(invoices.amount)")};
  run(b::choose_metric_rows(parts, std::nullopt, "Invoices", model));
  // Sums are settled by the words too, without a question, when the title names the tick plainly.
  EXPECT_TRUE(model.asks.empty());
  EXPECT_EQ(compact(parts[1].props["where"]), R"({"column":"paid","value":"","when":"ticked"})");
  EXPECT_EQ(compact(parts[2].props["where"]), R"({"column":"paid","value":"","when":"not_ticked"})");
  const auto lines = trace.step("which_rows");
  // One line for each figure. The test stands under "by_the_words", which sets these lines apart
  // from those that record a model's answer.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      compact(lines[0]),
      R"({"by_the_words":{"column":"paid","value":"","when":"ticked"},"figure":"Ticked total","step":"which_rows"})");
}

TEST(MetricRows, FiguresThatAreLeftAlone) {
  core::WidgetNode with_where = figure("m", "Unpaid invoices", "COUNT(invoices)");
  // The key counts and not its value: a "where" of null means that the rows were already decided,
  // and it is not filled in.
  with_where.props = parse(R"({"where":null})");
  core::WidgetNode locked = figure("m", "Unpaid invoices", "COUNT(invoices)");
  locked.props = parse(R"({"locked":true})");
  // These formulas differ from a good one by a single thing each: the case of the aggregate, the
  // bracket, or the name of the list. None of them is guessed at or corrected.
  const struct {
    const char* what;
    core::WidgetNode part;
  } cases[] = {
      {"already has where", with_where},
      {"locked", locked},
      {"a title that names no status", figure("m", "Invoices", "COUNT(invoices)")},
      {"an aggregate in lower case", figure("m", "Unpaid invoices", "count(invoices)")},
      {"no bracket", figure("m", "Unpaid invoices", "COUNT invoices")},
      {"a list no table shows", figure("m", "Unpaid invoices", "COUNT(bills)")},
      {"not a big number", part("m", "viz.bar", "Unpaid invoices")},
  };
  for (const auto& c : cases) {
    Trace trace;
    ScriptedModel model;
    // This answer would narrow an unpaid count if it were asked for, so unchanged props show that
    // the figure was skipped and not that the model had nothing to say.
    model.answer("which_rows", test_answer("paid", "not_ticked"));
    Parts parts = {invoices(), c.part};
    const json::Value before = parts[1].props;
    run(b::choose_metric_rows(parts, std::nullopt, "Invoices", model));
    EXPECT_TRUE(model.asks.empty()) << c.what;
    EXPECT_TRUE(json::json_equal(parts[1].props, before)) << c.what;
    // A skipped figure is not traced either, so the trace holds only figures that were decided on.
    EXPECT_TRUE(trace.lines().empty()) << c.what;
  }
}

TEST(MetricRows, TheRequestAndItsTrace) {
  Trace trace;
  ScriptedModel model;
  model.answer("which_rows", test_answer("paid", "not_ticked"));
  core::WidgetNode unpaid = figure("m", "Unpaid", "COUNT(invoices))");
  // The blanks at the ends and the run in the middle are there to be removed; the request shows
  // the note with single blanks.
  unpaid.note = "  the ones   still owed ";
  Parts parts = {invoices(), unpaid};
  const std::vector<std::string> ids = {"m"};
  // The request is 600 letters long and reaches the model as 500, so a long request cannot crowd
  // out the figure and its columns.
  run(b::choose_metric_rows(parts, ids, std::string(600, 'x'), model));
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::which_rows_prompt());
  EXPECT_EQ(model.asks[0].max_tokens, 60u);
  // The note joins the title when part ids were given; photo columns are
  // not offered.
  EXPECT_EQ(model.asks[0].user, "The user wrote: " + std::string(500, 'x') +
                                    "\nThe big number: Unpaid (the ones still owed) (counts the rows)\nCOLUMNS: "
                                    "client (text), amount (money), paid (tick), sent (date)");
  // The names are in table order with "none" at the end, which gives the model a valid word when
  // no column fits. The receipt is missing here as it is in the list of columns.
  EXPECT_EQ(compact(model.asks[0].schema["properties"]["column"]["enum"]),
            R"(["client","amount","paid","sent","none"])");
  EXPECT_EQ(model.asks[0].schema["properties"]["when"]["enum"].size(), 17u);
  EXPECT_EQ(compact(model.asks[0].schema["required"]), R"(["all_rows","column","value","when"])");
  EXPECT_EQ(compact(trace.step("which_rows").at(0)),
            R"({"all_rows":false,"figure":"Unpaid","step":"which_rows","test":{"column":"paid","label":"x",)"
            R"("tone":"warn","value":"","when":"not_ticked"}})");

  // What the figure does, for sums and the other aggregates.
  for (const auto& [formula, does] : {std::pair{"SUM(fees.fee)", "adds up fee"},
                                      std::pair{"MAX(fees.fee)", "takes the average, highest or lowest of fee"}}) {
    // A fresh model for each formula, so the count of questions starts at zero. No answer is
    // scripted, because only the text of the request is of interest.
    ScriptedModel other;
    Parts figures = {fees(), figure("m", "Outstanding", formula)};
    run(b::choose_metric_rows(figures, std::nullopt, "fees", other));
    ASSERT_EQ(other.asks.size(), 1u);
    EXPECT_NE(other.asks[0].user.find(std::string("(") + does + ")"), std::string::npos) << formula;
  }
}

TEST(MetricRows, PartIdsAndTheStopFlag) {
  Parts parts = {invoices(), figure("m1", "Unpaid invoices", "COUNT(invoices)"),
                 figure("m2", "Unpaid again", "COUNT(invoices)")};
  {
    ScriptedModel model;
    model.answer("which_rows", test_answer("paid", "not_ticked"));
    Parts copy = parts;
    // The ids limit which figures are looked at, not which tables are known: with the table's id
    // alone nothing is asked, and with "m2" alone its table is still found although "t1" is not
    // among the ids.
    const std::vector<std::string> only_the_table = {"t1"};
    run(b::choose_metric_rows(copy, only_the_table, "x", model));
    EXPECT_TRUE(model.asks.empty());
    const std::vector<std::string> second = {"m2"};
    run(b::choose_metric_rows(copy, second, "x", model));
    EXPECT_EQ(model.asks.size(), 1u);
    // The first figure would be narrowed in the same way, so its missing "where" shows that the
    // ids kept it out.
    EXPECT_FALSE(copy[1].props.contains("where"));
    EXPECT_TRUE(copy[2].props.contains("where"));
  }
  {
    ScriptedModel model;
    // The flag is set before the run starts, so the stop has to be seen before the first question
    // and not just between two figures.
    const std::atomic<bool> stopped{true};
    Parts copy = parts;
    run(b::choose_metric_rows(copy, std::nullopt, "x", model, &stopped));
    EXPECT_TRUE(model.asks.empty());
    EXPECT_FALSE(copy[1].props.contains("where"));
  }
  // Without a model only the words decide.
  Parts copy = {invoices(), figure("m", "Ticked total", "SUM(invoices.amount)"),
                figure("n", "Unpaid invoices", "COUNT(invoices)")};
  // "Ticked total" is settled by its words. "Unpaid invoices" needs an answer, and without a model
  // it keeps every row.
  run(b::choose_metric_rows(copy, std::nullopt, "x", b::no_model()));
  EXPECT_TRUE(copy[1].props.contains("where"));
  EXPECT_FALSE(copy[2].props.contains("where"));
}

TEST(MetricRows, TablesFromTheGridParts) {
  const Parts parts = {
      table("a", "jobs", "Jobs", R"({"columns":["job"]})"),
      table("b", "jobs", "Jobs again", R"({"columns":["job","due_date","cost"],"number_columns":["cost"]})"),
      table("c", "jobs", "Jobs thrice", R"({"columns":["x","y"]})"), invoices()};
  const auto tables = b::metric_tables(parts);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].title, "Jobs again");
  // The props name no date columns; "due_date" is still taken for a date, also in the text that
  // the model reads.
  EXPECT_EQ(tables[0].date_columns, (std::vector<std::string>{"due_date"}));
  EXPECT_EQ(tables[0].columns_text, "job (text), due_date (date), cost (number)");
  // The photo column is dropped when the tables are gathered, so no later step can offer it or
  // accept it in an answer.
  EXPECT_EQ(tables[1].columns, (std::vector<std::string>{"client", "amount", "paid", "sent"}));
}

TEST(MetricRows, AgainstTheModelServer) {
  // Runs the same choice over a served model instead of a scripted one, to cover the request as it
  // is sent: one chat call with its token limit and the name of its schema.
  auto served = serve(script_of(json::Value::array({chat_rule("which_rows", {test_answer("sent", "this_month")})})));
  // Stops the test here when the server did not start, since the lines below use what it holds.
  ASSERT_TRUE(served);
  Parts parts = {invoices(), figure("m", "Sent this month", "COUNT(invoices)")};
  run(b::choose_metric_rows(parts, std::nullopt, "Invoices I send", *served->access));
  EXPECT_EQ(compact(parts[1].props["where"]), R"({"column":"sent","value":"","when":"this_month"})");
  const auto bodies = served->chat_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["max_tokens"], 60);
  EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["name"], "which_rows");
}

}  // namespace
