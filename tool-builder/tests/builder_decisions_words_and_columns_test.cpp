// Two small decisions that feed others: other search words for a place on a
// page, and the columns of one table. Both send nothing for blank words and
// answer nothing (or no words) when the model gives no usable answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/search_words.hpp"
#include "quorvel/builder/decisions/table_columns.hpp"

namespace {

using namespace decisions_test;
using Words = std::vector<std::string>;

// Each row is fed to a scripted model as the raw answer, and the words that come out must match in
// order. An unusable answer and a failing model both end as an empty list, so a caller cannot tell
// the two apart.
TEST(SearchWords, WhatTheAnswerGives) {
  // The longest word kept has 24 letters. The row built from this sends 24 letters, then 25, then
  // "ok", and only the 25-letter entry is dropped: it is not shortened, and it does not spoil the
  // rest of the answer.
  const std::string w24(24, 'w');
  const struct {
    std::string answer;
    Words words;
  } cases[] = {
      // Texts trimmed and lower-cased; a word with other marks, and an entry
      // of another kind, left out; repeats kept.
      {R"({"words":["Notes"," memo ","to-do list","e-mail!","x",5]})", {"notes", "memo", "to-do list", "x"}},
      {R"({"words":["total","sum","total"]})", {"total", "sum", "total"}},
      {R"({"words":[")" + w24 + R"(",")" + w24 + R"(w","ok"]})", {w24, "ok"}},
      {R"({"words":["Préfixe","数字"]})", {"préfixe", "数字"}},
      // Fewer than asked for are taken; more than six is no answer.
      {R"({"words":["one"]})", {"one"}},
      {R"({"words":["a","b","c","d","e","f","g","h"]})", {}},
      {R"({"words":"notes, memo"})", {}},
      {R"({"other":["notes"]})", {}},
      {"!", {}},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("search_words", c.answer);
    EXPECT_EQ(run(b::suggest_search_words(model, "a spot to scribble how the meeting went")), c.words) << c.answer;
  }
}

TEST(SearchWords, TheRequestAndBlankWords) {
  ScriptedModel model;
  EXPECT_TRUE(run(b::suggest_search_words(model, " \n\t ")).empty());
  EXPECT_TRUE(model.asks.empty());
  // The words are cut at 240 characters, so of 300 z's and a tail only the first 240 z's reach the
  // request.
  run(b::suggest_search_words(model, std::string(300, 'z') + "  tail"));
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::search_words_prompt());
  EXPECT_EQ(model.asks[0].user, "The user wants: " + std::string(240, 'z'));
  EXPECT_EQ(model.asks[0].max_tokens, 60u);
  // The schema asks for three to six words, but only the upper bound is held against the answer:
  // the table above accepts a single word and turns eight into no words.
  EXPECT_EQ(compact(model.asks[0].schema),
            R"({"additionalProperties":false,"properties":{"words":{"items":{"type":"string"},"maxItems":6,)"
            R"("minItems":3,"type":"array"}},"required":["words"],"type":"object"})");
  EXPECT_TRUE(run(b::suggest_search_words(b::no_model(), "notes")).empty());
}

TEST(TableColumns, WhatTheAnswerGives) {
  const struct {
    const char* answer;
    // No value means no usable answer, while an empty vector means the model answered with no
    // columns. The rows keep the two apart, so the function must not fold one into the other.
    std::optional<std::vector<std::string>> columns;  // compact JSON of each
  } cases[] = {
      // Names are keys from here on.
      {R"j({"columns":[{"holds":"text","name":"Supplier Name"},{"holds":"money","name":"Cost ($)"}]})j",
       std::vector<std::string>{R"({"holds":"text","name":"supplier_name"})", R"({"holds":"money","name":"cost"})"}},
      // Entries that do not fit the schema are left out.
      {R"({"columns":[{"holds":"text","name":"a"},{"holds":"colour","name":"b"},{"holds":"text","name":7},)"
       R"({"holds":"text","name":"c","extra":1},"d",{"holds":"worked out","name":"total"}]})",
       std::vector<std::string>{R"({"holds":"text","name":"a"})", R"({"holds":"worked out","name":"total"})"}},
      // An empty list is an answer; eleven columns, no list, or a failure is none.
      {R"({"columns":[]})", std::vector<std::string>{}},
      {R"({"columns":[{"holds":"text","name":"1"},{"holds":"text","name":"2"},{"holds":"text","name":"3"},)"
       R"({"holds":"text","name":"4"},{"holds":"text","name":"5"},{"holds":"text","name":"6"},)"
       R"({"holds":"text","name":"7"},{"holds":"text","name":"8"},{"holds":"text","name":"9"},)"
       R"({"holds":"text","name":"10"},{"holds":"text","name":"11"}]})",
       std::nullopt},
      {R"({"columns":{"holds":"text","name":"a"}})", std::nullopt},
      {R"({"rows":[]})", std::nullopt},
      {"!", std::nullopt},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_columns", c.answer);
    const auto columns = run(b::name_table_columns(model, "Jobs for a builder.", "suppliers and what they cost"));
    // A mismatch has to end the test here, because the expected list is dereferenced below
    // whenever columns came back.
    ASSERT_EQ(columns.has_value(), c.columns.has_value()) << c.answer;
    if (!columns) continue;
    std::vector<std::string> written;
    for (const json::Value& column : *columns) written.push_back(compact(column));
    EXPECT_EQ(written, *c.columns) << c.answer;
  }
}

TEST(TableColumns, TheRequestAndBlankWords) {
  ScriptedModel model;
  EXPECT_EQ(run(b::name_table_columns(model, "A tool.", " \n ")), std::nullopt);
  EXPECT_TRUE(model.asks.empty());
  // Runs of blanks and the line break become single spaces before the cut at 240. The tidied words
  // take 26 characters, which leaves room for 214 exclamation marks; cutting the raw text first
  // would leave only 212.
  run(b::name_table_columns(model, "Jobs, quotes and money.", "suppliers   with\ntheir phone" + std::string(300, '!')));
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::table_columns_prompt());
  EXPECT_EQ(model.asks[0].max_tokens, 300u);
  EXPECT_EQ(model.asks[0].user,
            "The tool: Jobs, quotes and money.\nThe table: suppliers with their phone" + std::string(240 - 26, '!'));
  // Two to ten columns are asked for, yet the table above accepts an empty list and refuses
  // eleven. The list of kinds is also what entries are held to: "colour" is not in it, so that
  // column was left out.
  EXPECT_EQ(compact(model.asks[0].schema["properties"]["columns"]),
            R"({"items":{"additionalProperties":false,"properties":{"holds":{"enum":["text","number","money","date",)"
            R"("worked out","tick","photo"],"type":"string"},"name":{"type":"string"}},"required":["holds","name"],)"
            R"("type":"object"},"maxItems":10,"minItems":2,"type":"array"})");
  EXPECT_EQ(run(b::name_table_columns(b::no_model(), "A tool.", "suppliers")), std::nullopt);
}

TEST(WordsAndColumns, AgainstTheModelServer) {
  // One script serves both decisions, each answered by the rule that carries its name. The
  // capitals in the answers show that the tidying also happens on the way back from a server.
  auto served = serve(script_of(json::Value::array(
      {chat_rule("search_words", {R"({"words":["Contacts","directory","phone"]})"}),
       chat_rule("table_columns",
                 {R"({"columns":[{"holds":"text","name":"Name"},{"holds":"text","name":"Phone"}]})"})})));
  ASSERT_TRUE(served);
  EXPECT_EQ(run(b::suggest_search_words(*served->access, "the staff and how to ring them")),
            (Words{"contacts", "directory", "phone"}));
  const auto columns = run(b::name_table_columns(*served->access, "A staff list.", "the staff and their phones"));
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->size(), 2u);
  const auto bodies = served->chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // Bodies come in the order of the calls, so the first belongs to the search words and the second
  // to the columns. Message 0 holds the system prompt and message 1 the user text.
  EXPECT_EQ(bodies[0]["messages"][0]["content"], b::search_words_prompt());
  EXPECT_EQ(bodies[0]["max_tokens"], 60);
  EXPECT_EQ(bodies[1]["messages"][1]["content"], "The tool: A staff list.\nThe table: the staff and their phones");
  EXPECT_EQ(bodies[1]["max_tokens"], 300);
}

}  // namespace
