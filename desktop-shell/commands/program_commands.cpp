/*
 * Takes a program from a goal in words to a plan, then runs it, stops it and reports on it.
 * Planning asks for a plan, checks it, may plan a second time, and stores the result with a status
 * that says whether it awaits approval or failed. The later commands work on the same executor in
 * call.state.programs: two of them name the program by its id, while the report is on the
 * executor's latest run.
 */
#include "quorvel/commands/program_commands.hpp"

#include <string>
#include <vector>

#include "quorvel/runtime/execution.hpp"
#include "quorvel/runtime/planner.hpp"
#include "quorvel/runtime/program_runs.hpp"
#include "quorvel/runtime/program_records.hpp"
#include "quorvel/runtime/super_check.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;
namespace json = core::json;

namespace {

// Puts the separator in only once something has been written, so empty texts at the front leave no
// trace, while later ones do: "", "a" gives "a", but "a", "", "b" with "; " gives "a; ; b".
std::string joined(const std::vector<std::string>& texts, std::string_view between) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += between;
    out += text;
  }
  return out;
}

bool cannot_plan(const core::CoreError& error) {
  return error.kind() == core::CoreError::Kind::CannotPlan;
}

CommandReply answer_program(const core::ProgramBlueprint& program) {
  return shell::reply_json(runtime::program_blueprint_to_json(program));
}

CommandTask create_program_blueprint(CommandCall& call) {
  auto goal = call.args.text("goal");
  if (!goal) co_return std::unexpected(std::move(goal.error()));
  const runtime::ProgramExecutor& executor = *call.state.programs;

  auto first_plan = runtime::plan_program(executor.engine, executor.registry, *goal, std::nullopt);
  core::Result<core::ProgramBlueprint> planned = co_await std::move(first_plan);
  if (!planned) {
    // A goal that cannot be planned is an answer, not an error: the page gets a program made from
    // the goal and the planner's reason. It returns before the events and the store, so such a
    // program is neither announced nor kept here.
    if (cannot_plan(planned.error())) co_return answer_program(runtime::new_program(*goal, planned.error().text()));
    co_return shell::reply_error(planned.error());
  }
  core::ProgramBlueprint program = std::move(*planned);
  auto first_check = runtime::run_super_check(executor.engine, program, executor.registry);
  core::Result<core::SuperCheckReport> checked = co_await std::move(first_check);
  if (!checked) co_return shell::reply_error(checked.error());
  core::SuperCheckReport report = std::move(*checked);

  // Only the model's review objected: plan once more with its remarks, and
  // keep the second plan only when it passes. A second plan that cannot be
  // made or checked leaves the first, which was, as it stands.
  if (report.deterministic_checks_passed && !report.llm_review_passed && !report.warnings_or_errors.empty()) {
    // The remarks become one text for the planner: "too long" and "no source" are sent as "too
    // long no source".
    const std::string rejection = joined(report.warnings_or_errors, " ");
    auto second_plan = runtime::plan_program(executor.engine, executor.registry, *goal, rejection);
    core::Result<core::ProgramBlueprint> replanned = co_await std::move(second_plan);
    // CannotPlan on the second attempt ends the command with the planner's reason, and the first
    // plan is dropped. Any other planning error falls through, and the first plan goes on.
    if (!replanned && cannot_plan(replanned.error()))
      co_return answer_program(runtime::new_program(*goal, replanned.error().text()));
    if (replanned) {
      auto second_check = runtime::run_super_check(executor.engine, *replanned, executor.registry);
      core::Result<core::SuperCheckReport> rechecked = co_await std::move(second_check);
      // Plan and report are replaced together, so that the report always speaks of the plan it is
      // stored with.
      if (rechecked && rechecked->is_valid) {
        program = std::move(*replanned);
        report = std::move(*rechecked);
      }
    }
    // Still invalid here means that the first plan and its report were kept. This branch is
    // entered only when the deterministic checks passed, so the plan becomes valid in spite of the
    // model's objections, and its remarks stay in the report for the page to show.
    if (!report.is_valid) report.is_valid = report.deterministic_checks_passed;
  }

  // The status has to be set before the report is moved into the program below, as a failed status
  // takes its text from the report's remarks.
  if (report.is_valid) {
    program.status = core::program_status::AwaitingManifestApproval{};
  } else {
    program.status = core::program_status::Failed{joined(report.warnings_or_errors, "; ")};
  }
  program.superintendent = std::move(report);

  core::publish_event(executor.events, core::events::BlueprintCreated{.program_id = program.program_id,
                                                                      .goal = program.user_goal,
                                                                      .step_count = program.steps.size()});
  std::vector<std::string> connector_ids;
  for (const core::ManifestEntry& entry : program.required_manifest) connector_ids.push_back(entry.connector_id);
  core::publish_event(executor.events, core::events::ManifestApprovalRequired{.program_id = program.program_id,
                                                                              .connectors = std::move(connector_ids)});
  // Both events have gone out by now, and the same program is then sent as the reply, also when
  // its status is Failed: a failed check is no command error.
  runtime::store_program(executor, program);
  co_return answer_program(program);
}

CommandTask approve_and_execute_program(CommandCall& call) {
  auto program_id = call.args.text("programId");
  if (!program_id) co_return std::unexpected(std::move(program_id.error()));
  auto approved = call.args.texts("approvedConnectorIds");
  if (!approved) co_return std::unexpected(std::move(approved.error()));
  auto task = runtime::execute_program(*call.state.programs, *program_id, *approved);
  // The reply comes only when the execution task yields its result, so the page's call stays open
  // until then. stop_program and last_program_run are separate commands that can be sent in the
  // meantime.
  core::Result<runtime::ProgramRun> run = co_await std::move(task);
  if (!run) co_return shell::reply_error(run.error());
  co_return shell::reply_json(runtime::program_run_to_json(*run));
}

// Asks the run of the program that is going on to stop after the step it is
// at; what was done before stays.
CommandTask stop_program(CommandCall& call) {
  auto program_id = call.args.text("programId");
  if (!program_id) co_return std::unexpected(std::move(program_id.error()));
  core::Result<std::uint64_t> step = runtime::stop_program_run(*call.state.programs, *program_id);
  if (!step) co_return shell::reply_error(step.error());
  // Nothing is awaited here: the reply says that the stop was asked for and at which step, not
  // that the run has ended.
  co_return shell::reply_value(json::Value{{"stopping", true}, {"step", *step}});
}

// The latest run, going on or ended, or null before the first; with "wait",
// once it has ended.
CommandTask last_program_run(CommandCall& call) {
  auto wait = call.args.optional_yes_no("wait");
  if (!wait) co_return std::unexpected(std::move(wait.error()));
  // The shared pointer keeps this record alive through the wait, and the answer is about this run
  // even if a newer one starts meanwhile.
  std::shared_ptr<runtime::RunRecord> latest = runtime::latest_run(*call.state.programs);
  if (!latest) co_return shell::reply_null();
  // Without "wait" the record is written as it stands, so a run still going on is reported
  // unfinished.
  if (wait->value_or(false)) {
    auto ended = latest->wait_until_finished();
    co_await std::move(ended);
  }
  co_return shell::reply_json(latest->to_json());
}

}  // namespace

void register_program_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("create_program_blueprint", create_program_blueprint);
  dispatcher.add("approve_and_execute_program", approve_and_execute_program);
  dispatcher.add("stop_program", stop_program);
  dispatcher.add("last_program_run", last_program_run);
}

}  // namespace quorvel::commands
