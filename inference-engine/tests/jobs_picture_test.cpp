// Reading a picture's text against the stand-in model server: the exact
// request body, the four failure sentences and what counts as "nothing".

#include <gtest/gtest.h>

#include <string>

#include "llama_http_route_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
namespace json = core::json;
using engine::testing::FakeServerOptions;
using engine::testing::kChatRoute;
using engine::testing::TestEngine;
using quorvel::testing::EnvGuard;

// Runs engine::read_picture_text to its end and compares both what comes back and what was sent.
// Where a server is used it starts first, with its answer already scripted, because the engine
// under test is built on that server's endpoint; the recorded chat requests are looked at after
// the read. Counters on the engine show side effects that the result cannot, such as the stamped
// use. This picture is the default input and also part of the exact body one test expects.
const std::string kPicture = "data:image/png;base64,iVBORw0KGgo=";

core::Result<std::string> read(TestEngine& test_engine, std::string_view picture = kPicture) {
  return core::block_on(engine::read_picture_text(test_engine, picture));
}

// The argument is pasted in as raw JSON, so a text must bring its own quotes, while null gives
// {"content":null}. That is how the cases below script answers that are not strings at all.
std::string answer_with(std::string_view content_json) {
  return engine::testing::script_for(kChatRoute, "{\"content\":" + std::string(content_json) + "}");
}

TEST(PictureText, SendsOnePlainRequestWithThePictureAndNoThinking) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  START_FAKE(server, FakeServerOptions{.script = answer_with(R"("  Corner Shop\n  Milk 2.50\nTotal 2.50 \n")")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  // Switched on in the engine on purpose: the enable_thinking false expected below must then come
  // from the picture job and not from the engine's setting.
  test_engine.thinking = true;

  auto text = read(test_engine);
  ASSERT_TRUE(text.has_value()) << text.error().text();
  // Only the ends are trimmed; inner breaks and spacing stay.
  EXPECT_EQ(*text, "Corner Shop\n  Milk 2.50\nTotal 2.50");
  EXPECT_EQ(test_engine.last_use_stores.load(), 1);

  auto requests = engine::testing::chat_requests(server);
  ASSERT_EQ(requests.size(), 1u);
  // Compared as text, so key order, spacing and the 0.0 all count. The prompt is pasted in without
  // escaping, which holds only while it has no quote, backslash or line break in it.
  const std::string expected =
      R"({"chat_template_kwargs":{"enable_thinking":false},"max_tokens":900,"messages":[{"content":[{"text":")" +
      std::string(engine::kPicturePrompt) + R"(","type":"text"},{"image_url":{"url":")" + kPicture +
      R"("},"type":"image_url"}],"role":"user"}],"temperature":0.0})";
  EXPECT_EQ(requests[0].body, expected);
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer " + server.api_key());
  // The expected body is built from this same constant and would follow an edit to it unnoticed;
  // the fixed length makes a prompt that grows or shrinks fail here.
  EXPECT_EQ(engine::kPicturePrompt.size(), 348u);
}

TEST(PictureText, AnswersThatSayNothingAndTheirLookalikes) {
  struct Case {
    const char* content_json;
    const char* expected;  // the text, or the failure sentence
    bool ok;
  };
  // Only a whole answer of "nothing" counts, in any case, with outer spaces and one full stop
  // allowed. A blank text, null and a number end in the same sentence. "Nothing!" and longer texts
  // that merely begin with the word are passed on as read.
  const Case cases[] = {
      {R"("NOTHING")", "Nothing in the picture could be read.", false},
      {R"("  nothing. \n")", "Nothing in the picture could be read.", false},
      {R"("NoThInG")", "Nothing in the picture could be read.", false},
      {R"("   ")", "Nothing in the picture could be read.", false},
      {"null", "Nothing in the picture could be read.", false},
      {"42", "Nothing in the picture could be read.", false},
      {R"("Nothing!")", "Nothing!", true},
      {R"("Nothing.. here")", "Nothing.. here", true},
      {R"("nothing more to pay")", "nothing more to pay", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_json);
    START_FAKE(server, FakeServerOptions{.script = answer_with(c.content_json)});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    auto text = read(test_engine);
    if (c.ok) {
      ASSERT_TRUE(text.has_value()) << text.error().text();
      EXPECT_EQ(*text, c.expected);
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().message(), c.expected);
    }
  }
}

TEST(PictureText, FailureSentences) {
  {
    // The body is valid JSON, so it is the status 500 that has to lead to this sentence. The next
    // block sends a body that is not JSON and expects a different one.
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for(
                                             kChatRoute, R"({"status":500,"body":"{\"choices\":[]}"})")});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    auto text = read(test_engine);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "The model on this computer could not read the picture.");
  }
  {
    START_FAKE(server,
               FakeServerOptions{.script = engine::testing::script_for(kChatRoute, R"({"body":"not json at all"})")});
    TestEngine test_engine(engine::testing::endpoint_of(server));
    auto text = read(test_engine);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "The model's answer could not be read.");
  }
  {
    // Nobody listens: the request is still made, the use still stamped.
    TestEngine test_engine(engine::ModelEndpoint{"http://127.0.0.1:9", "k"});
    auto text = read(test_engine);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "The model did not answer.");
    EXPECT_EQ(test_engine.last_use_stores.load(), 1);
  }
}

// With adapters loaded every one goes with scale 0.0, the writer's too: a
// picture is read by the model alone.
TEST(PictureText, LoadedAdaptersAreListedSwitchedOff) {
  EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  quorvel::testing::TempDir dir;
  quorvel::testing::write_file(dir / "style.gguf", "");
  quorvel::testing::write_file(dir / "quorvel-writer-f16.gguf", "");
  // Both paths go into one comma-separated argument, and their order there decides the ids in the
  // request: style.gguf is 0 and the writer is 1.
  FakeServerOptions options{
      .script = answer_with(R"("Milk 2.50")"),
      .extra_args = {"--lora", (dir / "style.gguf").string() + "," + (dir / "quorvel-writer-f16.gguf").string()}};
  START_FAKE(server, options);
  TestEngine test_engine(engine::testing::endpoint_of(server));
  auto text = read(test_engine);
  ASSERT_TRUE(text.has_value()) << text.error().text();
  auto requests = engine::testing::chat_requests(server);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].body.starts_with(
      R"({"chat_template_kwargs":{"enable_thinking":false},"lora":[{"id":0,"scale":0.0},{"id":1,"scale":0.0}],)"
      R"("max_tokens":900,"messages":)"))
      << requests[0].body;
}

TEST(PictureText, TooLargeAPictureIsRefusedBeforeAnythingIsSent) {
  START_FAKE(server, FakeServerOptions{.script = answer_with(R"("text")")});
  TestEngine test_engine(engine::testing::endpoint_of(server));
  std::string big = "data:image/png;base64,";
  // resize keeps the prefix and pads with 'A' until the whole string, prefix included, is one byte
  // over the limit.
  big.resize(engine::kMaxPictureBytes + 1, 'A');
  auto text = read(test_engine, big);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), engine::kPictureTooLargeText);
  EXPECT_TRUE(engine::testing::chat_requests(server).empty());
  EXPECT_EQ(test_engine.ensure_calls.load(), 0);
}

}  // namespace
