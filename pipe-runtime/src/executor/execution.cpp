// Running a whole stored program: finding it, the approvals, the head, the
// loop and the final output.

#include "quorvel/runtime/execution.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <variant>

#include "quorvel/runtime/program_runs.hpp"
#include "quorvel/runtime/step_context.hpp"
#include "quorvel/runtime/step_runner.hpp"

namespace quorvel::runtime {

namespace json = core::json;

namespace {

constexpr std::string_view kConditionStopReason = "The condition was not met, so the later steps did not run.";
constexpr std::string_view kNotCheckedText =
    "This task did not pass its check, so Quorvel will not run it. Change the task and show the steps again.";

// Only a plan that passed its check (waiting for approval, or run before,
// whatever became of that run) may run; one the check failed never does,
// whatever the page sends.
bool may_run(const core::ProgramBlueprint& program) {
  return std::holds_alternative<core::program_status::AwaitingManifestApproval>(program.status) ||
         std::holds_alternative<core::program_status::Completed>(program.status) ||
         (std::holds_alternative<core::program_status::Failed>(program.status) && program.superintendent.is_valid);
}

// A loop whose every item failed did not do what it was for.
std::optional<std::string> every_item_failed(const json::Value& summary) {
  const auto count = [&](const char* key) {
    const auto it = summary.find(key);
    return it != summary.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
  };
  const std::uint64_t items = count("items");
  if (items == 0 || count("failed") != items) return std::nullopt;
  if (items == 1) return "The one item could not be done.";
  return "None of the " + std::to_string(items) + " items could be done.";
}

std::string item_label(std::size_t i, std::size_t n) {
  return "Item " + std::to_string(i) + " of " + std::to_string(n);
}

// The loop's items: the "items" list of the loop step's own output.
std::vector<json::Value> loop_items(const RunContext& run, std::uint64_t loop_index) {
  const auto found = run.outputs.find(loop_index);
  if (found == run.outputs.end() || !found->second.is_object()) return {};
  const auto items = found->second.find("items");
  if (items == found->second.end() || !items->is_array()) return {};
  return {items->begin(), items->end()};
}

bool stop_asked(const RunContext& run) { return run.record && run.record->stop_asked(); }

// The final output of a run stopped before a step of the head.
json::Value stopped_before(std::uint64_t step_index) {
  return json::Value{{"not_run_from_step", step_index}, {"reason", std::string(kStoppedReason)}, {"stopped", true}};
}

// The body steps for each of the first 25 items; the summary of the counts.
// Stop ends it before the next item or body step; the items not done are
// counted.
boost::asio::awaitable<json::Value> run_loop(RunContext& run, const core::PlanStep& loop_step,
                                             std::span<const core::PlanStep> body) {
  const std::vector<json::Value> items = loop_items(run, loop_step.step_index);
  const std::size_t n = std::min(items.size(), kMaxLoopItems);
  std::uint64_t completed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  bool stopped = false;
  for (std::size_t i = 1; i <= n && !stopped; ++i) {
    const std::optional<std::string> label = item_label(i, n);
    const std::optional<json::Value> item = items[i - 1];
    std::erase_if(run.outputs, [&](const auto& entry) { return entry.first > loop_step.step_index; });
    run.outputs.insert_or_assign(loop_step.step_index, json::Value{{"count", static_cast<std::uint64_t>(n)},
                                                                   {"index", static_cast<std::uint64_t>(i)},
                                                                   {"item", *item}});
    bool whole = true;
    for (const core::PlanStep& step : body) {
      if (stop_asked(run)) {
        stopped = true;
        whole = false;
        break;
      }
      auto task = run_program_step(run, step, item, label);
      core::Result<bool> ran = co_await std::move(task);
      if (!ran) {
        step_error_output(run.traces, step, *label + ": could not be done", ran.error());
        ++failed;
        whole = false;
        break;
      }
      if (*ran) {
        ++skipped;
        whole = false;
        break;
      }
    }
    if (whole) ++completed;
  }
  json::Value summary{{"completed", completed},
                      {"failed", failed},
                      {"items", static_cast<std::uint64_t>(n)},
                      {"not_processed", static_cast<std::uint64_t>(items.size() - n)},
                      {"skipped", skipped}};
  // A run that did nothing says why.
  if (n == 0)
    summary["reason"] = "Step " + std::to_string(loop_step.step_index) + " had nothing to go through, so nothing was done.";
  if (stopped) {
    summary["not_done"] = static_cast<std::uint64_t>(n) - completed - skipped - failed;
    summary["reason"] = std::string(kStoppedReason);
    summary["stopped"] = true;
  }
  co_return summary;
}

// The steps of a program that was found and approved, in order: the head,
// then the loop, then the final output; the program stored with the status
// the run gives it.
boost::asio::awaitable<core::Result<ProgramRun>> run_approved(const ProgramExecutor& executor,
                                                              core::ProgramBlueprint program,
                                                              std::shared_ptr<RunRecord> record) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<core::PlanStep> steps = program.steps;
  const auto loop_at = std::find_if(steps.begin(), steps.end(),
                                    [](const core::PlanStep& s) { return s.connector_id == kLoopConnectorId; });
  const auto head_end = loop_at == steps.end() ? steps.end() : loop_at + 1;

  RunContext run{.traces = {},
                 .program = std::move(program),
                 .engine = executor.engine,
                 .registry = executor.registry,
                 .events = executor.events,
                 .outputs = {},
                 .record = std::move(record)};
  std::optional<json::Value> summary;
  const std::optional<json::Value> no_item;
  const std::optional<std::string> no_label;
  for (auto it = steps.begin(); it != head_end; ++it) {
    if (stop_asked(run)) {
      summary = stopped_before(it->step_index);
      break;
    }
    auto task = run_program_step(run, *it, no_item, no_label);
    core::Result<bool> ran = co_await std::move(task);
    if (!ran) co_return std::unexpected(std::move(ran.error()));
    if (*ran) {
      summary = json::Value{{"reason", std::string(kConditionStopReason)}, {"stopped_at_step", it->step_index}};
      break;
    }
  }
  std::optional<std::string> failed;
  if (!summary && loop_at != steps.end()) {
    auto task = run_loop(run, *loop_at, std::span<const core::PlanStep>(head_end, steps.end()));
    summary = co_await std::move(task);
    failed = every_item_failed(*summary);
  }
  if (summary && summary->contains("stopped")) failed = std::string(kStoppedStatus);

  json::Value final_output;
  if (summary) {
    final_output = std::move(*summary);
  } else if (!steps.empty() && run.outputs.contains(steps.back().step_index)) {
    final_output = run.outputs.at(steps.back().step_index);
  } else {
    final_output = json::Value{{"status", "completed"}};
  }
  if (failed) {
    run.program.status = core::program_status::Failed{std::move(*failed)};
  } else {
    run.program.status = core::program_status::Completed{};
  }
  core::publish_event(run.events, core::events::ProgramCompleted{.program_id = run.program.program_id});

  ProgramRun result{
      .program_id = run.program.program_id,
      .blueprint = run.program,
      .traces = std::move(run.traces),
      .final_output = std::move(final_output),
      .total_duration_ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count())};
  store_program(executor, result.blueprint);
  co_return result;
}

}  // namespace

boost::asio::awaitable<core::Result<ProgramRun>> execute_program(const ProgramExecutor& executor,
                                                                 std::string_view program_id,
                                                                 std::span<const std::string> approved_connector_ids) {
  std::optional<core::ProgramBlueprint> stored = find_program(executor, program_id);
  if (!stored) {
    // Programs live in memory only: an id from before a restart, like one
    // that was never planned, names no task at all.
    co_return std::unexpected(
        core::CoreError::not_found("That task does not exist (" + std::string(program_id) + "). Describe it again."));
  }
  if (!may_run(*stored)) co_return std::unexpected(core::CoreError::validation(std::string(kNotCheckedText)));
  const std::unordered_set<std::string> approved(approved_connector_ids.begin(), approved_connector_ids.end());
  for (const core::ManifestEntry& entry : stored->required_manifest) {
    if (!approved.contains(entry.connector_id)) {
      co_return std::unexpected(core::CoreError::manifest_approval(
          entry.display_name + " has not been allowed for this task. Press Run task to allow the steps shown."));
    }
  }

  std::shared_ptr<RunRecord> record = begin_run(executor, *stored);
  auto task = run_approved(executor, std::move(*stored), record);
  core::Result<ProgramRun> outcome = co_await std::move(task);
  end_run(executor, record, outcome);
  co_return outcome;
}

}  // namespace quorvel::runtime
