#pragma once
// The model's jobs over programs: checking a planned job before it runs.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::engine {

class ModelAccess;

// The plan check's system prompt (24 lines).
std::string_view review_plan_system_prompt();
// What the model is shown of the plan: the goal, the used connectors' lines
// and the numbered steps.
std::string review_plan_user_text(const core::ProgramBlueprint& plan,
                                  std::span<const core::ConnectorDescriptor> connectors);
// The "superintendent_verdict" schema for the plan's step numbers.
core::json::Value review_plan_schema(const core::ProgramBlueprint& plan);
// The warnings and report an answer gives (at most one warning of each kind).
core::SuperCheckReport review_from_answer(const core::json::Value& answer, const core::ProgramBlueprint& plan,
                                          std::span<const core::ConnectorDescriptor> connectors);
// The plan step that the answer's field names by its number, or none.
std::optional<core::PlanStep> find_step_by_number(const core::json::Value& answer, const core::ProgramBlueprint& plan,
                                                  std::string_view field);

// The model's check of a plan; a failed request is answered unchanged.
boost::asio::awaitable<core::Result<core::SuperCheckReport>> review_plan(
    ModelAccess& engine, const core::ProgramBlueprint& plan, std::span<const core::ConnectorDescriptor> connectors);

}  // namespace quorvel::engine
