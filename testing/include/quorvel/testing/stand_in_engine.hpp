#pragma once
// A stand-in for the engine's nine operations, for the tests of the folders
// that hold an engine (the factory, the runtime, the bridge, the shell, the
// development bridge): every operation a test leaves alone goes to `inner`
// when one is set, else fails with the stand-in's refusal (the icon is
// none). A test derives from it and overrides the operations it scripts (and
// the refusal, when its text matters).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace quorvel::testing {

class StandInEngine : public engine::EngineService {
 public:
  // Where the operations go that the test does not script; none: refused.
  std::shared_ptr<engine::EngineService> inner;

  engine::EngineTask<std::vector<core::PlanStep>> plan_job(std::string_view goal,
                                                           std::span<const core::ConnectorDescriptor> connectors) override;
  engine::EngineTask<core::SuperCheckReport> review_plan(const core::ProgramBlueprint& plan,
                                                         std::span<const core::ConnectorDescriptor> connectors) override;
  engine::EngineTask<core::json::Value> fill_step_settings(const core::PlanStep& step,
                                                           const core::json::Value& input_schema,
                                                           const core::json::Value& context) override;
  engine::EngineTask<core::SynthesizedMiniApp> synthesize_mini_app(const core::MiniAppRequest& request) override;
  engine::EngineTask<core::json::Value> update_app_state(std::string_view new_input,
                                                         const core::json::Value& current_state,
                                                         const core::json::Value& state_schema,
                                                         const core::RowPlace& place) override;
  engine::EngineTask<core::ToolChange> build_or_change_tool(const core::AppBlueprint& blueprint,
                                                            const core::CompilePatchRequest& request,
                                                            const core::json::Value& data,
                                                            std::span<const core::ConnectorDescriptor> connectors) override;
  engine::EngineTask<std::string> read_picture_text(std::string_view picture) override;
  boost::asio::awaitable<std::optional<std::string>> choose_icon(std::string_view name,
                                                                 std::string_view what_for) override;
  engine::EngineTask<core::json::Value> run_small_job(const core::json::Value& task) override;

 protected:
  // What an operation the test leaves alone fails with.
  virtual core::CoreError refusal() const { return core::CoreError::inference("not here"); }
};

}  // namespace quorvel::testing
