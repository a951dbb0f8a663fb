#pragma once
// The rule twins of a planned program's review and of one step's settings.

#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::fallback {

// The lead of the error a step's settings end with when they cannot be had
// without the model; the step's number, its connector and what is missing
// follow, then kStepSettingsNeedModelTail.
inline constexpr std::string_view kStepSettingsNeedModelLead =
    "The model that reads your words is not on this computer or not running, so Quorvel cannot work out the "
    "settings of step ";
inline constexpr std::string_view kStepSettingsNeedModelTail = " Start the model in Settings, then run the job again.";

// A plan with no steps is not valid ("Plan contains zero steps."); any other
// plan passes. Both checks are reported as passed.
core::SuperCheckReport fallback_review_plan(const core::ProgramBlueprint& plan);

// The settings of one step worked out without the model, from the step's own
// words, references to earlier steps' outputs ("$_OUTPUT_1.latest_file") and
// the `default` values of the connector's input schema. A setting that only
// the model could choose (which folder to scan, when to meet, which app to
// change and with what) is never made up: the step fails with an Inference
// error that says what is missing. A connector the rule side does not know
// gets {"intent": the step's words}. `context` is not read.
core::Result<core::json::Value> fallback_step_settings(const core::PlanStep& step,
                                                       const core::json::Value& input_schema,
                                                       const core::json::Value& context);

}  // namespace quorvel::fallback
