#pragma once
// Test support for the engine object: its folders and variables, stand-in
// model jobs and rule steps that record what they were asked, and the
// llama-server stand-in as the program a start would run.

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/testing/support.hpp"
#include "quorvel/testing/stand_in_engine.hpp"

namespace engine_test {

namespace fs = std::filesystem;
namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace builder = quorvel::builder;
namespace json = quorvel::core::json;
using namespace std::chrono_literals;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;

template <class T>
T run(boost::asio::awaitable<T> task) {
  return core::block_on(std::move(task));
}

// Answers the queued results in turn (the last one repeats) and counts calls.
template <class T>
class Script {
 public:
  void push(T value) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(value));
  }
  // Forgets the answers (push at least one before the next call).
  void reset() {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  T next() {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (queue_.size() > 1) {
      T value = std::move(queue_.front());
      queue_.pop_front();
      return value;
    }
    return queue_.front();
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> queue_;
  int calls_ = 0;
};

inline core::CoreError model_failure(std::string text = "the model said no") {
  return core::CoreError::inference(std::move(text));
}

// Model jobs whose answers the test queues; each starts with a failure.
// Every operation is scripted, over the one stand-in the other folders'
// tests use.
struct FakeJobs final : quorvel::testing::StandInEngine {
  FakeJobs() {
    plan.push(std::unexpected(model_failure()));
    review.push(std::unexpected(model_failure()));
    fill.push(std::unexpected(model_failure()));
    synth.push(std::unexpected(model_failure()));
    state.push(std::unexpected(model_failure()));
    build.push(std::unexpected(model_failure()));
    picture.push(std::unexpected(model_failure()));
    icon.push(std::nullopt);
    small.push(std::unexpected(model_failure()));
  }

  engine::EngineTask<std::vector<core::PlanStep>> plan_job(std::string_view,
                                                           std::span<const core::ConnectorDescriptor>) override {
    co_return plan.next();
  }
  engine::EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint&,
                                                         std::span<const core::ConnectorDescriptor>) override {
    co_return review.next();
  }
  engine::EngineTask<json::Value> fill_step_settings(const core::PlanStep&, const json::Value&,
                                                     const json::Value&) override {
    co_return fill.next();
  }
  engine::EngineTask<core::SynthesizedMiniApp> synthesize_mini_app(const core::MiniAppRequest&) override {
    co_return synth.next();
  }
  engine::EngineTask<json::Value> update_app_state(std::string_view, const json::Value&, const json::Value&,
                                                   const core::RowPlace&) override {
    co_return state.next();
  }
  engine::EngineTask<core::ToolChange> build_or_change_tool(const core::AppBlueprint&,
                                                            const core::CompilePatchRequest& request,
                                                            const json::Value&,
                                                            std::span<const core::ConnectorDescriptor>) override {
    if (while_building) while_building(request);
    co_return build.next();
  }
  engine::EngineTask<std::string> read_picture_text(std::string_view) override { co_return picture.next(); }
  boost::asio::awaitable<std::optional<std::string>> choose_icon(std::string_view, std::string_view) override {
    co_return icon.next();
  }
  engine::EngineTask<json::Value> run_small_job(const json::Value&) override { co_return small.next(); }

  int total_calls() const {
    return plan.calls() + review.calls() + fill.calls() + synth.calls() + state.calls() + build.calls() +
           picture.calls() + icon.calls() + small.calls();
  }

  Script<core::Result<std::vector<core::PlanStep>>> plan;
  Script<core::Result<core::SuperCheckReport>> review;
  Script<core::Result<json::Value>> fill;
  Script<core::Result<core::SynthesizedMiniApp>> synth;
  Script<core::Result<json::Value>> state;
  Script<core::Result<core::ToolChange>> build;
  // Runs inside each build, before its queued answer (a stop, a wait).
  std::function<void(const core::CompilePatchRequest&)> while_building;
  Script<core::Result<std::string>> picture;
  Script<std::optional<std::string>> icon;
  Script<core::Result<json::Value>> small;
};

// Rule steps that note each call (its name) and answer what the test set.
struct FakeRules final : engine::RuleSide {
  core::SuperCheckReport review_plan(const core::ProgramBlueprint&) override {
    note("review_plan");
    return report;
  }
  core::Result<json::Value> step_settings(const core::PlanStep&, const json::Value& input_schema,
                                          const json::Value& context) override {
    note("step_settings");
    std::lock_guard lock(mutex);
    settings_inputs = json::Value{{"schema", input_schema}, {"context", context}};
    return settings;
  }
  core::Result<core::SynthesizedMiniApp> mini_app(const core::MiniAppRequest&) override {
    note("mini_app");
    core::SynthesizedMiniApp app;
    app.title = "rule app";
    return app;
  }
  core::Result<json::Value> update_app_state(std::string_view, const json::Value&, const core::RowPlace&) override {
    note("update_app_state");
    return json::Value{{"by", "rule"}};
  }
  std::optional<std::string> choose_icon(std::string_view name, std::string_view what_for) override {
    note("choose_icon");
    icon_name = std::string(name);
    icon_what_for = std::string(what_for);
    return glyph;
  }
  builder::JudgedRequest judge_file_purpose(const core::CompilePatchRequest& request) override {
    note("judge_file_purpose");
    builder::JudgedRequest outcome;
    outcome.rule_request = request;
    outcome.build_request = request;
    outcome.file_notes = file_notes;
    return outcome;
  }
  core::Result<core::ToolChange> choose_widgets(const core::AppBlueprint&, const builder::JudgedRequest&,
                                                const json::Value&,
                                                std::span<const core::ConnectorDescriptor>) override {
    note("choose_widgets");
    return widgets;
  }
  void ensure_first_list_rows(const builder::JudgedRequest&, const json::Value&, core::ToolChange& change) override {
    note("ensure_first_list_rows");
    change.state_seed = json::Value{{"records", json::Value::array()}};
  }
  std::vector<std::string> notes_for_unmet_asks(std::string_view) override {
    note("notes_for_unmet_asks");
    return unmet;
  }
  std::vector<std::string> widgets_in_patch_scope(const core::AppBlueprint&, const core::PatchScope&) override {
    note("widgets_in_patch_scope");
    return scope_ids;
  }
  void restore_sketch_boxes(const core::AppBlueprint&, std::vector<core::WidgetNode>&) override {
    note("restore_sketch_boxes");
  }
  void tidy_tool_widgets(std::vector<core::WidgetNode>&, std::span<const std::string> ids, bool restored) override {
    note("tidy_tool_widgets");
    tidy_ids.assign(ids.begin(), ids.end());
    tidy_flag = restored;
  }

  void note(const char* name) {
    std::lock_guard lock(mutex);
    calls.emplace_back(name);
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  core::SuperCheckReport report{true, true, true, {"by rule"}};
  core::Result<json::Value> settings = json::Value{{"by", "rule"}};
  json::Value settings_inputs;  // the schema and context of the last step_settings
  std::vector<std::string> file_notes{"note from the files"};
  core::Result<core::ToolChange> widgets = core::ToolChange{};
  std::vector<std::string> unmet;
  std::optional<std::string> glyph;
  std::vector<std::string> scope_ids;
  std::string icon_name;
  std::string icon_what_for;
  std::vector<std::string> tidy_ids;
  bool tidy_flag = false;
};

// The folders and variables of one engine: a models folder with a model
// file, the stand-in as the program a start runs (scripted and logged), no
// outside address.
class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture()
      : models_dir_("QUORVEL_MODELS_DIR", (dir_ / "models").string()),
        data_home_("XDG_DATA_HOME", (dir_ / "local").string()),
        config_home_("XDG_CONFIG_HOME", (dir_ / "roaming").string()),
        runtime_dir_("XDG_RUNTIME_DIR", (dir_ / "run").string()),
        from_("QUORVEL_MODELS_FROM", std::nullopt),
        writer_("QUORVEL_WRITER_ADAPTER", std::nullopt),
        decision_("QUORVEL_DECISION_ADAPTER", std::nullopt),
        url_("QUORVEL_LLAMA_URL", std::nullopt),
        bin_("LLAMA_SERVER_BIN", std::string(QUORVEL_FAKE_LLAMA_SERVER)),
        script_env_("QUORVEL_FAKE_LLAMA_SCRIPT", (dir_ / "script.json").string()),
        log_env_("QUORVEL_FAKE_LLAMA_LOG", (dir_ / "fake.jsonl").string()),
        bus_(core::event_channel(256)) {
    fs::create_directories(dir_ / "models");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    quorvel::testing::write_file(dir_ / "script.json", "{}");
  }

  // The primary model file, so that a start may run.
  void add_model_file() { quorvel::testing::write_file(engine::primary_model_path(), ""); }

  // The waits are short, the health wait's limit too unless the test sets
  // its own.
  std::shared_ptr<engine::CompositeInferenceEngine> make(engine::EngineOptions options = {}) {
    if (options.sidecar.health_limit == engine::SidecarTimings{}.health_limit) options.sidecar.health_limit = 4s;
    options.sidecar.health_pause = 10ms;
    options.sidecar.watchdog_period = 50ms;
    auto built = engine::build_engine(bus_, std::move(options));
    EXPECT_TRUE(built.has_value()) << built.error().text();
    return built ? *built : nullptr;
  }

  // An engine with stand-in sides; `jobs` and `rules` stay the test's.
  std::shared_ptr<engine::CompositeInferenceEngine> make_with(FakeJobs*& jobs, std::shared_ptr<FakeRules>& rules,
                                                              engine::EngineOptions options = {}) {
    options.model_jobs = [&jobs](engine::LlamaCppHttpEngine&) {
      auto made = std::make_unique<FakeJobs>();
      jobs = made.get();
      return made;
    };
    rules = std::make_shared<FakeRules>();
    options.rules = rules;
    return make(std::move(options));
  }

  engine::testing::FakeLog managed_log() const { return engine::testing::read_fake_log(dir_ / "fake.jsonl"); }
  const fs::path& dir() const { return dir_.path(); }
  core::EventBus& bus() { return bus_; }

 private:
  TempDir dir_;
  EnvGuard models_dir_, data_home_, config_home_, runtime_dir_, from_, writer_, decision_, url_, bin_, script_env_,
      log_env_;
  core::EventBus bus_;
};

// A stand-in reached as an outside server: no key, so the engine's keyless
// requests are let in.
inline engine::testing::FakeServerOptions outside_server(std::string script = "{}") {
  engine::testing::FakeServerOptions options;
  options.script = std::move(script);
  options.api_key = "";
  return options;
}

// A script whose GET /health answers with `answer` (an answer entry's JSON)
// from its second request on; the first is the test helper's wait for the
// server to come up.
inline std::string health_script(std::string_view answer) {
  return R"({"routes":{"GET /health":[{"status":200},)" + std::string(answer) + "]}}";
}

// Its address written so that it never reads as the managed server's.
inline std::string outside_address(const engine::testing::FakeLlamaServer& server) {
  return "http://localhost:" + std::to_string(server.port());
}

}  // namespace engine_test

#define START_OUTSIDE(var, script)                                                                           \
  auto var##_started =                                                                                       \
      ::quorvel::engine::testing::FakeLlamaServer::start(QUORVEL_FAKE_LLAMA_SERVER, outside_server(script)); \
  ASSERT_TRUE(var##_started.has_value()) << var##_started.error().text();                                    \
  ::quorvel::engine::testing::FakeLlamaServer& var = *var##_started
