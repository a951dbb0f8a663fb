// The engine's operations: which side answers when the model is ready, not
// ready or failing, and a tool built by rule.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "quorvel/builder/build_stop.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/engine/engine_status.hpp"
#include "quorvel/engine/model_failures.hpp"
#include "quorvel/core/model_failures.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/core/written.hpp"

namespace engine_test {
namespace {

using core::CoreError;
namespace builder = quorvel::builder;

core::PlanStep step(std::uint64_t index, std::string connector) {
  core::PlanStep s;
  s.step_index = index;
  s.connector_id = std::move(connector);
  s.summary = "step";
  return s;
}

core::ConnectorDescriptor connector(std::string id) {
  core::ConnectorDescriptor c;
  c.connector_id = std::move(id);
  c.display_name = "Mail";
  return c;
}

core::CompilePatchRequest request_for(core::PatchScope scope, std::string prompt = "a budget tracker") {
  core::CompilePatchRequest r;
  r.app_id = "app-1";
  r.scope = std::move(scope);
  r.prompt = std::move(prompt);
  return r;
}

class EngineDispatch : public EngineFixture {
 protected:
  // An engine whose model is ready: the stand-in answers /health as an
  // outside server.
  void make_ready(const engine::testing::FakeLlamaServer& server) {
    engine_ = make_with(jobs_, rules_);
    ASSERT_TRUE(engine_);
    ASSERT_TRUE(engine_->set_llama_server_url(outside_address(server)));
  }

  std::shared_ptr<engine::CompositeInferenceEngine> engine_;
  FakeJobs* jobs_ = nullptr;
  std::shared_ptr<FakeRules> rules_;

  // How many builds the rule path answered.
  long rule_builds() {
    const std::vector<std::string> calls = rules_->taken();
    return std::count(calls.begin(), calls.end(), "judge_file_purpose");
  }
};

TEST_F(EngineDispatch, ForcedFallbackAnswersByRuleAndTouchesNoServer) {
  add_model_file();
  engine_ = make_with(jobs_, rules_);
  ASSERT_TRUE(engine_);
  engine_->set_force_fallback(true);
  const std::uint64_t stamped = engine_->sidecar().last_use();
  const std::vector<core::ConnectorDescriptor> none;

  auto plan = run(engine_->plan_job("sort my mail", none));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().kind(), CoreError::Kind::CannotPlan);
  EXPECT_EQ(core::format_core_error(plan.error()), engine::kPlanNeedsModelText);

  auto picture = run(engine_->read_picture_text("data:image/png;base64,AAAA"));
  ASSERT_FALSE(picture);
  EXPECT_EQ(core::format_core_error(picture.error()),
            "Inference error: Pictures are read by the model on this computer, and it is not running.");
  auto small = run(engine_->run_small_job(json::Value::object()));
  ASSERT_FALSE(small);
  EXPECT_EQ(core::format_core_error(small.error()),
            "Inference error: The model is not running on this computer, so this cannot be done yet.");

  EXPECT_EQ(run(engine_->review_plan(core::ProgramBlueprint{}, none))->warnings_or_errors,
            std::vector<std::string>{"by rule"});
  EXPECT_TRUE(json::json_equal(*run(engine_->fill_step_settings(step(1, "mail"), {}, {})), json::Value{{"by", "rule"}}));
  // The twin is given the connector's schema and the step context.
  const json::Value schema = {{"properties", {{"query", {{"default", "is:unread"}}}}}};
  const json::Value context = {{"goal", "find the bill"}};
  ASSERT_TRUE(run(engine_->fill_step_settings(step(1, "mail"), schema, context)));
  EXPECT_TRUE(json::json_equal(rules_->settings_inputs, json::Value{{"schema", schema}, {"context", context}}));
  EXPECT_EQ(run(engine_->synthesize_mini_app(core::MiniAppRequest{}))->title, "rule app");
  EXPECT_TRUE(json::json_equal(*run(engine_->update_app_state("12 coffee", {}, {}, {})), json::Value{{"by", "rule"}}));
  rules_->glyph = "wallet";
  EXPECT_EQ(run(engine_->choose_icon("Budget", "money")), "wallet");
  EXPECT_TRUE(run(engine_->build_or_change_tool(core::AppBlueprint{}, request_for({}), {}, none)));

  EXPECT_EQ(jobs_->total_calls(), 0);
  EXPECT_TRUE(managed_log().starts.empty());
  EXPECT_FALSE(engine::sidecar_running(engine_->sidecar()));
  // Not even the last-use cell moved: nothing asked for the model.
  EXPECT_EQ(engine_->sidecar().last_use(), stamped);
}

// A reading by rule that the program's end cut short (it stopped at a line)
// is answered as stopped, so that nothing of it is kept and the whole input
// can be given again.
TEST_F(EngineDispatch, ARuleReadingTheEndCutShortKeepsNothing) {
  engine_ = make_with(jobs_, rules_);
  ASSERT_TRUE(engine_);
  engine_->set_force_fallback(true);
  core::written::set_readings_stopped(true);
  auto state = run(engine_->update_app_state("Milk 3.20\nBread 4.50", {}, {}, {}));
  core::written::set_readings_stopped(false);
  ASSERT_FALSE(state);
  EXPECT_TRUE(core::is_answer_stopped(state.error()));
  EXPECT_TRUE(json::json_equal(*run(engine_->update_app_state("Milk 3.20", {}, {}, {})), json::Value{{"by", "rule"}}));
}

TEST_F(EngineDispatch, NotReadyWithoutAModelFileStartsNothing) {
  engine_ = make_with(jobs_, rules_);
  ASSERT_TRUE(engine_);
  EXPECT_FALSE(run(engine_->model_ready()));
  EXPECT_EQ(run(engine_->review_plan(core::ProgramBlueprint{}, {}))->warnings_or_errors,
            std::vector<std::string>{"by rule"});
  EXPECT_EQ(jobs_->total_calls(), 0);
  EXPECT_TRUE(managed_log().starts.empty());
}

struct PlanCase {
  const char* name;
  std::vector<core::Result<std::vector<core::PlanStep>>> answers;
  std::vector<std::string> connectors;
  int expected_attempts;
  // The plan answered (its connector ids), or the error's display text.
  std::optional<std::vector<std::string>> plan;
  std::string error;
};

TEST_F(EngineDispatch, PlanJobChecksConnectionsAndTriesTwice) {
  START_OUTSIDE(server, "{}");
  const std::string lead = "Inference error: " + std::string(engine::kPlanFailedLead);
  const std::vector<PlanCase> cases = {
      {"unknown connection twice",
       {std::vector<core::PlanStep>{step(1, "mail"), step(2, "ghost")}},
       {"mail"},
       2,
       std::nullopt,
       lead + "the plan named a connection that does not exist)"},
      {"unknown first, valid second",
       {std::vector<core::PlanStep>{step(1, "ghost")}, std::vector<core::PlanStep>{step(1, "mail")}},
       {"mail"},
       2,
       std::vector<std::string>{"mail"},
       ""},
      {"cannot plan ends at once",
       {std::unexpected(CoreError::cannot_plan("That is not a job I can plan."))},
       {"mail"},
       1,
       std::nullopt,
       "That is not a job I can plan."},
      {"empty plan with no connections", {std::vector<core::PlanStep>{}}, {}, 1, std::vector<std::string>{}, ""},
      {"a step with no connections given",
       {std::vector<core::PlanStep>{step(1, "mail")}},
       {},
       2,
       std::nullopt,
       lead + "the plan named a connection that does not exist)"},
      {"too long for the context: asked once, and the sentence says so",
       {std::unexpected(engine::context_overflow_error({20480, 16384}))},
       {"mail"},
       1,
       std::nullopt,
       "Inference error: Quorvel couldn't work out the steps for this job: its description and the connections "
       "sent with it are too long for the model's context (they take 20480 tokens; it holds 16384). Describe the "
       "job more briefly."},
      {"the context shared with other answers ran out: asked once, and the sentence says so",
       {std::unexpected(engine::context_overflow_error({}))},
       {"mail"},
       1,
       std::nullopt,
       "Inference error: Quorvel couldn't work out the steps for this job: its description and the connections "
       "sent with it are too long for the model's context (with the other requests it was answering at the same "
       "time). Describe the job more briefly."},
      {"model errors twice: the last one is named",
       {std::unexpected(model_failure("first")), std::unexpected(model_failure("second"))},
       {"mail"},
       2,
       std::nullopt,
       lead + "Inference error: second)"},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    make_ready(server);
    jobs_->plan.reset();
    for (const auto& answer : c.answers) jobs_->plan.push(answer);
    std::vector<core::ConnectorDescriptor> connectors;
    for (const auto& id : c.connectors) connectors.push_back(connector(id));

    auto plan = run(engine_->plan_job("sort my mail", connectors));
    EXPECT_EQ(jobs_->plan.calls(), c.expected_attempts);
    if (c.plan) {
      ASSERT_TRUE(plan) << plan.error().text();
      std::vector<std::string> ids;
      for (const auto& s : *plan) ids.push_back(s.connector_id);
      EXPECT_EQ(ids, *c.plan);
    } else {
      ASSERT_FALSE(plan);
      EXPECT_EQ(core::format_core_error(plan.error()), c.error);
    }
    EXPECT_TRUE(rules_->taken().empty());
  }
}

TEST_F(EngineDispatch, ModelFailuresFallBackWhereATwinExists) {
  START_OUTSIDE(server, "{}");
  make_ready(server);
  const std::vector<core::ConnectorDescriptor> none;

  // review, mini app, state and tool: the twin answers, the error is gone.
  auto report = run(engine_->review_plan(core::ProgramBlueprint{}, none));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->warnings_or_errors, std::vector<std::string>{"by rule"});
  EXPECT_EQ(run(engine_->synthesize_mini_app(core::MiniAppRequest{}))->title, "rule app");
  // The state the twin read says that it was read by rule.
  EXPECT_TRUE(
      json::json_equal(*run(engine_->update_app_state("x", {}, {}, {})),
                       json::Value{{"by", "rule"}, {core::kUpdateNotesMember, {engine::kReadByRuleAfterModelNote}}}));
  EXPECT_TRUE(run(engine_->build_or_change_tool(core::AppBlueprint{}, request_for({}), {}, none)));
  EXPECT_EQ(jobs_->review.calls(), 1);
  EXPECT_EQ(jobs_->synth.calls(), 1);
  EXPECT_EQ(jobs_->state.calls(), 1);
  EXPECT_EQ(jobs_->build.calls(), 1);

  // Step settings: two attempts, then the second error; never the twin.
  jobs_->fill.reset();
  jobs_->fill.push(std::unexpected(model_failure("first")));
  jobs_->fill.push(std::unexpected(model_failure("second")));
  auto settings = run(engine_->fill_step_settings(step(1, "mail"), {}, {}));
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().text(), "second");
  EXPECT_EQ(jobs_->fill.calls(), 2);
  // A request too long for the context is not sent again.
  jobs_->fill.reset();
  jobs_->fill.push(std::unexpected(engine::context_overflow_error({9000, 8192})));
  jobs_->fill.push(json::Value{{"query", "never asked"}});
  const int calls_before = jobs_->fill.calls();
  auto too_long = run(engine_->fill_step_settings(step(1, "mail"), {}, {}));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(engine::context_overflow_of(too_long.error()), (engine::ContextOverflow{9000, 8192}));
  EXPECT_EQ(jobs_->fill.calls() - calls_before, 1);

  // Pictures and small jobs answer the model's own error.
  auto picture = run(engine_->read_picture_text("p"));
  ASSERT_FALSE(picture);
  EXPECT_EQ(picture.error().text(), "the model said no");
  auto small = run(engine_->run_small_job(json::Value::object()));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text(), "the model said no");

  const auto calls = rules_->taken();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "step_settings"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "review_plan"), 1);
}

// An answer cut off at its token limit is the start of the same long answer
// again, and one the server could not read would be written the same way:
// the plan and the step settings ask the model once. A cut the server said
// ("length") is told as such, the plan in its own sentence; output it could
// not read (with a plain ChatML template, a fence the limit cut: its 500)
// in the server's words.
TEST_F(EngineDispatch, AnAnswerCutOffOrUnreadableIsNotAskedAgain) {
  const std::string long_text(5000, 'x');
  const std::string unreadable =
      "the model's answer could not be read (the model server said: The model produced output that does not match "
      "the expected peg-native format)";
  const struct {
    const char* name;
    const char* chat_template;
    std::string content;
    std::string plan_says;
    std::string settings_say;
  } answers[] = {
      {"cut at the limit", "chatml", R"({"approach":")" + long_text + R"("})", std::string(engine::kPlanCutOffText),
       "the model's answer was cut off at its limit of 512 tokens"},
      {"a fence cut at the limit", "catalogue", "```json\n{\"approach\":\"" + long_text + "\"}\n```",
       std::string(engine::kPlanCutOffText), "the model's answer was cut off at its limit of 512 tokens"},
      {"a fence the server could not read", "chatml", "```json\n{\"approach\":\"" + long_text + "\"}\n```",
       "Quorvel couldn't work out the steps for this job. Try describing it more simply. (Inference error: " +
           unreadable + ")",
       unreadable},
  };
  const json::Value schema = {{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}};
  const json::Value context = {{"goal", "find the bill"}};
  const std::vector<core::ConnectorDescriptor> connectors = {connector("mail")};
  for (const auto& c : answers) {
    SCOPED_TRACE(c.name);
    const json::Value script = {{"template", c.chat_template},
                                {"routes", {{"POST /v1/chat/completions", {{"content", c.content}}}}}};
    START_OUTSIDE(server, json::to_text(script).value());
    engine_ = make();
    ASSERT_TRUE(engine_);
    ASSERT_TRUE(engine_->set_llama_server_url(outside_address(server)));
    const auto chats = [&server] {
      std::size_t count = 0;
      for (const auto& request : server.requests()) count += request.path == "/v1/chat/completions" ? 1 : 0;
      return count;
    };

    auto plan = run(engine_->plan_job("sort my mail", connectors));
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().text(), c.plan_says);
    EXPECT_EQ(chats(), 1u);

    auto settings = run(engine_->fill_step_settings(step(1, "mail"), schema, context));
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().text(), c.settings_say);
    EXPECT_EQ(chats(), 2u);
  }
}

TEST_F(EngineDispatch, ModelAnswersGoBackUnchanged) {
  START_OUTSIDE(server, "{}");
  make_ready(server);
  jobs_->review.reset();
  jobs_->review.push(core::SuperCheckReport{false, true, false, {"by model"}});
  jobs_->fill.reset();
  jobs_->fill.push(std::unexpected(model_failure("first")));
  jobs_->fill.push(json::Value{{"query", "from:bank"}});
  core::ToolChange change;
  change.title = "Budget";
  jobs_->build.reset();
  jobs_->build.push(change);
  jobs_->icon.reset();
  jobs_->icon.push(std::string("piggy-bank"));

  EXPECT_EQ(run(engine_->review_plan(core::ProgramBlueprint{}, {}))->warnings_or_errors,
            std::vector<std::string>{"by model"});
  EXPECT_TRUE(json::json_equal(*run(engine_->fill_step_settings(step(1, "mail"), {}, {})),
                               json::Value{{"query", "from:bank"}}));
  auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request_for({}), {}, {}));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->title, "Budget");
  EXPECT_TRUE(built->notes.empty());
  EXPECT_EQ(run(engine_->choose_icon("Budget", "money")), "piggy-bank");
  EXPECT_TRUE(rules_->taken().empty());
}

// A change never writes over the rows a tool holds, whichever side made it,
// and a file note says what became of the file's rows.
TEST_F(EngineDispatch, AModelsChangeKeepsTheRowsTheToolHoldsAndSaysSo) {
  START_OUTSIDE(server, "{}");
  make_ready(server);
  const json::Value held = {{"expenses", json::Value::array({json::Value{{"id", "r1"}, {"vendor", "Aldi"}}})}};
  core::CompilePatchRequest request = request_for({});
  request.attached_files = {core::BlueprintAttachedFile{"more.csv", "vendor,amount\nIkea,99", "Table", "rows"}};
  const json::Value file_rows = json::Value::array({json::Value{{"id", "row-2"}, {"vendor", "Ikea"}}});

  // Rows over the held ones: none of the change's rows go in, the budget it
  // sets does.
  core::ToolChange over;
  over.state_seed = {{"expenses", file_rows}, {"records", file_rows}, {"budget_total", 500}, {"trips", json::Value::array()}};
  over.notes = {"more.csv: its 1 row was put in the tool."};
  jobs_->build.reset();
  jobs_->build.push(over);
  auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request, held, {}));
  ASSERT_TRUE(built);
  EXPECT_TRUE(json::json_equal(built->state_seed, json::Value{{"budget_total", 500}, {"trips", json::Value::array()}}));
  EXPECT_EQ(built->notes, (std::vector<std::string>{
                              "more.csv: its 1 row was not put in, because the tool already holds rows, and a change "
                              "does not write over them."}));

  // A change that puts no rows in does not say it did.
  core::ToolChange none;
  none.notes = {"more.csv: its 3 rows were put in the tool.", "Added a chart."};
  jobs_->build.reset();
  jobs_->build.push(none);
  built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request, held, {}));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->notes, (std::vector<std::string>{"more.csv: its 3 rows were not put in, because the tool already "
                                                    "holds rows, and a change does not write over them.",
                                                    "Added a chart."}));

  // Rows into an empty list go in, and the note stays.
  core::ToolChange into_empty = over;
  jobs_->build.reset();
  jobs_->build.push(into_empty);
  built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request, json::Value{{"expenses", json::Value::array()}}, {}));
  ASSERT_TRUE(built);
  EXPECT_TRUE(json::json_equal(built->state_seed, over.state_seed));
  EXPECT_EQ(built->notes, over.notes);
}

TEST_F(EngineDispatch, StoppedBuildAnswersTheModelsErrorAndRunsNoRules) {
  START_OUTSIDE(server, "{}");
  make_ready(server);
  jobs_->build.reset();
  jobs_->build.push(std::unexpected(model_failure("Stopped.")));
  jobs_->while_building = [](const core::CompilePatchRequest& request) { builder::request_build_stop(request.app_id); };
  auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request_for({}), {}, {}));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text(), "Stopped.");
  EXPECT_TRUE(rules_->taken().empty());

  // The next build of the same tool starts with a flag of its own: the
  // model's failure now goes to the rule path.
  jobs_->while_building = nullptr;
  auto next = run(engine_->build_or_change_tool(core::AppBlueprint{}, request_for({}), {}, {}));
  EXPECT_TRUE(next);
  EXPECT_EQ(rule_builds(), 1);
}

// A Stop pressed while the managed server still loads its model ends the
// build within a second of the press, with the stop's words, rather than
// once the model is in; nothing of the build runs. The start goes on for
// whoever else waits on it: the one server comes up.
TEST_F(EngineDispatch, AStopWhileTheServerLoadsItsModelEndsTheBuildAtOnce) {
  add_model_file();
  quorvel::testing::write_file(dir() / "script.json", R"({"loading_ms":3000})");
  engine_ = make_with(jobs_, rules_);
  ASSERT_TRUE(engine_);
  const core::CompilePatchRequest request = request_for({});
  // Loading: the start's health checks meet the 503 of a model not in yet.
  const auto loading = [&] {
    const auto requests = managed_log().requests;
    return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.status == 503; });
  };
  std::atomic<bool> done{false};
  std::optional<std::chrono::steady_clock::time_point> pressed;
  std::thread stopper([&] {
    while (!done.load()) {
      if (loading()) {
        pressed = std::chrono::steady_clock::now();
        builder::request_build_stop(request.app_id);
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request, {}, {}));
  const auto ended = std::chrono::steady_clock::now();
  done = true;
  stopper.join();
  ASSERT_TRUE(pressed) << "the server was never seen loading";
  ASSERT_FALSE(built) << "built after a stop";
  EXPECT_EQ(built.error().text(), builder::kBuildStoppedText);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *pressed);
  EXPECT_LT(took.count(), 1000) << "the build ended " << took.count() << " ms after the press";
  EXPECT_EQ(jobs_->build.calls(), 0);
  EXPECT_TRUE(rules_->taken().empty());

  EXPECT_TRUE(run(engine_->model_ready()));
  EXPECT_EQ(managed_log().starts.size(), 1u);
}

TEST_F(EngineDispatch, AStopReachesOnlyTheBuildOfItsTool) {
  START_OUTSIDE(server, "{}");
  make_ready(server);
  jobs_->build.reset();
  jobs_->build.push(std::unexpected(model_failure("Stopped.")));
  // Both builds wait inside the model side until both have started; then the
  // first tool's build is stopped and both go on.
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool stopped = false;
  jobs_->while_building = [&](const core::CompilePatchRequest& request) {
    std::unique_lock lock(mutex);
    ++inside;
    changed.notify_all();
    changed.wait(lock, [&] { return stopped; });
    (void)request;
  };
  auto build_of = [&](std::string app_id) {
    core::CompilePatchRequest request = request_for({});
    request.app_id = std::move(app_id);
    return run(engine_->build_or_change_tool(core::AppBlueprint{}, request, {}, {}));
  };
  std::optional<core::Result<core::ToolChange>> first;
  std::optional<core::Result<core::ToolChange>> second;
  std::thread a([&] { first = build_of("tool-a"); });
  std::thread b([&] { second = build_of("tool-b"); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside == 2; });
    EXPECT_FALSE(builder::request_build_stop("tool-a"));
    EXPECT_TRUE(builder::build_stop_requested("tool-a"));
    EXPECT_FALSE(builder::build_stop_requested("tool-b"));
    stopped = true;
    changed.notify_all();
  }
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  // The stopped build answers the model's error; the other finishes by rule.
  ASSERT_FALSE(*first);
  EXPECT_EQ(first->error().text(), "Stopped.");
  EXPECT_TRUE(*second);
  EXPECT_EQ(rule_builds(), 1);
  // Both are over: nothing of the stop is left behind.
  EXPECT_FALSE(builder::build_stop_requested("tool-a"));
}

TEST_F(EngineDispatch, ABuildAfterAStopStartsUnstopped) {
  START_OUTSIDE(server, "{}");
  make_ready(server);
  // A Stop pressed while no build of the tool ran is not kept: this build's
  // model job fails as its model jobs do, and the rules answer.
  const core::CompilePatchRequest request = request_for({});
  EXPECT_FALSE(builder::request_build_stop(request.app_id));
  jobs_->build.reset();
  jobs_->build.push(std::unexpected(model_failure()));
  auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request, {}, {}));
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_FALSE(builder::build_stop_requested(request.app_id));
  const auto calls = rules_->taken();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "choose_widgets"), 1);
}

// A server that never becomes ready is waited for as long as a model takes
// to load at most; then the build ends by rule, and its note says that the
// model server did not start and where its log is, as the settings do.
TEST_F(EngineDispatch, AServerThatIsNeverReadyEndsTheBuildWithItsNote) {
  add_model_file();
  quorvel::testing::write_file(dir() / "script.json", R"({"never_healthy":true})");
  engine::EngineOptions options;
  options.sidecar.health_limit = 300ms;
  engine_ = make_with(jobs_, rules_, std::move(options));
  ASSERT_TRUE(engine_);
  const auto began = std::chrono::steady_clock::now();
  auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request_for({}), {}, {}));
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(jobs_->build.calls(), 0);
  const std::string log = (core::logs_dir() / "llama-server.log").string();
  EXPECT_EQ(built->notes.back(),
            "Built by rule, because the model server did not start: it was not ready after 300 ms (its log is at " +
                log + "). Settings has it under Model.");
  EXPECT_TRUE(fs::exists(log));
  const engine::EngineStatus status = run(engine::select_engine(*engine_));
  EXPECT_FALSE(status.llama_reachable);
  EXPECT_TRUE(status.llama_problem.starts_with("llama-server was not ready after 300 ms")) << status.llama_problem;
  EXPECT_NE(status.llama_problem.find("Its log is at " + log + "."), std::string::npos) << status.llama_problem;
}

// A model file shorter than the catalogue's size that the server cannot
// load is said as incomplete, beside its size and the expected one, and the
// server is not started on it again until the file changes. (A small file
// that the server loads, as the stand-in loads every file, is used.)
TEST_F(EngineDispatch, AnIncompleteModelFileIsSaidAndNotStartedAgainUntilItChanges) {
  quorvel::testing::write_file(engine::primary_model_path(), "GGUF");
  quorvel::testing::write_file(
      dir() / "script.json",
      R"({"exit_code":1,"stderr":"gguf_init_from_file_impl: tensor data is not within the file bounds, model is )"
      R"(corrupted or incomplete\nllama_model_load: error loading model"})");
  engine_ = make_with(jobs_, rules_);
  ASSERT_TRUE(engine_);
  const std::string model = engine::primary_model_path().string();
  for (int i = 0; i < 3; ++i) {
    auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, request_for({}), {}, {}));
    ASSERT_TRUE(built) << built.error().text();
    EXPECT_EQ(built->notes.back(), "Built by rule, because the model file on this computer is incomplete: " + model +
                                       " holds 4 bytes of the 2912109728 it should have. Settings has it under Model.");
  }
  EXPECT_EQ(managed_log().starts.size(), 1u);
  const engine::EngineStatus status = run(engine::select_engine(*engine_));
  EXPECT_TRUE(status.llama_problem.starts_with("The model file " + model +
                                               " is incomplete: it holds 4 bytes of the 2912109728 it should have"))
      << status.llama_problem;
  EXPECT_NE(status.llama_problem.find("model is corrupted or incomplete"), std::string::npos) << status.llama_problem;
  EXPECT_EQ(managed_log().starts.size(), 1u);

  // Another file in its place is started on.
  quorvel::testing::write_file(engine::primary_model_path(), "GGUF and more");
  quorvel::testing::write_file(dir() / "script.json", "{}");
  EXPECT_TRUE(run(engine_->model_ready()));
  EXPECT_EQ(managed_log().starts.size(), 2u);
  EXPECT_EQ(engine::sidecar_start_problem(engine_->sidecar()), "");
}

TEST_F(EngineDispatch, ConcurrentColdCallsShareOneStart) {
  add_model_file();
  engine_ = make_with(jobs_, rules_);
  ASSERT_TRUE(engine_);
  jobs_->review.reset();
  jobs_->review.push(core::SuperCheckReport{true, true, true, {"by model"}});
  std::vector<std::thread> threads;
  std::atomic<int> by_model{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      auto report = run(engine_->review_plan(core::ProgramBlueprint{}, {}));
      if (report && report->warnings_or_errors == std::vector<std::string>{"by model"}) ++by_model;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(by_model.load(), 6);
  EXPECT_EQ(managed_log().starts.size(), 1u);
}

// ---- a tool built by rule ---------------------------------------------------

core::WidgetNode widget(std::string id, std::string type) {
  core::WidgetNode w;
  w.id = std::move(id);
  w.widget_type = std::move(type);
  return w;
}

TEST(ToolByRule, WholeToolGetsRowsNotesAndAnIcon) {
  FakeRules rules;
  rules.file_notes = {"receipts.csv: rows"};
  rules.unmet = {"A tool cannot send texts."};
  rules.glyph = "hammer";
  core::ToolChange made;
  made.description = "Costs per room";
  rules.widgets = made;
  rules.scope_ids = {"w1"};
  core::AppBlueprint stored;
  stored.title = "Renovation";
  stored.widgets = {widget("w1", "data.grid")};

  auto change = engine::build_tool_by_rule(rules, stored, request_for({}, "a renovation budget"), {}, {});
  ASSERT_TRUE(change);
  EXPECT_EQ(change->notes, (std::vector<std::string>{"receipts.csv: rows", "A tool cannot send texts.",
                                                     engine::built_by_rule_note()}));
  ASSERT_TRUE(change->icon);
  EXPECT_EQ(*change->icon, (core::ToolIcon{"hammer", "", ""}));
  // No title in the change: the stored one names the tool.
  EXPECT_EQ(rules.icon_name, "Renovation");
  EXPECT_EQ(rules.icon_what_for, "Costs per room a renovation budget");
  EXPECT_TRUE(json::json_equal(change->state_seed, json::Value{{"records", json::Value::array()}}));
  EXPECT_EQ(rules.taken(), (std::vector<std::string>{"judge_file_purpose", "choose_widgets", "ensure_first_list_rows",
                                                     "notes_for_unmet_asks", "choose_icon", "widgets_in_patch_scope",
                                                     "tidy_tool_widgets"}));
  EXPECT_EQ(rules.tidy_ids, std::vector<std::string>{"w1"});
  EXPECT_FALSE(rules.tidy_flag);
}

TEST(ToolByRule, IconNameAndNoGlyph) {
  FakeRules rules;
  core::ToolChange made;
  made.title = "Trip";
  rules.widgets = made;
  core::AppBlueprint stored;
  stored.title = "Old";
  auto change = engine::build_tool_by_rule(rules, stored, request_for({}, "plan a trip"), {}, {});
  ASSERT_TRUE(change);
  EXPECT_EQ(rules.icon_name, "Trip");
  EXPECT_EQ(rules.icon_what_for, " plan a trip");
  EXPECT_FALSE(change->icon);

  // A tool that has an icon keeps it: no choice is made.
  FakeRules again;
  again.glyph = "plane";
  stored.icon = core::ToolIcon{"map", "", ""};
  auto kept = engine::build_tool_by_rule(again, stored, request_for({}), {}, {});
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->icon);
  const auto calls = again.taken();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "choose_icon"), 0);
}

TEST(ToolByRule, RegionAndPartChangesStayInTheirScope) {
  const std::vector<core::PatchScope> scopes = {core::PatchScope{core::PatchScope::Region{"r1"}},
                                                core::PatchScope{core::PatchScope::Control{"w2"}}};
  for (const auto& scope : scopes) {
    FakeRules rules;
    rules.file_notes = {"one", "two"};
    rules.unmet = {"never added"};
    rules.glyph = "never-chosen";
    rules.scope_ids = {"w2"};
    core::AppBlueprint stored;
    stored.widgets = {widget("w1", "sketch.box"), widget("w2", "sketch.box")};
    auto change = engine::build_tool_by_rule(rules, stored, request_for(scope), {}, {});
    ASSERT_TRUE(change);
    EXPECT_EQ(change->notes, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(change->icon);
    EXPECT_TRUE(change->state_seed.is_null());
    EXPECT_EQ(rules.taken(), (std::vector<std::string>{"judge_file_purpose", "choose_widgets",
                                                       "widgets_in_patch_scope", "restore_sketch_boxes",
                                                       "tidy_tool_widgets"}));
    // A drawn box lies in the scope: it is put back and the tidying knows.
    EXPECT_TRUE(rules.tidy_flag);
  }
}

TEST(ToolByRule, DrawnBoxesOutsideTheScopeAreLeftAlone) {
  FakeRules rules;
  rules.scope_ids = {"w2"};
  core::AppBlueprint stored;
  stored.widgets = {widget("w1", "sketch.box"), widget("w2", "data.grid")};
  ASSERT_TRUE(engine::build_tool_by_rule(rules, stored, request_for({}), {}, {}));
  const auto calls = rules.taken();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "restore_sketch_boxes"), 0);
  EXPECT_FALSE(rules.tidy_flag);
}

TEST(ToolByRule, AFailedPartChoiceIsTheAnswer) {
  FakeRules rules;
  rules.widgets = std::unexpected(CoreError::validation("no parts"));
  auto change = engine::build_tool_by_rule(rules, core::AppBlueprint{}, request_for({}), {}, {});
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error().text(), "no parts");
  EXPECT_EQ(rules.taken(), (std::vector<std::string>{"judge_file_purpose", "choose_widgets"}));
}

TEST(BuiltinRules, PlanReviewByRule) {
  auto rules = engine::builtin_rule_side();
  core::ProgramBlueprint empty;
  EXPECT_EQ(rules->review_plan(empty), (core::SuperCheckReport{false, true, true, {"Plan contains zero steps."}}));
  core::ProgramBlueprint one;
  one.steps = {step(1, "unknown.connector")};
  EXPECT_EQ(rules->review_plan(one), (core::SuperCheckReport{true, true, true, {}}));
}

}  // namespace
}  // namespace engine_test
