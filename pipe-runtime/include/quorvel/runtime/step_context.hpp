#pragma once
// What ties a program's steps together: the step context the engine is
// given when it fills in one step's settings, the references to earlier
// outputs ("$_OUTPUT_" and a step number, then ".name" and "[index]"
// segments) and their resolving, the list a loop step goes over, and the
// trace of a loop item that failed. Nothing here waits, locks or fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/runtime/run_context.hpp"

namespace quorvel::runtime {

// The context of one step: "goal", "today" (the local date, "Monday 14
// December 2026"), "step_count", "current_item" (only inside a loop) and
// "results", the compacted outputs of the steps numbered below this one
// ("$_OUTPUT_1", ...); inside a loop the loop step's own output is left out.
core::json::Value build_step_context(const RunContext& run, const core::PlanStep& step,
                                     const std::optional<core::json::Value>& current_item);

// A copy small enough for a prompt: texts cut to 400 characters and "…",
// lists to 30 items, "full_text" entries left out, all the way down.
core::json::Value compact_for_context(const core::json::Value& value);

// Every reference in every text of the settings resolved against the
// outputs; object keys are kept as they are.
core::json::Value resolve_refs_in_value(const core::json::Value& settings, const StepOutputs& outputs);
// What one text stands for: the referenced value itself (of its own kind)
// when the whole text is one reference that resolves, else the text with
// each reference that resolves replaced by the value's text form and every
// other left exactly as written.
core::json::Value resolve_output_refs(std::string_view text, const StepOutputs& outputs);
// The references in the settings' texts that resolve to nothing (a step
// without output, a key or an index the output lacks), as written, each
// once, in the order they stand (object members in key order). A text an
// earlier output gave is never looked into: only what the settings wrote.
std::vector<std::string> unresolved_refs_in_value(const core::json::Value& settings, const StepOutputs& outputs);
// The value a path (".name" and "[index]" segments, either of which may
// index a list or name a key) leads to inside `value`, or null when it
// leads nowhere. The pointer is into `value`.
const core::json::Value* follow_output_path(const core::json::Value& value, std::string_view path);

// The items a loop step goes over: the first list found among the outputs
// its depends_on texts name, then the earlier outputs from the highest
// step number down; an empty list when none holds one.
std::vector<core::json::Value> loop_item_list(const core::PlanStep& step, const StepOutputs& outputs);

// Appends the trace of a run of `step` that failed for one loop item.
void step_error_output(std::vector<StepTrace>& traces, const core::PlanStep& step, std::string_view note,
                       const core::CoreError& error);

// A step number written in ASCII digits (leading zeros allowed) that fits in
// 64 bits; none otherwise (digits of another script, or too large).
std::optional<std::uint64_t> read_step_number(std::string_view digits);

}  // namespace quorvel::runtime
