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

namespace quorvel::dev_bridge {

class HoldingEngine : public engine::EngineService {
 public:
  // The engine every operation goes to; set once the state is built.
  std::shared_ptr<engine::EngineService> inner;
  std::atomic<bool> hold_builds{false};
  // Below 0: no step is held; else the steps filled before the hold.
  std::atomic<int> steps_before_hold{-1};
  std::atomic<int> steps_filled{0};
  // Whether the run going on was asked to stop; set once.
  std::function<bool()> run_stopping;
  std::chrono::milliseconds poll{20};

  engine::EngineTask<std::vector<core::PlanStep>> plan_job(std::string_view goal,
                                                           std::span<const core::ConnectorDescriptor> connectors) override;
  engine::EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint& plan,
                                                         std::span<const core::ConnectorDescriptor> connectors) override;
  engine::EngineTask<core::json::Value> fill_step_settings(const core::PlanStep& step, const core::json::Value& input_schema,
                                                           const core::json::Value& context) override;
  engine::EngineTask<engine::SynthesizedMiniApp> synthesize_mini_app(const engine::MiniAppRequest& request) override;
  engine::EngineTask<core::json::Value> update_app_state(std::string_view new_input,
                                                         const core::json::Value& current_state,
                                                         const core::json::Value& state_schema,
                                                         const engine::RowPlace& place) override;
  engine::EngineTask<engine::ToolChange> build_or_change_tool(const core::AppBlueprint& blueprint,
                                                              const core::CompilePatchRequest& request,
                                                              const core::json::Value& data,
                                                              std::span<const core::ConnectorDescriptor> connectors) override;
  engine::EngineTask<std::string> read_picture_text(std::string_view picture) override;
  boost::asio::awaitable<std::optional<std::string>> choose_icon(std::string_view name, std::string_view what_for) override;
  engine::EngineTask<core::json::Value> run_small_job(const core::json::Value& task) override;
};

}  // namespace quorvel::dev_bridge
