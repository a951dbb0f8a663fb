#pragma once
// The working state of one program run, made by execute_program and handed
// to the step runner and the step-context operations. It belongs to that one
// run, so nothing in it is locked.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/runtime/program_records.hpp"

namespace quorvel::runtime {

class RunRecord;

// Each step's latest output by its step number, in ascending order.
using StepOutputs = std::map<std::uint64_t, core::json::Value>;

struct RunContext {
  std::vector<StepTrace> traces;
  // The copy being run; read-only while the steps run.
  core::ProgramBlueprint program;
  std::shared_ptr<engine::EngineService> engine;
  std::shared_ptr<connectors::SharedConnectorRegistry> registry;
  core::EventBus events;
  StepOutputs outputs;
  // Where the person can see how far the run is and ask it to stop; none
  // for a run nobody asks after.
  std::shared_ptr<RunRecord> record = nullptr;
};

// The two connectors the runtime treats apart.
inline constexpr std::string_view kLoopConnectorId = "core.loop_items";
inline constexpr std::string_view kConditionConnectorId = "core.conditional_branch";

}  // namespace quorvel::runtime
