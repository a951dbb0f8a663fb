// Streamed chat answers against the stand-in model server: the request body,
// server-sent events as the server writes them (line ends, end markers,
// pieces that split events and characters), failures, and progress lines.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "llama_http_route_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/chat_stream.hpp"
#include "quorvel/engine/lora.hpp"
#include "quorvel/engine/model_failures.hpp"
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
using Clock = std::chrono::steady_clock;

core::Result<std::string> stream(TestEngine& test_engine, std::string_view base_url,
                                 std::optional<engine::StructuredFormat> format = std::nullopt,
                                 float temperature = 0.15f) {
  return core::block_on(engine::stream_chat_completion(test_engine, base_url, "worker:1_plan", "Step 1/3: Planning",
                                                       "You write pages.", "A trip", format, 900, temperature));
}

core::Result<std::string> stream(TestEngine& test_engine, const engine::testing::FakeLlamaServer& server) {
  return stream(test_engine, server.base_url());
}

std::string json_string(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// A data line with a content piece, as the stand-in writes raw event lines.
std::string content_line(std::string_view content) {
  return "data: {\"choices\":[{\"delta\":{\"content\":" + json_string(content) + "}}]}";
}

// A script whose streamed answer is these raw lines (each followed by one
// line end), with extra members for the answer entry.
std::string raw_stream(const std::vector<std::string>& lines, std::string_view extra = "") {
  std::string events = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) events += (i ? "," : "") + json_string(lines[i]);
  events += "]";
  return engine::testing::script_for(
      kChatRoute, "{\"events\":" + events + ",\"done\":false" + (extra.empty() ? "" : ",") + std::string(extra) + "}");
}

TEST(StreamChatCompletion, ConcatenatesTheContentPieces) {
  START_FAKE(
      server,
      FakeServerOptions{.script = engine::testing::script_for(
                            kChatRoute, R"({"events":[{"reasoning_content":"Let me see. "},)"
                                        R"({"content":"Hello"},{"content":", world","reasoning_content":"Done."}]})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  // The process's adapter list follows the server read last; this one holds
  // no adapters, so the body has no "lora".
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  ASSERT_EQ(core::block_on(engine::load_lora_adapters(test_engine)), std::nullopt);

  const auto answer = stream(test_engine, server);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(*answer, "Hello, world");

  const auto chats = engine::testing::chat_requests(server);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].body,
            R"({"cache_prompt":true,"chat_template_kwargs":{"enable_thinking":false},"max_tokens":900,)"
            R"("messages":[{"content":"You write pages.","role":"system"},{"content":"A trip","role":"user"}],)"
            R"("stream":true,"temperature":0.15000000596046448})");
  EXPECT_EQ(chats[0].headers.at("authorization"), server.authorization());
  EXPECT_EQ(chats[0].headers.at("content-type"), "application/json");

  const auto lines = test_engine.progress();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front().phase, "worker:1_plan");
  EXPECT_EQ(lines.front().message, "Step 1/3: Planning");
  EXPECT_EQ(lines.front().detail, "Waiting for first token from Qwen3.5-4B...");
  EXPECT_EQ(lines.back().phase, "worker:1_plan");
  EXPECT_EQ(lines.back().message, "Step 1/3: Planning \xE2\x80\x94 completed (12 chars)");
  EXPECT_EQ(lines.back().detail, "[Thinking] Let me see. Done.\n\nHello, world");
  EXPECT_EQ(test_engine.ensure_calls.load(), 1);
  EXPECT_EQ(test_engine.ensure_calls_held.load(), 1);
  EXPECT_EQ(test_engine.in_flight.load(), 0);
}

TEST(StreamChatCompletion, AStructuredFormatAddsTheResponseFormat) {
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"[]"})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const json::Value schema = *json::parse(R"({"type":"array","items":{"type":"object"}})");

  const auto answer = stream(test_engine, server.base_url(), engine::StructuredFormat{"geo_batch", schema}, 0.1f);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(*answer, "[]");
  const std::string body = engine::testing::chat_requests(server).at(0).body;
  EXPECT_NE(body.find(R"(,"response_format":{"json_schema":{"name":"geo_batch","schema":{"items":{"type":"object"},)"
                      R"("type":"array"},"strict":true},"type":"json_schema"},"stream":true,)"
                      R"("temperature":0.10000000149011612})"),
            std::string::npos)
      << body;
}

TEST(StreamChatCompletion, ATemperatureWithoutANumberIsWrittenNull) {
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"x"})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  ASSERT_TRUE(
      stream(test_engine, server.base_url(), std::nullopt, std::numeric_limits<float>::quiet_NaN()).has_value());
  EXPECT_TRUE(engine::testing::chat_requests(server).at(0).body.ends_with(R"(,"stream":true,"temperature":null})"));
}

TEST(StreamChatCompletion, LoadedAdaptersAreAllSwitchedOff) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  TempDir dir;
  quorvel::testing::write_file(dir / "a.gguf", "");
  quorvel::testing::write_file(dir / "quorvel-writer.gguf", "");
  START_FAKE(server,
             (FakeServerOptions{
                 .script = engine::testing::script_for(kChatRoute, R"({"content":"x"})"),
                 .extra_args = {"--lora", (dir / "a.gguf").string() + "," + (dir / "quorvel-writer.gguf").string(),
                                "--lora-init-without-apply"}}));
  TestEngine test_engine(engine::testing::endpoint_of(server));
  ASSERT_EQ(core::block_on(engine::load_lora_adapters(test_engine)), 1u);

  ASSERT_TRUE(stream(test_engine, server).has_value());
  const json::Value body = engine::testing::body_of(engine::testing::chat_requests(server).at(0));
  EXPECT_EQ(json::to_text(body["lora"]).value_or(""), R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])");
}

TEST(StreamChatCompletion, TheKeyGoesOnlyToTheEnginesOwnServer) {
  START_FAKE(server, (FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"x"})"),
                                        .api_key = ""}));
  // The engine's own server is elsewhere; this address is not it.
  TestEngine test_engine({"http://127.0.0.1:9", "run-key"});
  ASSERT_TRUE(stream(test_engine, server).has_value());
  EXPECT_EQ(engine::testing::chat_requests(server).at(0).headers.count("authorization"), 0u);
}

// ---------------------------------------------------------------- events as the server writes them

struct WireCase {
  const char* name;
  std::string script;
  std::string answer;
};

void PrintTo(const WireCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamOnTheWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(StreamOnTheWire, Reads) {
  const WireCase& c = GetParam();
  START_FAKE(server, FakeServerOptions{.script = c.script});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto answer = stream(test_engine, server);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(*answer, c.answer);
  EXPECT_EQ(answer->find("\xEF\xBF\xBD"), std::string::npos);
}

const std::string kCafe = "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x99\x82";

// Byte offsets inside the first event line of a raw stream: every write ends
// at one of them.
std::string split_inside_first_line(std::string_view marker, std::initializer_list<int> extra_offsets) {
  const std::string line = content_line(kCafe);
  const std::size_t at = line.find(marker);
  std::string offsets = "[";
  bool first = true;
  for (int extra : extra_offsets) {
    offsets += (first ? "" : ",") + std::to_string(static_cast<int>(at) + extra);
    first = false;
  }
  return offsets + "]";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamOnTheWire,
    ::testing::Values(
        WireCase{"CarriageReturnLineFeeds",
                 engine::testing::script_for(kChatRoute,
                                             R"({"events":[{"content":"a"},{"content":"b"}],"line_end":"\r\n"})"),
                 "ab"},
        WireCase{"DoneWithoutBlank", raw_stream({content_line("a"), "", "data:[DONE]", "", content_line("late")}), "a"},
        WireCase{"DoneWithSpacesAndCarriageReturn",
                 raw_stream({content_line("a"), "  data: [DONE] \r", content_line("late")}), "a"},
        WireCase{"AWordForAPayloadIsSkipped",
                 raw_stream({content_line("a"), "data: hello", ": keep-alive", "event: delta", content_line("b"), "",
                             "data: [DONE]", ""}),
                 "ab"},
        WireCase{"OnlyReasoning",
                 engine::testing::script_for(kChatRoute,
                                             R"({"events":[{"reasoning_content":"hm"},{"reasoning_content":"m"}]})"),
                 ""},
        WireCase{"OnlyTheEndMarker", raw_stream({"data: [DONE]", ""}), ""},
        // Each write of the body ends inside a character or an event.
        WireCase{"ACharacterSplitBetweenWrites",
                 raw_stream({content_line(kCafe), "", content_line("!"), "", "data: [DONE]", ""},
                            "\"chunk_delay_ms\":20,\"split_at\":" + split_inside_first_line("caf", {4, 7, 11, 12})),
                 kCafe + "!"},
        WireCase{"EveryByteItsOwnWrite",
                 raw_stream({content_line(kCafe), "", "data: [DONE]", ""}, "\"chunk_bytes\":1,\"chunk_delay_ms\":1"),
                 kCafe},
        WireCase{"AStatusOf201IsAStream",
                 engine::testing::script_for(kChatRoute, R"({"status":201,"events":[{"content":"ok"}]})"), "ok"}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

TEST(StreamChatCompletion, OnlyReasoningCompletesWithZeroChars) {
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(
                                           kChatRoute, R"({"events":[{"reasoning_content":"hmm"}]})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  ASSERT_EQ(stream(test_engine, server), std::string());
  const auto lines = test_engine.progress();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().message, "Step 1/3: Planning \xE2\x80\x94 completed (0 chars)");
  EXPECT_EQ(lines.back().detail, "[Thinking] hmm\n\n");
}

TEST(StreamChatCompletion, CountsAreBytes) {
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"\u00e9"})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  ASSERT_EQ(stream(test_engine, server), "\xC3\xA9");
  EXPECT_EQ(test_engine.progress().back().message, "Step 1/3: Planning \xE2\x80\x94 completed (2 chars)");
}

// ---------------------------------------------------------------- failures

TEST(StreamChatCompletion, AStatusOutside2xxGivesTheStatusAndTheBody) {
  struct Case {
    const char* answer;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({"status":500,"body":"model crashed"})", "llama-server returned 500 Internal Server Error: model crashed"},
      {R"({"status":404,"body":"no route"})", "llama-server returned 404 Not Found: no route"},
      {R"({"status":555,"body":"x"})", "llama-server returned 555 <unknown status code>: x"},
      // A failure body that is cut off cannot be read: the text is empty.
      {R"({"status":503,"body":"half of it","drop_after_bytes":4})", "llama-server returned 503 Service Unavailable: "},
  };
  for (const Case& c : cases) {
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, c.answer)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto answer = stream(test_engine, server);
    ASSERT_FALSE(answer.has_value()) << c.answer;
    EXPECT_EQ(answer.error().kind(), core::CoreError::Kind::Inference);
    EXPECT_EQ(answer.error().text(), c.message);
    // Only the waiting line was published.
    EXPECT_EQ(test_engine.progress().size(), 1u);
  }
}

// The refusal of a prompt too long for the context comes as JSON even for a
// stream, and an answer cut at its token limit is no answer: both fail as
// such, never as a short answer or a bare status.
TEST(StreamChatCompletion, APromptTooLongOrAnAnswerCutOffFailsAsSuch) {
  {
    // 16 + 1100 bytes in two messages: 4 + 275 + 2 x 4 tokens; -c 10
    // makes a context of 256.
    START_FAKE(server, (FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"content":"page"})"),
                                          .extra_args = {"-c", "10"}}));
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto answer = core::block_on(
        engine::stream_chat_completion(test_engine, server.base_url(), "worker:1_plan", "Step 1/3", "You write pages.",
                                       std::string(1100, 'x'), std::nullopt, 900, 0.15f));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(engine::context_overflow_of(answer.error()), (engine::ContextOverflow{287, 256}));
  }
  {
    // 4000 bytes are 1000 tokens; the stream may take 900.
    START_FAKE(server,
               FakeServerOptions{.script = engine::testing::script_for(
                                     kChatRoute, R"({"events":[{"content":")" + std::string(3000, 'a') +
                                                     R"("},{"content":")" + std::string(1000, 'b') + R"("}]})")});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto answer = stream(test_engine, server);
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(engine::is_cut_off(answer.error())) << answer.error().text();
    EXPECT_EQ(answer.error().text(), "the model's answer was cut off at its limit of 900 tokens");
    for (const auto& line : test_engine.progress()) EXPECT_EQ(line.message.find("completed"), std::string::npos);
  }
  {
    // The context the slots share ran out beside another answer: the
    // stream's last event is the server's error, with no counts.
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(
                                             kChatRoute, R"({"events":[{"content":"half a pa"},{"error_line":)"
                                                         R"({"code":500,"message":"Context size has been exceeded.",)"
                                                         R"("type":"server_error"}}]})")});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto answer = stream(test_engine, server);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(engine::context_overflow_of(answer.error()), engine::ContextOverflow{}) << answer.error().text();
  }
}

// With the catalogue model's own template a cut answer ends with "length"
// and says so; most bytes that are not UTF-8 read as U+FFFD, but some, held
// to a schema, the server cannot read even in an answer that ended by
// itself. With a plain ChatML template any output the server cannot read
// (a fence or a character the limit cut, such bytes) comes as its own error
// event without a finish_reason. That is told in the server's words, never
// as cut off.
TEST(StreamChatCompletion, OutputTheServerCannotReadFailsAsWhatItIs) {
  const json::Value schema = json::Value{{"type", "object"}};
  const std::string cut_off = "the model's answer was cut off at its limit of 900 tokens";
  const std::string fence = R"({"content":"```json\n{\"a\":\")" + std::string(4000, 'x') + R"(\"}"})";
  // 3,599 bytes and a two-byte character: the 900th token ends inside it.
  const std::string split = R"({"content_hex":")" + std::string(3599 * 2, '6') + R"(c3a9"})";
  const std::string bytes = R"({"content_hex":"7b2261223a22ff227d"})";
  const std::string unread_bytes = R"({"content_hex":"7b2261223a22ff227d","not_utf8":"unreadable"})";
  const std::string unreadable =
      "the model's answer could not be read (the model server said: The model produced output that does not match "
      "the expected peg-native format)";
  const struct {
    const char* name;
    const char* chat_template;
    std::string answer;
    bool with_schema;
    std::string outcome;  // the error, or "=" and the answer
  } cases[] = {
      {"a fence cut at the limit", "chatml", fence, true, unreadable},
      {"a fence cut at the limit", "catalogue", fence, true, cut_off},
      {"a character cut at the limit", "chatml", split, false, unreadable},
      {"a character cut at the limit", "catalogue", split, false, cut_off},
      {"bytes that are not UTF-8", "chatml", bytes, false, unreadable},
      {"bytes that are not UTF-8", "catalogue", bytes, false, "={\"a\":\"\xEF\xBF\xBD\"}"},
      {"bytes the server cannot read, held to a schema", "catalogue", unread_bytes, true, unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + c.chat_template);
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(c.chat_template, kChatRoute, c.answer)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const std::optional<engine::StructuredFormat> format =
        c.with_schema ? std::optional<engine::StructuredFormat>(engine::StructuredFormat{"s", schema}) : std::nullopt;
    const auto answer = stream(test_engine, server.base_url(), format);
    if (c.outcome.starts_with('=')) {
      ASSERT_TRUE(answer.has_value()) << answer.error().text();
      EXPECT_EQ(*answer, c.outcome.substr(1));
      continue;
    }
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text(), c.outcome);
    EXPECT_EQ(engine::is_cut_off(answer.error()), c.outcome == cut_off);
    EXPECT_EQ(engine::unreadable_answer_reason(answer.error()).has_value(), c.outcome == unreadable);
  }
}

TEST(StreamChatCompletion, ACutConnectionIsAChunkError) {
  // The connection closes in the middle of the second event, before the
  // stream's closing chunk.
  START_FAKE(server, FakeServerOptions{.script = raw_stream({content_line("a"), "", content_line("bbbbbbbb"), ""},
                                                            "\"drop_after_bytes\":60")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto answer = stream(test_engine, server);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().text().starts_with("Stream chunk error: ")) << answer.error().text();
  EXPECT_GT(answer.error().text().size(), std::string_view("Stream chunk error: ").size());
  // No completion line for a stream that failed.
  for (const auto& line : test_engine.progress()) EXPECT_EQ(line.message.find("completed"), std::string::npos);
}

// A stream that began with 200 and then failed is a failure with the
// server's own message, in either form servers send it; one that ends before
// its end marker is a failure too, never a short answer.
TEST(StreamChatCompletion, AFailureInsideTheStreamIsAnError) {
  struct Case {
    const char* name;
    std::string script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"data event, then the end of the body",
       engine::testing::script_for(kChatRoute, R"({"events":[{"content":"half an ans"},{"error":"context full"}]})"),
       "llama-server reported an error in the stream: context full"},
      {"older error line, then the end marker",
       engine::testing::script_for(
           kChatRoute,
           R"({"events":[{"content":"a"},{"error_line":{"code":500,"message":"slot lost","type":"server_error"}}]})"),
       "llama-server reported an error in the stream: slot lost"},
      {"error line that is not JSON", raw_stream({content_line("a"), "error: out of memory", "data: [DONE]", ""}),
       "llama-server reported an error in the stream: out of memory"},
      {"no end marker", raw_stream({content_line("a"), "", content_line("b"), ""}),
       "Stream chunk error: the stream ended before its end marker"},
      {"only reasoning, no end marker",
       raw_stream({"data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"x\"}}]}", ""}),
       "Stream chunk error: the stream ended before its end marker"},
  };
  for (const Case& c : cases) {
    START_FAKE(server, FakeServerOptions{.script = c.script});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    const auto answer = stream(test_engine, server);
    ASSERT_FALSE(answer.has_value()) << c.name << ": " << *answer;
    EXPECT_EQ(answer.error().kind(), core::CoreError::Kind::Inference) << c.name;
    EXPECT_EQ(answer.error().text(), c.message) << c.name;
    for (const auto& line : test_engine.progress()) EXPECT_EQ(line.message.find("completed"), std::string::npos);
  }
}

TEST(StreamChatCompletion, NoAnswerAtAll) {
  START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"drop":true})")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  const auto answer = stream(test_engine, server);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().text().starts_with("llama-server streaming request failed: ")) << answer.error().text();

  std::string gone_url;
  {
    START_FAKE(gone, FakeServerOptions{});
    gone_url = gone.base_url();
  }
  const auto refused = stream(test_engine, gone_url);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text().starts_with("llama-server streaming request failed: ")) << refused.error().text();
}

// ---------------------------------------------------------------- while it streams

TEST(StreamChatCompletion, ProgressLinesWhileTheAnswerGrows) {
  // Ten pieces 100 ms apart: about one progress line every 220 ms.
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) {
    lines.push_back(content_line("word" + std::to_string(i) + " "));
    lines.push_back("");
  }
  std::string offsets = "[";
  std::size_t at = 0;
  for (std::size_t i = 0; i + 2 < lines.size(); i += 2) {
    at += lines[i].size() + 1 + lines[i + 1].size() + 1;
    offsets += (i ? "," : "") + std::to_string(at);
  }
  offsets += "]";
  lines.push_back("data: [DONE]");
  lines.push_back("");
  START_FAKE(server, FakeServerOptions{.script = raw_stream(lines, "\"chunk_delay_ms\":100,\"split_at\":" + offsets)});
  TestEngine test_engine(engine::testing::endpoint_of(server));

  const auto started = Clock::now();
  const auto answer = stream(test_engine, server);
  const auto elapsed = Clock::now() - started;
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(answer->size(), 60u);

  const auto progress = test_engine.progress();
  ASSERT_GE(progress.size(), 3u);
  std::size_t periodic = 0;
  std::size_t last_count = 0;
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    const std::string& message = progress[i].message;
    const std::string prefix = "Step 1/3: Planning (";
    const std::string suffix = " chars generated)";
    ASSERT_TRUE(message.starts_with(prefix) && message.ends_with(suffix)) << message;
    const std::size_t count = std::stoul(message.substr(prefix.size(), message.size() - prefix.size() - suffix.size()));
    EXPECT_GT(count, last_count);
    EXPECT_LE(count, 60u);
    last_count = count;
    // The preview is the answer so far.
    EXPECT_EQ(progress[i].detail->size(), count);
    ++periodic;
  }
  EXPECT_GE(periodic, 1u);
  // Never more often than once per 220 ms.
  EXPECT_LE(periodic, static_cast<std::size_t>(elapsed / std::chrono::milliseconds(220)));
  // Each piece kept the server counted as in use, while the request was held.
  EXPECT_GE(test_engine.stores_while_in_flight.load(), 10);
  EXPECT_EQ(test_engine.in_flight.load(), 0);
}

}  // namespace
