#pragma once
// The engine of the factory and of the tasks in the development bridge: the
// application's own engine, with two test seams. While builds are held, a
// build waits (before the real engine runs) until it is released or the
// person presses Stop, so a browser test can see a build in progress and
// stop it. Task steps are held likewise once a given number of them had
// their settings filled: a later step waits until it is released or its run
// is asked to stop, so a test can see a task part way and stop it there.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "quorvel/engine/engine_service.hpp"
#include "quorvel/testing/stand_in_engine.hpp"

namespace quorvel::dev_bridge {

class HoldingEngine : public quorvel::testing::StandInEngine {
 public:
  // Every operation goes to `inner`, the engine set once the state is built.
  std::atomic<bool> hold_builds{false};
  // Below 0: no step is held; else the steps filled before the hold.
  std::atomic<int> steps_before_hold{-1};
  std::atomic<int> steps_filled{0};
  // Whether the run going on was asked to stop; set once.
  std::function<bool()> run_stopping;
  std::chrono::milliseconds poll{20};

  engine::EngineTask<core::json::Value> fill_step_settings(const core::PlanStep& step,
                                                           const core::json::Value& input_schema,
                                                           const core::json::Value& context) override;
  engine::EngineTask<core::ToolChange> build_or_change_tool(
      const core::AppBlueprint& blueprint, const core::CompilePatchRequest& request, const core::json::Value& data,
      std::span<const core::ConnectorDescriptor> connectors) override;
};

}  // namespace quorvel::dev_bridge
