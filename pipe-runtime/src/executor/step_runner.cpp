// One run of one step, with at most one second attempt.

#include "quorvel/runtime/step_runner.hpp"

#include <chrono>

#include "condition_figures.hpp"
#include "quorvel/connectors/connector_service.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/gbnf.hpp"
#include "quorvel/engine/plan_jobs.hpp"
#include "quorvel/runtime/program_runs.hpp"
#include "quorvel/runtime/step_context.hpp"

namespace quorvel::runtime {

namespace json = core::json;

namespace {

constexpr std::string_view kConditionNotMet = "Condition not met, later steps skipped";
// Starts with a colon because note_for puts it straight after an item label: "Row 2" becomes "Row
// 2: condition not met, later steps skipped".
constexpr std::string_view kItemConditionNotMet = ": condition not met, later steps skipped";

// Uses the steady clock, so a change of the system time during a step cannot bend the result. Part
// milliseconds are cut off: 1.9 ms counts as 1.
std::uint64_t millis_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// What one attempt made and got.
struct Attempt {
  // As filled in, with references to earlier outputs still in place. unresolved_refusal looks at
  // these, and the trace keeps them as the raw arguments.
  json::Value settings;
  // The same settings after resolve_refs_in_value has put in the values from earlier outputs. This
  // is what the connector is given.
  json::Value resolved;
};

// The settings the engine filled, refused when they do not fit the schema:
// an answer steered by text in an earlier result must not reach the
// connector in a shape it was never asked for.
boost::asio::awaitable<core::Result<json::Value>> filled_settings(RunContext& run, const core::PlanStep& step,
                                                                  const json::Value& schema,
                                                                  const json::Value& context) {
  auto task = run.engine->fill_step_settings(step, schema, context);
  core::Result<json::Value> settings = co_await std::move(task);
  if (!settings) co_return settings;
  // The check runs before references are resolved, so it judges the settings as the engine wrote
  // them. Both the first and the second attempt come through here, so neither reaches the
  // connector with settings that failed it.
  if (auto problem = engine::schema_mismatch(*settings, schema)) {
    co_return std::unexpected(core::CoreError::validation(
        "The settings worked out for step " + std::to_string(step.step_index) + " do not fit what " +
        step.connector_id + " takes, so it was not run (" + *problem + ")."));
  }
  co_return settings;
}

// What a step's output says it did not do ("remark": an example answer, a
// row that was there already), for the run's record.
std::optional<std::string> remark_of(const json::Value& output) {
  if (!output.is_object()) return std::nullopt;
  const auto remark = output.find("remark");
  if (remark == output.end() || !remark->is_string()) return std::nullopt;
  return remark->get<std::string>();
}

// Picks the trace's note. An unmet condition outranks a remark, and an item label goes in front of
// either. With label "Row 2" and remark "already there" the note is "Row 2: already there"; with
// the label alone it is "Row 2"; with nothing to say it stays empty.
std::optional<std::string> note_for(bool condition_not_met, const std::optional<std::string>& item_label,
                                    const std::optional<std::string>& remark) {
  if (!item_label) return condition_not_met ? std::optional<std::string>(kConditionNotMet) : remark;
  if (condition_not_met) return *item_label + std::string(kItemConditionNotMet);
  return remark ? *item_label + ": " + *remark : *item_label;
}

// The task and the file the step works from: the goal, and the
// "source_file" of the nearest earlier step that read one (in a loop, one
// of this item's steps or of the head), with that step's output.
connectors::TaskStepOrigin origin_of(const RunContext& run, const core::PlanStep& step) {
  connectors::TaskStepOrigin origin{.task = run.program.user_goal, .source_file = std::nullopt};
  // Walks from the highest step index down, so the first match is the nearest earlier step. For
  // step 3 with outputs 1, 2 and 4, output 4 is passed over, then 2 is tried, then 1. An output
  // whose source_file is missing, not text or empty does not end the search.
  for (auto it = run.outputs.rbegin(); it != run.outputs.rend(); ++it) {
    if (it->first >= step.step_index || !it->second.is_object()) continue;
    const auto file = it->second.find("source_file");
    if (file == it->second.end() || !file->is_string() || file->get_ref<const std::string&>().empty()) continue;
    origin.source_file = file->get<std::string>();
    origin.source_reading = it->second;
    break;
  }
  return origin;
}

// A step whose settings still name an earlier output that is not there is
// not run: it would send or keep the reference's own letters in place of
// the value ("$_OUTPUT_2.amount" as an amount, an address, a row's vendor).
std::optional<core::CoreError> unresolved_refusal(const core::PlanStep& step, const json::Value& settings,
                                                  const StepOutputs& outputs) {
  // Looks at the settings before resolving, where a reference can still be told apart from the
  // text it would bring in. An empty list means every reference found its output, and the step may
  // go on.
  const std::vector<std::string> refs = unresolved_refs_in_value(settings, outputs);
  if (refs.empty()) return std::nullopt;
  std::string named;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    // Joins the names as a sentence would: one gives "a", two give "a and b", three give "a, b and
    // c".
    if (i > 0) named += i + 1 == refs.size() ? " and " : ", ";
    named += core::unicode::clip_input(refs[i]);
  }
  return core::CoreError::validation("Step " + std::to_string(step.step_index) + " was not run: its settings use " +
                                     named + ", which " + (refs.size() == 1 ? "names" : "name") +
                                     " nothing an earlier step found.");
}

// Only a condition step with a boolean false in condition_passed counts as failed. If the field is
// missing, or holds something else such as the text "false", the result is the same as for a
// condition that was met.
bool condition_failed(const core::PlanStep& step, const json::Value& output) {
  if (step.connector_id != kConditionConnectorId || !output.is_object()) return false;
  const auto passed = output.find("condition_passed");
  return passed != output.end() && passed->is_boolean() && !passed->get<bool>();
}

}  // namespace

// Decides whether a failed step may have its second attempt. A connector that does more than read
// outside may already have acted before it reported the error, and running it again could do the
// same thing twice.
bool may_run_again(const core::ConnectorDescriptor& descriptor) {
  return !descriptor.outside || descriptor.outside->access == "read";
}

// Returns true when a condition step was not met, so that the caller can skip what follows, and
// false for any other step that completed. On an error nothing is added to run.outputs or
// run.traces and no StepCompleted is published, so a StepExecuting event may stand without its
// partner.
boost::asio::awaitable<core::Result<bool>> run_program_step(RunContext& run, const core::PlanStep& step,
                                                            const std::optional<json::Value>& current_item,
                                                            const std::optional<std::string>& item_label) {
  const auto start = std::chrono::steady_clock::now();
  const std::string& program_id = run.program.program_id;
  std::string said = item_label ? *item_label + ": " + step.summary : step.summary;
  // The run record is optional. It gets its own copy of the text here, because the event below
  // moves the original away.
  if (run.record) run.record->at_step(step.step_index, said);
  core::publish_event(run.events, core::events::StepExecuting{
                                      .program_id = program_id,
                                      .step_index = step.step_index,
                                      .connector_id = step.connector_id,
                                      .summary = std::move(said),
                                  });

  core::Result<connectors::SharedConnector> found = connectors::get_connector(*run.registry, step.connector_id);
  if (!found) co_return std::unexpected(std::move(found.error()));
  const connectors::SharedConnector connector = std::move(*found);

  const std::string goal_text = step.summary + " " + step.raw_intent + "\n" + run.program.user_goal;
  // Worked out once and used for both attempts, for the grammar and for the trace, so a second
  // attempt is held to the same schema as the first.
  const json::Value schema = connector->schema_for_goal(goal_text);
  std::string grammar = engine::schema_to_gbnf(schema);
  const bool loop = step.connector_id == kLoopConnectorId;

  Attempt attempt;
  // A loop step does not ask the engine: its items are gathered from the earlier outputs and put
  // under "items". With nothing to go through, the settings are an object with an empty array.
  if (loop) {
    json::Value items = json::Value::array();
    for (json::Value& item : loop_item_list(step, run.outputs)) items.push_back(std::move(item));
    attempt.settings = json::Value{{"items", std::move(items)}};
  } else {
    const json::Value context = build_step_context(run, step, current_item);
    auto task = filled_settings(run, step, schema, context);
    core::Result<json::Value> settings = co_await std::move(task);
    if (!settings) co_return std::unexpected(std::move(settings.error()));
    attempt.settings = std::move(*settings);
  }
  attempt.resolved = resolve_refs_in_value(attempt.settings, run.outputs);
  // Published before the checks below, so listeners may see resolved arguments for a step that is
  // then refused and never reaches its connector.
  core::publish_event(run.events, core::events::PipeResolved{
                                      .program_id = program_id,
                                      .step_index = step.step_index,
                                      .resolved_args = attempt.resolved,
                                  });

  if (step.connector_id == kConditionConnectorId) {
    if (auto problem = unfound_figure(attempt.resolved, run, step, current_item))
      co_return std::unexpected(core::CoreError::validation(std::move(*problem)));
  }

  // Loop steps are left out because the engine wrote no settings for them; their items came from
  // loop_item_list.
  if (!loop) {
    if (auto refused = unresolved_refusal(step, attempt.settings, run.outputs))
      co_return std::unexpected(std::move(*refused));
  }

  // Taken once, before this step's own output is stored, and handed to both attempts.
  const connectors::TaskStepOrigin origin = origin_of(run, step);
  auto first_run = connector->execute_for_task(attempt.resolved, origin);
  core::Result<json::Value> output = co_await std::move(first_run);
  if (!output) {
    core::CoreError first_error = std::move(output.error());
    // A loop is not tried again, since no engine answer could be improved by knowing the error.
    // For the others, may_run_again decides.
    if (loop || !may_run_again(connector->descriptor())) co_return std::unexpected(std::move(first_error));

    json::Value context = build_step_context(run, step, current_item);
    // Tells the engine what went wrong, so that it can fill the settings differently. From here
    // on, each way the second attempt can fail returns the first error, and the second one is
    // dropped.
    context["previous_error"] = core::format_core_error(first_error);
    auto task = filled_settings(run, step, schema, context);
    core::Result<json::Value> settings = co_await std::move(task);
    if (!settings) co_return std::unexpected(std::move(first_error));
    Attempt second{.settings = std::move(*settings), .resolved = {}};
    second.resolved = resolve_refs_in_value(second.settings, run.outputs);
    if (unresolved_refusal(step, second.settings, run.outputs)) co_return std::unexpected(std::move(first_error));
    auto second_run = connector->execute_for_task(second.resolved, origin);
    output = co_await std::move(second_run);
    if (!output) co_return std::unexpected(std::move(first_error));
    // The trace must show the settings that produced the output, so the failed attempt's are
    // replaced.
    attempt = std::move(second);
  }

  // Assigns rather than inserts, so a step run again under the same index, as for the next item of
  // a loop, leaves its newest output for later steps. The output is copied here and in the event
  // because the trace takes the original.
  run.outputs.insert_or_assign(step.step_index, *output);
  core::publish_event(run.events, core::events::StepCompleted{
                                      .program_id = program_id,
                                      .step_index = step.step_index,
                                      .output = *output,
                                  });
  // The condition result and the remark must both be read before the trace is built, since
  // building it moves the output away.
  const bool not_met = condition_failed(step, *output);
  const std::optional<std::string> remark = remark_of(*output);
  // The duration covers the whole call, including the engine's work and a second attempt if there
  // was one. The summary is kept without the item label, which appears only in the note.
  run.traces.push_back(StepTrace{
      .step_index = step.step_index,
      .connector_id = step.connector_id,
      .summary = step.summary,
      .injected_schema = schema,
      .gbnf_grammar = std::move(grammar),
      .raw_synthesized_args = std::move(attempt.settings),
      .resolved_args = std::move(attempt.resolved),
      .step_output = std::move(*output),
      .duration_ms = millis_since(start),
      .note = note_for(not_met, item_label, remark),
  });
  co_return not_met;
}

}  // namespace quorvel::runtime
