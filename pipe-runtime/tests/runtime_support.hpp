#pragma once
// What the runtime tests share: an engine whose planning, review and step
// settings a test scripts, connectors whose schema and answers a test
// scripts (recording what they were given), plan steps, and the events a
// run published.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/runtime/executor.hpp"
#include "quorvel/testing/stand_in_engine.hpp"

namespace runtime_test {

namespace core = quorvel::core;
namespace json = quorvel::core::json;
namespace engine = quorvel::engine;
namespace connectors = quorvel::connectors;
namespace runtime = quorvel::runtime;

// Text that does not parse marks the test as failed but still returns a null value, so the test
// goes on to its other checks instead of reading an empty result.
inline json::Value j(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

inline std::string text_of(const json::Value& value) {
  return json::to_text(value).value_or("<not JSON>");
}

// depends_on comes before raw_intent, so a test that needs only the intent must pass an empty list
// first.
inline core::PlanStep step(std::uint64_t index, std::string connector, std::string summary = "do it",
                           std::vector<std::string> depends_on = {}, std::string raw_intent = "") {
  return core::PlanStep{index, std::move(connector), std::move(summary), std::move(depends_on), std::move(raw_intent)};
}

// The three engine operations the runtime uses, each answered by the
// test's function; the others fail.
class ScriptedEngine final : public quorvel::testing::StandInEngine {
 public:
  using Fill = std::function<core::Result<json::Value>(const core::PlanStep&, const json::Value& schema,
                                                       const json::Value& context)>;
  // Left unset, this makes planning fail with an inference error, so a test that plans must assign
  // it.
  std::function<core::Result<std::vector<core::PlanStep>>(std::string_view goal)> plan;
  // Left unset, the review passes with every flag true and no problems.
  std::function<core::Result<core::SuperCheckReport>(const core::ProgramBlueprint&)> review;
  // Left unset, every step gets an empty settings object, whatever its schema asks for.
  Fill fill;

  std::mutex mutex;
  std::vector<std::string> plan_texts;
  std::vector<std::vector<core::ConnectorDescriptor>> plan_connectors;
  std::vector<json::Value> contexts;

  // The goal and connectors arrive as views, so the records copy them to remain readable after the
  // call. They are stored before the script is looked up, which means a call that fails for want
  // of a script is recorded too.
  engine::EngineTask<std::vector<core::PlanStep>> plan_job(
      std::string_view goal, std::span<const core::ConnectorDescriptor> connectors) override {
    {
      std::lock_guard lock(mutex);
      plan_texts.emplace_back(goal);
      plan_connectors.emplace_back(connectors.begin(), connectors.end());
    }
    if (!plan) co_return std::unexpected(core::CoreError::inference("no plan scripted"));
    co_return plan(goal);
  }
  engine::EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint& blueprint,
                                                         std::span<const core::ConnectorDescriptor>) override {
    if (!review) co_return core::SuperCheckReport{true, true, true, {}};
    co_return review(blueprint);
  }
  engine::EngineTask<json::Value> fill_step_settings(const core::PlanStep& s, const json::Value& schema,
                                                     const json::Value& context) override {
    {
      std::lock_guard lock(mutex);
      contexts.push_back(context);
    }
    if (!fill) co_return json::Value::object();
    co_return fill(s, schema, context);
  }
};

// A connector whose answers the test scripts; it records the settings of
// every call.
class ScriptedConnector final : public connectors::ConnectorService {
 public:
  using Answer = std::function<core::Result<json::Value>(const json::Value& settings, std::size_t call)>;

  ScriptedConnector(core::ConnectorDescriptor descriptor, json::Value schema, Answer answer)
      : descriptor_(std::move(descriptor)), schema_(std::move(schema)), answer_(std::move(answer)) {}

  core::ConnectorDescriptor descriptor() const override { return descriptor_; }
  json::Value input_schema() const override { return schema_; }
  // The method is const, which is why the mutex and the record are mutable. Calls are counted from
  // 1: the number is the size of the record after adding this call. The answer runs outside the
  // lock, so it may itself use calls() without blocking on the same mutex.
  connectors::ConnectorTask execute(json::Value settings) const override {
    std::size_t call = 0;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(settings);
      call = calls_.size();
    }
    co_return answer_(settings, call);
  }

  // Returns a copy made under the lock, so the caller can go through it while further calls are
  // being recorded.
  std::vector<json::Value> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  core::ConnectorDescriptor descriptor_;
  json::Value schema_;
  Answer answer_;
  mutable std::mutex mutex_;
  mutable std::vector<json::Value> calls_;
};

inline core::ConnectorDescriptor descriptor(std::string id, std::vector<std::string> permissions = {"x:read"},
                                            std::optional<std::string> outside_access = std::nullopt) {
  core::ConnectorDescriptor d;
  d.connector_id = id;
  d.display_name = "Name of " + id;
  d.description = "What " + id + " does.";
  d.permissions_required = std::move(permissions);
  if (outside_access) {
    // The outside part must be given a value before its access can be set, and it stays absent for
    // connectors without outside access.
    d.outside = core::ConnectorOutside{};
    d.outside->access = *outside_access;
  }
  return d;
}

// An executor over a scripted engine and a registry the test fills; the
// events it publishes are read back with published().
struct RuntimeFixture : ::testing::Test {
  // Members are initialised in the order they are declared. The executor uses engine, registry and
  // bus, so it has to stay below them, and the receiver must come after the bus it subscribes to.
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  std::shared_ptr<connectors::SharedConnectorRegistry> registry =
      std::make_shared<connectors::SharedConnectorRegistry>();
  core::EventBus bus = core::event_channel(256);
  core::EventReceiver events = core::subscribe_events(bus);
  runtime::ProgramExecutor executor = runtime::new_program_executor(engine, registry, bus);

  // The returned pointer is the same object the registry holds, so a test can run a program and
  // then read calls() from it.
  std::shared_ptr<ScriptedConnector> add(core::ConnectorDescriptor d, json::Value schema,
                                         ScriptedConnector::Answer answer) {
    auto connector = std::make_shared<ScriptedConnector>(std::move(d), std::move(schema), std::move(answer));
    connectors::register_connector(*registry, connector);
    return connector;
  }

  // Every event published so far, each as "Name payload-json".
  std::vector<std::string> published() {
    std::vector<std::string> out;
    for (;;) {
      // A wait of zero takes only what is already queued. Reading removes the events, so a second
      // call returns just those published in between.
      auto next = events.next_event_for(std::chrono::milliseconds(0));
      if (!next || !std::holds_alternative<core::SystemEvent>(*next)) break;
      const auto& event = std::get<core::SystemEvent>(*next);
      auto text = core::system_event_to_json(event);
      out.push_back(text ? *text : "<not JSON>");
    }
    return out;
  }
};

}  // namespace runtime_test
