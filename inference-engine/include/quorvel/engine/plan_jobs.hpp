#pragma once
// The model's jobs over programs: planning a job from a goal and checking a
// planned job before it runs.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::engine {

class ModelAccess;

// ---- planning

// The planner's system prompt (29 lines).
std::string_view plan_job_system_prompt();
// "Today is {date}.\n\nCONNECTORS ...\n\nGoal: {goal}" with the long English
// date given.
std::string plan_job_user_text(std::string_view goal, std::span<const core::ConnectorDescriptor> connectors,
                               std::string_view date);
// The "plan_blueprint" schema over the given connector ids.
core::json::Value plan_job_schema(std::span<const core::ConnectorDescriptor> connectors);
// Drops "core.conditional_branch" steps the goal words no condition for and
// renumbers what the others depend on; the array as it was otherwise.
core::json::Value apply_condition_word_rule(std::string_view goal, const core::json::Value& steps);
// The steps an answer plans, or CannotPlan with the answer's reason.
core::Result<std::vector<core::PlanStep>> plan_steps_from_answer(const core::json::Value& answer,
                                                                 std::string_view goal);
// One constrained request and its steps; a failed request is answered
// unchanged.
boost::asio::awaitable<core::Result<std::vector<core::PlanStep>>> plan_job(
    ModelAccess& engine, std::string_view goal, std::span<const core::ConnectorDescriptor> connectors);

// ---- filling a step's settings

// The step-settings system prompt (10 lines).
std::string_view fill_step_settings_system_prompt();
// The user text of the step's blocks; `today` is the local date the day lines
// start from.
std::string fill_step_settings_user_text(const core::json::Value& context, const core::PlanStep& step,
                                         const core::json::Value& settings_schema,
                                         std::chrono::year_month_day today);
// The readable list of a schema's settings, each name after `prefix`.
std::string settings_list_text(const core::json::Value& schema, std::string_view prefix);
// A string as its text, any other value as compact JSON.
std::vector<std::string> values_as_texts(const core::json::Value& values);
// Where the answer breaks the schema (type, enum, required, extra keys,
// items, anyOf), as "amount: must be a number"; none when it fits.
std::optional<std::string> schema_mismatch(const core::json::Value& value, const core::json::Value& schema);
// The model's settings for one step, checked against the schema: settings
// that do not fit are refused, since later steps would act on them.
boost::asio::awaitable<core::Result<core::json::Value>> fill_step_settings(ModelAccess& engine,
                                                                           const core::json::Value& context,
                                                                           const core::PlanStep& step,
                                                                           const core::json::Value& settings_schema);

// ---- checking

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
