// What the model jobs answer when the model server stalls or breaks off an
// answer: each job's own failure, and what the engine then makes of it. The
// request limit is shortened through the endpoint and the engine's options.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/builder/decisions/icon_picture.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/choose_icon.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/engine/plan_jobs.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace core = quorvel::core;
namespace json = core::json;
using engine::testing::FakeServerOptions;
using engine::testing::TestEngine;
using engine_test::outside_server;
using namespace std::chrono_literals;

constexpr auto kLimit = 100ms;

// How the server fails the chat request, and whether the answer's head
// arrived before it did.
struct Misbehaviour {
  const char* what;
  const char* entry;
  bool head_arrived;
};

const Misbehaviour kMisbehaviours[] = {
    {"stalls before answering", R"({"delay_ms":3000,"content":"{}"})", false},
    {"drops the connection unanswered", R"({"drop":true})", false},
    {"stalls mid-answer", R"({"chunk_bytes":8,"chunk_delay_ms":3000,"content":"{\"a\":\"bcdefghijklmnop\"}"})", true},
    {"drops the connection mid-answer", R"({"drop_after_bytes":12,"content":"{\"a\":\"bcdefghijklmnop\"}"})", true},
};

core::PlanStep plan_step(std::uint64_t index, std::string connector) {
  core::PlanStep step;
  step.step_index = index;
  step.connector_id = std::move(connector);
  step.summary = "Look in Receipts.";
  step.raw_intent = "List the files in Receipts.";
  return step;
}

const std::vector<core::ConnectorDescriptor> kConnectors = {
    {"fs.scan_directory", "Folders and files", "Lists a folder.", {}, false}};

core::ProgramBlueprint receipts_plan() {
  core::ProgramBlueprint plan;
  plan.user_goal = "List my receipts";
  plan.steps = {plan_step(1, "fs.scan_directory")};
  return plan;
}

json::Value folder_schema() {
  return json::Value::object(
      {{"type", "object"},
       {"properties", json::Value::object({{"folder", json::Value::object({{"type", "string"}})}})}});
}

// Runs one job's model body; the failure's message, or none on success.
using Job = std::function<std::optional<std::string>(TestEngine&)>;

template <class T>
std::optional<std::string> failure_of(const core::Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().message();
}

TEST(JobStalls, EachJobAnswersItsOwnFailure) {
  quorvel::testing::EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  const core::ProgramBlueprint plan = receipts_plan();
  const struct {
    const char* name;
    Job job;
    // What the job answers when no head arrived, and when the body broke off.
    const char* no_answer;
    const char* broken_answer;
  } jobs[] = {
      {"plan_job",
       [](TestEngine& e) { return failure_of(core::block_on(engine::plan_job(e, "List my receipts", kConnectors))); },
       "llama-server HTTP request failed: ", "Invalid JSON from llama-server: "},
      {"review_plan",
       [&plan](TestEngine& e) { return failure_of(core::block_on(engine::review_plan(e, plan, kConnectors))); },
       "llama-server HTTP request failed: ", "Invalid JSON from llama-server: "},
      {"fill_step_settings",
       [](TestEngine& e) {
         return failure_of(
             core::block_on(engine::fill_step_settings(e, json::Value::object({{"goal", "List my receipts"}}),
                                                       plan_step(1, "fs.scan_directory"), folder_schema())));
       },
       "llama-server HTTP request failed: ", "Invalid JSON from llama-server: "},
      {"run_in_tool_job",
       [](TestEngine& e) {
         return failure_of(core::block_on(
             engine::run_in_tool_job(e, json::Value::object({{"job", "tidy"}, {"text", "teh cat sat"}}))));
       },
       "llama-server HTTP request failed: ", "Invalid JSON from llama-server: "},
      {"read_picture_text",
       [](TestEngine& e) {
         return failure_of(core::block_on(engine::read_picture_text(e, "data:image/png;base64,iVBORw0KGgo=")));
       },
       "The model did not answer.", "The model's answer could not be read."},
  };
  for (const Misbehaviour& m : kMisbehaviours) {
    // Every request gets the same misbehaviour.
    START_FAKE(server, FakeServerOptions{.script = engine::testing::script_for("POST /v1/chat/completions", m.entry)});
    engine::ModelEndpoint endpoint = engine::testing::endpoint_of(server);
    // A stall must outlast the limit, and what the server does before it
    // (the answer's head) or instead of it (a drop) must arrive well inside
    // it, even on a busy machine.
    const bool stalls = std::string_view(m.entry).find("delay_ms") != std::string_view::npos;
    endpoint.request_timeout = stalls ? 500ms : 5s;
    TestEngine test_engine(endpoint);
    std::size_t sent = 0;
    for (const auto& job : jobs) {
      SCOPED_TRACE(std::string(job.name) + " / " + m.what);
      const std::optional<std::string> failure = job.job(test_engine);
      ASSERT_TRUE(failure.has_value());
      EXPECT_TRUE(failure->starts_with(m.head_arrived ? job.broken_answer : job.no_answer)) << *failure;
      // A request that got no whole answer is not tried again with a grammar.
      ++sent;
      EXPECT_EQ(engine::testing::chat_requests_when(server, sent).size(), sent);
      EXPECT_EQ(test_engine.in_flight.load(), 0);
    }
  }
}

// ---------------------------------------------------------------- through the engine

class EngineStalls : public engine_test::EngineFixture {};

// With the real model jobs over a server that stalls every chat request, the
// engine answers each operation as it does any other failure of the model.
TEST_F(EngineStalls, EveryOperationStillAnswers) {
  quorvel::testing::EnvGuard writer("QUORVEL_WRITER", std::nullopt);
  quorvel::testing::EnvGuard decisions("QUORVEL_DECISIONS", std::nullopt);
  START_OUTSIDE(server, engine::testing::script_for("POST /v1/chat/completions", kMisbehaviours[0].entry));
  engine::EngineOptions options;
  options.model_request_timeout = kLimit;
  auto composite = make(std::move(options));
  ASSERT_TRUE(composite);
  ASSERT_TRUE(composite->set_llama_server_url(engine_test::outside_address(server)));

  // Planning: two attempts, then the sentence with the last problem.
  auto planned = engine_test::run(composite->plan_job("List my receipts", kConnectors));
  ASSERT_FALSE(planned);
  EXPECT_TRUE(planned.error().text().starts_with(
      "Quorvel couldn't work out the steps for this job. Try describing it more simply. (Inference error: "
      "llama-server HTTP request failed: "))
      << planned.error().text();
  EXPECT_TRUE(planned.error().text().ends_with(")"));
  EXPECT_EQ(engine::testing::chat_requests_when(server, 2).size(), 2u);

  // The plan check: the rule twin.
  auto report = engine_test::run(composite->review_plan(receipts_plan(), kConnectors));
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->is_valid);
  EXPECT_TRUE(report->warnings_or_errors.empty());

  // Step settings: two attempts, then the model's error, never a rule guess.
  auto settings = engine_test::run(composite->fill_step_settings(plan_step(1, "fs.scan_directory"), folder_schema(),
                                                                 json::Value::object({{"goal", "List my receipts"}})));
  ASSERT_FALSE(settings);
  EXPECT_TRUE(settings.error().message().starts_with("llama-server HTTP request failed: "));

  auto picture = engine_test::run(composite->read_picture_text("data:image/png;base64,iVBORw0KGgo="));
  ASSERT_FALSE(picture);
  EXPECT_EQ(picture.error().message(), "The model did not answer.");

  auto small = engine_test::run(composite->run_small_job(json::Value::object({{"job", "tidy"}, {"text", "teh"}})));
  ASSERT_FALSE(small);
  EXPECT_TRUE(small.error().message().starts_with("llama-server HTTP request failed: "));

  // The icon: no nouns and no pick, so the first of the name's glyphs.
  auto icon = engine_test::run(composite->choose_icon("Weekly glasses", "an anchor for the boat"));
  EXPECT_EQ(icon, quorvel::builder::icon_candidates({}, "Weekly glasses", "an anchor for the boat").front().text);

  EXPECT_EQ(engine::testing::chat_requests_when(server, 9).size(), 2u + 1u + 2u + 1u + 1u + 2u);
}

// At the program's end every request in flight is stopped: a small job and
// a picture read that the model would take a minute over fail at once with
// the stop, each closes its exchange (the server sees its client go), and a
// request asked for after the stop is never sent.
TEST_F(EngineStalls, StoppingAllRequestsEndsThoseInFlightAndSendsNoMore) {
  START_OUTSIDE(server, R"({"plain_cancel_ms":20,"routes":{"POST /v1/chat/completions":)"
                        R"({"delay_ms":60000,"content":"{\"text\":\"x\"}"}}})");
  auto composite = make();
  ASSERT_TRUE(composite);
  ASSERT_TRUE(composite->set_llama_server_url(engine_test::outside_address(server)));
  auto small = std::async(std::launch::async, [&composite] {
    return engine_test::run(composite->run_small_job(json::Value::object({{"job", "tidy"}, {"text", "teh"}})));
  });
  auto picture = std::async(std::launch::async, [&composite] {
    return engine_test::run(composite->read_picture_text("data:image/png;base64,iVBORw0KGgo="));
  });
  ASSERT_EQ(engine::testing::chat_requests_when(server, 2).size(), 2u);

  EXPECT_TRUE(composite->model_side().stop_all_requests(5s));
  ASSERT_EQ(small.wait_for(1s), std::future_status::ready);
  ASSERT_EQ(picture.wait_for(1s), std::future_status::ready);
  const auto small_answer = small.get();
  const auto picture_answer = picture.get();
  ASSERT_FALSE(small_answer.has_value());
  ASSERT_FALSE(picture_answer.has_value());
  for (const core::CoreError& error : {small_answer.error(), picture_answer.error()})
    EXPECT_EQ(core::format_core_error(error), "Inference error: the model's answer was stopped before it came");
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (server.log().ends.size() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  const auto ends = server.log().ends;
  ASSERT_EQ(ends.size(), 2u);
  for (const auto& end : ends) EXPECT_EQ(end.how, "client gone");

  auto later = engine_test::run(composite->run_small_job(json::Value::object({{"job", "tidy"}, {"text", "teh"}})));
  EXPECT_FALSE(later.has_value());
  EXPECT_EQ(engine::testing::chat_requests(server).size(), 2u);
}

}  // namespace
