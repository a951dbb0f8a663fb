#pragma once
// Whether the value a condition step is about to test came from this run:
// the model fills a figure it was never given with 0 (or copies the limit),
// and a condition over such a figure would stop the task as "not met" when
// nothing was ever compared.

#include <optional>
#include <string>

#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/runtime/run_context.hpp"

namespace quorvel::runtime {

// Why the condition step cannot be run with these (resolved) settings, or
// none when its "left_operand" is a value that an earlier step found (in its
// output or the loop's current item), a value the goal itself gives other
// than the limit it is compared with, or an empty value when an earlier step
// did give something. Settings without "left_operand" are not looked at.
std::optional<std::string> unfound_figure(const core::json::Value& settings, const RunContext& run,
                                          const core::PlanStep& step,
                                          const std::optional<core::json::Value>& current_item);

}  // namespace quorvel::runtime
