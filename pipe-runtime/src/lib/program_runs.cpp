/*
 * Keeps track of program runs from start to end, so that other code can watch, stop or wait for
 * them. begin_run numbers a record and lists it as going and as latest; the run then reports its
 * steps through at_step, and end_run takes it off the list and stores the outcome. The table's
 * lock guards the counter, the list and the latest run, while each record's own lock guards its
 * progress and result. Every run begun must be ended, or those waiting on it are not resumed.
 */
#include "quorvel/runtime/program_runs.hpp"

#include <algorithm>

#include "quorvel/runtime/executor.hpp"

namespace quorvel::runtime {

namespace json = core::json;

// The record is born holding ended_, which is what makes waiters wait. Members are initialised in
// the order they are declared, so ended_ must be declared before running_.
RunRecord::RunRecord(std::uint64_t number, core::ProgramBlueprint program)
    : number_(number), program_(std::move(program)), running_(ended_.try_lock()) {}

void RunRecord::at_step(std::uint64_t step, std::string note) {
  std::lock_guard lock(lock_);
  step_ = step;
  note_ = std::move(note);
}

void RunRecord::finish(std::optional<ProgramRun> run, std::optional<std::string> error) {
  core::AsyncMutex::Guard running;
  {
    std::lock_guard lock(lock_);
    finished_ = true;
    run_ = std::move(run);
    error_ = std::move(error);
    // The outcome is stored before the guard is let go, so a resumed waiter finds the run finished
    // and its result in place.
    running = std::move(running_);
  }
  // Released outside the lock: it resumes the waiters.
  running.unlock();
}

std::uint64_t RunRecord::step() const {
  std::lock_guard lock(lock_);
  return step_;
}

bool RunRecord::finished() const {
  std::lock_guard lock(lock_);
  return finished_;
}

// Waits by taking the lock the run holds. The guard is dropped as the coroutine ends, which lets
// the next waiter through, and after the run has finished the wait is over at once.
boost::asio::awaitable<void> RunRecord::wait_until_finished() {
  auto waiting = ended_.lock();
  core::AsyncMutex::Guard ended = co_await std::move(waiting);
}

core::Result<std::string> RunRecord::to_json() const {
  std::lock_guard lock(lock_);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("run_number");
  w.number(number_);
  w.key("program");
  write_program_blueprint(w, program_);
  w.key("running");
  w.boolean(!finished_);
  w.key("stopping");
  // Once the run has finished this is false, even if a stop was asked for.
  w.boolean(!finished_ && stop_asked());
  w.key("step");
  w.number(step_);
  w.key("note");
  w.string(note_);
  w.key("run");
  if (run_) {
    write_program_run(w, *run_);
  } else {
    w.null();
  }
  w.key("error");
  if (error_) {
    w.string(*error_);
  } else {
    w.null();
  }
  w.end_object();
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}

std::shared_ptr<RunRecord> begin_run(const ProgramExecutor& executor, const core::ProgramBlueprint& program) {
  ProgramRuns& runs = *executor.runs;
  std::lock_guard lock(runs.lock);
  // The number is taken and the record listed under one lock, so two runs starting together cannot
  // get the same number.
  auto record = std::make_shared<RunRecord>(++runs.started, program);
  runs.going.push_back(record);
  runs.latest = record;
  return record;
}

void end_run(const ProgramExecutor& executor, const std::shared_ptr<RunRecord>& record,
             const core::Result<ProgramRun>& outcome) {
  {
    ProgramRuns& runs = *executor.runs;
    std::lock_guard lock(runs.lock);
    // Removed from the list before finishing, so a waiter that wakes no longer finds this run
    // among those going. runs.latest still holds it, and its result stays readable.
    std::erase(runs.going, record);
  }
  if (outcome) {
    record->finish(*outcome, std::nullopt);
  } else {
    record->finish(std::nullopt, core::format_core_error(outcome.error()));
  }
}

// One program may have several runs going, and all of them are asked to stop. The records are
// copied out first, so the table's lock is free while each is spoken to. The step returned is that
// of the run begun first.
core::Result<std::uint64_t> stop_program_run(const ProgramExecutor& executor, std::string_view program_id) {
  std::vector<std::shared_ptr<RunRecord>> going;
  {
    ProgramRuns& runs = *executor.runs;
    std::lock_guard lock(runs.lock);
    for (const auto& record : runs.going)
      if (record->program().program_id == program_id) going.push_back(record);
  }
  if (going.empty())
    return std::unexpected(core::CoreError::not_found("That task is not running (" + std::string(program_id) + ")."));
  for (const auto& record : going) record->ask_to_stop();
  return going.front()->step();
}

// Null until a run has begun; afterwards the newest run, whether it is still going or finished.
std::shared_ptr<RunRecord> latest_run(const ProgramExecutor& executor) {
  ProgramRuns& runs = *executor.runs;
  std::lock_guard lock(runs.lock);
  return runs.latest;
}

}  // namespace quorvel::runtime
