// Small jobs inside a tool: how a task is read, the failures before any
// request, the schemas and user texts, the reply shapes and the size caps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "llama_http_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
namespace json = core::json;

json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

TEST(SmallJobs, PromptsAndTheirDefaults) {
  EXPECT_FALSE(engine::small_job_prompt("Summarise", ""));
  EXPECT_FALSE(engine::small_job_prompt("rework", ""));
  EXPECT_FALSE(engine::small_job_prompt("poem", "x"));
  EXPECT_NE(engine::small_job_prompt("rows", "")->find("items of a list.  Give one entry"), std::string::npos);
  EXPECT_NE(engine::small_job_prompt("rows", "groceries")->find("list. What the list is for: groceries. Give"),
            std::string::npos);
  EXPECT_NE(engine::small_job_prompt("draft", "")->find("What it is for: a short note about this. Use"),
            std::string::npos);
  EXPECT_NE(engine::small_job_prompt("translate", "")->find("text into English. Give"), std::string::npos);
  EXPECT_NE(engine::small_job_prompt("summarise", "")->find("at most three short sentences"), std::string::npos);
}

TEST(SmallJobs, TaskReadersAndDetailLines) {
  EXPECT_EQ(engine::task_text(parse(R"({"text":"  hi  "})")), "hi");
  EXPECT_EQ(engine::task_text(parse(R"({"text":5})")), "");
  EXPECT_EQ(engine::task_fields(parse(R"({"fields":["", "   ", 3, " item_name ", "status"]})")),
            (std::vector<std::string>{"item_name", "status"}));
  const std::vector<std::string> fields = {"item_name", "status"};
  const std::vector<std::string> two = {"open", "done"};
  const std::vector<std::string> one = {"open"};
  EXPECT_EQ(engine::option_lines_one_of(fields, "status", two),
            (std::vector<std::string>{"item name", "status (one of: open, done)"}));
  EXPECT_EQ(engine::option_lines_one_of(fields, "status", one), (std::vector<std::string>{"item name", "status"}));
  EXPECT_EQ(engine::option_lines_one_of(fields, " status", two), (std::vector<std::string>{"item name", "status"}));
}

// Every failure that comes before a request: no server is even asked.
TEST(SmallJobs, FailuresBeforeAnyRequest) {
  engine::testing::TestEngine test_engine(engine::ModelEndpoint{"http://127.0.0.1:9", "k"});
  std::string many_fields = R"({"job":"rows","text":"x","fields":[)";
  for (int i = 0; i < 41; ++i) many_fields += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
  many_fields += "]}";
  const std::string long_option = R"({"job":"choose","text":"x","options":["a",")" + std::string(201, 'b') + "\"]}";
  struct Case {
    std::string task;
    std::string text;
  };
  const Case cases[] = {
      {R"({"job":"poem","text":"   "})", "There is nothing here to work on yet."},
      {R"({"job":"Summarise","text":"x"})", "The model is not asked to do that kind of job in a tool (Summarise)."},
      {R"({"job":" rework ","text":"x","with":"  "})",
       "The model is not asked to do that kind of job in a tool (rework)."},
      {R"({"job":"rows","text":"x","fields":["", " ", 3]})", "There are no columns named to fill."},
      {R"({"job":"pull_out","text":"x","fields":"a"})", "There are no details named to look for."},
      {R"({"job":"choose","text":"x","options":["only"]})", "There are no kinds to choose between."},
      {R"({"job":"choose","text":"x","options":"a|b"})", "There are no kinds to choose between."},
      {many_fields, "There are too many columns named: at most 40 can be given."},
      {long_option, "A name among the kinds is too long: at most 200 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    auto reply = core::block_on(engine::run_in_tool_job(test_engine, parse(c.task)));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().message(), c.text);
  }
  EXPECT_EQ(test_engine.ensure_calls.load(), 0);
}

#ifdef QUORVEL_FAKE_LLAMA_SERVER

struct Sent {
  json::Value body;
  core::Result<json::Value> reply;
};

Sent run(std::string_view task, std::string_view answer_content_json) {
  quorvel::testing::EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  auto started = engine::testing::FakeLlamaServer::start(
      QUORVEL_FAKE_LLAMA_SERVER,
      engine::testing::FakeServerOptions{.script = engine::testing::script_for(
                                             "POST /v1/chat/completions",
                                             "{\"content\":" + std::string(answer_content_json) + "}")});
  EXPECT_TRUE(started.has_value());
  engine::testing::TestEngine test_engine(engine::testing::endpoint_of(*started));
  Sent sent{json::Value(), core::block_on(engine::run_in_tool_job(test_engine, parse(task)))};
  auto requests = engine::testing::chat_requests(*started);
  if (!requests.empty()) sent.body = engine::testing::body_of(requests[0]);
  return sent;
}

std::string user_text(const Sent& sent) { return sent.body["messages"][1]["content"].get<std::string>(); }
std::string system_text(const Sent& sent) { return sent.body["messages"][0]["content"].get<std::string>(); }
json::Value schema(const Sent& sent) { return sent.body["response_format"]["json_schema"]["schema"]; }

TEST(SmallJobs, RowsWithKindsAndTheCut) {
  const std::string text(6001, 'a');
  Sent sent = run(R"({"job":"rows","text":")" + text +
                      R"(","fields":["item_name","status"],"kinds":{"column":"status","options":["open"," done ",""]}})",
                  R"("{\"rows\":[{\"item_name\":\"x\",\"status\":\"open\"}]}")");
  ASSERT_TRUE(sent.reply.has_value()) << sent.reply.error().text();
  EXPECT_EQ(*sent.reply, parse(R"({"cut_short":true,"rows":[{"item_name":"x","status":"open"}]})"));
  EXPECT_EQ(user_text(sent), "The details of each item: item name; status (one of: open, done)\n\nThe text:\n" +
                                 std::string(6000, 'a'));
  EXPECT_EQ(json::to_text(schema(sent)).value(),
            R"({"additionalProperties":false,"properties":{"rows":{"items":{"additionalProperties":false,)"
            R"("properties":{"item_name":{"type":"string"},"status":{"enum":["open","done"],"type":"string"}},)"
            R"("required":["item_name","status"],"type":"object"},"maxItems":40,"type":"array"}},)"
            R"("required":["rows"],"type":"object"})");
  EXPECT_EQ(sent.body["max_tokens"], 2400);
  EXPECT_EQ(sent.body["response_format"]["json_schema"]["name"], "tool_small_job");

  Sent exact = run(R"({"job":"rows","text":")" + std::string(6000, 'a') + R"(","fields":["a"]})", R"("{}")");
  ASSERT_TRUE(exact.reply.has_value());
  EXPECT_EQ(*exact.reply, parse(R"({"cut_short":false,"rows":[]})"));
}

TEST(SmallJobs, ChooseQuestionsPullOutAndRewrites) {
  Sent choose = run(R"({"job":"choose","text":"a bill","options":[" bill ","note"]})", R"("{}")");
  ASSERT_TRUE(choose.reply.has_value());
  EXPECT_EQ(*choose.reply, parse(R"({"choice":null})"));
  EXPECT_EQ(user_text(choose), "The kinds: bill | note\n\nThe text:\na bill");
  EXPECT_EQ(schema(choose)["properties"]["choice"]["enum"], parse(R"(["bill","note"])"));
  EXPECT_EQ(choose.body["max_tokens"], 40);

  Sent pull = run(R"({"job":"pull_out","text":"Due 2026-03-09","fields":["due_date"]})",
                  R"("{\"due_date\":\"2026-03-09\"}")");
  ASSERT_TRUE(pull.reply.has_value());
  EXPECT_EQ(*pull.reply, parse(R"({"fields":{"due_date":"2026-03-09"}})"));
  EXPECT_EQ(user_text(pull), "The details to find: due date\n\nThe text:\nDue 2026-03-09");

  Sent questions = run(R"({"job":"questions","text":"t"})", R"("{\"other\":1}")");
  ASSERT_TRUE(questions.reply.has_value());
  EXPECT_EQ(*questions.reply, parse(R"({"pairs":[]})"));
  EXPECT_EQ(schema(questions)["properties"]["pairs"]["items"]["required"], parse(R"(["answer","question"])"));

  Sent tidy = run(R"({"job":"tidy","text":"teh text","unlike":"old"})", R"("{\"text\":\"  The text. \"}")");
  ASSERT_TRUE(tidy.reply.has_value());
  EXPECT_EQ(*tidy.reply, parse(R"({"text":"The text."})"));
  EXPECT_EQ(system_text(tidy), *engine::small_job_prompt("tidy", ""));
  EXPECT_EQ(user_text(tidy), "The text:\nteh text");

  Sent draft = run(R"({"job":"draft","text":"facts","unlike":"  Hi there  "})", R"("{\"text\":5}")");
  ASSERT_TRUE(draft.reply.has_value());
  EXPECT_EQ(*draft.reply, parse(R"({"text":""})"));
  EXPECT_EQ(system_text(draft), *engine::small_job_prompt("draft", "") +
                                    " The person already has the version below and wants a different one: say it "
                                    "another way, with a different opening.\nThe version they have:\nHi there");
}

#endif

}  // namespace
