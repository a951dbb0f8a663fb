#pragma once
// The runs of programs as the person may ask after them: the one that is
// going on (the step it is at, and whether Stop was pressed) and the last
// one that ended (its run, or the error it ended with), so that the Tasks
// page shows it when the person comes back to it. Like the program table it
// lives in memory only.
//
// Stop is taken between steps: the step that is running finishes, what it
// and the steps before it did stays, and no later step runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/runtime/program_records.hpp"

namespace quorvel::runtime {

struct ProgramExecutor;

// What the person is told of a run stopped with Stop.
inline constexpr std::string_view kStoppedReason =
    "Stopped when you pressed Stop: what was done before stays, and the rest did not run.";
inline constexpr std::string_view kStoppedStatus = "Stopped before it finished.";

// One run, from its start (after its approvals) to its end.
class RunRecord {
 public:
  RunRecord(std::uint64_t number, core::ProgramBlueprint program);

  std::uint64_t number() const { return number_; }
  const core::ProgramBlueprint& program() const { return program_; }

  void ask_to_stop() { stop_asked_.store(true); }
  bool stop_asked() const { return stop_asked_.load(); }

  // The step the run is at and what StepExecuting said of it.
  void at_step(std::uint64_t step, std::string note);
  std::uint64_t step() const;
  // The end: the run, or the error it ended with (its whole text). Wakes
  // whoever waits for it.
  void finish(std::optional<ProgramRun> run, std::optional<std::string> error);
  bool finished() const;
  // Suspends until the run has ended (at once when it has).
  boost::asio::awaitable<void> wait_until_finished();

  // {"run_number", "program", "running", "stopping", "step", "note", "run"
  // (the ProgramRun, or null), "error" (text, or null)} in this order.
  core::Result<std::string> to_json() const;

 private:
  const std::uint64_t number_;
  const core::ProgramBlueprint program_;
  std::atomic<bool> stop_asked_{false};
  core::AsyncMutex ended_;
  mutable std::mutex lock_;
  core::AsyncMutex::Guard running_;
  std::uint64_t step_ = 0;
  std::string note_;
  bool finished_ = false;
  std::optional<ProgramRun> run_;
  std::optional<std::string> error_;
};

struct ProgramRuns {
  std::mutex lock;
  std::uint64_t started = 0;
  std::vector<std::shared_ptr<RunRecord>> going;
  std::shared_ptr<RunRecord> latest;
};

// A record for a run of `program` that starts now: the latest from now on.
std::shared_ptr<RunRecord> begin_run(const ProgramExecutor& executor, const core::ProgramBlueprint& program);
// Ends it with its outcome and takes it off the runs going on.
void end_run(const ProgramExecutor& executor, const std::shared_ptr<RunRecord>& record,
             const core::Result<ProgramRun>& outcome);
// Asks every run of the program that is going on to stop; the step the
// first of them is at. A not-found error when none is going on.
core::Result<std::uint64_t> stop_program_run(const ProgramExecutor& executor, std::string_view program_id);
// The latest run, going on or ended; none before the first run.
std::shared_ptr<RunRecord> latest_run(const ProgramExecutor& executor);

}  // namespace quorvel::runtime
