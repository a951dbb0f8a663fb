// Constrained JSON requests against the stand-in model server: the bodies of
// both tries, when the grammar retry happens, every failure text, thinking
// mode and the writer adapter.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "llama_http_route_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/engine/gbnf.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/engine/model_failures.hpp"
#include "quorvel/engine/server_notes.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
namespace json = core::json;
using engine::testing::FakeServerOptions;
using engine::testing::kChatRoute;
using engine::testing::TestEngine;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;

json::Value plan_schema() {
  return *json::parse(R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]})");
}

core::Result<json::Value> ask(TestEngine& test_engine, std::string_view schema_name = "plan_blueprint",
                              std::string_view user_text = "Make a plan", std::uint32_t max_tokens = 50) {
  const json::Value schema = plan_schema();
  return core::block_on(engine::ask_model_json(test_engine, "You plan.", user_text, schema_name, schema, max_tokens));
}

std::string text_of(const json::Value& value) {
  return json::to_text(value).value_or("<not text>");
}

// ---------------------------------------------------------------- the structured-output try

TEST(AskModelJson, SchemaFormIsAcceptedAtTheFirstTry) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  START_FAKE(server,
             FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"{\"a\":1}"})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto before = static_cast<std::uint64_t>(core::unix_seconds(std::chrono::system_clock::now()));

  const auto answer = ask(test_engine);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_TRUE(json::json_equal(*answer, *json::parse(R"({"a":1})")));

  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), 1u);
  // Compact, keys in byte order at every level, 0.1 as a float, no "lora"
  // when the server holds no writer adapter.
  EXPECT_EQ(chats[0].body,
            R"({"cache_prompt":true,"chat_template_kwargs":{"enable_thinking":false},"max_tokens":50,)"
            R"("messages":[{"content":"You plan.","role":"system"},{"content":"Make a plan","role":"user"}],)"
            R"("response_format":{"json_schema":{"name":"plan_blueprint","schema":{"properties":{"a":)"
            R"({"type":"integer"}},"required":["a"],"type":"object"},"strict":true},"type":"json_schema"},)"
            R"("temperature":0.1})");
  EXPECT_EQ(chats[0].headers.at("authorization"), server.authorization());
  EXPECT_EQ(chats[0].headers.at("content-type"), "application/json");

  const auto lines = test_engine.progress();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].phase, "llm:plan_blueprint");
  EXPECT_EQ(lines[0].message, "Dispatching constrained inference request (plan_blueprint) to Qwen3.5-4B...");
  EXPECT_EQ(lines[0].detail, "System: You plan.\nPrompt excerpt:\nMake a plan");
  EXPECT_EQ(lines[1].phase, "llm:plan_blueprint:output");
  EXPECT_EQ(lines[1].message, "Received structured JSON response from Qwen3.5-4B (plan_blueprint)");
  EXPECT_EQ(lines[1].detail, R"({"a":1})");

  EXPECT_EQ(test_engine.ensure_calls.load(), 1);
  EXPECT_EQ(test_engine.ensure_calls_held.load(), 1);
  EXPECT_GE(test_engine.last_use.load(), before);
  EXPECT_EQ(test_engine.in_flight.load(), 0);
}

TEST(AskModelJson, ProgressShowsTheFirst480CharactersOfTheUserText) {
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"{}"})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += "\xC3\xA9";
  std::string first_480;
  for (int i = 0; i < 480; ++i) first_480 += "\xC3\xA9";

  ASSERT_TRUE(ask(test_engine, "plan", long_text).has_value());
  ASSERT_TRUE(ask(test_engine, "plan", "ten chars!").has_value());
  const auto lines = test_engine.progress();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].detail, "System: You plan.\nPrompt excerpt:\n" + first_480);
  EXPECT_EQ(lines[2].detail, "System: You plan.\nPrompt excerpt:\nten chars!");
  // The request itself carries the whole text.
  EXPECT_EQ(engine::testing::body_of(engine::testing::chat_requests(server)[0])["messages"][1]["content"], long_text);
}

TEST(AskModelJson, ThinkingModeRaisesTheTokensOfTheFirstTryOnly) {
  START_FAKE(server,
             FakeServerOptions{.script = engine::testing::script_for(
                                   kChatRoute, R"([{"status":400,"body":"no schema"},{"content":"{\"a\":2}"}])")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  test_engine.thinking = true;

  const auto answer = ask(test_engine);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_TRUE(json::json_equal(*answer, *json::parse(R"({"a":2})")));

  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), 2u);
  const json::Value first = engine::testing::body_of(chats[0]);
  EXPECT_EQ(text_of(first["chat_template_kwargs"]), R"({"enable_thinking":true})");
  EXPECT_EQ(text_of(first["max_tokens"]), "1074");
  const json::Value second = engine::testing::body_of(chats[1]);
  EXPECT_EQ(text_of(second["chat_template_kwargs"]), R"({"enable_thinking":false})");
  EXPECT_EQ(text_of(second["max_tokens"]), "50");
}

// ---------------------------------------------------------------- the grammar retry

TEST(AskModelJson, ARefusedFirstTryIsRetriedOnceWithTheGrammar) {
  START_FAKE(server,
             FakeServerOptions{.script = engine::testing::script_for(
                                   kChatRoute, R"([{"status":400,"body":"no schema"},{"content":"{\"a\":2}"}])")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto answer = ask(test_engine);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(text_of(*answer), R"({"a":2})");

  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].status, 400);
  // The server read the grammar, and nothing in it let white space run on.
  EXPECT_EQ(chats[1].grammar, std::optional<std::string>("ok"));
  const json::Value second = engine::testing::body_of(chats[1]);
  EXPECT_FALSE(second.contains("response_format"));
  ASSERT_TRUE(second.contains("grammar"));
  EXPECT_EQ(second["grammar"], engine::schema_to_gbnf(plan_schema()));
  // Keys in byte order, "grammar" between the template switch and the tokens.
  const std::string expected_start =
      R"({"cache_prompt":true,"chat_template_kwargs":{"enable_thinking":false},"grammar":)";
  EXPECT_EQ(chats[1].body.substr(0, expected_start.size()), expected_start);
  EXPECT_NE(chats[1].body.find(R"(,"max_tokens":50,"messages":[{"content":"You plan.","role":"system"},)"),
            std::string::npos);
  EXPECT_TRUE(chats[1].body.ends_with(R"(,"temperature":0.1})")) << chats[1].body;
  EXPECT_EQ(chats[1].headers.at("authorization"), server.authorization());
}

TEST(AskModelJson, BothTriesRefusedGiveTheStatusAndTheBody) {
  struct Case {
    const char* second_answer;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({"status":400,"body":"no schema"})", "llama-server returned 400 Bad Request: no schema"},
      {R"({"status":503,"body":"busy"})", "llama-server returned 503 Service Unavailable: busy"},
      {R"({"status":599,"body":"odd"})", "llama-server returned 599 <unknown status code>: odd"},
      {R"({"status":500,"body":""})", "llama-server returned 500 Internal Server Error: "},
      {R"({"status":400,"body":"\u00e9t\u00e9 \ud83d\ude42"})",
       "llama-server returned 400 Bad Request: \xC3\xA9t\xC3\xA9 \xF0\x9F\x99\x82"},
  };
  for (const Case& c : cases) {
    START_FAKE(server, FakeServerOptions{
                           .script = engine::testing::script_for(
                               kChatRoute, std::string(R"([{"status":400,"body":"first"},)") + c.second_answer + "]")});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto answer = ask(test_engine);
    ASSERT_FALSE(answer.has_value()) << c.second_answer;
    EXPECT_EQ(answer.error().kind(), core::CoreError::Kind::Inference);
    EXPECT_EQ(answer.error().text(), c.message);
    EXPECT_EQ(engine::testing::chat_requests_when(server, 2).size(), 2u) << "never more than two tries";
  }
}

// ---------------------------------------------------------------- failures

// A refused key is a key fault: no grammar try follows, and the failure
// says so (once in the log as well).
TEST(AskModelJson, ARefusedKeyFailsAtOnceAsAKeyFault) {
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"{}"})")});
  engine::ModelEndpoint wrong = engine::testing::endpoint_of(server);
  wrong.key = "not-the-key";
  TestEngine test_engine(wrong);
  const auto answer = ask(test_engine);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text(), "llama-server refused the key: 401 Unauthorized");
  EXPECT_EQ(engine::testing::chat_requests(server).size(), 1u);
  std::size_t said = 0;
  for (const std::string& note : engine::server_notes())
    said += note.find(server.base_url() + " answers 401 Unauthorized") != std::string::npos ? 1 : 0;
  EXPECT_EQ(said, 1u);
}

TEST(AskModelJson, AnswersThatCannotBeUsedFailWithoutARetry) {
  struct Case {
    const char* answer;
    const char* prefix;
    const char* suffix;
  };
  const std::vector<Case> cases = {
      {R"({"body":"not json"})", "Invalid JSON from llama-server: ", ""},
      {R"({"status":201,"body":""})", "Invalid JSON from llama-server: ", ""},
      {R"({"content":null})", "Missing choices[0].message.content in response", ""},
      {R"({"content":{"a":1}})", "Missing choices[0].message.content in response", ""},
      {R"({"json":{"choices":[]}})", "Missing choices[0].message.content in response", ""},
      {R"({"json":{"choices":[{"message":{}}]}})", "Missing choices[0].message.content in response", ""},
      {R"({"json":[1,2]})", "Missing choices[0].message.content in response", ""},
      {R"({"content":"{"})", "Failed to parse grammar-constrained JSON output: ", " | Raw: {"},
      {R"({"content":"Sure! {\"a\":1}"})",
       "Failed to parse grammar-constrained JSON output: ", " | Raw: Sure! {\"a\":1}"},
  };
  for (const Case& c : cases) {
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, c.answer)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto answer = ask(test_engine);
    ASSERT_FALSE(answer.has_value()) << c.answer;
    const std::string& text = answer.error().text();
    EXPECT_EQ(answer.error().kind(), core::CoreError::Kind::Inference);
    EXPECT_TRUE(text.starts_with(c.prefix)) << text;
    EXPECT_TRUE(text.ends_with(c.suffix)) << text;
    // A described failure carries the description after the fixed text.
    if (std::string_view(c.prefix).ends_with(": ")) {
      EXPECT_GT(text.size(), std::strlen(c.prefix) + std::strlen(c.suffix)) << text;
    }
    EXPECT_EQ(engine::testing::chat_requests_when(server, 1).size(), 1u) << c.answer;
  }
}

// ---------------------------------------------------------------- too long, cut off

// A prompt longer than the context is refused again whatever form the
// schema takes: there is no grammar try, and the failure carries the
// server's two counts.
TEST(AskModelJson, APromptTooLongForTheContextIsAskedOnceAndSaysSo) {
  START_FAKE(server, (FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"{}"})"),
                                        .extra_args = {"-c", "64"}}));
  TestEngine test_engine(engine::testing::endpoint_of(server));
  // 9 + 4 + 1100 bytes in two messages: 3 + 4 + 275 + 4 tokens; -c 64 makes
  // a context of 256.
  const auto answer = ask(test_engine, "plan_blueprint", std::string(1100, 'x'));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(engine::context_overflow_of(answer.error()), (engine::ContextOverflow{286, 256}));
  EXPECT_EQ(answer.error().text(),
            "llama-server refused the request as too long for the model's context (286 tokens; the context holds 256)");
  const auto chats = engine::testing::chat_requests_when(server, 1);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].status, 400);
}

// The slots share one context: a request that fits alone, asked while
// another answer holds most of it, fails with the server's 500 "Context size
// has been exceeded.". That is no refused schema but a request too long for
// what the context has room for: no grammar try follows, and the failure
// reads as a context overflow, without counts.
TEST(AskModelJson, AContextThatRunsOutBesideAnotherAnswerIsAskedOnce) {
  // -c 512: the held answer takes 104 + 400 tokens of it, the plan 16 more.
  const json::Value script{
      {"rules",
       json::Value::array({json::Value{{"name", "holder"},
                                       {"when", {{"user", "hold the context"}}},
                                       {"answer", {{"content", std::string(1600, 'a')}, {"delay_ms", 30000}}}}})},
      {"routes", {{kChatRoute, {{"content", "{\"a\":1}"}}}}}};
  START_FAKE(server, (FakeServerOptions{.script = text_of(script), .extra_args = {"-c", "512"}}));
  std::atomic<bool> release{false};
  std::thread holder([&] {
    json::Value body = json::Value::object();
    body["messages"] =
        json::Value::array({json::Value{{"content", "hold the context" + std::string(384, ' ')}, {"role", "user"}}});
    core::http::Request request;
    request.method = core::http::Method::Post;
    request.url = server.base_url() + "/v1/chat/completions";
    request.headers.add("Authorization", server.authorization());
    request.headers.add("Content-Type", "application/json");
    request.body = text_of(body);
    request.stop_requested = [&release] { return release.load(); };
    (void)core::http::send(request);
  });
  // Asked once the held request is under way.
  const bool held = engine::testing::chat_requests_when(server, 1).size() == 1;
  TestEngine test_engine(engine::testing::endpoint_of(server));
  std::optional<core::Result<json::Value>> answer;
  if (held) answer = ask(test_engine);
  release = true;
  holder.join();
  ASSERT_TRUE(held && answer) << "the held request never reached the server";
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(engine::context_overflow_of(answer->error()), engine::ContextOverflow{}) << answer->error().text();
  // Each answer's line is in the log before the answer goes out: the held
  // request and the plan's one try, no grammar try after it.
  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_TRUE(engine::testing::body_of(chats[1]).contains("response_format"));
  const auto ends = server.log().ends;
  EXPECT_TRUE(std::any_of(ends.begin(), ends.end(), [&](const auto& end) {
    return end.seq == chats[1].seq && end.how == "Context size has been exceeded.";
  })) << "the plan's try had room beside the held answer";
}

// An answer that stopped at its token limit is never read, however much of
// it is JSON. A model that thought up to the limit is asked once more
// without thinking, with the step's own budget; one whose answer the limit
// cut after its thinking is not: that answer would only be cut again.
TEST(AskModelJson, AnAnswerCutAtItsLimitIsAFailure) {
  const std::string kLongThought = std::string(5000, 't');
  const std::string kLongAnswer = R"({\"a\":\")" + std::string(5000, 'x') + R"(\"})";
  const struct {
    const char* name;
    bool thinking;
    std::string answers;
    std::size_t requests;
    const char* answer;  // none: a cut-off failure at `limit`
    const char* limit = "50";
  } cases[] = {
      {"no thinking", false, R"({"content":"{\"a\":\")" + std::string(300, 'x') + R"(\"}"})", 1, nullptr},
      {"thought to the limit, then answered", true,
       R"([{"content":"{\"a\":1}","reasoning_content":")" + kLongThought + R"("},{"content":"{\"a\":2}"}])", 2,
       R"({"a":2})"},
      {"thought to the limit, then cut", true,
       R"([{"content":"{\"a\":1}","reasoning_content":")" + kLongThought + R"("},{"content":")" +
           std::string(300, ' ') + R"({\"a\":2}"}])",
       2, nullptr},
      {"the grammar try cut", false,
       R"([{"status":400,"body":"no schema"},{"content":")" + std::string(300, ' ') + R"({\"a\":2}"}])", 2, nullptr},
      // The limit cut the answer inside a fence: the same long answer is not
      // asked again.
      {"a fence cut at the limit", false, R"({"content":"```json\n{\"a\":\")" + std::string(300, 'x') + R"(\"}\n```"})",
       1, nullptr},
      {"thought, then a fence cut at the limit", true,
       R"({"content":"```json\n{\"a\":\")" + std::string(5000, 'x') + R"(\"}\n```"})", 1, nullptr, "1074"},
      {"thought, then an answer cut at the limit", true,
       R"({"reasoning_content":"a short thought","content":")" + kLongAnswer + R"("})", 1, nullptr, "1074"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalogue model's own template, whose answers say "length" when
    // the limit cut them (what a plain ChatML one says instead is below).
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for("catalogue", kChatRoute, c.answers)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    test_engine.thinking = c.thinking;
    const auto answer = ask(test_engine);
    if (c.answer) {
      ASSERT_TRUE(answer.has_value()) << answer.error().text();
      EXPECT_EQ(text_of(*answer), c.answer);
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_TRUE(engine::is_cut_off(answer.error())) << answer.error().text();
      EXPECT_EQ(answer.error().text(), "the model's answer was cut off at its limit of " + std::string(c.limit) +
                                           " tokens");
    }
    const auto chats = engine::testing::chat_requests_when(server, c.requests);
    EXPECT_EQ(chats.size(), c.requests);
    if (c.thinking && c.requests > 1 && chats.size() > 1) {
      const json::Value again = engine::testing::body_of(chats[1]);
      EXPECT_EQ(text_of(again["chat_template_kwargs"]), R"({"enable_thinking":false})");
      EXPECT_EQ(text_of(again["max_tokens"]), "50");
      EXPECT_TRUE(again.contains("response_format"));
    }
  }
}

// Output the server could not read comes as its own 500, which says
// nothing of the limit: an answer of bytes that are not UTF-8 that ended by
// itself fails so, as does one that a plain ChatML template let the model
// fence and the limit cut. Either is told in the server's words, never as
// cut off, and neither is asked again (under a grammar or without thinking).
TEST(AskModelJson, OutputTheServerCouldNotReadIsToldInItsWordsAndAskedOnce) {
  const std::string said = "The model produced output that does not match the expected peg-native format";
  const struct {
    const char* name;
    const char* chat_template;
    bool thinking;
    std::string answer;
  } cases[] = {
      {"bytes that are not UTF-8, in an answer that ended by itself", "catalogue", false,
       R"({"content_hex":"7b2261223a22ff227d","not_utf8":"unreadable"})"},
      {"the same after thinking", "catalogue", true,
       R"({"reasoning_content":"a short thought","content_hex":"7b2261223a22ff227d","not_utf8":"unreadable"})"},
      {"a fence cut at the limit", "chatml", false,
       R"({"content":"```json\n{\"a\":\")" + std::string(300, 'x') + R"(\"}\n```"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(c.chat_template, kChatRoute, c.answer)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    test_engine.thinking = c.thinking;
    const auto answer = ask(test_engine);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), "the model's answer could not be read (the model server said: " + said + ")");
    EXPECT_FALSE(engine::is_cut_off(answer.error()));
    EXPECT_EQ(core::unreadable_answer_reason(answer.error()), std::optional<std::string_view>(said));
    EXPECT_TRUE(core::fails_alike_when_asked_again(answer.error()));
    const auto chats = engine::testing::chat_requests_when(server, 1);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].status, std::optional<int>(500));
  }
}

TEST(AskModelJson, TheGrammarTryFailsWithTheSameReplyTexts) {
  START_FAKE(server, FakeServerOptions{
                         .script = engine::testing::script_for(kChatRoute, R"([{"status":400},{"content":null}])")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto answer = ask(test_engine);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text(), "Missing choices[0].message.content in response");
}

TEST(AskModelJson, NoAnswerAtTheFirstTryMakesNoSecondTry) {
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"drop":true})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto answer = ask(test_engine);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().text().starts_with("llama-server HTTP request failed: ")) << answer.error().text();
  EXPECT_EQ(engine::testing::chat_requests_when(server, 1).size(), 1u);
}

TEST(AskModelJson, NoAnswerAtTheGrammarTry) {
  START_FAKE(server,
             FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"([{"status":400},{"drop":true}])")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto answer = ask(test_engine);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().text().starts_with("llama-server GBNF fallback failed: ")) << answer.error().text();
}

TEST(AskModelJson, NoServerAtAll) {
  std::string base_url;
  {
    START_FAKE(gone, FakeServerOptions{});
    base_url = gone.base_url();
  }
  TestEngine test_engine({base_url, "k"});
  const auto answer = ask(test_engine);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().text().starts_with("llama-server HTTP request failed: ")) << answer.error().text();
  // The request still counted as a use, and the first progress line went out.
  EXPECT_GT(test_engine.last_use.load(), 0u);
  EXPECT_EQ(test_engine.progress().size(), 1u);
  EXPECT_EQ(test_engine.in_flight.load(), 0);
}

TEST(AskModelJson, AnOutsideServerGetsNoKey) {
  START_FAKE(server, (FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"{}"})"),
                                        .api_key = ""}));
  TestEngine test_engine({server.base_url(), ""});
  ASSERT_TRUE(ask(test_engine).has_value());
  for (const auto& request : server.requests()) EXPECT_EQ(request.headers.count("authorization"), 0u) << request.path;
}

// ---------------------------------------------------------------- the writer adapter

// A server holding two adapters, the second the writer, neither applied.
class WriterAdapterServer {
 public:
  WriterAdapterServer() {
    quorvel::testing::write_file(dir_ / "style.gguf", "");
    quorvel::testing::write_file(dir_ / "quorvel-writer-2-f16.gguf", "");
  }
  FakeServerOptions options(std::string script) const {
    return FakeServerOptions{
        .script = std::move(script),
        .extra_args = {"--lora", (dir_ / "style.gguf").string() + "," + (dir_ / "quorvel-writer-2-f16.gguf").string(),
                       "--lora-init-without-apply"}};
  }

 private:
  TempDir dir_;
};

TEST(AskModelJson, WriterSchemaNamesUseTheWriterAdapterAndNeverThink) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  WriterAdapterServer adapters;
  START_FAKE(server, adapters.options(engine::testing::script_for(kChatRoute, R"({"content":"{}"})")));
  TestEngine test_engine(engine::testing::endpoint_of(server));
  test_engine.thinking = true;

  struct Case {
    const char* name;
    bool writer;
  };
  const std::vector<Case> cases = {
      {"sheet_or_rows", true},      {"sheet_formula", true},        {"working_out_sheet", true},
      {"working_out_change", true}, {"sheet_formula_change", true}, {"Sheet_formula", false},
      {"sheet_formula ", false},    {"sheet_form", false},          {"plan_blueprint", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::is_writer_schema_name(c.name), c.writer) << c.name;
    ASSERT_TRUE(ask(test_engine, c.name).has_value()) << c.name;
  }
  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::Value body = engine::testing::body_of(chats[i]);
    const bool writer = cases[i].writer;
    EXPECT_EQ(text_of(body["lora"]), writer ? R"([{"id":0,"scale":0.0},{"id":1,"scale":1.0}])"
                                            : R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])")
        << cases[i].name;
    EXPECT_EQ(body["chat_template_kwargs"]["enable_thinking"], !writer) << cases[i].name;
    EXPECT_EQ(text_of(body["max_tokens"]), writer ? "50" : "1074") << cases[i].name;
  }
  // The adapters were read once for this server, and the global scales
  // (1.0 after --lora-init-without-apply) switched off once.
  EXPECT_EQ(engine::testing::requests_to(server, "GET", "/lora-adapters").size(), 1u);
  EXPECT_EQ(engine::testing::requests_to(server, "POST", "/lora-adapters").size(), 1u);
}

TEST(AskModelJson, WriterSwitchedOffThinksLikeAnyOtherRequest) {
  EnvGuard writer("QUORVEL_WRITER", std::string("off"));
  WriterAdapterServer adapters;
  START_FAKE(server, adapters.options(engine::testing::script_for(kChatRoute, R"({"content":"{}"})")));
  TestEngine test_engine(engine::testing::endpoint_of(server));
  test_engine.thinking = true;
  ASSERT_TRUE(ask(test_engine, "sheet_formula").has_value());

  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), 1u);
  const json::Value body = engine::testing::body_of(chats[0]);
  EXPECT_EQ(body["chat_template_kwargs"]["enable_thinking"], true);
  EXPECT_EQ(text_of(body["max_tokens"]), "1074");
  // Switched off, the adapters are still named, all at 0.
  EXPECT_EQ(text_of(body["lora"]), R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])");
  EXPECT_EQ(chats[0].adapters, (std::vector<std::pair<std::uint64_t, double>>{}));
}

}  // namespace
