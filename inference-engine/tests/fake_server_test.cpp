// The stand-in model server, driven through the helper the engine's tests use
// and the core HTTP client, as the engine itself will talk to it.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/sidecar.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace {

using namespace std::chrono_literals;
namespace http = quorvel::core::http;
namespace json = quorvel::core::json;
using quorvel::engine::testing::FakeLlamaServer;
using quorvel::engine::testing::FakeServerOptions;
using quorvel::engine::testing::LoggedRequest;
using Clock = std::chrono::steady_clock;

// The build passes the program's path in as a macro. Most tests hand it to FakeLlamaServer::start;
// those for --version and --help spawn it directly, because such a run prints and ends without
// serving.
const std::filesystem::path kProgram = QUORVEL_FAKE_LLAMA_SERVER;

// Leaves two names in the scope: var##_started owns the server, and var is a reference into it, so
// the server lives until that scope ends. ASSERT_TRUE returns from the enclosing function, which
// therefore has to return void. Options written with braces need parentheses around them, as the
// preprocessor would otherwise split them at their commas.
#define START_SERVER(var, options)                                          \
  auto var##_started = FakeLlamaServer::start(kProgram, options);         \
  ASSERT_TRUE(var##_started.has_value()) << var##_started.error().text(); \
  FakeLlamaServer& var = *var##_started

// Sends one request and waits for the whole answer. The last argument has three cases: left out,
// the server's own key is sent; an empty string sends no Authorization header; other text is sent
// as it stands, which lets a test send a wrong or malformed key.
std::expected<http::Response, http::Error> call(const FakeLlamaServer& server, http::Method method,
                                                std::string_view path, std::string body = {},
                                                std::optional<std::string> authorization = {}) {
  http::Request req;
  req.method = method;
  req.url = server.url(path);
  req.body = std::move(body);
  if (method == http::Method::Post) req.headers.set("Content-Type", "application/json");
  std::string auth = authorization.value_or(server.authorization());
  if (!auth.empty()) req.headers.set("Authorization", auth);
  // This limit covers the whole exchange, so a scripted delay for a route reached through call()
  // has to stay well under 5 s. Tests that need another limit build their request with
  // chat_post().
  req.timeout = 5s;
  req.connect_timeout = 1s;
  return http::send(req);
}

// Polls until the server answers at all (it binds moments after the spawn).
std::expected<http::Response, http::Error> first_answer(const FakeLlamaServer& server, std::string_view path,
                                                        std::string authorization) {
  // Any HTTP answer ends the loop, a 503 or 401 included; only a failed connection or transfer is
  // tried again. Once 5 s have passed, the last error is returned and the caller's ASSERT reports
  // it.
  const auto deadline = Clock::now() + 5s;
  for (;;) {
    auto res = call(server, http::Method::Get, path, {}, authorization);
    if (res || Clock::now() > deadline) return res;
    std::this_thread::sleep_for(5ms);
  }
}

// Uses EXPECT because a gtest ASSERT can't be used in a function that returns a value. On text
// that isn't JSON it marks the test as failed, shows the text, and gives the caller a null value
// to go on with.
json::Value parsed(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

// ---------------------------------------------------------------- health

TEST(FakeLlamaServer, HealthAnswers503WhileLoadingThen200) {
  // wait_until_healthy is off because the helper's wait would last until loading is over, and the
  // 503 could no longer be seen. first_answer() takes its place and bridges the moment before the
  // port is open.
  START_SERVER(server, (FakeServerOptions{.script = R"({"loading_ms":1000})", .wait_until_healthy = false}));
  auto first = first_answer(server, "/health", server.authorization());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(first->body, R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})");

  // Every other route is held back while loading as well.
  auto chat = call(server, http::Method::Post, "/v1/chat/completions", "{}");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->status, 503);

  const auto deadline = Clock::now() + 5s;
  std::optional<http::Response> ok;
  while (Clock::now() < deadline) {
    // A transfer error isn't retried here, unlike in first_answer(): the server has already
    // answered once, so it has to go on answering.
    auto res = call(server, http::Method::Get, "/health");
    ASSERT_TRUE(res);
    // Any status other than 503 ends the wait, not just 200. A wrong one is then caught by the
    // checks after the loop instead of being polled until the deadline.
    if (res->status != 503) {
      ok = *res;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(ok) << "still loading after 5 s";
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"status":"ok"})");
}

TEST(FakeLlamaServer, NeverHealthyServerFailsTheBoundedStart) {
  const auto begin = Clock::now();
  // The server comes up but never reports healthy, so the helper's 300 ms limit is what ends the
  // start. The caller gets an error and no server object.
  auto server = FakeLlamaServer::start(kProgram, {.script = R"({"never_healthy":true})", .health_timeout = 300ms});
  ASSERT_FALSE(server.has_value());
  EXPECT_NE(server.error().text().find("did not become healthy"), std::string::npos) << server.error().text();
  // Ten times the limit leaves room for a slow machine and still tells a bounded wait from one
  // that hangs.
  EXPECT_LT(Clock::now() - begin, 3s);
}

// ---------------------------------------------------------------- the key

TEST(FakeLlamaServer, EveryRouteButHealthRefusesAMissingOrWrongKey) {
  // Two different answers are queued so that a refused request which used one up would show: the
  // accepted request at the end would then get "second".
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":[
                                             {"content":"first"},{"content":"second"}]}})"}));
  const std::string refusal = R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})";
  // Most of these are near misses of the right value: the scheme in lower case, the key without a
  // scheme, one extra character at the end, and two blanks in the middle. The comparison has to be
  // exact for all of them to be refused.
  const std::vector<std::string> wrong = {
      "",  // no header at all
      "Bearer wrong-key",
      "bearer " + server.api_key(),
      server.api_key(),
      "Bearer " + server.api_key() + "x",
      "Bearer  " + server.api_key(),
  };
  // The last route doesn't exist. It gets a 401 like the others, so the key is checked before the
  // route is looked up; with a good key, an unknown route gives 404.
  const std::vector<std::pair<http::Method, std::string>> routes = {
      {http::Method::Post, "/v1/chat/completions"}, {http::Method::Get, "/lora-adapters"},
      {http::Method::Post, "/lora-adapters"},       {http::Method::Post, "/completion"},
      {http::Method::Get, "/no-such-route"},
  };
  for (const auto& auth : wrong) {
    for (const auto& [method, path] : routes) {
      // auth is passed on each call, the empty one too, so call() doesn't fall back to the
      // server's real key.
      auto res = call(server, method, path, method == http::Method::Post ? "{}" : "", auth);
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 401) << path << " with '" << auth << "'";
      EXPECT_EQ(res->body, refusal) << path;
    }
    // As on the real server, the health route needs no key: a wrong key
    // shows as ready, then as refusals.
    for (const char* health : {"/health", "/v1/health"}) {
      auto res = call(server, http::Method::Get, health, "", auth);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200) << health << " with '" << auth << "'";
    }
  }
  // Refused requests take no scripted answer: the first good one gets the first.
  auto chat = call(server, http::Method::Post, "/v1/chat/completions", "{}");
  ASSERT_TRUE(chat);
  // Six chat requests were refused above, one for each wrong value, and the list of answers hasn't
  // moved.
  EXPECT_EQ(parsed(chat->body)["choices"][0]["message"]["content"], "first");
}

TEST(FakeLlamaServer, KeyMayComeOnTheCommandLine) {
  // The empty api_key keeps the helper from supplying a key of its own, so the one in the
  // arguments is the only one in play. The test does its own waiting through first_answer().
  START_SERVER(server,
             (FakeServerOptions{.api_key = "", .extra_args = {"--api-key", "arg-key"}, .wait_until_healthy = false}));
  auto without = first_answer(server, "/lora-adapters", "");
  ASSERT_TRUE(without);
  // A 401 without a header proves that the key from the arguments is in force. A server running
  // without a key would have let this request in.
  EXPECT_EQ(without->status, 401);
  auto with = call(server, http::Method::Get, "/lora-adapters", {}, "Bearer arg-key");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->status, 200);
}

// ---------------------------------------------------------------- chat answers

TEST(FakeLlamaServer, ScriptedChatAnswersPlayInOrderAndTheLastRepeats) {
  // Four entries for five requests: a plain refusal, an answer with reasoning, one with null
  // content, and a raw body. The fifth request finds the list at its last entry and gets it again.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":[
      {"status":400,"body":"schema not supported"},
      {"content":"{\"a\":1}","reasoning_content":"thinking"},
      {"content":null},
      {"status":200,"body":"not json at all"}]}})"}));
  const std::string request = R"({"messages":[],"response_format":{}})";

  auto refused = call(server, http::Method::Post, "/v1/chat/completions", request);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "schema not supported");

  auto answer = call(server, http::Method::Post, "/v1/chat/completions", request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  json::Value body = parsed(answer->body);
  // A reference into body, which therefore has to stay alive and unchanged while message is read.
  const json::Value& message = body["choices"][0]["message"];
  EXPECT_EQ(message["role"], "assistant");
  EXPECT_EQ(message["content"], "{\"a\":1}");
  EXPECT_EQ(message["reasoning_content"], "thinking");

  auto null_content = call(server, http::Method::Post, "/v1/chat/completions", request);
  ASSERT_TRUE(null_content);
  EXPECT_TRUE(parsed(null_content->body)["choices"][0]["message"]["content"].is_null());

  for (int i = 0; i < 2; ++i) {
    auto raw = call(server, http::Method::Post, "/v1/chat/completions", request);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 200);
    // An entry with "body" is sent as written, without a chat answer around it. This lets a script
    // produce a 200 that a client can't parse.
    EXPECT_EQ(raw->body, "not json at all");
  }
}

TEST(FakeLlamaServer, UnscriptedRoutesAnswerAsTheRealServer) {
  // No script is given, so the built-in answers are at work. The context of 6000 isn't a multiple
  // of 256, which makes the rounding visible in /props further down.
  START_SERVER(server, (FakeServerOptions{.extra_args = {"-c", "6000"}}));
  auto chat = call(server, http::Method::Post, "/v1/chat/completions",
                   R"({"messages":[{"content":"hello there","role":"user"}]})");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->status, 200);
  const json::Value answer = parsed(chat->body);
  EXPECT_EQ(answer["choices"][0]["message"]["content"], "{}");
  // "hello there" is 3 tokens and its message 4 more; "{}" one.
  EXPECT_EQ(answer["usage"], parsed(R"({"completion_tokens":1,"prompt_tokens":7,"total_tokens":8})"));
  // The timings repeat the counts of the usage part: 1 token written and 7 read.
  EXPECT_EQ(answer["timings"]["predicted_n"], 1);
  EXPECT_EQ(answer["timings"]["prompt_n"], 7);
  // The build number of a server whose script names no version. It is the same one that --version
  // prints in a later test, as 10309 (f4ce11a).
  EXPECT_EQ(answer["system_fingerprint"], "b10309-f4ce11a");

  // A body that is not JSON: the JSON reader's own words, as a server error.
  for (const char* path : {"/v1/chat/completions", "/completion"}) {
    auto not_json = call(server, http::Method::Post, path, "{");
    ASSERT_TRUE(not_json);
    EXPECT_EQ(not_json->status, 500);
    const json::Value error = parsed(not_json->body)["error"];
    EXPECT_EQ(error["type"], "server_error");
    // Only the start of the message is compared. What follows it is the JSON reader's own wording
    // about the place of the error.
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("[json.exception.parse_error.101]")) << error;
  }

  auto completion = call(server, http::Method::Post, "/completion", R"({"n_probs":120,"prompt":"x"})");
  ASSERT_TRUE(completion);
  json::Value probs = parsed(completion->body)["completion_probabilities"];
  ASSERT_TRUE(probs.is_array() && !probs.empty());
  EXPECT_EQ(probs[0]["top_logprobs"][0]["token"], "A");
  // The number has to be a floating-point one in the JSON text, which is a stricter check than
  // being a number at all.
  EXPECT_TRUE(probs[0]["top_logprobs"][0]["logprob"].is_number_float());

  // The model list needs no key; the properties do, and tell the context:
  // -c rounded up to a whole number of 256 tokens.
  auto models = call(server, http::Method::Get, "/v1/models", {}, "");
  ASSERT_TRUE(models);
  EXPECT_EQ(models->status, 200);
  EXPECT_EQ(parsed(models->body)["data"][0]["object"], "model");
  auto props_without_key = call(server, http::Method::Get, "/props", {}, "");
  ASSERT_TRUE(props_without_key);
  EXPECT_EQ(props_without_key->status, 401);
  auto props = call(server, http::Method::Get, "/props");
  ASSERT_TRUE(props);
  EXPECT_EQ(props->status, 200);
  // 6000 / 256 is a little over 23, so the context becomes 24 * 256 = 6144.
  EXPECT_EQ(parsed(props->body)["default_generation_settings"]["n_ctx"], 6144);

  auto unknown = call(server, http::Method::Get, "/slots");
  ASSERT_TRUE(unknown);
  // This request carries the right key, so the missing route itself is reported, not a 401.
  EXPECT_EQ(unknown->status, 404);
}

TEST(FakeLlamaServer, CompletionProbabilitiesFollowTheScript) {
  // The three entries are the three ways to script this route: likely tokens that the server
  // completes with ids and bytes, an entry in the "probs" form, and the whole
  // completion_probabilities value given directly.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /completion":[
      {"top_logprobs":[{"token":"B","logprob":-0.2},{"token":" A","logprob":-1}]},
      {"probs":[{"tok_str":"A","prob":0.9}]},
      {"completion_probabilities":[]}]}})"}));
  auto top = call(server, http::Method::Post, "/completion", "{}");
  ASSERT_TRUE(top);
  // Each entry as the real server writes it, with its id and bytes.
  const json::Value entries = parsed(top->body)["completion_probabilities"][0]["top_logprobs"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["token"], "B");
  // The script gave only the token and its logprob. The bytes are worked out from the text: "B" is
  // the single byte 66.
  EXPECT_EQ(json::to_text(entries[0]["bytes"]).value(), "[66]");
  EXPECT_EQ(entries[1]["token"], " A");
  EXPECT_EQ(json::to_text(entries[1]["logprob"]).value(), "-1");
  EXPECT_TRUE(entries[0]["id"].is_number_unsigned());
  // Two different tokens must not share an id, since a client may tell them apart by it.
  EXPECT_NE(entries[0]["id"], entries[1]["id"]);
  auto probs = call(server, http::Method::Post, "/completion", "{}");
  ASSERT_TRUE(probs);
  json::Value first = parsed(probs->body)["completion_probabilities"][0];
  // The "probs" form replaces top_logprobs and isn't added beside it, so a client has to cope with
  // either one.
  EXPECT_FALSE(first.contains("top_logprobs"));
  EXPECT_EQ(first["probs"][0]["tok_str"], "A");
  auto empty = call(server, http::Method::Post, "/completion", "{}");
  ASSERT_TRUE(empty);
  // An empty list is passed on as an empty list. It doesn't bring back the built-in answer.
  EXPECT_EQ(json::to_text(parsed(empty->body)["completion_probabilities"]).value(), "[]");
}

// Unscripted, the likely tokens hold the chat template's end token, which
// shows as "" with no bytes.
TEST(FakeLlamaServer, ControlTokensShowWithoutText) {
  START_SERVER(server, (FakeServerOptions{}));
  auto res = call(server, http::Method::Post, "/completion", R"({"prompt":"x"})");
  ASSERT_TRUE(res);
  const json::Value first = parsed(res->body)["completion_probabilities"][0];
  EXPECT_EQ(first["token"], "A");
  std::vector<std::string> tokens;
  for (const auto& entry : first["top_logprobs"]) tokens.push_back(entry["token"].get<std::string>());
  // The empty text in third place is the control token. It takes up a place in the list like any
  // other, so a client can't assume that each entry has text to show.
  EXPECT_EQ(tokens, (std::vector<std::string>{"A", "B", "", "C"}));
  EXPECT_EQ(json::to_text(first["top_logprobs"][2]["bytes"]).value(), "[]");
}

// ---------------------------------------------------------------- streams

struct Received {
  // What came of a streamed request. The status is 0 until a head arrives, and the pieces stay
  // separate as they were received, because one test looks at where they were cut. all() joins
  // them for the tests that look at the content alone.
  int status = 0;
  std::string content_type;
  std::vector<std::string> chunks;
  std::string all() const {
    std::string out;
    for (const auto& c : chunks) out += c;
    return out;
  }
};

// A chat request with the server's key and the time limit.
http::Request chat_post(const FakeLlamaServer& server, std::string body, std::chrono::milliseconds limit) {
  http::Request req;
  req.method = http::Method::Post;
  req.url = server.url("/v1/chat/completions");
  req.body = std::move(body);
  req.headers.set("Authorization", server.authorization());
  req.headers.set("Content-Type", "application/json");
  req.timeout = limit;
  return req;
}

// Sends a chat request and collects its body piece by piece. The callbacks write to got by
// reference, which works because http::send() returns only when the transfer is over. On a failed
// transfer the pieces are dropped and just the error is returned; attempt() further down keeps
// them.
std::expected<Received, http::Error> stream(const FakeLlamaServer& server, std::string body) {
  Received got;
  http::Request req = chat_post(server, std::move(body), 5s);
  req.on_head = [&](const http::Response& head) {
    got.status = head.status;
    got.content_type = std::string(head.headers.get("Content-Type").value_or(""));
    // Returning true lets the transfer go on, here and for each piece below.
    return true;
  };
  req.on_chunk = [&](std::string_view chunk) {
    got.chunks.emplace_back(chunk);
    return true;
  };
  auto res = http::send(req);
  if (!res) return std::unexpected(res.error());
  return got;
}

// Tells whether a chunk stops in the middle of a UTF-8 character. It counts the continuation bytes
// at the end and compares them with what the lead byte before them asks for. For "€" (E2 82 AC)
// cut after two bytes there is 1 continuation byte where 2 are needed, so the result is true; the
// full three bytes give 2 and 2, so it is false.
bool ends_inside_a_character(const std::string& chunk) {
  if (chunk.empty()) return false;
  // Walk back over continuation bytes to the last lead byte.
  std::size_t i = chunk.size();
  std::size_t continuation = 0;
  // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80. When the loop
  // ends, i - 1 is the index of the lead byte, or i is 0.
  while (i > 0 && (static_cast<unsigned char>(chunk[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++continuation;
  }
  // The chunk holds nothing but continuation bytes. Their lead byte came in an earlier chunk, so
  // nothing can be told from this one and the answer is false.
  if (i == 0) return false;
  unsigned char lead = static_cast<unsigned char>(chunk[i - 1]);
  // The number of bytes that have to follow the lead byte: 3 from F0 up, 2 from E0, 1 from C0.
  // Plain ASCII needs none, so a chunk that ends in it is complete.
  std::size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  return continuation < need;
}

TEST(FakeLlamaServer, StreamSplitInsideCharactersArrivesByteExact) {
  // "é" is 2 bytes, "€" 3 and "😀" 4; each split falls inside one of them.
  const std::string body = "data: {\"choices\":[{\"delta\":{\"content\":\"é€😀\"}}]}\n\ndata: [DONE]\n\n";
  // The position in bytes, not characters. "é" fills at and at + 1, "€" the three bytes from at +
  // 2, and "😀" the four from at + 5.
  const std::size_t at = body.find("é");
  std::string script = R"({"routes":{"POST /v1/chat/completions":{"body":)";
  // The body itself holds quotes and line feeds, so it has to be escaped before it can stand as a
  // string inside the script's JSON.
  json::append_quoted(script, body);
  // at + 1 falls after the first byte of "é", at + 3 after the first byte of "€" and at + 7 after
  // the second byte of "😀". The pause of 30 ms between the chunks keeps them from reaching the
  // client as one piece.
  script += R"(,"content_type":"text/event-stream","chunked":true,"chunk_delay_ms":30,"split_at":[)" +
            std::to_string(at + 1) + "," + std::to_string(at + 3) + "," + std::to_string(at + 7) + "]}}}";
  START_SERVER(server, (FakeServerOptions{.script = script}));

  auto got = stream(server, R"({"stream":true})");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->content_type, "text/event-stream");
  EXPECT_EQ(got->all(), body);
  bool split = false;
  // The last chunk is left out, as its end is the end of the body and no cut. One cut inside a
  // character is enough, because the network may still join some of the pieces.
  for (std::size_t i = 0; i + 1 < got->chunks.size(); ++i) split = split || ends_inside_a_character(got->chunks[i]);
  EXPECT_TRUE(split) << "no chunk boundary fell inside a character (" << got->chunks.size() << " chunks)";
}

TEST(FakeLlamaServer, StreamedEventsKeepTheirLineEnds) {
  // Objects among the events become chat chunks, while strings are sent as lines just as they are.
  // Pieces of 7 bytes cut across the lines and their two-byte line ends, so joining them again has
  // to give the exact text.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":{
      "events":[{"reasoning_content":"hm"},{"content":"hé"},": comment","data: word",{"content":"!"}],
      "line_end":"\r\n","chunk_bytes":7}}})"}));
  auto got = stream(server, R"({"stream":true,"messages":[]})");
  ASSERT_TRUE(got) << got.error().message;
  const std::string text = got->all();
  ASSERT_TRUE(text.ends_with("data: [DONE]\r\n\r\n")) << text;
  // With "\r\n" as the line end, a blank line appears as "\r\n\r\n", which doesn't contain two
  // line feeds in a row. A "\n\n" could come only from a line end that ignored the setting.
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << "a bare line feed slipped in";

  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    // The ASSERT above guarantees that the text ends in "\r\n", so this search succeeds each time.
    // On a text without it, end would be npos, from would wrap round to 1 and the loop would not
    // end.
    std::size_t end = text.find("\r\n", from);
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  std::string reasoning, content;
  std::vector<std::string> others;
  std::vector<json::Value> chunks;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    // The brace keeps "data: word" and "data: [DONE]" out of the JSON parser; they go to others.
    // "data: " is 6 bytes long, so substr(6) begins at the brace.
    if (line.starts_with("data: {")) {
      chunks.push_back(parsed(line.substr(6)));
      json::Value delta = chunks.back()["choices"][0]["delta"];
      if (delta.contains("reasoning_content")) reasoning += delta["reasoning_content"].get<std::string>();
      // The first chunk has a content member that is null, so being present isn't enough: it has
      // to be a string before it is read as one.
      if (delta.contains("content") && delta["content"].is_string()) content += delta["content"].get<std::string>();
    } else {
      others.push_back(line);
    }
  }
  EXPECT_EQ(reasoning, "hm");
  EXPECT_EQ(content, "hé!");
  // As the real server streams: the role first, with no content yet, and
  // last, before the end marker, why the answer ended and its timings.
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(json::to_text(chunks.front()["choices"][0]["delta"]).value(), R"({"content":null,"role":"assistant"})");
  EXPECT_EQ(chunks.back()["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(json::to_text(chunks.back()["choices"][0]["delta"]).value(), "{}");
  EXPECT_TRUE(chunks.back()["timings"].is_object());
  EXPECT_EQ(others, (std::vector<std::string>{": comment", "data: word", "data: [DONE]"}));

  // The same answer asked without "stream" comes whole.
  auto plain = call(server, http::Method::Post, "/v1/chat/completions", R"({"messages":[]})");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->headers.get("Content-Type").value_or("").starts_with("application/json"));
}

// ---------------------------------------------------------------- failures on request

TEST(FakeLlamaServer, DroppedConnectionsAndExitOnRequest) {
  // Three ways to lose an answer: the body breaks off after 10 bytes, the connection closes after
  // 20 ms with nothing sent, and the whole process exits with code 3. The exit has to come last,
  // since nothing answers after it.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":[
      {"content":"a long enough answer","drop_after_bytes":10},
      {"drop":true,"delay_ms":20},
      {"exit":3}]}})"}));
  auto cut = call(server, http::Method::Post, "/v1/chat/completions", "{}");
  ASSERT_FALSE(cut) << "a body cut short must not read as an answer";
  auto dropped = call(server, http::Method::Post, "/v1/chat/completions", "{}");
  ASSERT_FALSE(dropped);
  auto exited = call(server, http::Method::Post, "/v1/chat/completions", "{}");
  ASSERT_FALSE(exited);

  auto status = server.wait_for_exit(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 3);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);  // the health probe, then the three
  // The cut answer is logged with 200 because its head had gone out before the break. The other
  // two never got as far as a status, so theirs is empty.
  EXPECT_EQ(requests[1].status, 200);
  EXPECT_EQ(requests[2].status, std::nullopt);
  EXPECT_EQ(requests[3].status, std::nullopt);
}

TEST(FakeLlamaServer, SlowAnswerDoesNotHoldBackOtherConnections) {
  // The script both creates the route /slow and delays it. 1500 ms leaves ample time for the
  // health request to be sent and answered in between.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"GET /slow":{"delay_ms":1500}}})"}));
  std::atomic<bool> slow_done = false;
  // The checks in the thread use EXPECT, as an ASSERT there would leave just the lambda and skip
  // setting slow_done.
  std::thread slow([&] {
    auto res = call(server, http::Method::Get, "/slow");
    EXPECT_TRUE(res && res->status == 200);
    slow_done = true;
  });
  // Gives the slow request time to reach the server first. If the health request overtook it, the
  // test would pass without showing anything.
  std::this_thread::sleep_for(100ms);
  const auto begin = Clock::now();
  auto fast = call(server, http::Method::Get, "/health");
  const auto took = Clock::now() - begin;
  // Read before the join. After it, slow_done would be true in any case.
  EXPECT_FALSE(slow_done.load());
  // The join has to come before the ASSERT below: leaving the test while the thread is still
  // joinable would end the whole program through std::terminate.
  slow.join();
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->status, 200);
  EXPECT_LT(took, 1s);
}

// ---------------------------------------------------------------- adapters

TEST(FakeLlamaServer, AdaptersListedFromTheCommandLineAndScalesSet) {
  // Declared before the server, so that the folder with the adapter files is removed after the
  // server has been destroyed.
  quorvel::testing::TempDir dir;
  const auto decision = dir / "tarvo-adapter.gguf";
  const auto writer = dir / "quorvel-writer-2-f16.gguf";
  quorvel::testing::write_file(decision, "");
  quorvel::testing::write_file(writer, "");
  START_SERVER(server, (FakeServerOptions{.extra_args = {"--lora", decision.string() + "," + writer.string(),
                                                       "--lora-init-without-apply"}}));
  // Returns the raw body and not a parsed value, so the comparison also covers the order of the
  // members and the way the scales are written.
  auto list = [&] {
    auto res = call(server, http::Method::Get, "/lora-adapters");
    EXPECT_TRUE(res && res->status == 200);
    return res ? res->body : std::string();
  };
  // Each entry also names its task and prompt prefix (empty here).
  auto expected = [&](const char* s0, const char* s1) {
    std::string out = "[{\"id\":0,\"path\":";
    json::append_quoted(out, decision.string());
    out += ",\"scale\":" + std::string(s0) + ",\"task_name\":\"\",\"prompt_prefix\":\"\"},{\"id\":1,\"path\":";
    json::append_quoted(out, writer.string());
    return out + ",\"scale\":" + s1 + ",\"task_name\":\"\",\"prompt_prefix\":\"\"}]";
  };
  // --lora-init-without-apply does not keep the scales at 0.
  EXPECT_EQ(list(), expected("1.0", "1.0"));

  // Names only the second adapter, while both stand at 1.0. The first one's fall to 0 below is
  // therefore the work of this request.
  auto set = call(server, http::Method::Post, "/lora-adapters", R"([{"id":1,"scale":0.5}])");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  // Adapters the list leaves out go back to 0.
  EXPECT_EQ(list(), expected("0.0", "0.5"));
  // Scales are kept in single precision.
  ASSERT_TRUE(call(server, http::Method::Post, "/lora-adapters", R"([{"id":0,"scale":0.7}])"));
  // 0.7 has no exact form as a float. The nearest one is about 0.699999988, and that is what the
  // list shows.
  EXPECT_EQ(list(), expected("0.699999988", "0.0"));
  // A list naming an adapter that is not loaded sets every adapter to 0.
  for (const char* unknown : {R"([{"id":1,"scale":1.0},{"id":2,"scale":1.0}])", R"([{"id":-1,"scale":1.0}])"}) {
    // Puts the first adapter back to 1.0 before each round, so that the fall to 0 can be seen.
    // Without it, the second round would begin with both at 0 already.
    ASSERT_TRUE(call(server, http::Method::Post, "/lora-adapters", R"([{"id":0,"scale":1.0}])"));
    auto res = call(server, http::Method::Post, "/lora-adapters", unknown);
    ASSERT_TRUE(res);
    // The answer is a 200 although an id is unknown, so a client can't learn of the mistake from
    // the status and has to read the list again.
    EXPECT_EQ(res->status, 200) << unknown;
    EXPECT_EQ(list(), expected("0.0", "0.0")) << unknown;
  }
  // Only a body that is no list is refused, and changes nothing.
  ASSERT_TRUE(call(server, http::Method::Post, "/lora-adapters", R"([{"id":0,"scale":1.0}])"));
  // One body is valid JSON but an object, the other isn't JSON at all. Both count as no list.
  for (const char* bad : {R"({"id":0})", "nope"}) {
    auto res = call(server, http::Method::Post, "/lora-adapters", bad);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << bad;
  }
  EXPECT_EQ(list(), expected("1.0", "0.0"));
}

// A request with a "lora" list runs with the adapters it names. One without
// a list, or with an empty one, reuses the cached prompt of the request
// before it, and with it that request's adapters; only the first runs with
// the global scales. The log says which.
TEST(FakeLlamaServer, RequestsWithoutAListReuseTheAdaptersOfTheRequestBefore) {
  quorvel::testing::TempDir dir;
  quorvel::testing::write_file(dir / "a.gguf", "");
  quorvel::testing::write_file(dir / "b.gguf", "");
  START_SERVER(
      server,
      (FakeServerOptions{.extra_args = {"--lora", (dir / "a.gguf").string() + "," + (dir / "b.gguf").string()}}));
  using Applied = std::vector<std::pair<std::uint64_t, double>>;
  // The rows are one sequence, and each may depend on the one before. The second row leaves
  // adapter 1 at 0.5, which the third, without a list, takes over even on another route; the fifth
  // takes over the fourth's with its empty list. An adapter with scale 0 isn't listed, so the
  // sixth row applies none, and the seventh reuses that and doesn't go back to the global scales.
  const struct {
    const char* path;
    const char* body;
    Applied applied;
  } cases[] = {
      {"/v1/chat/completions", R"({"messages":[]})", {{0, 1.0}, {1, 1.0}}},
      {"/v1/chat/completions", R"({"lora":[{"id":0,"scale":0.0},{"id":1,"scale":0.5}],"messages":[]})", {{1, 0.5}}},
      {"/completion", R"({"prompt":"x"})", {{1, 0.5}}},
      {"/completion", R"({"lora":[{"id":0,"scale":1.0}],"prompt":"x"})", {{0, 1.0}}},
      {"/v1/chat/completions", R"({"lora":[],"messages":[]})", {{0, 1.0}}},
      {"/v1/chat/completions", R"({"lora":[{"id":0,"scale":0.0},{"id":1,"scale":0.0}],"messages":[]})", {}},
      {"/v1/chat/completions", R"({"messages":[]})", {}},
  };
  for (const auto& c : cases) ASSERT_TRUE(call(server, http::Method::Post, c.path, c.body));
  // A request that runs no model, sent last to show that its log line has no adapters entry at
  // all. That differs from an entry that is present and empty.
  ASSERT_TRUE(call(server, http::Method::Get, "/lora-adapters"));
  auto requests = server.requests();
  // The helper's health request comes first in the log. With it gone, requests[i] belongs to
  // cases[i].
  std::erase_if(requests, [](const auto& r) { return r.path == "/health"; });
  ASSERT_EQ(requests.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Checks that the entry is present before it is read. For the last two rows it is present but
    // holds an empty list.
    ASSERT_TRUE(requests[i].adapters) << cases[i].body;
    EXPECT_EQ(*requests[i].adapters, cases[i].applied) << cases[i].body;
  }
  EXPECT_FALSE(requests.back().adapters);
}

// ---------------------------------------------------------------- grammars

// The real server parses a request's grammar before it runs anything: one it
// cannot read is refused (streams too, as JSON); one whose white space may run
// on is taken, and the model writes white space up to its token limit.
TEST(FakeLlamaServer, GrammarsAreReadAsTheRealServerReadsThem) {
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":[
      {"content":"{\"a\":1}"}]}})"}));
  // The two verdicts for a grammar that is accepted. Any other text in the table is the start of a
  // refusal, and the loop below branches on that.
  const std::string kOk = "ok", kRunsOn = "unbounded white space";
  // The accepted rows are chosen to tell bounded white space from unbounded. At most one line feed
  // with 20 blanks is fine, and so is a rule that repeats itself through "a". The run-on ones
  // repeat white space by a star, by a rule that calls itself, and by {2,} with no upper end.
  const struct {
    const char* grammar;
    std::string verdict;  // as the log names it (a refusal by its start)
  } cases[] = {
      {"root ::= \"{\" ws \"}\"\nws ::= ( \" \" | \"\\n\" [ \\t]{0,20} )?\n", kOk},
      {"root ::= \"a\" | | \"b\"\n", kOk},
      {"root ::= x\nx ::= \"a\" x | \"b\"\n", kOk},
      {"root ::= \"{\" ws \"}\"\nws ::= ( \" \" | \"\\t\" | \"\\n\" )*\n", kRunsOn},
      {"root ::= \"{\" ws \"}\"\nws ::= [ \\t\\n] ws |\n", kRunsOn},
      {"root ::= \"{\" [ \\n]{2,} \"}\"\n", kRunsOn},
      {"root ::= item\n", "Undefined rule identifier 'item'"},
      {"item ::= \"a\"\n", "grammar does not contain a root symbol"},
      {"root ::= \"a\n", "unexpected end of input"},
      {"root ::= root \"a\" | \"b\"\n", "unsupported grammar, left recursion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grammar);
    json::Value body = json::Value::object();
    body["grammar"] = c.grammar;
    body["max_tokens"] = 40;
    body["messages"] = json::Value::array();
    auto res = call(server, http::Method::Post, "/v1/chat/completions", *json::to_text(body));
    ASSERT_TRUE(res);
    // The log is read anew in each round, and its last request is the one just answered.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    ASSERT_TRUE(requests.back().grammar);
    EXPECT_TRUE(requests.back().grammar->starts_with(c.verdict)) << *requests.back().grammar;
    if (c.verdict != kOk && c.verdict != kRunsOn) {
      EXPECT_EQ(res->status, 400);
      EXPECT_EQ(res->body, R"({"error":{"code":400,"message":"Failed to initialize samplers: failed to parse grammar",)"
                           R"("type":"invalid_request_error"}})");
      // The same body again with streaming switched on. The refusal has to come with its status
      // and as the same JSON, not as an event inside a 200 stream.
      body["stream"] = true;
      auto streamed = stream(server, *json::to_text(body));
      ASSERT_TRUE(streamed);
      EXPECT_EQ(streamed->status, 400);
      EXPECT_EQ(streamed->all(), res->body);
      continue;
    }
    ASSERT_EQ(res->status, 200);
    const json::Value answer = parsed(res->body);
    const std::string content = answer["choices"][0]["message"]["content"].get<std::string>();
    if (c.verdict == kOk) {
      EXPECT_EQ(content, "{\"a\":1}");
      EXPECT_EQ(answer["choices"][0]["finish_reason"], "stop");
    } else {
      // 40 tokens of white space after the answer's first character.
      EXPECT_EQ(content.size(), 160u);
      // The search starts at 1 because the first character belongs to the answer. With max_tokens
      // at 40 and 4 bytes to a token, the content is 160 bytes long, so 159 of them are white
      // space.
      EXPECT_EQ(content.find_first_not_of(" \n", 1), std::string::npos) << content;
      EXPECT_EQ(answer["choices"][0]["finish_reason"], "length");
    }
  }
}

// ---------------------------------------------------------------- lengths

// A prompt that does not fit the context (-c rounded up to a whole number of
// 256 tokens, in the stand-in's tokens of 4 bytes) is refused with both
// counts, streamed or not, before a script entry is taken; an answer is cut
// at max_tokens, the reasoning counting first.
TEST(FakeLlamaServer, LongPromptsAreRefusedAndLongAnswersCut) {
  // One entry that repeats, so each accepted request below gets the same answer, and the
  // differences come from max_tokens alone. The context of 200 is rounded up to 256.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":[
      {"content":"{\"a\":123456}","reasoning_content":"think"}]}})",
                                        .extra_args = {"-c", "200"}}));
  // Builds a chat request with one user message of the given length. At 4 bytes to a token plus 4
  // for the message, 8 bytes make 6 tokens and 1008 bytes make 256.
  const auto chat = [](std::size_t user_bytes, int max_tokens, bool streamed) {
    json::Value body = json::Value::object();
    body["max_tokens"] = max_tokens;
    body["messages"] = json::Value::array({json::Value{{"content", std::string(user_bytes, 'x')}, {"role", "user"}}});
    if (streamed) body["stream"] = true;
    return *json::to_text(body);
  };
  // 4 tokens for the message and 1008 bytes of text: 256 tokens, the whole context.
  const std::string refusal =
      R"({"error":{"code":400,"type":"exceed_context_size_error","message":"request (256 tokens) exceeds the )"
      R"(available context size (256 tokens), try increasing it","n_prompt_tokens":256,"n_ctx":256}})";
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed);
    // stream() serves for both rounds, since it returns the body of an ordinary answer just as
    // well.
    auto refused = stream(server, chat(1008, 10, streamed));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    // The prompt equals the context exactly, 256 against 256, and is still refused: there has to
    // be room for at least one token of answer.
    EXPECT_EQ(refused->all(), refusal);
  }
  // This route takes the prompt as plain text without a message around it, so nothing is added to
  // the count: 1100 / 4 = 275.
  auto completion = call(server, http::Method::Post, "/completion", R"({"prompt":")" + std::string(1100, 'x') + "\"}");
  ASSERT_TRUE(completion);
  EXPECT_EQ(completion->status, 400);
  EXPECT_NE(completion->body.find(R"("n_prompt_tokens":275,"n_ctx":256)"), std::string::npos) << completion->body;

  // The reasoning uses up its tokens first. With a limit of 4, "think" takes 2 and leaves 2 for
  // the content, which is 8 bytes: {"a":123. With a limit of 1 the reasoning itself is cut to 4
  // bytes, "thin", and no content is left.
  const struct {
    int max_tokens;
    const char* content;
    const char* reasoning;
    const char* finish_reason;
  } cuts[] = {
      {100, "{\"a\":123456}", "think", "stop"},
      // "think" takes 2 tokens, the content 3.
      {5, "{\"a\":123456}", "think", "stop"},
      {4, "{\"a\":123", "think", "length"},
      {1, "", "thin", "length"},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.max_tokens);
    auto whole = call(server, http::Method::Post, "/v1/chat/completions", chat(8, c.max_tokens, false));
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    const json::Value answer = parsed(whole->body);
    EXPECT_EQ(answer["choices"][0]["message"]["content"], c.content);
    EXPECT_EQ(answer["choices"][0]["message"]["reasoning_content"], c.reasoning);
    EXPECT_EQ(answer["choices"][0]["finish_reason"], c.finish_reason);

    auto streamed = stream(server, chat(8, c.max_tokens, true));
    ASSERT_TRUE(streamed);
    const std::string events = streamed->all();
    // The text around the reason pins the match to the event that closes the answer. The chunks
    // before it have no finish reason to match.
    EXPECT_NE(events.find(std::string(R"("finish_reason":")") + c.finish_reason + R"(","index":0}],"created")"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find(std::string(R"("reasoning_content":")") + c.reasoning + "\""), std::string::npos) << events;
    // Where the content is empty, the test looks for the opening of the JSON answer and expects
    // not to find it. A search for an empty string would succeed on any text.
    if (*c.content != '\0')
      EXPECT_NE(events.find(*json::to_text(json::Value(c.content))), std::string::npos) << events;
    else
      EXPECT_EQ(events.find("\"content\":\"{"), std::string::npos) << events;
  }
}

// ---------------------------------------------------------------- output the server cannot read

// With a plain ChatML template the real server holds a JSON answer to its
// own grammar, which lets the model open a code fence first; an answer its
// token limit cuts inside the fence cannot be read and fails with the
// server's own error (an error event in a stream), never as "length". Output
// that is not UTF-8 fails the same way, also where the limit cut a
// character, a stream after the pieces that read (token by token).
TEST(FakeLlamaServer, OutputTheServerCannotReadFailsAsItsOwnError) {
  // Two rules answer by the user's text. "fence" matches neither of them and falls through to the
  // route's own answer, so one server can serve all the rows.
  START_SERVER(server, (FakeServerOptions{.script = R"({"template":"chatml","rules":[
      {"when":{"user":"bytes"},"answer":{"content_hex":"7b2261223a22ff227d"}},
      {"when":{"user":"split"},"answer":{"content_hex":"61c3a9c3a9"}}],
      "routes":{"POST /v1/chat/completions":{"content":"```json\n{\"items\":[1,2,3,4,5,6,7,8]}\n```"}}})"}));
  const std::string unreadable =
      R"({"code":500,"message":"The model produced output that does not match the expected peg-native format",)"
      R"("type":"server_error"})";
  // Leaves response_format out when schema is false. That is what separates the rows in which the
  // answer is held to a form from those in which it isn't.
  const auto chat = [](std::string_view user, bool schema, int max_tokens, bool streamed) {
    json::Value body = json::Value::object();
    body["max_tokens"] = max_tokens;
    body["messages"] = json::Value::array({json::Value{{"content", std::string(user)}, {"role", "user"}}});
    if (schema)
      body["response_format"] =
          parsed(R"({"json_schema":{"name":"s","schema":{"type":"object"}},"type":"json_schema"})");
    if (streamed) body["stream"] = true;
    return *json::to_text(body);
  };
  // With a limit of 4 tokens, 16 bytes of the fenced answer come out, which end right after
  // "items" and inside the fence. With a schema that can't be read; without one it is an ordinary
  // cut and ends with "length". The rows for "bytes" fail either way, and not because of the
  // limit.
  const struct {
    const char* user;
    bool schema;
    int max_tokens;
    const char* ends;  // "unreadable", or the finish reason
  } cases[] = {
      {"fence", true, 4, "unreadable"},
      {"fence", true, 100, "stop"},
      {"fence", false, 4, "length"},
      {"bytes", false, 100, "unreadable"},
      {"bytes", true, 100, "unreadable"},
      // "aéé": the first token ends inside the second "é".
      {"split", false, 1, "unreadable"},
      {"split", false, 2, "stop"},
  };
  for (const auto& c : cases) {
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.user) + (c.schema ? " with a schema" : "") + (streamed ? ", streamed" : "") +
                   ", max_tokens " + std::to_string(c.max_tokens));
      auto got = stream(server, chat(c.user, c.schema, c.max_tokens, streamed));
      ASSERT_TRUE(got);
      const std::string text = got->all();
      if (std::string_view(c.ends) == "unreadable") {
        // A whole answer can still fail with a 500, as nothing has been sent before the output is
        // read.
        if (!streamed) {
          EXPECT_EQ(got->status, 500);
          EXPECT_EQ(text, "{\"error\":" + unreadable + "}");
          continue;
        }
        // In a stream the head has gone out by the time the output turns out to be unreadable. The
        // status therefore stays 200, and the failure arrives as the last event, with no end
        // marker after it.
        EXPECT_EQ(got->status, 200);
        EXPECT_TRUE(text.ends_with("data: {\"error\":" + unreadable + "}\n\n")) << text;
        EXPECT_EQ(text.find("[DONE]"), std::string::npos) << text;
        EXPECT_EQ(text.find("finish_reason\":\"length"), std::string::npos) << text;
        // What reads of the bytes came before the failure.
        if (std::string_view(c.user) == "bytes") {
          // The pieces follow the tokens of 4 bytes. The first is {"a" and comes out whole; of the
          // second, only :" comes out, because the next byte isn't UTF-8.
          EXPECT_NE(text.find(R"("content":"{\"a\""},)"), std::string::npos) << text;
          EXPECT_NE(text.find(R"("content":":\""},)"), std::string::npos) << text;
        }
        continue;
      }
      EXPECT_EQ(got->status, 200);
      EXPECT_NE(text.find(std::string("\"finish_reason\":\"") + c.ends + "\""), std::string::npos) << text;
    }
  }
}

// With the catalogue model's own template (the default) nothing fails for
// its form: an answer the limit cuts, fenced or not, ends with "length", a
// stream with its pieces, "length" and the end marker; bytes that are not
// UTF-8 read as U+FFFD, and a character the limit cut in two is U+FFFD in an
// answer and held back in a stream.
TEST(FakeLlamaServer, TheCatalogueTemplateEndsACutAnswerWithLength) {
  // The script names no template, so the default one applies. The rules and the answers are those
  // of the test before, which makes the two tables comparable row by row.
  START_SERVER(server, (FakeServerOptions{.script = R"({"rules":[
      {"when":{"user":"bytes"},"answer":{"content_hex":"7b2261223a22ff227d"}},
      {"when":{"user":"split"},"answer":{"content_hex":"61c3a9c3a9"}}],
      "routes":{"POST /v1/chat/completions":{"content":"```json\n{\"items\":[1,2,3,4,5,6,7,8]}\n```"}}})"}));
  const std::string schema = R"(,"response_format":{"json_schema":{"name":"s","schema":{"type":"object"}},)"
                             R"("type":"json_schema"})";
  // The whole answer and the stream have separate columns because of one row: when the limit cuts
  // "é" in two, the answer ends in U+FFFD, while the stream leaves the broken character out.
  const struct {
    const char* user;
    bool schema;
    int max_tokens;
    const char* finish;
    const char* content;  // the whole content of the answer, and of the stream's pieces
    const char* streamed;
  } cases[] = {
      {"fence", true, 4, "length", "```json\n{\"items\"", "```json\n{\"items\""},
      {"fence", false, 4, "length", "```json\n{\"items\"", "```json\n{\"items\""},
      {"bytes", true, 100, "stop", "{\"a\":\"\xEF\xBF\xBD\"}", "{\"a\":\"\xEF\xBF\xBD\"}"},
      // "aéé": the first token ends inside the second "é".
      {"split", false, 1, "length", "a\xC3\xA9\xEF\xBF\xBD", "a\xC3\xA9"},
      {"split", false, 2, "stop", "a\xC3\xA9\xC3\xA9", "a\xC3\xA9\xC3\xA9"},
  };
  for (const auto& c : cases) {
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.user) + (c.schema ? " with a schema" : "") + (streamed ? ", streamed" : "") +
                   ", max_tokens " + std::to_string(c.max_tokens));
      // The body is put together as text, without escaping. That holds only while the user texts
      // in the table are plain words with no quotes or backslashes.
      const std::string body = R"({"max_tokens":)" + std::to_string(c.max_tokens) +
                               R"(,"messages":[{"content":")" + c.user + R"(","role":"user"}])" +
                               (c.schema ? schema : "") + (streamed ? R"(,"stream":true})" : "}");
      auto got = stream(server, body);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->status, 200);
      const std::string text = got->all();
      if (!streamed) {
        const json::Value answer = parsed(text);
        EXPECT_EQ(answer["choices"][0]["finish_reason"], c.finish);
        EXPECT_EQ(answer["choices"][0]["message"]["content"], c.content);
        continue;
      }
      std::string pieces;
      std::string finish;
      // Steps from one JSON event to the next. The pattern includes the brace, so "data: [DONE]"
      // doesn't match and never reaches the parser.
      for (std::size_t at = text.find("data: {"); at != std::string::npos; at = text.find("data: {", at + 1)) {
        // The event runs from the brace at at + 6 up to the line feed, hence the length of the
        // line's end minus at minus 6.
        const json::Value event = parsed(text.substr(at + 6, text.find('\n', at) - at - 6));
        const json::Value& choice = event["choices"][0];
        // The opening chunk may carry content that is null, and the closing one has no content, so
        // both conditions are needed before the text is added.
        if (choice["delta"].contains("content") && choice["delta"]["content"].is_string())
          pieces += choice["delta"]["content"].get<std::string>();
        if (choice["finish_reason"].is_string()) finish = choice["finish_reason"].get<std::string>();
      }
      EXPECT_EQ(pieces, c.streamed);
      EXPECT_EQ(finish, c.finish);
      EXPECT_TRUE(text.ends_with("data: [DONE]\n\n")) << text;
    }
  }
}

// Which bytes that are not UTF-8 the real server cannot read is not known,
// so an answer says it: "unreadable" fails it as output the server cannot
// read under either template (an answer that ended by itself too, a stream
// after the pieces that read), "replaced" has them come out as U+FFFD.
TEST(FakeLlamaServer, AnAnswerSaysHowTheServerTakesBytesThatAreNotUtf8) {
  const std::string unreadable =
      R"({"error":{"code":500,"message":"The model produced output that does not match the expected peg-native format",)"
      R"("type":"server_error"}})";
  const std::string schema = R"(,"response_format":{"json_schema":{"name":"s","schema":{"type":"object"}},)"
                             R"("type":"json_schema"})";
  // The outcome follows not_utf8 alone: both templates fail with "unreadable" and both pass with
  // "replaced". The setting in the answer therefore overrides what each template did with such
  // bytes in the tests above.
  const struct {
    const char* chat_template;
    const char* not_utf8;
    bool fails;
  } cases[] = {
      {"catalogue", "unreadable", true},
      {"chatml", "unreadable", true},
      {"catalogue", "replaced", false},
      {"chatml", "replaced", false},
  };
  for (const auto& c : cases) {
    // The server is declared inside the loop, so each round ends its server before the next one
    // starts with another script.
    START_SERVER(server, (FakeServerOptions{.script = std::string(R"({"template":")") + c.chat_template +
                                                    R"(","routes":{"POST /v1/chat/completions":{)"
                                                    R"("content_hex":"7b2261223a22ff227d","not_utf8":")" +
                                                    c.not_utf8 + R"("}}})"}));
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.chat_template) + ", " + c.not_utf8 + (streamed ? ", streamed" : ""));
      const std::string body = R"({"max_tokens":100,"messages":[{"content":"x","role":"user"}])" + schema +
                               (streamed ? R"(,"stream":true})" : "}");
      auto got = stream(server, body);
      ASSERT_TRUE(got);
      const std::string text = got->all();
      if (!streamed) {
        EXPECT_EQ(got->status, c.fails ? 500 : 200);
        if (c.fails)
          EXPECT_EQ(text, unreadable);
        else
          EXPECT_EQ(parsed(text)["choices"][0]["message"]["content"], "{\"a\":\"\xEF\xBF\xBD\"}");
        continue;
      }
      EXPECT_EQ(got->status, 200);
      // Compared with c.fails in both directions: a failing answer has to end with the error
      // event, and a replaced one must not. The next check does the same for the end marker, which
      // is absent exactly when the answer fails.
      EXPECT_EQ(text.ends_with("data: " + unreadable + "\n\n"), c.fails) << text;
      EXPECT_EQ(text.find("[DONE]") == std::string::npos, c.fails) << text;
      // Holds for both outcomes, since the first piece comes before the byte in question.
      EXPECT_NE(text.find(R"("content":"{\"a\""},)"), std::string::npos) << text;
    }
  }
  // Only an answer of bytes says it, and only in these two ways.
  for (const char* entry :
       {R"({"content":"{}","not_utf8":"unreadable"})", R"({"content_hex":"7b7d","not_utf8":"lost"})"}) {
    // start() succeeds because, with the health wait off, it doesn't wait to see whether the
    // server comes up. The refusal of the script shows only in the exit code 2 and in the error
    // text.
    auto server = FakeLlamaServer::start(
        kProgram, {.script = std::string(R"({"routes":{"POST /v1/chat/completions":)") + entry + "}}",
                   .wait_until_healthy = false});
    ASSERT_TRUE(server);
    auto status = server->wait_for_exit(5s);
    ASSERT_TRUE(status) << entry;
    EXPECT_EQ(status->code(), 2) << entry;
    EXPECT_NE(server->stderr_text().find("not_utf8"), std::string::npos) << server->stderr_text();
  }
}

// The slots share one cache: requests answered at the same time that need
// more than it holds each end with the server's error, an event in a stream;
// one alone fits.
TEST(FakeLlamaServer, RequestsAnsweredTogetherShareOneCache) {
  // The answer of 800 bytes is 200 tokens long. The delay of 300 ms is there to make the two
  // requests overlap, as they share the cache only while both are being answered. Together they
  // need 2 * 304 = 608 tokens, more than the 512 there are.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":{
      "content":")" + std::string(800, 'a') + R"(","delay_ms":300}}})",
                                        .extra_args = {"-c", "512"}}));
  // 104 tokens of prompt and 200 of answer each: one fits the 512, two do not.
  const auto chat = [](bool streamed) {
    json::Value body = json::Value::object();
    body["messages"] = json::Value::array({json::Value{{"content", std::string(400, 'x')}, {"role", "user"}}});
    if (streamed) body["stream"] = true;
    return *json::to_text(body);
  };
  const std::string exceeded =
      R"({"error":{"code":500,"message":"Context size has been exceeded.","type":"server_error"}})";
  // Sent alone first. It shows that a single request fits, so the failures below can't come from
  // its size.
  auto alone = stream(server, chat(true));
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->all().ends_with("data: [DONE]\n\n")) << alone->all();

  std::optional<Received> first;
  std::optional<Received> second;
  // value_or() turns a failed transfer into an empty Received, so the optional is always filled
  // after the join. A failure then shows in the text and status checks, where the body is empty
  // and the status 0.
  std::thread a([&] { first = stream(server, chat(true)).value_or(Received{}); });
  std::thread b([&] { second = stream(server, chat(false)).value_or(Received{}); });
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->all().ends_with("data: " + exceeded + "\n\n")) << first->all();
  EXPECT_EQ(first->all().find("[DONE]"), std::string::npos);
  EXPECT_EQ(second->status, 500);
  EXPECT_EQ(second->all(), exceeded);
  const auto ends = server.log().ends;
  // There are two entries for three requests: the one that was answered in full leaves no line of
  // this kind.
  ASSERT_EQ(ends.size(), 2u);
  for (const auto& end : ends) EXPECT_EQ(end.how, "Context size has been exceeded.");
}

// A schema the real server cannot turn into a grammar (a type it does not
// know, a reference it cannot find) is refused before any answer is chosen,
// streamed requests as JSON too.
TEST(FakeLlamaServer, SchemasTheServerCannotConvertAreRefused) {
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":{"content":"{}"}}})"}));
  // The faults sit at different depths: a misspelt type inside a property, a reference with no
  // target, and an unknown type in a list of types below anyOf. The last row has a reference that
  // can be followed, so references as such aren't what is refused.
  const struct {
    const char* schema;
    bool refused;
  } cases[] = {
      {R"({"type":"object","properties":{"a":{"type":"strin"}}})", true},
      {R"({"$ref":"#/$defs/missing"})", true},
      {R"({"type":"array","items":{"anyOf":[{"type":"number"},{"type":["string","tuple"]}]}})", true},
      {R"({"$defs":{"x":{"type":"string"}},"type":"object","properties":{"a":{"$ref":"#/$defs/x"}}})", false},
  };
  for (const auto& c : cases) {
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.schema) + (streamed ? ", streamed" : ""));
      json::Value body = json::Value::object();
      body["messages"] = json::Value::array();
      body["response_format"] =
          json::Value{{"json_schema", {{"name", "s"}, {"schema", parsed(c.schema)}}}, {"type", "json_schema"}};
      if (streamed) body["stream"] = true;
      // stream() returns the body whatever its form, so the same checks serve for plain and
      // streamed requests. Both get the 400 as one JSON object.
      auto got = stream(server, *json::to_text(body));
      ASSERT_TRUE(got);
      if (!c.refused) {
        EXPECT_EQ(got->status, 200);
        continue;
      }
      EXPECT_EQ(got->status, 400);
      const json::Value error = parsed(got->all())["error"];
      EXPECT_EQ(error["type"], "invalid_request_error");
      const std::string message = error["message"].get<std::string>();
      EXPECT_TRUE(message.starts_with("Unable to generate parser")) << message;
      EXPECT_NE(message.find("JSON schema conversion failed"), std::string::npos) << message;
    }
  }
  EXPECT_EQ(server.requests().back().rule, std::nullopt);
}

// ---------------------------------------------------------------- the log

TEST(FakeLlamaServer, LogRecordsEveryRequestAsReceived) {
  START_SERVER(server, (FakeServerOptions{}));
  // The double blank, the member order and the escaped line feed would all change if the log
  // parsed the body and wrote it again. Comparing with this text shows that the bytes are kept as
  // they came.
  const std::string odd = "{\"b\":1,  \"a\":\"é\\n\"}";
  // These bytes are neither UTF-8 nor JSON. They have to survive the log, which is a text file
  // itself.
  const std::string not_utf8 = "\xff\xfe{";
  ASSERT_TRUE(call(server, http::Method::Post, "/completion?x=1", odd));
  ASSERT_TRUE(call(server, http::Method::Post, "/v1/chat/completions", not_utf8));
  ASSERT_TRUE(call(server, http::Method::Get, "/lora-adapters", {}, "Bearer nope"));

  auto log = server.log();
  ASSERT_EQ(log.starts.size(), 1u);
  EXPECT_EQ(log.starts[0].pid, server.pid());
  const auto& args = log.starts[0].args;
  EXPECT_NE(std::find(args.begin(), args.end(), "--api-key-file"), args.end());
  // The key is handed over in a file, since the arguments of a running process can usually be read
  // by others on the same machine.
  EXPECT_EQ(std::find(args.begin(), args.end(), server.api_key()), args.end()) << "the key is not on the command line";

  // The helper's health request is the first, followed by the three sent above.
  ASSERT_EQ(log.requests.size(), 4u);
  const LoggedRequest& completion = log.requests[1];
  EXPECT_EQ(completion.method, "POST");
  // target keeps the query while path goes without it. Tests that pick out requests by path rely
  // on that.
  EXPECT_EQ(completion.target, "/completion?x=1");
  EXPECT_EQ(completion.path, "/completion");
  EXPECT_EQ(completion.body, odd);
  EXPECT_EQ(completion.headers.at("authorization"), server.authorization());
  EXPECT_EQ(completion.headers.at("content-type"), "application/json");
  EXPECT_EQ(completion.status, 200);
  EXPECT_EQ(log.requests[2].body, not_utf8);
  EXPECT_EQ(log.requests[2].status, 500);
  EXPECT_EQ(log.requests[3].headers.at("authorization"), "Bearer nope");
  EXPECT_EQ(log.requests[3].status, 401);
  // The numbers start at 1 and have no gaps, with refused and unreadable requests counted like the
  // others. Other log lines refer to a request by this number.
  for (std::size_t i = 0; i < log.requests.size(); ++i) EXPECT_EQ(log.requests[i].seq, i + 1);
}

// ---------------------------------------------------------------- start and end

struct StartCase {
  // One way in which a start fails. stderr_part is text that has to occur in the error output; an
  // empty one matches anything, so such a row checks the exit code alone.
  const char* name;
  std::string script;
  bool model_missing;
  std::vector<std::string> extra_args;
  int code;
  const char* stderr_part;
};

TEST(FakeLlamaServer, RefusesToStartOrExitsAsScripted) {
  // The codes fall into groups: 1 for files and arguments the real server would refuse, 2 for a
  // script that can't be used, and otherwise the code the script asks for. "exit while loading"
  // sets a loading time of a minute, so the exit after 100 ms comes while the server is still
  // loading.
  const std::vector<StartCase> cases = {
      {"missing model", "{}", true, {}, 1, "failed to load model"},
      {"missing adapter", "{}", false, {"--lora", "/nonexistent/a.gguf"}, 1, "adapter"},
      {"missing projector", "{}", false, {"--mmproj", "/nonexistent/p.gguf"}, 1, "projector"},
      {"exit at once", R"({"exit_code":7,"stderr":"boom"})", false, {}, 7, "boom"},
      {"exit while loading", R"({"loading_ms":60000,"exit_code":5,"exit_after_ms":100})", false, {}, 5, ""},
      {"misspelt script", R"({"routes":{"GET /health":{"stauts":200}}})", false, {}, 2, "stauts"},
      {"script not JSON", "{", false, {}, 2, "script"},
      {"value missing", "{}", false, {"--port"}, 1, "--port"},
      // The real server ends on a flag it does not know, and builds before
      // -fa took a value read "auto" as a stray word.
      {"unknown flag", "{}", false, {"--no-such-flag"}, 1, "error: invalid argument: --no-such-flag"},
      {"old build and -fa auto", R"({"version":6100})", false, {"-fa", "auto"}, 1, "error: invalid argument: auto"},
      {"bad -fa value", "{}", false, {"-fa", "maybe"}, 1, "unknown value for --flash-attn"},
  };
  quorvel::testing::TempDir dir;
  for (const auto& c : cases) {
    FakeServerOptions options{.script = c.script, .extra_args = c.extra_args, .wait_until_healthy = false};
    // The folder exists but this file is never written. The other rows keep the helper's own model
    // file.
    if (c.model_missing) options.model = dir / "absent.gguf";
    auto server = FakeLlamaServer::start(kProgram, options);
    // With the health wait off, a start counts as done once the program is running. The failure
    // itself is read from the exit status below.
    ASSERT_TRUE(server) << c.name << ": " << server.error().text();
    auto status = server->wait_for_exit(5s);
    ASSERT_TRUE(status) << c.name << ": still running";
    EXPECT_EQ(status->code(), c.code) << c.name;
    EXPECT_NE(server->stderr_text().find(c.stderr_part), std::string::npos) << c.name << ": " << server->stderr_text();
  }
}

// A port another program holds: the real server's words, and exit 1.
TEST(FakeLlamaServer, APortThatIsTakenEndsTheStartAsTheRealServerSaysIt) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in addr{};
  // sin_port stays 0 from the initialisation, which has the system pick a free port on bind.
  // getsockname() then tells which one it was.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  // The holder's socket is still open here and is closed only after the wait. Closed any earlier,
  // the port would be free and the server could start on it.
  auto server = FakeLlamaServer::start(kProgram, {.extra_args = {"--port", port}, .wait_until_healthy = false});
  ASSERT_TRUE(server) << server.error().text();
  auto status = server->wait_for_exit(5s);
  ::close(holder);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code(), 1);
  EXPECT_NE(server->stderr_text().find("couldn't bind HTTP server socket, hostname: 127.0.0.1, port: " + port),
            std::string::npos)
      << server->stderr_text();
}

TEST(FakeLlamaServer, HealthWaitReportsAChildThatEnded) {
  quorvel::testing::TempDir dir;
  // The health wait is on by default. It has to notice that the child has ended and pass on the
  // child's own error text, instead of polling until its time limit.
  auto server = FakeLlamaServer::start(kProgram, {.model = dir / "absent.gguf"});
  ASSERT_FALSE(server);
  EXPECT_NE(server.error().text().find("failed to load model"), std::string::npos) << server.error().text();
}

TEST(FakeLlamaServer, KnownFlagsStartAndSigtermEndsCleanly) {
  // The macro waits until the server is healthy, so reaching the next line already shows that
  // these flags are accepted together.
  START_SERVER(server, (FakeServerOptions{.extra_args = {"--jinja", "-ngl", "99", "-fa", "auto", "-c", "4096"}}));
  ASSERT_EQ(server.log().starts.size(), 1u);
  server.stop();
  // Generous: the wait ends when the server does, and a loaded machine
  // (the sanitizers' build beside other work) can take a second to reap it.
  auto status = server.wait_for_exit(10s);
  ASSERT_TRUE(status);
  // Tells an exit the program made itself from an end by the signal. Together with code 0, it
  // shows that the signal was handled.
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code(), 0);
}

// What came of a request sent with its own time limit: its status when it
// was answered, and the pieces of the body that arrived either way.
struct Attempt {
  // Stays empty when the request ended before a head arrived, which is how a dropped or unanswered
  // request is recognised.
  std::optional<int> status;
  std::string received;
  bool whole = false;
};

// Like stream(), but a failed transfer isn't an error here: what arrived before the break is kept
// and whole is left false. The tests that stop a server or abandon a request need exactly those
// pieces.
Attempt attempt(const FakeLlamaServer& server, std::string body, std::chrono::milliseconds limit) {
  Attempt out;
  http::Request req = chat_post(server, std::move(body), limit);
  req.on_head = [&](const http::Response& head) {
    out.status = head.status;
    return true;
  };
  req.on_chunk = [&](std::string_view chunk) {
    out.received += chunk;
    return true;
  };
  out.whole = http::send(req).has_value();
  return out;
}

// Waits (a few seconds at most) until the log holds `count` lines of the kind
// `has` counts.
template <class Count>
void wait_for_log(const FakeLlamaServer& server, std::size_t count, Count has) {
  // Reaching the deadline isn't reported here. The callers check the count themselves afterwards,
  // where a failure can say what was missing.
  const auto deadline = Clock::now() + 5s;
  while (has(server.log()) < count && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

// Counts the requests on any path but /health, so that the helper's wait doesn't add to the number
// the tests wait for.
std::size_t chat_requests(const quorvel::engine::testing::FakeLog& log) {
  return static_cast<std::size_t>(std::count_if(log.requests.begin(), log.requests.end(),
                                                [](const LoggedRequest& r) { return r.path != "/health"; }));
}

// As the real server, a SIGTERM during an answer stops it at once: a stream
// is held open with no finish and no end marker, and a request that is not
// streamed gets no answer at all. Earlier builds do not end by themselves
// then.
// A stream and a request that is not streamed, each with `limit`, under way
// when a SIGTERM comes; `then` runs once it is sent, before the two end.
struct StoppedAnswers {
  Attempt streamed;
  Attempt plain;
};
template <class Then>
StoppedAnswers sigterm_during_answers(const FakeLlamaServer& server, std::chrono::milliseconds limit, Then then) {
  // Each thread writes to its own member of out, and both are joined before out is returned, so no
  // lock is needed.
  StoppedAnswers out;
  std::thread streaming([&] { out.streamed = attempt(server, R"({"messages":[],"stream":true})", limit); });
  std::thread waiting([&] { out.plain = attempt(server, R"({"messages":[]})", limit); });
  // The signal must not go out before both requests are in the log. A request that came later
  // would meet a server that is already stopping, not an answer under way.
  wait_for_log(server, 2, chat_requests);
  ::kill(server.pid(), SIGTERM);
  // Runs while both clients are still connected. What a caller looks at here is the effect of the
  // signal, not of the clients reaching their limit.
  then();
  streaming.join();
  waiting.join();
  return out;
}

TEST(FakeLlamaServer, SigtermStopsTheAnswersUnderWayAndTheServerStays) {
  // The version selects the earlier behaviour. The delay of 8 s outlasts everything in the test,
  // so neither answer can finish by itself.
  START_SERVER(server, (FakeServerOptions{.script = R"({"version":7400,"routes":{"POST /v1/chat/completions":{
      "content":"{\"a\":1}","delay_ms":8000}}})"}));
  // The callback waits for both end entries while the clients still have time left of their 1500
  // ms. Had they given up first, the entries would name the client's leaving as the reason.
  const auto [streamed, plain] = sigterm_during_answers(
      server, 1500ms, [&] { wait_for_log(server, 2, [](const auto& log) { return log.ends.size(); }); });
  const auto ends = server.log().ends;
  ASSERT_EQ(ends.size(), 2u);
  for (const auto& end : ends) EXPECT_EQ(end.how, "stopped by a signal");
  // No exit status within 100 ms means the process still runs. The clients have already been
  // joined by now, so open connections aren't what keeps it there.
  EXPECT_FALSE(server.wait_for_exit(100ms)) << "ended by itself after stopping the answers";

  // The stream got its head and the opening role chunk, then nothing more until the client's limit
  // broke it off. That is why the status is 200 while whole is false.
  EXPECT_EQ(streamed.status, std::optional<int>(200));
  EXPECT_FALSE(streamed.whole);
  EXPECT_NE(streamed.received.find(R"("role":"assistant")"), std::string::npos) << streamed.received;
  EXPECT_EQ(streamed.received.find("finish_reason\":\"stop"), std::string::npos) << streamed.received;
  EXPECT_EQ(streamed.received.find("[DONE]"), std::string::npos) << streamed.received;
  EXPECT_EQ(plain.status, std::nullopt);
  const auto signals = server.log().signals;
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].name, "TERM");
  // The log of the signal also holds how many answers were under way, here the stream and the
  // plain request.
  EXPECT_EQ(signals[0].busy, 2u);
}

// Current builds hold the streams only until their first ping, then end
// with 0; a request that is not streamed still gets nothing.
TEST(FakeLlamaServer, SigtermEndsTheServerAtTheFirstPingOfItsHeldStreams) {
  // No version is given, so the current behaviour applies. The ping after 300 ms is what lets the
  // server notice that it should end.
  START_SERVER(server, (FakeServerOptions{.script = R"({"ping_ms":300,"routes":{"POST /v1/chat/completions":{
      "content":"{\"a\":1}","delay_ms":8000}}})"}));
  std::optional<quorvel::platform::ExitStatus> status;
  // The clients' limit of 5 s is far longer than the ping interval, so it is the server that ends
  // the connections. The exit status is taken inside the callback, before the clients are joined.
  const auto [streamed, plain] = sigterm_during_answers(server, 5000ms, [&] { status = server.wait_for_exit(5s); });
  ASSERT_TRUE(status) << "still running after its held stream's ping";
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code(), 0);
  EXPECT_EQ(streamed.status, std::optional<int>(200));
  EXPECT_FALSE(streamed.whole);
  // The last thing the stream received is the ping, a comment line with no data in it. The
  // connection then closes without a finish reason or an end marker.
  EXPECT_TRUE(streamed.received.ends_with(":\n\n")) << streamed.received;
  EXPECT_EQ(streamed.received.find("[DONE]"), std::string::npos) << streamed.received;
  EXPECT_EQ(plain.status, std::nullopt);
  const auto ends = server.log().ends;
  ASSERT_EQ(ends.size(), 2u);
  for (const auto& end : ends) EXPECT_EQ(end.how, "stopped by a signal");
}

// The real server stops a generation whose client has gone: a request whose
// client leaves before its answer ends there. Earlier builds saw it at once
// for every request; current ones see it at once for a stream, and for a
// request that is not streamed only when they look (every plain_cancel_ms).
TEST(FakeLlamaServer, AClientThatGoesAwayEndsItsAnswer) {
  START_SERVER(server, (FakeServerOptions{
                         .script = R"({"version":7400,"routes":{"POST /v1/chat/completions":{"delay_ms":8000}}})"}));
  for (const char* body : {R"({"messages":[]})", R"({"messages":[],"stream":true})"}) {
    SCOPED_TRACE(body);
    // The log grows over both rounds, so each one compares with the count from before its own
    // request.
    const std::size_t before = server.log().ends.size();
    const auto began = Clock::now();
    // The client leaves after 200 ms while the answer would take 8 s.
    const Attempt gone = attempt(server, body, 200ms);
    EXPECT_FALSE(gone.status);
    wait_for_log(server, before + 1, [](const auto& log) { return log.ends.size(); });
    // Far below the delay of 8 s, so the entry can't stem from an answer that simply ran to its
    // end.
    EXPECT_LT(Clock::now() - began, 2s);
    const auto log = server.log();
    ASSERT_EQ(log.ends.size(), before + 1);
    EXPECT_EQ(log.ends.back().how, "client gone");
    // The entry names the request it ended by its number. The last request in the log is the one
    // from this round.
    EXPECT_EQ(log.ends.back().seq, log.requests.back().seq);
  }
}

TEST(FakeLlamaServer, CurrentBuildsSeeAPlainRequestsClientGoOnlyWhenTheyLook) {
  // The server looks for the client of a plain request every 10 minutes here, so within the test
  // it doesn't look at all.
  START_SERVER(server, (FakeServerOptions{
                         .script = R"({"plain_cancel_ms":600000,"routes":{"POST /v1/chat/completions":{"delay_ms":8000}}})"}));
  // The plain request goes first and the stream second. The last request in the log is then the
  // stream, which the check of the number at the end relies on.
  EXPECT_FALSE(attempt(server, R"({"messages":[]})", 200ms).status);
  EXPECT_FALSE(attempt(server, R"({"messages":[],"stream":true})", 200ms).status);
  // Waits for the stream's entry. The plain request was abandoned earlier still, so if it were
  // noticed as quickly, its entry would be there as well.
  wait_for_log(server, 1, [](const auto& log) { return log.ends.size(); });
  const auto log = server.log();
  ASSERT_EQ(log.ends.size(), 1u) << "the plain request's client was seen to go before it was looked for";
  ASSERT_EQ(chat_requests(log), 2u);
  EXPECT_EQ(log.ends[0].how, "client gone");
  EXPECT_EQ(log.ends[0].seq, log.requests.back().seq);
}

TEST(FakeLlamaServer, OldBuildsTakeTheSwitchFormOfFlashAttention) {
  // For this build -fa stands alone, so "-c" after it must be read as the next flag and not as a
  // value. The macro's health wait shows that the server came up; the same build refuses "-fa
  // auto" in the table of failed starts.
  START_SERVER(server, (FakeServerOptions{.script = R"({"version":6100})", .extra_args = {"-fa", "-c", "4096"}}));
  ASSERT_EQ(server.log().starts.size(), 1u);
}

TEST(FakeLlamaServer, VersionIsToldOnStderrAsTheRealServerTellsIt) {
  struct Case {
    const char* script;
    const char* output;
  };
  // The second script changes the number alone, and the third replaces the whole output, with
  // lines that contain no version at all. Such output lets a caller's parser be tested on text it
  // can't use.
  const std::vector<Case> cases = {
      {"{}", "version: 10309 (f4ce11a)\nbuilt with cc (Debian 12.2.0-14) 12.2.0 for x86_64-linux-gnu\n"},
      {R"({"version":6100})", "version: 6100 (f4ce11a)\n"},
      {R"({"version_output":"ggml_init: no GPU\nsomething else\n"})", "ggml_init: no GPU\nsomething else\n"},
  };
  quorvel::testing::TempDir dir;
  for (const Case& c : cases) {
    quorvel::testing::write_file(dir / "script.json", c.script);
    // The program is spawned directly here, without the helper, so its script and log are passed
    // through the environment that the child inherits.
    quorvel::testing::EnvGuard script("QUORVEL_FAKE_LLAMA_SCRIPT", (dir / "script.json").string());
    quorvel::testing::EnvGuard log("QUORVEL_FAKE_LLAMA_LOG", (dir / "log.jsonl").string());
    auto child = quorvel::platform::spawn({.program = kProgram.string(),
                                           .args = {"--version"},
                                           .stdout_mode = quorvel::platform::Stdio::Pipe,
                                           .stderr_mode = quorvel::platform::Stdio::Pipe});
    ASSERT_TRUE(child) << child.error().text();
    // The pipes are read to their end before wait(): a child blocked on a full pipe would not
    // exit.
    auto err = child->stderr_pipe().read_to_end();
    auto out = child->stdout_pipe().read_to_end();
    auto status = child->wait();
    ASSERT_TRUE(err && out && status);
    EXPECT_EQ(status->code(), 0);
    EXPECT_TRUE(err->starts_with(c.output)) << *err;
    // The version goes to stderr and stdout stays empty, so a caller that reads stdout alone finds
    // nothing.
    EXPECT_EQ(*out, "");
  }
  // Each probe is logged as one, never as a start.
  const auto log = quorvel::engine::testing::read_fake_log(dir / "log.jsonl");
  // All the rounds write to the same log file, so the count is that of the whole table.
  EXPECT_EQ(log.version_probes, cases.size());
  EXPECT_TRUE(log.starts.empty());
}

// QUORVEL_FAKE_LLAMA_DEFAULTS fills in the members a script does not give.
TEST(FakeLlamaServer, DefaultsFromTheEnvironmentFillWhatTheScriptLeavesOut) {
  // Lives until the end of the test, so both the programs spawned in the loop and the server
  // started after it inherit these defaults.
  quorvel::testing::EnvGuard defaults("QUORVEL_FAKE_LLAMA_DEFAULTS", R"({"version":6400,"template":"chatml"})");
  quorvel::testing::TempDir dir;
  // The empty script takes 6400 from the defaults, while the second one names 7000 itself and
  // keeps it.
  for (const auto& [script, said] : std::vector<std::pair<std::string, std::string>>{
           {"{}", "version: 6400 "}, {R"({"version":7000})", "version: 7000 "}}) {
    quorvel::testing::write_file(dir / "script.json", script);
    // The script is named by an argument this time, not by the environment variable that the test
    // before uses.
    auto child = quorvel::platform::spawn({.program = kProgram.string(),
                                           .args = {"--version", "--script", (dir / "script.json").string()},
                                           .stderr_mode = quorvel::platform::Stdio::Pipe});
    ASSERT_TRUE(child) << child.error().text();
    auto err = child->stderr_pipe().read_to_end();
    ASSERT_TRUE(err && child->wait());
    EXPECT_TRUE(err->starts_with(said)) << *err;
  }
  // A fenced answer cut short fails as the ChatML template has it.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":{"content":"```json\n{}"}}})"}));
  // One token is 4 bytes, so the cut falls inside the opening fence. The script doesn't name a
  // template; the 500 shows that "chatml" came from the defaults, since the usual template would
  // end this answer with "length".
  auto cut = call(server, http::Method::Post, "/v1/chat/completions",
                  R"({"max_tokens":1,"messages":[],"response_format":{"type":"json_object"}})");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 500);
}

// Older builds take one path for each --lora, and say so in their usage;
// current ones take comma-separated paths and keep only the last of a
// repeated --lora.
TEST(FakeLlamaServer, HowSeveralAdaptersAreGivenFollowsTheBuild) {
  quorvel::testing::TempDir dir;
  const std::string a = (dir / "a.gguf").string();
  const std::string b = (dir / "b.gguf").string();
  quorvel::testing::write_file(a, "");
  quorvel::testing::write_file(b, "");
  // The adapter paths in loaded are in the order in which the server lists them. An empty list
  // stands for a start that has to fail.
  struct Case {
    const char* script;
    std::vector<std::string> args;
    std::vector<std::string> loaded;  // empty: it does not start
  };
  // Each build gets both notations. 6300 accepts the repeated flag and fails on the comma, as it
  // takes "a,b" for a single path. The current build splits at the comma, and of two flags it
  // keeps the second.
  const std::vector<Case> cases = {
      {R"({"version":6300})", {"--lora", a, "--lora", b}, {a, b}},
      {R"({"version":6300})", {"--lora", a + "," + b}, {}},
      {"{}", {"--lora", a + "," + b}, {a, b}},
      {"{}", {"--lora", a, "--lora", b}, {b}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--lora-init-without-apply");
    // The health wait is on, so a server that ends on a bad path comes back as an error and not as
    // a running object.
    auto server = FakeLlamaServer::start(kProgram, {.script = c.script, .extra_args = args});
    if (c.loaded.empty()) {
      EXPECT_FALSE(server.has_value()) << c.script;
      continue;
    }
    ASSERT_TRUE(server.has_value()) << server.error().text();
    auto res = call(*server, http::Method::Get, "/lora-adapters");
    ASSERT_TRUE(res);
    std::vector<std::string> loaded;
    for (const auto& entry : parsed(res->body)) loaded.push_back(entry["path"].get<std::string>());
    EXPECT_EQ(loaded, c.loaded) << c.script << " " << c.args.size();
  }
  // The usage says how --lora and -fa are taken, as the build does.
  const struct {
    const char* script;
    bool lora_list;
    bool flash_attn_value;
  } usages[] = {{"{}", true, true}, {R"({"version":6300})", false, true}, {R"({"version":6000})", false, false}};
  for (const auto& usage : usages) {
    quorvel::testing::write_file(dir / "script.json", usage.script);
    quorvel::testing::EnvGuard env("QUORVEL_FAKE_LLAMA_SCRIPT", (dir / "script.json").string());
    auto child = quorvel::platform::spawn(
        {.program = kProgram.string(), .args = {"--help"}, .stdout_mode = quorvel::platform::Stdio::Pipe});
    ASSERT_TRUE(child);
    // The output is read to its end before the child is waited for, so a long usage text can't
    // block it.
    const auto help = child->stdout_pipe().read_to_end();
    ASSERT_TRUE(help);
    (void)child->wait();
    EXPECT_EQ(quorvel::engine::lora_takes_a_list(*help), usage.lora_list) << *help;
    EXPECT_EQ(quorvel::engine::flash_attn_takes_a_value(*help), usage.flash_attn_value) << *help;
  }
}

TEST(FakeLlamaServer, ARepeatedLoraKeepsOnlyTheLastValueAsCurrentBuildsDo) {
  quorvel::testing::TempDir dir;
  quorvel::testing::write_file(dir / "a.gguf", "");
  quorvel::testing::write_file(dir / "b.gguf", "");
  START_SERVER(server, (FakeServerOptions{.extra_args = {"--lora", (dir / "a.gguf").string(), "--lora",
                                                       (dir / "b.gguf").string(), "--lora-init-without-apply"}}));
  auto res = call(server, http::Method::Get, "/lora-adapters");
  ASSERT_TRUE(res);
  const json::Value list = parsed(res->body);
  ASSERT_EQ(list.size(), 1u) << res->body;
  EXPECT_EQ(list[0]["path"], (dir / "b.gguf").string());
  // The server is stopped and waited for before its error output is read, so the text is complete
  // by then.
  server.stop();
  server.wait_for_exit(2s);
  EXPECT_NE(server.stderr_text().find("DEPRECATED: argument '--lora' specified multiple times"), std::string::npos)
      << server.stderr_text();
}

// ---------------------------------------------------------------- rules by content

TEST(FakeLlamaServer, RulesAnswerByWhatTheRequestHoldsAndTheLogNamesThem) {
  // A rule applies when all the members of its "when" fit, and a list such as the two user texts
  // needs each of them. "prompt" looks at a completion request, and "body" at the raw text. The
  // rules are tried before the routes, and a request that fits none takes the next answer of its
  // route.
  START_SERVER(server, (FakeServerOptions{.script = R"({
      "rules":[
        {"name":"columns","when":{"system":"name the columns","schema":"column_names"},
         "answers":[{"content":"{\"c\":1}"},{"content":"{\"c\":2}"}]},
        {"name":"formula","route":"POST /v1/chat/completions","when":{"user":["total","per month"]},
         "answer":{"content":"{\"f\":1}"}},
        {"name":"pick","when":{"prompt":"# Options"},"answer":{"top_logprobs":[{"token":"B","logprob":-0.1}]}},
        {"name":"raw","when":{"body":"\"odd\""},"answer":{"status":418}}
      ],
      "routes":{"POST /v1/chat/completions":[{"content":"first in order"},{"content":"second in order"}]}})"}));
  auto chat = [&](const std::string& system, const std::string& user, const std::string& schema_name) {
    json::Value body = json::Value::object();
    body["messages"] = json::Value::array({json::Value::object({{"role", "system"}, {"content", system}}),
                                           json::Value::object({{"role", "user"}, {"content", user}})});
    if (!schema_name.empty())
      body["response_format"] =
          json::Value::object({{"type", "json_schema"}, {"json_schema", json::Value::object({{"name", schema_name}})}});
    auto res = call(server, http::Method::Post, "/v1/chat/completions", json::to_text(body).value());
    EXPECT_TRUE(res);
    if (!res) return std::string();
    // Returns the status as text for anything but 200, so that a refusal can stand in the same
    // answer column as the contents do.
    if (res->status != 200) return std::to_string(res->status);
    return parsed(res->body)["choices"][0]["message"]["content"].get<std::string>();
  };
  struct Case {
    std::string system, user, schema, answer;
    std::optional<std::string> rule;
  };
  // The order of the rows matters, as the lists move on with each use. "columns" gives c 1, then c
  // 2, then c 2 again as its last. The route's list gives its first and second answer in rows 2
  // and 5, so the uses of rules in between don't move it. Row 5 has "total" but not "per month"
  // and so misses the formula rule.
  const std::vector<Case> cases = {
      {"You name the columns.", "a budget", "column_names", "{\"c\":1}", "columns"},
      // Only one of the two texts: no match, so the route's list answers.
      {"You name the columns.", "a budget", "other", "first in order", std::nullopt},
      {"You write formulas.", "the total per month", "formula", "{\"f\":1}", "formula"},
      {"You name the columns.", "again", "column_names", "{\"c\":2}", "columns"},
      {"Anything", "the total only", "", "second in order", std::nullopt},
      {"You name the columns.", "third time", "column_names", "{\"c\":2}", "columns"},
      {"odd", "x", "", "418", "raw"},
  };
  for (const Case& c : cases) EXPECT_EQ(chat(c.system, c.user, c.schema), c.answer) << c.user;

  // A completion has a prompt and no messages. The text "# Options" inside it is enough for the
  // rule, though it isn't at the start.
  auto completion = call(server, http::Method::Post, "/completion", R"({"prompt":"# Evidence\n# Options\nA. x"})");
  ASSERT_TRUE(completion);
  EXPECT_EQ(parsed(completion->body)["completion_probabilities"][0]["top_logprobs"][0]["token"], "B");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), cases.size() + 2);  // the health probe first, the completion last
  EXPECT_EQ(requests[0].rule, std::nullopt);
  // The log names the rule that answered, or none where the route did. The index is shifted by one
  // for the health request.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(requests[i + 1].rule, cases[i].rule) << i;
  EXPECT_EQ(requests.back().rule, "pick");
}

TEST(FakeLlamaServer, BrokenRulesAreRefusedAtStart) {
  // Each script is paired with text that the error has to contain. It names the misspelt member,
  // the missing one, the place in the rules, or the form expected, so that a test's author can
  // find the mistake. A rule with an empty "when" is refused too, as it holds no condition to
  // match.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"rules":[{"when":{"sytem":"x"},"answer":{}}]})", "sytem"},
      {R"({"rules":[{"when":{},"answer":{}}]})", "rules[0].when"},
      {R"({"rules":[{"when":{"user":"x"}}]})", "answer"},
      {R"({"rules":[{"when":{"user":[]},"answer":{}}]})", "rules[0].when.user"},
      {R"({"rules":[{"route":"chat","when":{"user":"x"},"answer":{}}]})", "METHOD /path"},
  };
  for (const auto& [script, part] : cases) {
    auto server = FakeLlamaServer::start(kProgram, {.script = script, .wait_until_healthy = false});
    ASSERT_TRUE(server);
    auto status = server->wait_for_exit(5s);
    ASSERT_TRUE(status) << script;
    // The same exit code as for other scripts that can't be used, which tells them apart from the
    // 1 for a bad argument or file.
    EXPECT_EQ(status->code(), 2) << script;
    EXPECT_NE(server->stderr_text().find(part), std::string::npos) << server->stderr_text();
  }
}

// ---------------------------------------------------------------- errors inside a stream

TEST(FakeLlamaServer, StreamErrorsComeInBothFormsOfRealServers) {
  // "error" and "error_line" produce the two forms. The route's list is played in order, so the
  // first request gets the one and the second the other.
  START_SERVER(server, (FakeServerOptions{.script = R"({"routes":{"POST /v1/chat/completions":[
      {"events":[{"content":"a"},{"error":"context full"},{"content":"never"}]},
      {"events":[{"content":"a"},{"error_line":{"code":400,"message":"bad","type":"invalid_request_error"}}]}]}})"}));
  auto current = stream(server, R"({"stream":true})");
  ASSERT_TRUE(current) << current.error().message;
  const std::string text = current->all();
  EXPECT_TRUE(
      text.ends_with("data: {\"error\":{\"code\":500,\"message\":\"context full\",\"type\":\"server_error\"}}\n\n"))
      << text;
  // The error ends the stream: the event scripted after it isn't sent, and neither is the end
  // marker.
  EXPECT_EQ(text.find("never"), std::string::npos);
  EXPECT_EQ(text.find("[DONE]"), std::string::npos);

  auto older = stream(server, R"({"stream":true})");
  ASSERT_TRUE(older) << older.error().message;
  // In this form the line begins with "error:" in place of "data:", and the end marker still
  // follows. A client that reads only data lines would take this stream for one that ended well.
  EXPECT_TRUE(older->all().ends_with(
      "error: {\"code\":400,\"message\":\"bad\",\"type\":\"invalid_request_error\"}\n\ndata: [DONE]\n\n"))
      << older->all();
}

}  // namespace

#undef START_SERVER
