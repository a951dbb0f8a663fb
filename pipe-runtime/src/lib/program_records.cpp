// The program records' compact JSON forms, written field by field in
// declaration order, and the two records made without a plan.

#include "quorvel/runtime/program_records.hpp"

#include <type_traits>
#include <variant>

#include "quorvel/core/uuid.hpp"

namespace quorvel::runtime {

namespace json = core::json;

namespace {

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& text : texts) w.string(text);
  w.end_array();
}

void write_report(json::Writer& w, const core::SuperCheckReport& report) {
  w.begin_object();
  w.key("is_valid");
  w.boolean(report.is_valid);
  w.key("deterministic_checks_passed");
  w.boolean(report.deterministic_checks_passed);
  w.key("llm_review_passed");
  w.boolean(report.llm_review_passed);
  w.key("warnings_or_errors");
  write_texts(w, report.warnings_or_errors);
  w.end_object();
}

// The example_answer key is left out when there is none, not written as null, while an empty
// permission list is still written as [].
void write_manifest_entry(json::Writer& w, const core::ManifestEntry& entry) {
  w.begin_object();
  w.key("connector_id");
  w.string(entry.connector_id);
  w.key("display_name");
  w.string(entry.display_name);
  w.key("reason");
  w.string(entry.reason);
  w.key("permissions_required");
  write_texts(w, entry.permissions_required);
  if (entry.example_answer) {
    w.key("example_answer");
    w.string(*entry.example_answer);
  }
  w.end_object();
}

// Unit variants as their names; the two with data as {"Name":{"field":v}}.
void write_status(json::Writer& w, const core::ProgramStatus& status) {
  namespace st = core::program_status;
  std::visit(
      [&w](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // The last branch stands for Failed without naming it. A new status type needs a branch of
        // its own before that one: without it the code either fails to compile for lack of a
        // reason member, or writes the new status under the name "Failed".
        if constexpr (std::is_same_v<S, st::Draft>) {
          w.string("Draft");
        } else if constexpr (std::is_same_v<S, st::AwaitingManifestApproval>) {
          w.string("AwaitingManifestApproval");
        } else if constexpr (std::is_same_v<S, st::Completed>) {
          w.string("Completed");
        } else if constexpr (std::is_same_v<S, st::Executing>) {
          w.begin_object();
          w.key("Executing");
          w.begin_object();
          w.key("current_step");
          w.number(s.current_step);
          w.end_object();
          w.end_object();
        } else {
          w.begin_object();
          w.key("Failed");
          w.begin_object();
          w.key("reason");
          w.string(s.reason);
          w.end_object();
          w.end_object();
        }
      },
      status);
}

// Runs one of the write functions into a fresh string. The writer remembers a failure instead of
// each call reporting it, so one check at the end covers the whole record, and on failure the
// partly written text is dropped.
template <class T, class Write>
core::Result<std::string> compact_text(const T& record, Write write) {
  std::string out;
  json::Writer w(out);
  write(w, record);
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}

}  // namespace

// The simple form of a UUID has no hyphens, so its first eight characters are all hex digits, as
// in "prog-3f2a9c1e".
std::string new_program_id() {
  return "prog-" + core::new_uuid_v4_simple().substr(0, 8);
}

// Makes a program that has no steps and is already Failed, for a goal that got no plan. The reason
// is kept twice, in the report's warnings and in the status, so a reader of either finds it. Only
// is_valid is false; the two separate checks stay true. The program is returned, not stored.
core::ProgramBlueprint new_program(std::string_view goal, std::string_view reason) {
  core::ProgramBlueprint program;
  program.program_id = new_program_id();
  program.user_goal = std::string(goal);
  program.superintendent = {.is_valid = false,
                            .deterministic_checks_passed = true,
                            .llm_review_passed = true,
                            .warnings_or_errors = {std::string(reason)}};
  program.status = core::program_status::Failed{std::string(reason)};
  return program;
}

// Writes into a writer the caller owns and does not check it for failure, so it can be nested in a
// larger record; the caller must ask w.failed() when done. Steps and manifest are written even
// when empty, but schedule_note appears only when set.
void write_program_blueprint(json::Writer& w, const core::ProgramBlueprint& blueprint) {
  w.begin_object();
  w.key("program_id");
  w.string(blueprint.program_id);
  w.key("user_goal");
  w.string(blueprint.user_goal);
  w.key("steps");
  w.begin_array();
  for (const core::PlanStep& step : blueprint.steps) core::write_plan_step(w, step);
  w.end_array();
  w.key("required_manifest");
  w.begin_array();
  for (const core::ManifestEntry& entry : blueprint.required_manifest) write_manifest_entry(w, entry);
  w.end_array();
  w.key("superintendent");
  write_report(w, blueprint.superintendent);
  w.key("status");
  write_status(w, blueprint.status);
  if (blueprint.schedule_note) {
    w.key("schedule_note");
    w.string(*blueprint.schedule_note);
  }
  w.end_object();
}

// The schema, both sets of arguments and the output go in as nested JSON, while the grammar is a
// plain string. As with the blueprint's schedule_note, the note key is missing when there is no
// note.
void write_step_trace(json::Writer& w, const StepTrace& trace) {
  w.begin_object();
  w.key("step_index");
  w.number(trace.step_index);
  w.key("connector_id");
  w.string(trace.connector_id);
  w.key("summary");
  w.string(trace.summary);
  w.key("injected_schema");
  w.value(trace.injected_schema);
  w.key("gbnf_grammar");
  w.string(trace.gbnf_grammar);
  w.key("raw_synthesized_args");
  w.value(trace.raw_synthesized_args);
  w.key("resolved_args");
  w.value(trace.resolved_args);
  w.key("step_output");
  w.value(trace.step_output);
  w.key("duration_ms");
  w.number(trace.duration_ms);
  if (trace.note) {
    w.key("note");
    w.string(*trace.note);
  }
  w.end_object();
}

core::Result<std::string> program_blueprint_to_json(const core::ProgramBlueprint& blueprint) {
  return compact_text(blueprint, write_program_blueprint);
}

core::Result<std::string> step_trace_to_json(const StepTrace& trace) {
  return compact_text(trace, write_step_trace);
}

// Nests the blueprint and trace writers, so a run shows both in the same form as when they are
// written alone. RunRecord::to_json calls this in the middle of its own object, which is why the
// failure check is left to the caller.
void write_program_run(json::Writer& w, const ProgramRun& r) {
  w.begin_object();
  w.key("program_id");
  w.string(r.program_id);
  w.key("blueprint");
  write_program_blueprint(w, r.blueprint);
  w.key("traces");
  w.begin_array();
  for (const StepTrace& trace : r.traces) write_step_trace(w, trace);
  w.end_array();
  w.key("final_output");
  w.value(r.final_output);
  w.key("total_duration_ms");
  w.number(r.total_duration_ms);
  w.end_object();
}

core::Result<std::string> program_run_to_json(const ProgramRun& run) {
  return compact_text(run, write_program_run);
}

}  // namespace quorvel::runtime
