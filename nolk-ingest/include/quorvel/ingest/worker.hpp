#pragma once
// One reader worker: a Node process running the reader script, spoken to in
// JSON lines over its standard streams. Requests go to its input, one a
// line; answers come back on its output, one a line, each carrying the id
// of the request it answers. Its error output only serves to say why a
// worker died. Two threads of its own read its output ("nolk-out") and keep
// the tail of its error output ("nolk-err").
//
// Bytes that are not UTF-8 on either stream are read with U+FFFD in their
// place, so a worker can never stop its own readers; every wait has a limit,
// and a worker that closed its output but does not end is killed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/ingest/nolk_error.hpp"
#include "quorvel/platform/process.hpp"

namespace spdlog {
class logger;
}

namespace quorvel::ingest {

// The worker's output lines, from its output thread to the one caller.
class LineChannel {
 public:
  enum class Status { Line, Closed, TimedOut };

  void send(std::string line);
  // The output thread has stopped: once the lines sent before are taken,
  // the receiver finds the channel closed.
  void close_sending();
  // Nobody listens any more: the output thread stops at its next line.
  void close_receiving();
  bool receiving_closed() const;
  Status receive_until(std::chrono::steady_clock::time_point deadline, std::string& line);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
};

// The last bytes of the worker's error output, each line followed by LF.
class ErrorTail {
 public:
  static constexpr std::size_t kMaxBytes = 2048;

  // Appends the line and LF, then drops bytes from the front down to
  // kMaxBytes, moving on to the next character boundary.
  void append_line(std::string_view line);
  // The error output has ended.
  void close();
  bool wait_closed(std::chrono::milliseconds limit);
  std::string text() const;
  // summarize_error_tail of the text, taken under the lock.
  std::string summary() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable closed_changed_;
  std::string tail_;
  bool closed_ = false;
};

// The one-line account of a dead worker: its first "...Error: ..." line with
// the first later stack line that names a file, else its last line before
// Node's version line, else "it said nothing".
std::string summarize_error_tail(std::string_view tail);

// How long a worker that closed its output has to end before it is killed.
inline constexpr std::chrono::milliseconds kWorkerExitWait{5000};

// A running worker, owned by one thread at a time. Dropping it ends the
// process, as end_nolk_worker does.
class NolkWorker {
 public:
  NolkWorker(platform::ChildProcess child, std::shared_ptr<LineChannel> lines, std::shared_ptr<ErrorTail> errors);
  NolkWorker(NolkWorker&&) noexcept = default;
  NolkWorker& operator=(NolkWorker&&) noexcept = default;
  NolkWorker(const NolkWorker&) = delete;
  NolkWorker& operator=(const NolkWorker&) = delete;
  ~NolkWorker();

  pid_t pid() const { return child_ ? child_->pid() : -1; }
  std::uint64_t next_id() const { return next_id_; }
  const ErrorTail& errors() const { return *errors_; }

 private:
  friend std::expected<core::json::Value, NolkError> nolk_worker_call(NolkWorker& worker, core::json::Value request,
                                                                      std::chrono::milliseconds limit,
                                                                      std::chrono::milliseconds exit_wait);
  friend std::string summarize_worker_errors(const NolkWorker& worker);
  friend void end_nolk_worker(NolkWorker worker);
  void end();

  std::unique_ptr<platform::ChildProcess> child_;
  std::shared_ptr<LineChannel> lines_;
  std::shared_ptr<ErrorTail> errors_;
  std::uint64_t next_id_ = 1;
};

// Starts `node --max-old-space-size=<heap_mb> <script>` in the script's
// folder with three pipes and the app's environment. A program that cannot
// be started: Unavailable "<node>: <why>".
std::expected<NolkWorker, NolkError> spawn_nolk_worker(const std::filesystem::path& node,
                                                       const std::filesystem::path& script, std::uint32_t heap_mb);

// Sends one request (its "id" set to the worker's next id) and waits at most
// `limit` for the line that answers it: its "result", or ReaderFailed for an
// answer with "error", WorkerStopped for a line that is not JSON, an answer
// with neither, or a worker that closed its output (waited for at most
// `exit_wait`, then killed), TimedOut when nothing answered in time. JSON
// lines that answer no request of this call are skipped. The worker keeps
// running whatever the outcome.
std::expected<core::json::Value, NolkError> nolk_worker_call(NolkWorker& worker, core::json::Value request,
                                                             std::chrono::milliseconds limit,
                                                             std::chrono::milliseconds exit_wait = kWorkerExitWait);

std::string summarize_worker_errors(const NolkWorker& worker);

// Kills the process and waits for it; its threads end as its pipes close.
void end_nolk_worker(NolkWorker worker);

// The reader's trace target, nolk_ingest::worker.
spdlog::logger& nolk_worker_log();

}  // namespace quorvel::ingest
