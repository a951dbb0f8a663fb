// The part choice: parts named outright and "a table of ..." without the
// model; the library search, the decision adapter (sure at 0.6 or more: it
// narrows the model's choice) and the model; the figure column and the
// grouped total; and every answer that is no usable answer ending in the
// part the words alone suggest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/choose_part.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"

namespace {

using namespace decisions_test;

const std::vector<b::ColumnSpec> kCarColumns = {
    {"date", "date"}, {"vendor", "text"}, {"litres", "number"}, {"amount", "money"}};
constexpr std::string_view kCarTool = "A list of car costs with a total and an average.";
constexpr std::string_view kFill = "the average cost of a fill";
// A part without a title from the answer is named by the need's words.
constexpr const char* kFillTitle = "Average cost of a fill";

b::PartChoice choose(b::ModelAccess& model, std::string_view need, std::span<const b::ColumnSpec> columns = kCarColumns,
                     bool offer_all = false) {
  return run(b::choose_part(model, kCarTool, columns, need, offer_all));
}

std::vector<std::string> texts(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& v : array) out.push_back(v.get<std::string>());
  return out;
}

TEST(PartChoice, PartsNamedOutrightAndTablesOfThingsAskNothing) {
  const struct {
    const char* need;
    b::PartChoice choice;
  } cases[] = {
      {"record a voice note after each lesson", {"media.audio", "media.audio", "Recording", "none", ""}},
      {"a stopwatch for my laps", {"action.timer", "action.timer", "Stopwatch", "none", ""}},
      {"a table of suppliers with their phone numbers", {"data.grid", "data.grid", "Suppliers", "none", ""}},
      {"The table of my books, sorted by author", {"data.grid", "data.grid", "Books", "none", ""}},
  };
  for (const auto& c : cases) {
    Trace trace;
    ScriptedModel model;
    EXPECT_EQ(choose(model, c.need), c.choice) << c.need;
    EXPECT_TRUE(model.asks.empty()) << c.need;
    EXPECT_TRUE(model.decided.empty()) << c.need;
    const auto lines = trace.step("choose");
    ASSERT_EQ(lines.size(), 1u) << c.need;
    EXPECT_EQ(compact(lines[0]), R"({"chosen":")" + c.choice.kind + R"(","chosen_by":"the words alone","offered":[")" +
                                     c.choice.kind + R"("],"step":"choose","words":")" + c.need + R"("})");
  }
  // A table of contents, and a table that names another view, go on to the
  // search and the model.
  for (const char* need : {"a table of contents", "a table of jobs by status"}) {
    ScriptedModel model;
    choose(model, need);
    EXPECT_EQ(model.asked("part_choice").size(), 1u) << need;
  }
}

TEST(PartChoice, NoModelAnswersByTheWordsAlone) {
  Trace trace;
  const b::PartChoice choice = choose(b::no_model(), kFill);
  EXPECT_EQ(choice, (b::PartChoice{"viz.metric", "viz.metric", kFillTitle, "average", ""}));
  const auto lines = trace.step("choose");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["chosen_by"], "the words alone");
  EXPECT_EQ(lines[0]["other_words"], json::Value::array());
  EXPECT_FALSE(lines[0].contains("decision"));
  EXPECT_FALSE(texts(lines[0]["offered"]).empty());
}

// Answers that give no usable kind end in the words alone; the other keys
// take their defaults one by one, the title the need's words.
TEST(PartChoice, WhatTheModelsAnswerGives) {
  const struct {
    const char* answer;
    b::PartChoice choice;
  } cases[] = {
      {R"({"kind":"viz.metric","of":"amount","shows":"average","title":"  \"Average fill.\"\nsecond line"})",
       {"viz.metric", "viz.metric", "Average fill", "average", "amount"}},
      {"!", {"viz.metric", "viz.metric", kFillTitle, "average", ""}},
      {R"({"kind":"data.unknown","of":"rows","shows":"none","title":"X"})",
       {"viz.metric", "viz.metric", kFillTitle, "average", ""}},
      {R"({"kind":5,"of":"rows","shows":"none","title":"X"})", {"viz.metric", "viz.metric", kFillTitle, "average", ""}},
      {R"(["viz.metric"])", {"viz.metric", "viz.metric", kFillTitle, "average", ""}},
      // A column that is no figure column, a figure word out of the list and
      // a title of another kind: rows, none and the need's words as title.
      {R"({"kind":"viz.metric","of":"vendor","shows":"median","title":5})",
       {"viz.metric", "viz.metric", kFillTitle, "none", ""}},
      {R"({"kind":"data.grid"})", {"data.grid", "data.grid", kFillTitle, "none", ""}},
  };
  for (const auto& c : cases) {
    Trace trace;
    ScriptedModel model;
    model.answer("search_words", R"({"words":["average","mean","cost","figure"]})");
    model.answer("part_choice", c.answer);
    EXPECT_EQ(choose(model, kFill), c.choice) << c.answer;
    const auto lines = trace.step("choose");
    ASSERT_EQ(lines.size(), 1u) << c.answer;
    const bool by_words = c.choice.title == kFillTitle && c.choice.of.empty() && c.choice.shows == "average";
    EXPECT_EQ(lines[0]["chosen_by"], by_words ? "the words alone" : "the model") << c.answer;
  }
}

TEST(PartChoice, TheRequestItsSchemaAndItsUserText) {
  ScriptedModel model;
  model.answer("search_words", R"({"words":["average","mean","cost","figure"]})");
  model.answer("part_choice", R"({"kind":"viz.metric","of":"amount","shows":"average","title":"Average fill"})");
  Trace trace;
  choose(model, kFill);
  const auto asks = model.asked("part_choice");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].system, b::part_choice_prompt());
  EXPECT_EQ(asks[0].max_tokens, 160u);
  const std::vector<std::string> offered = texts(trace.step("choose")[0]["offered"]);
  ASSERT_GE(offered.size(), 2u);
  EXPECT_EQ(texts(asks[0].schema["properties"]["kind"]["enum"]), offered);
  EXPECT_EQ(compact(asks[0].schema["properties"]["of"]), R"({"enum":["litres","amount","rows"],"type":"string"})");
  EXPECT_EQ(compact(asks[0].schema["properties"]["shows"]),
            R"({"enum":["total","gst","average","count","highest","lowest","none"],"type":"string"})");
  EXPECT_EQ(compact(asks[0].schema["required"]), R"(["kind","of","shows","title"])");
  const std::string& text = asks[0].user;
  EXPECT_TRUE(text.starts_with(std::string("The tool: ") + std::string(kCarTool) +
                               "\nTable columns: date (date), vendor (text), litres (number), amount (money)\n"
                               "The user wants: the average cost of a fill\n"
                               "In other words: average, mean, cost, figure\nPARTS:\n- " +
                               offered[0] + " ("))
      << text;
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(5 + offered.size()));
  // The search words were asked for the need itself.
  EXPECT_EQ(model.asked("search_words")[0].user, "The user wants: the average cost of a fill");

  // Without number or money columns a figure can only count rows; without
  // other words that line is left out.
  ScriptedModel plain;
  const std::vector<b::ColumnSpec> names = {{"name", "text"}, {"phone", "text"}};
  choose(plain, "how many members we have", names);
  const auto plain_asks = plain.asked("part_choice");
  ASSERT_EQ(plain_asks.size(), 1u);
  EXPECT_EQ(compact(plain_asks[0].schema["properties"]["of"]), R"({"enum":["rows"],"type":"string"})");
  EXPECT_EQ(plain_asks[0].user.find("In other words"), std::string::npos);
}

// The parts offered for a fill's average, as these search words give them.
std::vector<std::string> offered_for_fill(std::string_view words) {
  Trace trace;
  ScriptedModel model;
  model.answer("search_words", words);
  choose(model, kFill);
  return texts(trace.step("choose").at(0)["offered"]);
}

TEST(PartChoice, TheAdapterNarrowsTheModelsChoiceOnlyWhenSure) {
  const std::string words = R"({"words":["average","mean"]})";
  const std::vector<std::string> offered = offered_for_fill(words);
  const auto metric = std::find(offered.begin(), offered.end(), "viz.metric");
  ASSERT_NE(metric, offered.end());
  const auto k = static_cast<std::size_t>(metric - offered.begin());
  const struct {
    double probability;
    bool sure;
  } cases[] = {{0.6, true}, {0.93, true}, {0.59, false}, {0.2, false}};
  for (const auto& c : cases) {
    Trace trace;
    ScriptedModel model;
    model.answer("search_words", words);
    model.answer("part_choice", R"({"kind":"viz.metric","of":"amount","shows":"average","title":"Average fill"})");
    model.adapter(b::AdapterDecision{k, c.probability});
    choose(model, kFill);
    ASSERT_EQ(model.decided.size(), 1u);
    const auto& decided = model.decided[0];
    EXPECT_EQ(decided.question, b::kPartChoiceQuestion);
    EXPECT_EQ(decided.context, std::string("A tool: ") + std::string(kCarTool) +
                                   "\nIn one place on its page the user wants: the average cost of a fill"
                                   "\nIn other words: average, mean");
    const std::string picked = decided.options[k].id;
    EXPECT_EQ(picked, "viz.metric");
    const auto ask = model.asked("part_choice")[0];
    const std::vector<std::string> kinds = texts(ask.schema["properties"]["kind"]["enum"]);
    const json::Value line = trace.step("choose")[0];
    EXPECT_EQ(line["decision"], picked);
    EXPECT_DOUBLE_EQ(line["probability"].get<double>(), b::traced_probability(c.probability));
    if (c.sure) {
      EXPECT_EQ(kinds, std::vector<std::string>{picked}) << c.probability;
      EXPECT_EQ(line["chosen_by"], "the decision adapter");
    } else {
      EXPECT_EQ(kinds.size(), decided.options.size()) << c.probability;
      EXPECT_EQ(line["chosen_by"], "the model");
    }
    // The adapter reads each part as its id, then its name and what it does.
    EXPECT_NE(decided.options[0].text.find(": "), std::string::npos);
  }
}

TEST(PartChoice, AFigureOfANamedColumnAndTotalsByGroup) {
  const std::vector<b::ColumnSpec> spend = {{"category", "text"}, {"client", "text"}, {"amount", "money"}};
  const std::vector<b::ColumnSpec> fills = {{"date", "date"}, {"fills", "number"}};
  const std::vector<b::ColumnSpec> dated = {{"date", "date"}, {"amount", "money"}};
  const std::vector<b::ColumnSpec> budget = {
      {"date", "date"}, {"income", "money"}, {"expenses", "money"}, {"balance", "money"}};
  const std::vector<b::ColumnSpec> subscriptions = {{"name", "text"}, {"monthly_cost", "money"}, {"renewal_date", "date"}};
  const std::vector<b::ColumnSpec> chores = {{"chore", "text"}, {"who", "text"}, {"date", "date"}};
  const std::vector<b::ColumnSpec> doses = {{"date", "date"}, {"tablet", "text"}, {"taken", "tick"}};
  const struct {
    const char* need;
    std::span<const b::ColumnSpec> columns;
    const char* answer;
    b::PartChoice choice;
    const char* traced_step;
  } cases[] = {
      // The count of a figure column the need names becomes its total.
      {"how many times did I fill up",
       fills,
       R"({"kind":"viz.metric","of":"rows","shows":"count","title":"Fills"})",
       {"viz.metric", "viz.metric", "Fills", "total", "fills"},
       "figure_column"},
      // A figure by a column becomes a table of totals by group; its title
      // comes from the need when the model's title names no grouping.
      {"total spent by category",
       spend,
       R"({"kind":"viz.metric","of":"amount","shows":"total","title":"Total spent"})",
       {"data.pivot", "data.pivot", "Total spent by category", "total", "amount"},
       "grouped_total"},
      {"how many jobs per client",
       spend,
       R"({"kind":"viz.metric","of":"amount","shows":"total","title":"Jobs per client"})",
       {"data.pivot", "data.pivot", "Jobs per client", "count", ""},
       "grouped_total"},
      // "A big number of" names the part, not a count: the spending per
      // month adds up the amounts, and the title drops the kind's name.
      {"a big number of the spending per month",
       dated,
       R"({"kind":"viz.metric","of":"amount","shows":"total","title":""})",
       {"data.pivot", "data.pivot", "Spending per month", "total", "amount"},
       "grouped_total"},
      {"a big number of the number of jobs per client",
       spend,
       R"({"kind":"viz.metric","of":"amount","shows":"total","title":"Jobs per client"})",
       {"data.pivot", "data.pivot", "Jobs per client", "count", ""},
       "grouped_total"},
      // The one figure column the need names, where the answer names another.
      {"the balance for each month",
       budget,
       R"({"kind":"viz.metric","of":"income","shows":"total","title":"Balance for each month"})",
       {"data.pivot", "data.pivot", "Balance for each month", "total", "balance"},
       "figure_column"},
      // Who did the most is each one's figure, the most first: a count of
      // the rows, or the total of the column the answer names.
      {"who did the most chores this month",
       chores,
       R"({"kind":"viz.metric","of":"rows","shows":"highest","title":"Most chores this month"})",
       {"data.pivot", "data.pivot", "Who did the most chores this month", "count", ""},
       "grouped_total"},
      {"which client spent the most",
       spend,
       R"({"kind":"viz.metric","of":"amount","shows":"highest","title":"Top client"})",
       {"data.pivot", "data.pivot", "Which client spent the most", "total", "amount"},
       "grouped_total"},
      // A big number keeps to the period its need names, where the answer's
      // title names none.
      {"how many doses she has taken today",
       doses,
       R"({"kind":"viz.metric","of":"rows","shows":"count","title":"Doses taken"})",
       {"viz.metric", "viz.metric", "Doses taken today", "count", ""},
       "choose"},
      {"the kilometres over the last 30 days",
       dated,
       R"({"kind":"viz.metric","of":"amount","shows":"total","title":"Kilometres"})",
       {"viz.metric", "viz.metric", "Kilometres", "total", "amount"},
       "choose"},
      // The total per month of a monthly cost is one figure.
      {"the total per month",
       subscriptions,
       R"({"kind":"viz.metric","of":"monthly_cost","shows":"total","title":"Total per month"})",
       {"viz.metric", "viz.metric", "Total per month", "total", "monthly_cost"},
       "choose"},
  };
  for (const auto& c : cases) {
    Trace trace;
    ScriptedModel model;
    model.answer("part_choice", c.answer);
    EXPECT_EQ(choose(model, c.need, c.columns), c.choice) << c.need;
    EXPECT_EQ(trace.step(c.traced_step).size(), 1u) << c.need;
  }
}

// The whole road against the stand-in: the search words, the adapter's two
// passes over the offered parts, and the model filling in the answer.
TEST(PartChoice, AgainstTheModelServerWithTheDecisionAdapter) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  const std::string words = R"({"words":["average","mean","cost","figure"]})";
  // The offered parts, as the same words give them.
  const std::vector<std::string> offered = offered_for_fill(words);
  const auto metric = std::find(offered.begin(), offered.end(), "viz.metric");
  ASSERT_NE(metric, offered.end());
  const auto k = static_cast<std::size_t>(metric - offered.begin());
  const std::size_t n = offered.size();
  // Sure in both passes: the big number's letter stands far above the rest.
  const auto sure_letters = [&](std::size_t position) {
    std::vector<std::pair<char, double>> letters;
    for (std::size_t i = 0; i < n; ++i) letters.emplace_back(static_cast<char>('A' + i), i == position ? -0.01 : -12.0);
    return letters;
  };
  json::Value rules = json::Value::array(
      {chat_rule("search_words", {words}),
       chat_rule("part_choice", {R"({"kind":"viz.metric","of":"amount","shows":"average","title":"Average fill"})"}),
       adapter_pass(offered.front() + ":", sure_letters(k)),
       adapter_pass(offered.back() + ":", sure_letters(n - 1 - k))});
  Trace trace;
  auto served = serve(script_of(rules, true));
  ASSERT_TRUE(served);
  EXPECT_EQ(choose(*served->access, kFill),
            (b::PartChoice{"viz.metric", "viz.metric", "Average fill", "average", "amount"}));
  EXPECT_EQ(served->adapter_prompts().size(), 2u);
  const auto bodies = served->chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  const json::Value& choice = bodies[1];
  EXPECT_EQ(choice["response_format"]["json_schema"]["name"], "part_choice");
  EXPECT_EQ(compact(choice["response_format"]["json_schema"]["schema"]["properties"]["kind"]["enum"]),
            R"(["viz.metric"])");
  EXPECT_EQ(choice["max_tokens"], 160);
  const json::Value line = trace.step("choose").at(0);
  EXPECT_EQ(line["chosen_by"], "the decision adapter");
  EXPECT_EQ(line["decision"], "viz.metric");
  EXPECT_GE(line["probability"].get<double>(), 0.99);
}

TEST(PartChoice, AgainstTheModelServerWhenTheModelRefuses) {
  EnvGuard decisions("QUORVEL_DECISIONS", std::nullopt);
  Trace trace;
  auto served = serve(script_of(json::Value::array(
      {chat_refusal("You help search a library", 500), chat_refusal("You choose one part for one place", 400)})));
  ASSERT_TRUE(served);
  EXPECT_EQ(choose(*served->access, kFill), (b::PartChoice{"viz.metric", "viz.metric", kFillTitle, "average", ""}));
  // Each refused request was tried again with a grammar; then the words decide.
  const auto bodies = served->chat_bodies();
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_TRUE(bodies[1].contains("grammar"));
  EXPECT_TRUE(bodies[3].contains("grammar"));
  EXPECT_EQ(trace.step("choose").at(0)["chosen_by"], "the words alone");
}

}  // namespace
