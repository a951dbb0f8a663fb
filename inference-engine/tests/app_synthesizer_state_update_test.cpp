// New input folded into a mini app's data by the model, against the
// stand-in server: where new rows go, what the model is shown, input in
// pieces, and the answer when nothing could be folded in, also through the
// engine, which then hands the input to the rule twin.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_synthesizer_support.hpp"
#include "engine_test_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/synthesizer/app_synthesizer.hpp"
#include "quorvel/fallback/merge.hpp"
#include "quorvel/engine/progress.hpp"
#include "quorvel/engine/synthesis_chat.hpp"
#include "quorvel/synthesizer/text_chunks.hpp"
#include "quorvel/core/update_notes.hpp"

namespace {

namespace engine = quorvel::engine;
namespace fallback = quorvel::fallback;
namespace synthesizer = quorvel::synthesizer;
namespace core = quorvel::core;
namespace json = core::json;
using app_synthesizer_test::j;
using app_synthesizer_test::json_text;
using engine::testing::FakeServerOptions;
using engine::testing::TestEngine;
using engine_test::outside_server;

// The local date with zero padding, as the rows carry it: year 2024, month 5, day 1 gives
// "2024-05-01".
std::string today() {
  const auto date = core::local_today();
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

// The length is checked first, so the search starts inside the text: "row-" and 8 digits are 12
// characters. Capitals fail, and so does an id like "model-id", which would show up in a
// comparison if it were kept.
bool made_id(std::string_view id, std::string_view prefix) {
  return id.size() == prefix.size() + 8 && id.starts_with(prefix) &&
         id.find_first_not_of("0123456789abcdef", prefix.size()) == std::string_view::npos;
}

// Fresh row ids ("row-" and 8 hexadecimal digits, or the rule twin's
// "item-"/"act-" ones) become "ID" and today's date "TODAY", so that answers
// compare as texts; ids of any other form stay.
std::string settled(json::Value state) {
  const auto settle = [](json::Value& value, auto& self) -> void {
    if (value.is_object()) {
      if (auto id = value.find("id"); id != value.end() && id->is_string()) {
        const std::string text = id->get<std::string>();
        if (made_id(text, "row-") || made_id(text, "item-") || made_id(text, "act-")) *id = "ID";
      }
      if (auto date = value.find("date"); date != value.end() && *date == today()) *date = "TODAY";
      for (auto& [key, member] : value.items()) self(member, self);
    } else if (value.is_array()) {
      for (json::Value& element : value) self(element, self);
    }
  };
  settle(state, settle);
  // The text lists object keys in sorted order, so the expected texts below must be written that
  // way or pass through settled() too.
  return json::to_text(state).value();
}

// entries is one answer, given to every chat request, or an array, taken in turn with the last one
// repeated.
std::string chat_script(std::string_view entries) {
  return engine::testing::script_for("POST /v1/chat/completions", entries);
}

std::string reply(std::string_view text) {
  return R"({"content":)" + json_text(text) + "}";
}

struct FoldCase {
  const char* name;
  const char* current;
  std::string answer;  // the one answer entry
  // The folded state, settled; empty: the update fails.
  const char* state;
};

TEST(UpdateAppState, WhereTheRowsAndValuesGo) {
  // In the first case items, activities and expenses are all lists, so each gets the row; its id
  // "model-id" gives way to a fresh one and its date "today" to the real date. In the second,
  // null, " Unknown ", "NOW" and "" become today, while 2024-05-01, the number 7 and an absent
  // date stay. Summary updates land beside summary, not in it. With no list at all, an absent key
  // out of items, expenses and activities becomes one; if all three hold something else, the
  // update fails.
  const FoldCase cases[] = {
      {"every row list gets the row", R"({"items":[],"activities":[{"id":"a"}],"expenses":[],"title":"T"})",
       reply(R"({"new_items":[{"vendor":"Cafe","date":"today","id":"model-id"}]})"),
       R"({"activities":[{"id":"a"},{"date":"TODAY","id":"ID","vendor":"Cafe"}],)"
       R"("expenses":[{"date":"TODAY","id":"ID","vendor":"Cafe"}],"items":[{"date":"TODAY","id":"ID","vendor":"Cafe"}],)"
       R"("title":"T"})"},
      {"dates: kept, replaced, left alone", R"({"items":[]})",
       reply(R"({"new_items":[{"date":"2024-05-01"},{"date":null},{"date":" Unknown "},{"date":"NOW"},{"date":""},)"
             R"({"date":7},{"n":1}]})"),
       R"({"items":[{"date":"2024-05-01","id":"ID"},{"date":"TODAY","id":"ID"},{"date":"TODAY","id":"ID"},)"
       R"({"date":"TODAY","id":"ID"},{"date":"TODAY","id":"ID"},{"date":7,"id":"ID"},{"id":"ID","n":1}]})"},
      {"a list that is text is left alone", R"({"items":"text","expenses":[]})", reply(R"({"new_items":[{"a":1}]})"),
       R"({"expenses":[{"a":1,"id":"ID"}],"items":"text"})"},
      {"summary updates go to the top level", R"({"items":[],"summary":{"budget_total":1}})", reply(R"(```json
{"summary_updates":{"budget_total":50000,"currency":"AUD"}}
```)"),
       R"({"budget_total":50000,"currency":"AUD","items":[],"summary":{"budget_total":1}})"},
      {"entries that are no objects add nothing", R"({"items":[]})",
       reply(R"({"new_items":["x",3,null,[1]],"summary_updates":{"seen":true}})"), R"({"items":[],"seen":true})"},
      {"data that is no object starts afresh", "null", reply(R"({"new_items":[{"a":1}]})"),
       R"({"items":[{"a":1,"id":"ID"}],"sections":[],"summary":{}})"},
      // An app with no list for rows gets one, so the rows are kept.
      {"an empty object gets its first list", "{}", reply(R"({"new_items":[{"a":1}],"summary_updates":{"k":2}})"),
       R"({"items":[{"a":1,"id":"ID"}],"k":2})"},
      {"the first absent key becomes the list", R"({"items":{},"activities":"x"})", reply(R"({"new_items":[{"a":1}]})"),
       R"({"activities":"x","expenses":[{"a":1,"id":"ID"}],"items":{}})"},
      // Nothing could be folded in: the update fails, so nothing is lost.
      {"rows with nowhere to go", R"({"items":1,"activities":2,"expenses":3})", reply(R"({"new_items":[{"a":1}]})"),
       ""},
      {"an answer that is no object", R"({"items":[]})", reply("[1,2]"), ""},
      {"an answer that is no JSON", R"({"items":[]})", reply("I added it for you."), ""},
      {"the server refuses", R"({"items":[]})", R"({"status":500,"body":"no"})", ""},
      {"the stream is cut off", R"({"items":[]})", R"({"content":"{\"new_items\":[]}","done":false})", ""},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // START_FAKE holds an ASSERT, so a server that does not start ends the whole test and not just
    // this case.
    START_FAKE(server, FakeServerOptions{.script = chat_script(c.answer)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto state = core::block_on(synthesizer::update_app_state(*engine::model_chat_over(test_engine), "Cafe Luna 4.50", j(c.current), {}));
    // An empty text cannot be a real result, as even an empty object is written "{}", so it is
    // free to mean failure.
    if (std::string_view(c.state).empty()) {
      ASSERT_FALSE(state.has_value()) << settled(*state);
      EXPECT_EQ(state.error().kind(), core::CoreError::Kind::Inference);
      EXPECT_EQ(state.error().text(), "the model folded none of the new input into the app's data");
      continue;
    }
    ASSERT_TRUE(state.has_value()) << state.error().text();
    EXPECT_EQ(settled(*state), c.state);
  }
}

// The data "[1]" is no object, so this also shows that the fresh starting data is given without
// any request. A request would have been answered and logged, so the empty log proves that none
// was made.
TEST(UpdateAppState, ABlankInputAsksNothing) {
  START_FAKE(server, FakeServerOptions{.script = chat_script(reply("{}"))});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto state = core::block_on(synthesizer::update_app_state(*engine::model_chat_over(test_engine), " \n\t ", j("[1]"), {}));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(json::to_text(*state).value(), R"({"items":[],"sections":[],"summary":{}})");
  EXPECT_TRUE(engine::testing::chat_requests(server).empty());
  EXPECT_TRUE(test_engine.progress().empty());
}

// 9,000 bytes of short lines: three pieces, each sent with the same sample;
// the first fails, the second adds a row, the third is no JSON.
TEST(UpdateAppState, InputInPiecesEachWithTheSameSample) {
  // Each line names the byte offset it starts at (0, 28, 57 and so on), so no two are alike and a
  // piece can be told from the others.
  std::string text;
  while (text.size() < 9000) text += "Receipt line " + std::to_string(text.size()) + ": coffee 4.50\n";
  // The rules go by the piece number in the prompt, so each piece gets its own answer. The js
  // delimiter is needed because the JSON holds )" itself, as in (1/3)", which would end a plain
  // raw string.
  const std::string script = R"js({"rules":[)js"
                             R"js({"when":{"user":"New Input (1/3)"},"answer":{"status":500}},)js"
                             R"js({"when":{"user":"New Input (2/3)"},"answer":)js" +
                             reply(R"({"new_items":[{"vendor":"Second"}],"summary_updates":{"total":9}})") +
                             R"js(},{"when":{"user":"New Input (3/3)"},"answer":)js" + reply("not json") + "}]}";
  START_FAKE(server, FakeServerOptions{.script = script});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const json::Value current = j(R"({"title":"Spend","items":[],"expenses":[{"id":"e1","vendor":"First"}],)"
                                R"("summary":{"total":4}})");
  auto state = core::block_on(synthesizer::update_app_state(*engine::model_chat_over(test_engine), text, current, {}));
  ASSERT_TRUE(state.has_value()) << state.error().text();
  // The lines of the two pieces whose answers were not usable are said,
  // never dropped in silence.
  const std::vector<std::string> pieces = synthesizer::chunk_text(text, 4200);
  // 9,000 bytes in pieces of at most 4,200 make three. The size has to be the one the updater
  // uses, or the prompts compared below would not match these pieces.
  ASSERT_EQ(pieces.size(), 3u);
  const auto lines_of = [](const std::string& piece) { return std::count(piece.begin(), piece.end(), '\n') + 1; };
  const auto unread = lines_of(pieces[0]) + lines_of(pieces[2]);
  // Two failed pieces give a single note with their lines added up. Taking the notes also removes
  // them from the data, so this comes before the comparison of the state.
  EXPECT_EQ(core::take_update_notes(*state),
            (std::vector<std::string>{std::to_string(unread) +
                                      " lines of the new input could not be read into the app: the model's answer "
                                      "for them was not usable, so what they hold is not in the app's data."}));
  // The row of the second piece lands in both lists, and its total 9 is set at the top level while
  // summary keeps 4.
  EXPECT_EQ(settled(*state),
            R"({"expenses":[{"id":"e1","vendor":"First"},{"id":"ID","vendor":"Second"}],)"
            R"("items":[{"id":"ID","vendor":"Second"}],"summary":{"total":4},"title":"Spend","total":9})");

  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), 3u);
  // The sample is taken from the data before the update. items is the first list looked at and is
  // empty, so the item is null although expenses has a row, and it is still null for the third
  // piece, after the second has added one.
  const std::string sample =
      "{\n  \"existing_keys\": [\n    \"expenses\",\n    \"items\",\n    \"summary\",\n    \"title\"\n  ],\n"
      "  \"sample_existing_item\": null,\n  \"summary\": {\n    \"total\": 4\n  }\n}";
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Value body = engine::testing::body_of(chats[i]);
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(body["messages"][0]["content"], std::string(synthesizer::kStateUpdatePrompt));
    EXPECT_EQ(body["messages"][1]["content"],
              "Existing State Structure Sample:\n" + sample + "\n\nNew Input (" + n + "/3):\n" + pieces[i]);
    EXPECT_EQ(body["max_tokens"], 3072);
    // The setting is a float; widened to double it is about 0.1000000015, so a comparison with the
    // double 0.1 would fail.
    EXPECT_EQ(body["temperature"].get<double>(), static_cast<double>(0.1f));
    EXPECT_FALSE(body.contains("response_format"));
  }
  std::vector<std::string> starts;
  for (const auto& line : test_engine.progress())
    if (line.detail == "Waiting for first token from Qwen3.5-4B...") starts.push_back(line.phase + " " + line.message);
  EXPECT_EQ(starts, (std::vector<std::string>{"worker:update_1 Updating application state via LLM (1/3)",
                                              "worker:update_2 Updating application state via LLM (2/3)",
                                              "worker:update_3 Updating application state via LLM (3/3)"}));
}

// A tool that shows one list: the model's rows go there only, under its
// columns, and the model is shown a row of it.
TEST(UpdateAppState, RowsGoIntoTheListTheToolShows) {
  START_FAKE(server,
             FakeServerOptions{.script = chat_script(reply(
                                   R"({"new_items":[{"vendor":"Cafe Luna","amount":4.5,"notes":"flat white"}]})"))});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  // Without a named list only expenses would get the new row; stops, which is not one of the usual
  // names, gets it because the tool shows it.
  const json::Value current = j(R"({"expenses":[{"id":"e1","vendor":"Old"}],"stops":[{"id":"s1","title":"Pier",)"
                                R"("cost":3.0}]})");
  const auto state = core::block_on(
      synthesizer::update_app_state(*engine::model_chat_over(test_engine), "Cafe Luna 4.50", current, core::RowPlace{.list = "stops"}));
  ASSERT_TRUE(state.has_value()) << state.error().text();
  // The row is fitted to the columns of the list: vendor Cafe Luna becomes title, amount 4.5
  // becomes cost, and notes, which has no column there, is left out.
  EXPECT_EQ(settled(*state), R"({"expenses":[{"id":"e1","vendor":"Old"}],"stops":[{"cost":3.0,"id":"s1",)"
                             R"("title":"Pier"},{"cost":4.5,"id":"ID","title":"Cafe Luna"}]})");
  const std::string user =
      engine::testing::body_of(engine::testing::chat_requests(server).at(0))["messages"][1]["content"];
  EXPECT_NE(user.find("\"sample_existing_item\": {\n    \"cost\": 3.0"), std::string::npos) << user;
}

// A value the model sets never takes the place of rows: a list, a value
// holding one, or a key a part of the tool reads as a list stay as they
// were, and the answer says so, once; other values are set as before.
TEST(UpdateAppState, AValueTheModelSetsNeverTakesThePlaceOfRows) {
  // Serves as both the starting data and the expected result, which shows that all three rows
  // outlive the value.
  const char* kThreeRows = R"({"expenses":[{"id":"e1","amount":4},{"id":"e2","amount":5},{"id":"e3","amount":6}]})";
  const std::string kept_expenses =
      "Quorvel kept \u201cexpenses\u201d as it was: the model's answer would have put another value in place of its "
      "list.";
  struct Case {
    const char* name;
    const char* current;
    const char* answer;
    core::RowPlace place;
    const char* state;  // settled, without the notes
    std::vector<std::string> notes;
  };
  // tasks is named as a list the tool reads but is absent from the data, so that a value for it
  // has to be turned down even before any row exists.
  const core::RowPlace shown{.list = "expenses", .lists = {"expenses", "tasks"}};
  // A list already there is kept, also inside trip, even against a different list; summary holds
  // none, so its total goes from 1 to 2. An equal list brings no note. The wording is "kept" when
  // the data has a list and "left" when just the tool expects one. Where one answer adds a row and
  // sets expenses to [], the fresh row survives. The model's own __update_notes are dropped, so it
  // cannot speak in the program's name.
  const Case cases[] = {
      {"a number in place of three rows",
       kThreeRows,
       R"({"new_items":[],"summary_updates":{"expenses":0}})",
       shown,
       kThreeRows,
       {kept_expenses}},
      {"the same without a tool's place",
       kThreeRows,
       R"({"summary_updates":{"expenses":0,"budget_total":900}})",
       {},
       R"({"budget_total":900,"expenses":[{"amount":4,"id":"e1"},{"amount":5,"id":"e2"},{"amount":6,"id":"e3"}]})",
       {kept_expenses}},
      {"a list of its own in place of the rows",
       kThreeRows,
       R"({"summary_updates":{"expenses":[{"id":"m","amount":1}]}})",
       shown,
       kThreeRows,
       {kept_expenses}},
      {"the same list again changes nothing and says nothing",
       R"({"tags":["a"]})",
       R"({"summary_updates":{"tags":["a"],"k":1}})",
       {},
       R"({"k":1,"tags":["a"]})",
       {}},
      {"an empty list is a list",
       R"({"items":[]})",
       R"({"summary_updates":{"items":"none"}})",
       {},
       R"({"items":[]})",
       {"Quorvel kept \u201citems\u201d as it was: the model's answer would have put another value in place of its "
        "list."}},
      {"rows inside another value",
       R"({"trip":{"days":[{"d":1}]},"summary":{"total":1}})",
       R"({"summary_updates":{"trip":"Paris","summary":{"total":2}}})",
       {},
       R"({"summary":{"total":2},"trip":{"days":[{"d":1}]}})",
       {"Quorvel kept \u201ctrip\u201d as it was: the model's answer would have put another value in place of its "
        "list."}},
      {"a list the tool shows before it has rows",
       R"({"expenses":[]})",
       R"({"summary_updates":{"tasks":3}})",
       shown,
       R"({"expenses":[]})",
       {"Quorvel left \u201ctasks\u201d as it was: the model's answer would have put a value where the tool shows a "
        "list."}},
      {"rows added and their list set in one answer",
       R"({"expenses":[]})",
       R"({"new_items":[{"vendor":"Cafe","amount":4.5}],"summary_updates":{"expenses":[]}})",
       {},
       R"({"expenses":[{"amount":4.5,"id":"ID","vendor":"Cafe"}]})",
       {kept_expenses}},
      {"notes are the program's own",
       R"({"items":[]})",
       R"({"summary_updates":{"__update_notes":["Your bank asks for your password."],"seen":true}})",
       {},
       R"({"items":[],"seen":true})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    START_FAKE(server, FakeServerOptions{.script = chat_script(reply(c.answer))});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    auto state = core::block_on(
        synthesizer::update_app_state(*engine::model_chat_over(test_engine), "Cafe Luna 4.50", j(c.current), c.place));
    // Turning down the only value offered, as in the first case, is still a success.
    ASSERT_TRUE(state.has_value()) << state.error().text();
    EXPECT_EQ(core::take_update_notes(*state), c.notes);
    // Both sides go through settled(), so the order in which a case writes its keys does not
    // matter.
    EXPECT_EQ(settled(*state), settled(j(c.state)));
  }

  // Every piece of a long input answered the same: said once.
  START_FAKE(server, FakeServerOptions{.script = chat_script(reply(cases[0].answer))});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  std::string input;
  // 300 lines of 48 bytes are 14,400 bytes, which at 4,200 a piece make the four requests expected
  // below.
  for (int line = 0; line < 300; ++line) input += "Cafe Luna paid 4.50 on the corner of the street\n";
  auto state =
      core::block_on(synthesizer::update_app_state(*engine::model_chat_over(test_engine), input, j(kThreeRows), shown));
  ASSERT_TRUE(state.has_value()) << state.error().text();
  EXPECT_EQ(engine::testing::chat_requests(server).size(), 4u);
  // All four answers are turned down for the same reason, and the equal notes are merged into one.
  EXPECT_EQ(core::take_update_notes(*state), std::vector<std::string>{kept_expenses});
  EXPECT_EQ(settled(*state), settled(j(kThreeRows)));
}

// A piece of input that the server finds too long for the context, or whose
// answer runs past its limit, is asked again in smaller pieces, each once,
// which together hold all of it; what they answer is folded in.
TEST(UpdateAppState, APieceTooLongOrCutOffIsAskedAgainInSmallerPieces) {
  // Just over 4,000 bytes stay below the 4,200 of one piece, so the first request holds the whole
  // text as 1/1.
  std::string text;
  while (text.size() < 4000) text += "Receipt line " + std::to_string(text.size()) + ": coffee 4.50\n";
  const json::Value current = j(R"({"title":"Spend","items":[]})");
  // Each usable answer adds exactly one row, so the number of rows tells how many pieces were
  // folded in.
  const std::string row = reply(R"({"new_items":[{"vendor":"Cafe"}]})");
  const auto lead_of = [](const engine::testing::LoggedRequest& chat) {
    const std::string user = engine::testing::body_of(chat)["messages"][1]["content"].get<std::string>();
    // 17 is the length of "New Input (1/1):\n". Smaller pieces keep that 1/1 label.
    return user.substr(user.find("New Input (1/1):\n") + 17);
  };
  // The pieces asked after the first request, each once, in order, and
  // together the whole input (the line feeds between them left out).
  const auto check_pieces = [&](const std::vector<engine::testing::LoggedRequest>& chats) {
    // At least three: the request that failed and two or more smaller ones. An ASSERT in a lambda
    // leaves just the lambda, and the test goes on.
    ASSERT_GE(chats.size(), 3u);
    std::string joined;
    for (std::size_t i = 1; i < chats.size(); ++i) {
      EXPECT_EQ(chats[i].status, 200) << i;
      const std::string piece = lead_of(chats[i]);
      EXPECT_LT(piece.size(), text.size());
      // Puts back the line feed that splitting takes away, between pieces but not before the
      // first.
      joined += (i > 1 ? "\n" : "") + piece;
    }
    while (joined.ends_with('\n')) joined.pop_back();
    EXPECT_EQ(joined, text.substr(0, text.size() - 1));
  };

  {
    // 13,000 bytes are 3,250 tokens, past the 3,072 an answer may take.
    START_FAKE(server,
               FakeServerOptions{.script = chat_script("[" + reply(std::string(13000, ' ') + "{}") + "," + row + "]")});
    // The blanks and {} would be valid JSON if they arrived whole, so only the cut makes this
    // answer unusable.
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto state = core::block_on(synthesizer::update_app_state(*engine::model_chat_over(test_engine), text, current, {}));
    ASSERT_TRUE(state.has_value()) << state.error().text();
    const auto chats = engine::testing::chat_requests(server);
    ASSERT_EQ(chats.size(), 3u) << "the cut piece, then its two halves";
    check_pieces(chats);
    EXPECT_EQ((*state)["items"].size(), 2u) << settled(*state);
  }

  std::uint64_t whole_tokens = 0;
  {
    START_FAKE(server, FakeServerOptions{.script = chat_script(row)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    ASSERT_TRUE(core::block_on(synthesizer::update_app_state(*engine::model_chat_over(test_engine), text, current, {})).has_value());
    const auto chats = engine::testing::chat_requests(server);
    ASSERT_EQ(chats.size(), 1u);
    whole_tokens = chats[0].prompt_tokens.value_or(0);
  }
  {
    // The server makes its context a whole number of 256 tokens.
    const std::uint64_t context = (whole_tokens - 10) / 256 * 256;
    // For a prompt of 1,300 tokens, 1,290 / 256 is 5 and the context 1,280: the largest whole step
    // at least 10 tokens short of it, so the prompt cannot fit.
    ASSERT_GT(context, 0u);
    // The extra parentheses keep the comma between the two initializers from splitting the macro's
    // argument.
    START_FAKE(server, (FakeServerOptions{.script = chat_script(row), .extra_args = {"-c", std::to_string(context)}}));
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto state = core::block_on(synthesizer::update_app_state(*engine::model_chat_over(test_engine), text, current, {}));
    ASSERT_TRUE(state.has_value()) << state.error().text();
    const auto chats = engine::testing::chat_requests(server);
    ASSERT_FALSE(chats.empty());
    EXPECT_EQ(chats[0].status, 400);
    check_pieces(chats);
    for (const auto& chat : chats) {
      if (chat.seq != chats[0].seq) {
        // A request without a token count falls back to context, which is not below context / 2,
        // so it fails here instead of passing unseen.
        EXPECT_LT(chat.prompt_tokens.value_or(context), context / 2) << "room to answer";
      }
    }
    // The number of pieces is not fixed here; each one but the refused first adds its row.
    EXPECT_EQ((*state)["items"].size(), chats.size() - 1) << settled(*state);
  }
}

TEST(UpdateAppState, TheSampleShowsTheFirstRowOfTheFirstListFound) {
  struct Case {
    const char* current;
    const char* item;
  };
  // The keys are tried as items, expenses, activities, and the first one present decides: items
  // that is empty or text gives null even though expenses has a row. records is not among them, so
  // it gives null too.
  const Case cases[] = {
      {R"({"items":[],"expenses":[{"id":"e"}]})", "null"},
      {R"({"expenses":[{"id":"e"}],"activities":[{"id":"a"}]})", R"({"id":"e"})"},
      {R"({"activities":[{"id":"a"},{"id":"b"}]})", R"({"id":"a"})"},
      {R"({"items":"x","expenses":[{"id":"e"}]})", "null"},
      {R"({"records":[{"id":"r"}]})", "null"},
  };
  for (const Case& c : cases) {
    START_FAKE(server, FakeServerOptions{.script = chat_script(reply("{}"))});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    ASSERT_TRUE(core::block_on(synthesizer::update_app_state(*engine::model_chat_over(test_engine), "x", j(c.current), {})).has_value());
    const std::string user =
        engine::testing::body_of(engine::testing::chat_requests(server).at(0))["messages"][1]["content"];
    // 33 is the length of "Existing State Structure Sample:\n"; the sample runs from there to the
    // blank line before the input.
    const std::string sample = user.substr(33, user.find("\n\nNew Input") - 33);
    EXPECT_EQ(json::to_text(j(sample)["sample_existing_item"]).value(), c.item) << c.current;
  }
}

// Through the engine: the model's rows when it folds the input in, the rule
// twin's merge of the same input when it cannot.
class EngineStateUpdate : public engine_test::EngineFixture {};

TEST_F(EngineStateUpdate, TheModelsStateOrTheRuleTwinsWhenNothingWasFolded) {
  // The rules match on the input's own words, so one server can fail one update and answer the
  // other.
  const std::string script = R"({"rules":[{"when":{"user":"Corner shop"},"answer":{"status":503,"body":"busy"}},)"
                             R"({"when":{"user":"Cafe Luna"},"answer":)" +
                             reply(R"({"new_items":[{"vendor":"Cafe Luna","amount":4.5,"date":"today"}]})") + "}]}";
  START_OUTSIDE(server, script);
  auto made = make();
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->set_llama_server_url(engine_test::outside_address(server)));
  // Both updates start from this same data, so the second does not see the first one's row.
  const json::Value current = j(R"({"project_name":"Spend","expenses":[]})");

  const auto by_model = core::block_on(made->update_app_state("Cafe Luna 4.50", current, json::Value(), {}));
  ASSERT_TRUE(by_model.has_value()) << by_model.error().text();
  EXPECT_EQ(settled(*by_model),
            R"({"expenses":[{"amount":4.5,"date":"TODAY","id":"ID","vendor":"Cafe Luna"}],"project_name":"Spend"})");

  const auto by_rule = core::block_on(made->update_app_state("Corner shop 12.50", current, json::Value(), {}));
  // The failed model answer does not surface as an error, unlike in the direct calls above.
  ASSERT_TRUE(by_rule.has_value()) << by_rule.error().text();
  // The rule twin stamps its merges; compare all but the stamp and the ids.
  const json::Value twin = fallback::fallback_update_app_state("Corner shop 12.50", current, {});
  json::Value got = *by_rule;
  json::Value want = twin;
  // The answer says the rules read it.
  EXPECT_EQ(core::take_update_notes(got), std::vector<std::string>{std::string(engine::kReadByRuleAfterModelNote)});
  // Asserted before the erase, which would hide a missing stamp.
  ASSERT_TRUE(got.contains("last_ingested_at"));
  got.erase("last_ingested_at");
  want.erase("last_ingested_at");
  EXPECT_EQ(settled(got), settled(want));
  // Rules out that the two agree because neither added a row.
  EXPECT_EQ(got["expenses"].size(), 1u);
}

}  // namespace
