#pragma once
// The records of a program's life besides the plan itself (which is
// core::ProgramBlueprint): the trace of one run of a step, the record of a
// whole run, the record of a goal that cannot be planned, and the compact
// JSON forms the two program commands answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/core/program_records.hpp"

namespace quorvel::runtime {

// One run of one step; fields in declaration order.
struct StepTrace {
  std::uint64_t step_index = 0;
  std::string connector_id;
  // The step's own summary, without a loop item's label.
  std::string summary;
  core::json::Value injected_schema;
  std::string gbnf_grammar;
  // The settings as they were made, before references were resolved.
  core::json::Value raw_synthesized_args;
  // The settings handed to the connector.
  core::json::Value resolved_args;
  core::json::Value step_output;
  std::uint64_t duration_ms = 0;
  // The loop item's label, the condition remark or the failure remark; a
  // trace without one is written with no "note" key.
  std::optional<std::string> note;
};

// One finished run; fields in declaration order.
struct ProgramRun {
  std::string program_id;
  core::ProgramBlueprint blueprint;
  std::vector<StepTrace> traces;
  core::json::Value final_output;
  std::uint64_t total_duration_ms = 0;
};

// "prog-" and the first 8 hexadecimal digits of a new version 4 UUID.
std::string new_program_id();

// The record of a goal the planner cannot plan: no steps, no connectors, a
// check report holding `reason` as its one problem and the status Failed
// with that reason. Never stored in the program table.
core::ProgramBlueprint new_program(std::string_view goal, std::string_view reason);

// Compact JSON, keys in field order; free JSON values inside with their keys
// in byte order. Fails only for a text that is not valid UTF-8.
core::Result<std::string> program_blueprint_to_json(const core::ProgramBlueprint& blueprint);
core::Result<std::string> program_run_to_json(const ProgramRun& run);
core::Result<std::string> step_trace_to_json(const StepTrace& trace);

// Building blocks for records that hold these.
void write_program_blueprint(core::json::Writer& w, const core::ProgramBlueprint& blueprint);
void write_step_trace(core::json::Writer& w, const StepTrace& trace);
void write_program_run(core::json::Writer& w, const ProgramRun& run);

}  // namespace quorvel::runtime
