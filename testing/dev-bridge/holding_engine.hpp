#pragma once
// The factory's engine in the development bridge: the application's own
// engine, with one test seam. While builds are held, a build waits (before
// the real engine runs) until it is released or the person presses Stop,
// so a browser test can see a build in progress and stop it.

#include <atomic>
#include <chrono>
#include <memory>

#include "quorvel/engine/engine_service.hpp"
#include "quorvel/testing/stand_in_engine.hpp"

namespace quorvel::dev_bridge {

class HoldingEngine : public quorvel::testing::StandInEngine {
 public:
  // Every operation goes to `inner`, the engine set once the state is built.
  std::atomic<bool> hold_builds{false};
  std::chrono::milliseconds poll{20};

  engine::EngineTask<core::ToolChange> build_or_change_tool(
      const core::AppBlueprint& blueprint, const core::CompilePatchRequest& request, const core::json::Value& data,
      std::span<const core::ConnectorDescriptor> connectors) override;
};

}  // namespace quorvel::dev_bridge
