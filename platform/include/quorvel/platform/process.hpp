#pragma once
// Child processes that behave like members of a job: started from an argument
// vector (never a shell), in their own process group, with stdio wired to
// pipes or /dev/null, and killed together with the application.
//
// How a child dies with the app:
//  - The child asks the kernel for SIGKILL when its parent goes away
//    (PR_SET_PDEATHSIG). The kernel ties that to the *thread* that forked, not
//    to the process, so every child is forked from one long-lived launcher
//    thread that this layer owns and never ends. A child started from a
//    short-lived worker thread therefore outlives that thread.
//  - Every live child is kept in a registry; kill_all_children() kills their
//    process groups and runs by itself at normal exit (atexit).
//  - Dropping a ChildProcess handle kills the child's group and reaps it.
//
// Writing to a child that closed its input gives an error and never kills the
// app with SIGPIPE: each write blocks SIGPIPE for the writing thread only and
// swallows the signal the failed write raised. The process-wide disposition
// stays as it was, since ignored dispositions would also leak into children
// through exec.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/error.hpp"

namespace quorvel::platform {

// An owned file descriptor, closed when the object goes away.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

private:
  int fd_ = -1;
};

// What one bounded line read found.
enum class LineStatus { Line, EndOfStream, TimedOut };

// The parent's end of a child's stdout or stderr.
class PipeReader {
public:
  // The longest line read_line accepts before it reports an error.
  static constexpr std::size_t kDefaultMaxLine = std::size_t{64} << 20;

  PipeReader() = default;
  explicit PipeReader(UniqueFd fd) : fd_(std::move(fd)) {}
  PipeReader(PipeReader&& other) noexcept;
  PipeReader& operator=(PipeReader&& other) noexcept;

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // Closes the descriptor; bytes already buffered by read_line are dropped.
  void close();

  // Reads whatever is available, blocking for at least one byte; 0 is the
  // end of the stream. Bytes buffered by read_line come first.
  core::Result<std::size_t> read_some(std::span<char> out);
  // Reads up to the end of the stream.
  core::Result<std::string> read_to_end();
  // The next line without its '\n' (a final line without one counts too);
  // nullopt at the end of the stream.
  core::Result<std::optional<std::string>> read_line(std::size_t max_line = kDefaultMaxLine);
  // As read_line, waiting at most `timeout`. On TimedOut a partial line stays
  // buffered for the next call; `line` is set only for Line.
  core::Result<LineStatus> read_line_for(std::string& line, std::chrono::milliseconds timeout,
                                         std::size_t max_line = kDefaultMaxLine);

private:
  UniqueFd fd_;
  std::string buffer_;
  std::size_t start_ = 0;    // first unread byte of buffer_
  std::size_t scanned_ = 0;  // unread bytes already known to hold no '\n'
  bool eof_ = false;
};

// The parent's end of a child's stdin.
class PipeWriter {
public:
  PipeWriter() = default;
  explicit PipeWriter(UniqueFd fd) : fd_(std::move(fd)) {}

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // Closes the descriptor, which the child reads as the end of its input.
  void close() { fd_.reset(); }

  // Writes every byte; an error when the child has closed its input.
  core::Result<void> write_all(std::string_view data);

private:
  UniqueFd fd_;
};

// How a child ended.
class ExitStatus {
public:
  static ExitStatus exited_with(int code) { return ExitStatus(false, code); }
  static ExitStatus killed_by(int signal) { return ExitStatus(true, signal); }

  bool exited() const { return !signaled_; }
  bool signaled() const { return signaled_; }
  // The exit code, when the child exited by itself.
  std::optional<int> code() const { return signaled_ ? std::nullopt : std::optional<int>(value_); }
  // The signal that killed the child.
  std::optional<int> signal() const { return signaled_ ? std::optional<int>(value_) : std::nullopt; }
  bool success() const { return !signaled_ && value_ == 0; }

  bool operator==(const ExitStatus&) const = default;

private:
  ExitStatus(bool signaled, int value) : signaled_(signaled), value_(value) {}
  bool signaled_;
  int value_;
};

// Where one of the child's standard streams goes.
enum class Stdio {
  Null,     // /dev/null
  Pipe,     // a pipe to the parent
  Inherit,  // the app's own stream
};

// What to start. Nothing here passes through a shell. Every field has a
// default, so designated initializers may name only what they change.
struct Command {
  // A path, or a bare name looked up in the child's PATH (only absolute
  // PATH entries). A relative path is taken from the app's current folder,
  // not from working_dir.
  std::string program{};
  // The arguments after argv[0] (which is `program` as given).
  std::vector<std::string> args{};
  // The child's current folder; the app's when empty.
  std::optional<std::filesystem::path> working_dir{};
  // Start from an empty environment instead of the app's own.
  bool clear_env = false;
  // Variables removed from the inherited environment, then variables set
  // (a later entry for the same name wins).
  std::vector<std::string> remove_env{};
  std::vector<std::pair<std::string, std::string>> set_env{};
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Null;
  Stdio stderr_mode = Stdio::Null;
};

namespace detail {
struct ChildState;
}

// A started child. Move-only; dropping a handle whose child still runs kills
// the child's process group and reaps it. The wait and kill functions may be
// called from several threads at once.
class ChildProcess {
public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Also the id of the child's process group.
  pid_t pid() const;

  // Invalid when the stream was not a pipe. They may be moved out.
  PipeWriter& stdin_pipe() { return stdin_; }
  PipeReader& stdout_pipe() { return stdout_; }
  PipeReader& stderr_pipe() { return stderr_; }

  // The exit status if the child has ended (reaping it), without blocking.
  core::Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child ends.
  core::Result<ExitStatus> wait();
  // Blocks at most `timeout`; nullopt when the child still runs.
  core::Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);
  // SIGKILL to the child's process group. Does nothing once the child has
  // been reaped, so a reused pid is never hit.
  core::Result<void> kill();
  // Asks the child's process group to end (SIGTERM), waits at most `grace`
  // for the child, then kills the group and waits for its end. Blocks.
  core::Result<ExitStatus> stop(std::chrono::milliseconds grace);

 private:
  friend core::Result<ChildProcess> spawn(const Command& command);
  ChildProcess(std::shared_ptr<detail::ChildState> state, PipeWriter in, PipeReader out, PipeReader err);
  void kill_and_reap() noexcept;

  std::shared_ptr<detail::ChildState> state_;
  PipeWriter stdin_;
  PipeReader stdout_;
  PipeReader stderr_;
};

// Starts a child. A missing or non-executable program, a working folder that
// cannot be entered and a failed start come back as errors, never as a child
// that exits at once. Blocks the calling thread until the program has been
// executed (or failed to be), as the start runs on the launcher thread.
core::Result<ChildProcess> spawn(const Command& command);

// The first executable file named `program` in this process's PATH (its
// absolute entries; /usr/local/bin:/usr/bin:/bin when PATH is not set), as
// spawn would start a bare program name. None when there is no such file.
std::optional<std::filesystem::path> find_on_path(std::string_view program);

// Kills the process group of every child still running. Runs by itself at
// normal exit; the shell may call it earlier.
void kill_all_children() noexcept;

// Whether the process `pid` (any process, not only a child) has ended: there
// is none, or it is a zombie, which has let go of everything it held. A pid
// that another process has taken since reads as alive.
bool process_gone(pid_t pid);

// A child run to its end with its output kept.
struct CapturedRun {
  ExitStatus status;
  std::string out;
  std::string err;
  // The child was still running at the limit and was killed.
  bool timed_out = false;
};

// Starts `command` with stdout and stderr to pipes (its stdin as the
// command says), reads both as they come so that neither can fill up, and
// waits at most `limit` for the child to end; a child still running then is
// killed and reaped. At most `max_bytes` of each stream are kept. Fails only
// when the child cannot be started. Blocks the calling thread.
core::Result<CapturedRun> run_captured(Command command, std::chrono::milliseconds limit,
                                       std::size_t max_bytes = std::size_t{64} << 20);

}  // namespace quorvel::platform
