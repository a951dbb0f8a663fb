#include "quorvel/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "executable_file.hpp"

extern char** environ;

namespace quorvel::platform {

using core::CoreError;
using core::Result;
using Clock = std::chrono::steady_clock;

namespace {

std::string os_text(int error) { return core::io_error_text(std::error_code(error, std::system_category())); }

// Moves a new descriptor out of 0..2, so that the child's dup2 onto its
// standard streams can never overwrite a source that is still needed (the
// app may run with a standard stream closed).
bool move_above_stdio(UniqueFd& fd) {
  if (fd.get() > 2) return true;
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  fd.reset(moved);
  return true;
}

// Waits until `fd` is readable or `deadline` passes; false on time-out.
Result<bool> poll_readable(int fd, std::optional<Clock::time_point> deadline) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline) {
      auto left = *deadline - Clock::now();
      if (left < Clock::duration::zero()) left = Clock::duration::zero();
      timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r > 0) return true;
    if (r == 0) {
      if (!deadline || Clock::now() >= *deadline) return false;
      continue;
    }
    if (errno != EINTR) return std::unexpected(CoreError::process("cannot wait for output from the child: " + os_text(errno)));
  }
}

std::optional<Clock::time_point> deadline_after(std::chrono::milliseconds timeout) {
  return Clock::now() + (timeout < std::chrono::milliseconds::zero() ? std::chrono::milliseconds::zero() : timeout);
}

CoreError stream_closed() { return CoreError::process("the stream to the child is not open"); }

}  // namespace

// ---------------------------------------------------------------- UniqueFd

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  // Linux frees the descriptor even when close reports EINTR, so no retry.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// -------------------------------------------------------------- PipeReader

PipeReader::PipeReader(PipeReader&& other) noexcept
    : fd_(std::move(other.fd_)),
      buffer_(std::move(other.buffer_)),
      start_(std::exchange(other.start_, 0)),
      scanned_(std::exchange(other.scanned_, 0)),
      eof_(std::exchange(other.eof_, false)) {
  other.buffer_.clear();
}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    buffer_ = std::move(other.buffer_);
    other.buffer_.clear();
    start_ = std::exchange(other.start_, 0);
    scanned_ = std::exchange(other.scanned_, 0);
    eof_ = std::exchange(other.eof_, false);
  }
  return *this;
}

void PipeReader::close() {
  fd_.reset();
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
  eof_ = false;
}

namespace {

// Reads one chunk into the end of `buffer`; 0 bytes means the end of the stream.
Result<std::size_t> read_chunk(int fd, std::string& buffer) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::size_t old = buffer.size();
  buffer.resize(old + kChunk);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data() + old, kChunk);
    if (n >= 0) {
      buffer.resize(old + static_cast<std::size_t>(n));
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      int e = errno;
      buffer.resize(old);
      return std::unexpected(CoreError::process("cannot read from the child: " + os_text(e)));
    }
  }
}

Result<LineStatus> read_line_until(int fd, std::string& buffer, std::size_t& start, std::size_t& scanned,
                                   bool& eof, std::string& line, std::optional<Clock::time_point> deadline,
                                   std::size_t max_line) {
  for (;;) {
    std::size_t available = buffer.size() - start;
    const char* from = buffer.data() + start;
    if (const void* nl = std::memchr(from + scanned, '\n', available - scanned)) {
      std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nl) - from);
      if (length > max_line) {
        return std::unexpected(
            CoreError::process("a line from the child is longer than " + std::to_string(max_line) + " bytes"));
      }
      line.assign(from, length);
      start += length + 1;
      scanned = 0;
      if (start == buffer.size()) {
        buffer.clear();
        start = 0;
      }
      return LineStatus::Line;
    }
    scanned = available;
    if (available > max_line) {
      return std::unexpected(
          CoreError::process("a line from the child is longer than " + std::to_string(max_line) + " bytes"));
    }
    if (eof) {
      if (available == 0) return LineStatus::EndOfStream;
      line.assign(from, available);
      buffer.clear();
      start = 0;
      scanned = 0;
      return LineStatus::Line;
    }
    if (deadline) {
      auto ready = poll_readable(fd, deadline);
      if (!ready) return std::unexpected(ready.error());
      if (!*ready) return LineStatus::TimedOut;
    }
    // Drop consumed bytes before the buffer grows again.
    if (start > 0) {
      buffer.erase(0, start);
      start = 0;
    }
    auto n = read_chunk(fd, buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) eof = true;
  }
}

}  // namespace

Result<std::size_t> PipeReader::read_some(std::span<char> out) {
  if (!valid()) return std::unexpected(stream_closed());
  if (out.empty()) return 0;
  if (std::size_t available = buffer_.size() - start_; available > 0) {
    std::size_t n = std::min(available, out.size());
    std::memcpy(out.data(), buffer_.data() + start_, n);
    start_ += n;
    scanned_ = scanned_ > n ? scanned_ - n : 0;
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }
    return n;
  }
  if (eof_) return 0;
  for (;;) {
    ssize_t n = ::read(fd_.get(), out.data(), out.size());
    if (n >= 0) {
      if (n == 0) eof_ = true;
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) return std::unexpected(CoreError::process("cannot read from the child: " + os_text(errno)));
  }
}

Result<std::string> PipeReader::read_to_end() {
  if (!valid()) return std::unexpected(stream_closed());
  std::string out = buffer_.substr(start_);
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
  while (!eof_) {
    auto n = read_chunk(fd_.get(), out);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) eof_ = true;
  }
  return out;
}

Result<std::optional<std::string>> PipeReader::read_line(std::size_t max_line) {
  if (!valid()) return std::unexpected(stream_closed());
  std::string line;
  auto status = read_line_until(fd_.get(), buffer_, start_, scanned_, eof_, line, std::nullopt, max_line);
  if (!status) return std::unexpected(status.error());
  if (*status == LineStatus::EndOfStream) return std::optional<std::string>();
  return std::optional<std::string>(std::move(line));
}

Result<LineStatus> PipeReader::read_line_for(std::string& line, std::chrono::milliseconds timeout,
                                             std::size_t max_line) {
  if (!valid()) return std::unexpected(stream_closed());
  return read_line_until(fd_.get(), buffer_, start_, scanned_, eof_, line, deadline_after(timeout), max_line);
}

// -------------------------------------------------------------- PipeWriter

Result<void> PipeWriter::write_all(std::string_view data) {
  if (!valid()) return std::unexpected(stream_closed());
  // A write into a pipe whose reader is gone raises SIGPIPE on this thread.
  // Keep it blocked for the write and take it back off the pending set, so the
  // write reports EPIPE and the app lives on; a SIGPIPE that was pending
  // before is left alone.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigset_t pending;
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  int error = 0;
  while (!data.empty()) {
    ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  if (error == EPIPE && !was_pending) {
    timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  if (error == EPIPE) return std::unexpected(CoreError::process("the child closed its input: " + os_text(error)));
  if (error != 0) return std::unexpected(CoreError::process("cannot write to the child: " + os_text(error)));
  return {};
}

// ---------------------------------------------------------- child registry

namespace detail {

// What every holder of a child shares. Once `reaped` is set the pid may
// belong to someone else, so nothing signals it any more.
struct ChildState {
  pid_t pid = -1;
  pid_t owner = -1;  // the process that started the child
  UniqueFd pidfd;    // set once before the state is shared; may be invalid
  std::mutex mutex;
  bool reaped = false;
  std::optional<ExitStatus> status;  // empty when reaped elsewhere and lost
};

}  // namespace detail

namespace {

using detail::ChildState;

// What the launcher thread needs for one start, all made before the fork so
// the child only makes system calls.
struct Prepared {
  std::string path;  // what execve gets
  std::vector<std::string> arg_storage;
  std::vector<char*> argv;
  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  bool has_cwd = false;
  std::string cwd;
  int stdio[3] = {-1, -1, -1};  // descriptor the child gets as 0/1/2; -1 inherits
  int max_fd = 0;
};

// Where a start failed; the child reports it through the status pipe.
enum Stage : int {
  kStageStatusPipe = 1,
  kStageFork,
  kStageGroup,
  kStageDeathSignal,
  kStageChdir,
  kStageStdio,
  kStageExec,
};

struct ChildReport {
  int stage;
  int error;
};

struct LaunchJob {
  const Prepared* prepared = nullptr;
  bool done = false;
  pid_t pid = -1;
  UniqueFd pidfd;
  int stage = 0;
  int error = 0;
};

// The layer's state for one process. A process forked from the app inherits
// a copy whose launcher thread does not exist there and whose locks may be
// held by threads that are gone; it gets a fresh one and leaks the copy.
struct Layer {
  explicit Layer(pid_t owner_pid) : owner(owner_pid) {}
  const pid_t owner;

  std::mutex queue_mutex;
  std::condition_variable work_ready;
  std::condition_variable work_done;
  std::deque<LaunchJob*> queue;
  bool launcher_running = false;

  std::mutex registry_mutex;
  std::unordered_map<pid_t, std::shared_ptr<ChildState>> live;
};

std::atomic<Layer*> g_layer{nullptr};

// This process's layer, or null when it has none yet.
Layer* current_layer() {
  Layer* layer = g_layer.load(std::memory_order_acquire);
  return layer != nullptr && layer->owner == ::getpid() ? layer : nullptr;
}

Layer& layer_for_this_process() {
  const pid_t me = ::getpid();
  Layer* layer = g_layer.load(std::memory_order_acquire);
  while (layer == nullptr || layer->owner != me) {
    auto* fresh = new Layer(me);
    if (g_layer.compare_exchange_strong(layer, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
      std::atexit([] { kill_all_children(); });
      return *fresh;
    }
    delete fresh;
  }
  return *layer;
}

void unregister(const ChildState& state) {
  Layer* layer = current_layer();
  if (layer == nullptr) return;
  std::lock_guard lock(layer->registry_mutex);
  auto it = layer->live.find(state.pid);
  if (it != layer->live.end() && it->second.get() == &state) layer->live.erase(it);
}

// A signal to the child's group; to the child alone when it has left the
// group and nothing remains in it. Only for a child not yet reaped, whose pid
// (and so group id) cannot have been reused. Answers 0 or an errno.
int signal_group(pid_t pid, int signal) {
  if (::kill(-pid, signal) == 0) return 0;
  if (errno == ESRCH && ::kill(pid, signal) == 0) return 0;
  return errno == ESRCH ? 0 : errno;
}

int kill_group(pid_t pid) {
  return signal_group(pid, SIGKILL);
}

ExitStatus decode_wait_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus::killed_by(WTERMSIG(status));
  return ExitStatus::exited_with(WEXITSTATUS(status));
}

// ------------------------------------------------------------ in the child

// Only async-signal-safe calls from here on: the app has other threads, and
// whatever locks they held at the fork stay locked in the child.
[[noreturn]] void child_fail(int status_fd, int stage) {
  ChildReport report{stage, errno};
  while (::write(status_fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

[[noreturn]] void run_child(const Prepared& p, int status_fd, pid_t parent) {
  if (::setpgid(0, 0) != 0) child_fail(status_fd, kStageGroup);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(status_fd, kStageDeathSignal);
  // The app may have died between the fork and the line above; then the
  // signal never comes, so leave now.
  if (::getppid() != parent) ::_exit(127);

  if (p.has_cwd && ::chdir(p.cwd.c_str()) != 0) child_fail(status_fd, kStageChdir);

  for (int target = 0; target < 3; ++target) {
    if (p.stdio[target] >= 0) {
      // Every source is above 2, so no dup2 clobbers a later source; the copy
      // loses the close-on-exec flag.
      if (::dup2(p.stdio[target], target) < 0) child_fail(status_fd, kStageStdio);
    } else {
      int flags = ::fcntl(target, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) != 0) ::fcntl(target, F_SETFD, flags & ~FD_CLOEXEC);
    }
  }

  // Close every other descriptor, whoever opened it and however, except the
  // status pipe, which close-on-exec shuts when exec succeeds.
  const unsigned status = static_cast<unsigned>(status_fd);
  bool closed = (status == 3 || ::close_range(3, status - 1, 0) == 0) && ::close_range(status + 1, ~0U, 0) == 0;
  if (!closed) {
    for (int fd = 3; fd < p.max_fd; ++fd) {
      if (fd != status_fd) ::close(fd);
    }
  }

  // A clean signal state: default dispositions (ignored ones survive exec
  // otherwise) and nothing blocked (the launcher thread blocks everything).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::execve(p.path.c_str(), p.argv.data(), p.envp.data());
  child_fail(status_fd, kStageExec);
}

// ------------------------------------------------------- launcher thread

void launch(LaunchJob& job) {
  const Prepared& p = *job.prepared;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    job.stage = kStageStatusPipe;
    job.error = errno;
    return;
  }
  UniqueFd status_read(ends[0]);
  UniqueFd status_write(ends[1]);
  if (!move_above_stdio(status_read) || !move_above_stdio(status_write)) {
    job.stage = kStageStatusPipe;
    job.error = errno;
    return;
  }

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) run_child(p, status_write.get(), parent);
  if (pid < 0) {
    job.stage = kStageFork;
    job.error = errno;
    return;
  }
  status_write.reset();

  // Nothing to read means exec closed the pipe: the program runs.
  ChildReport report{};
  ssize_t n;
  do {
    n = ::read(status_read.get(), &report, sizeof report);
  } while (n < 0 && errno == EINTR);
  if (n != 0) {
    if (n != static_cast<ssize_t>(sizeof report)) {
      report.stage = kStageExec;
      report.error = n < 0 ? errno : EIO;
      ::kill(pid, SIGKILL);
    }
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    job.stage = report.stage;
    job.error = report.error;
    return;
  }
  job.pid = pid;
  // A pidfd lets waits sleep in poll; without one (old kernels) they poll
  // waitpid instead.
  // (Called directly: this glibc's <sys/pidfd.h> lacks C linkage for C++.)
  job.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

void launcher_main(Layer* layer) {
  for (;;) {
    LaunchJob* job;
    {
      std::unique_lock lock(layer->queue_mutex);
      layer->work_ready.wait(lock, [&] { return !layer->queue.empty(); });
      job = layer->queue.front();
      layer->queue.pop_front();
    }
    launch(*job);
    {
      std::lock_guard lock(layer->queue_mutex);
      job->done = true;
    }
    layer->work_done.notify_all();
  }
}

// Runs the start on the launcher thread, starting that thread first if
// needed. It never ends: its children get SIGKILL when it does.
Result<void> run_on_launcher(Layer& layer, LaunchJob& job) {
  std::unique_lock lock(layer.queue_mutex);
  if (!layer.launcher_running) {
    // The thread blocks every signal, so the app's handlers never run on it
    // (nor in a child before its exec); the child unblocks them.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      std::thread(launcher_main, &layer).detach();
      layer.launcher_running = true;
    } catch (const std::system_error& e) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      return std::unexpected(
          CoreError::process("cannot start the process launcher: " + os_text(e.code().value())));
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  layer.queue.push_back(&job);
  layer.work_ready.notify_one();
  layer.work_done.wait(lock, [&] { return job.done; });
  return {};
}

// ---------------------------------------------------------- preparation

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

Result<void> build_environment(const Command& command, Prepared& p) {
  for (const auto& name : command.remove_env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) {
      return std::unexpected(CoreError::validation("invalid environment variable name: " + name));
    }
  }
  for (const auto& [name, value] : command.set_env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) {
      return std::unexpected(CoreError::validation("invalid environment variable name: " + name));
    }
    if (has_nul(value)) {
      return std::unexpected(CoreError::validation("environment variable " + name + " holds a NUL byte"));
    }
  }
  std::unordered_set<std::string_view> dropped(command.remove_env.begin(), command.remove_env.end());
  for (const auto& entry : command.set_env) dropped.insert(entry.first);
  if (!command.clear_env && environ != nullptr) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (!dropped.contains(env_name(entry))) p.env_storage.emplace_back(entry);
    }
  }
  // A later entry for the same name wins, at the place of the first.
  std::unordered_map<std::string_view, std::size_t> placed;
  for (const auto& [name, value] : command.set_env) {
    auto [it, fresh] = placed.try_emplace(name, p.env_storage.size());
    if (fresh) {
      p.env_storage.push_back(name + "=" + value);
    } else {
      p.env_storage[it->second] = name + "=" + value;
    }
  }
  return {};
}

const std::string* find_env(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& entry : env) {
    if (env_name(entry) == name && entry.size() > name.size()) return &entry;
  }
  return nullptr;
}

CoreError not_found(const std::string& program) {
  return CoreError::not_found("There is no program " + program + " on this computer.");
}

Result<void> resolve_program(const Command& command, Prepared& p) {
  const std::string& program = command.program;
  if (program.find('/') != std::string::npos) {
    if (program.front() == '/') {
      p.path = program;
      return {};
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(program, ec);
    if (ec) return std::unexpected(CoreError::process("cannot start " + program + ": " + core::io_error_text(ec)));
    p.path = absolute.string();
    return {};
  }
  // A bare name: search the PATH the child will see.
  std::string_view search = detail::kDefaultSearchPath;
  if (const std::string* entry = find_env(p.env_storage, "PATH")) {
    search = std::string_view(*entry).substr(5);
  }
  if (auto found = detail::first_on_search_path(search, program)) {
    p.path = std::move(*found);
    return {};
  }
  return std::unexpected(not_found(program));
}

Result<void> validate(const Command& command) {
  if (command.program.empty()) return std::unexpected(CoreError::validation("no program to start"));
  if (has_nul(command.program)) {
    return std::unexpected(CoreError::validation("the program name holds a NUL byte"));
  }
  for (const auto& arg : command.args) {
    if (has_nul(arg)) return std::unexpected(CoreError::validation("an argument for " + command.program + " holds a NUL byte"));
  }
  if (command.working_dir && has_nul(command.working_dir->native())) {
    return std::unexpected(CoreError::validation("the working folder holds a NUL byte"));
  }
  return {};
}

CoreError launch_error(const Command& command, const Prepared& p, int stage, int error) {
  const std::string& program = command.program;
  if (stage == kStageExec) {
    if (error == ENOENT) return not_found(program);
    if (error == EACCES || error == ENOEXEC) return CoreError::process("program is not executable: " + program);
  }
  if (stage == kStageChdir) {
    return CoreError::process("cannot enter the working folder " + p.cwd + ": " + os_text(error));
  }
  return CoreError::process("cannot start " + program + ": " + os_text(error));
}

// The parent's end and the child's end of one standard stream.
struct StreamEnds {
  UniqueFd parent;
  UniqueFd child;
};

Result<StreamEnds> make_stream(Stdio mode, bool child_reads, const std::string& program) {
  StreamEnds ends;
  if (mode != Stdio::Pipe) return ends;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return std::unexpected(CoreError::process("cannot start " + program + ": " + os_text(errno)));
  }
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  if (!move_above_stdio(read_end) || !move_above_stdio(write_end)) {
    return std::unexpected(CoreError::process("cannot start " + program + ": " + os_text(errno)));
  }
  ends.child = std::move(child_reads ? read_end : write_end);
  ends.parent = std::move(child_reads ? write_end : read_end);
  return ends;
}

}  // namespace

// ------------------------------------------------------------------ spawn

Result<ChildProcess> spawn(const Command& command) {
  if (auto ok = validate(command); !ok) return std::unexpected(ok.error());

  Prepared p;
  if (auto ok = build_environment(command, p); !ok) return std::unexpected(ok.error());
  if (auto ok = resolve_program(command, p); !ok) return std::unexpected(ok.error());
  if (command.working_dir && !command.working_dir->empty()) {
    p.has_cwd = true;
    p.cwd = command.working_dir->string();
  }

  p.arg_storage.reserve(command.args.size() + 1);
  p.arg_storage.push_back(command.program);
  p.arg_storage.insert(p.arg_storage.end(), command.args.begin(), command.args.end());
  for (auto& arg : p.arg_storage) p.argv.push_back(arg.data());
  p.argv.push_back(nullptr);
  for (auto& entry : p.env_storage) p.envp.push_back(entry.data());
  p.envp.push_back(nullptr);
  long open_max = ::sysconf(_SC_OPEN_MAX);
  p.max_fd = open_max > 0 && open_max < (1L << 24) ? static_cast<int>(open_max) : (1 << 16);

  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  UniqueFd null_fd;
  if (modes[0] == Stdio::Null || modes[1] == Stdio::Null || modes[2] == Stdio::Null) {
    null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd || !move_above_stdio(null_fd)) {
      return std::unexpected(CoreError::process("cannot open /dev/null: " + os_text(errno)));
    }
  }
  StreamEnds streams[3];
  for (int i = 0; i < 3; ++i) {
    auto ends = make_stream(modes[i], i == 0, command.program);
    if (!ends) return std::unexpected(ends.error());
    streams[i] = std::move(*ends);
    if (modes[i] == Stdio::Pipe) p.stdio[i] = streams[i].child.get();
    if (modes[i] == Stdio::Null) p.stdio[i] = null_fd.get();
  }

  Layer& layer = layer_for_this_process();
  LaunchJob job;
  job.prepared = &p;
  if (auto ok = run_on_launcher(layer, job); !ok) return std::unexpected(ok.error());
  if (job.pid < 0) return std::unexpected(launch_error(command, p, job.stage, job.error));

  auto state = std::make_shared<ChildState>();
  state->pid = job.pid;
  state->owner = layer.owner;
  state->pidfd = std::move(job.pidfd);
  {
    std::lock_guard lock(layer.registry_mutex);
    layer.live[state->pid] = state;
  }
  // The child's ends close here, at the end of this scope, so the parent
  // holds only its own ends: the child sees the end of its input when the
  // parent closes stdin, and the parent sees the end of output when the
  // child exits.
  return ChildProcess(std::move(state), PipeWriter(std::move(streams[0].parent)),
                      PipeReader(std::move(streams[1].parent)), PipeReader(std::move(streams[2].parent)));
}

std::optional<std::filesystem::path> find_on_path(std::string_view program) {
  if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  auto found = detail::first_on_search_path(path != nullptr ? std::string_view(path) : detail::kDefaultSearchPath,
                                            program);
  if (!found) return std::nullopt;
  return std::filesystem::path(std::move(*found));
}

void kill_all_children() noexcept {
  Layer* layer = current_layer();
  if (layer == nullptr) return;
  // Copied out so that no child's lock is taken under the registry's (a
  // reap takes them the other way round).
  std::vector<std::shared_ptr<ChildState>> children;
  try {
    std::lock_guard lock(layer->registry_mutex);
    children.reserve(layer->live.size());
    for (auto& [pid, state] : layer->live) children.push_back(state);
  } catch (const std::bad_alloc&) {
    return;  // the parent-death signal still takes them when the app ends
  }
  for (auto& state : children) {
    std::lock_guard lock(state->mutex);
    if (!state->reaped) kill_group(state->pid);
  }
}

// ----------------------------------------------------------- ChildProcess

namespace {

CoreError no_child() { return CoreError::validation("this handle holds no child process"); }

bool ours(const std::shared_ptr<ChildState>& state) { return state && state->owner == ::getpid(); }

// Reaps the child if it has ended. The caller holds state.mutex.
Result<std::optional<ExitStatus>> try_reap_locked(ChildState& state) {
  if (state.reaped) {
    if (state.status) return state.status;
    return std::unexpected(
        CoreError::process("the exit status of process " + std::to_string(state.pid) + " is lost"));
  }
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(state.pid, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::optional<ExitStatus>();
  state.reaped = true;
  unregister(state);
  if (r < 0) {
    // Someone else reaped it (for example with SIGCHLD ignored); the pid is
    // no longer ours to signal.
    return std::unexpected(CoreError::process("the exit status of process " + std::to_string(state.pid) +
                                              " is lost: " + os_text(errno)));
  }
  state.status = decode_wait_status(raw);
  return state.status;
}

Result<std::optional<ExitStatus>> wait_until(ChildState& state, std::optional<Clock::time_point> deadline) {
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    {
      std::lock_guard lock(state.mutex);
      auto r = try_reap_locked(state);
      if (!r || r->has_value()) return r;
    }
    auto now = Clock::now();
    if (deadline && now >= *deadline) return std::optional<ExitStatus>();
    // The pidfd turns readable when the child ends; it stays open as long as
    // the state, so reading its number without the lock is safe.
    if (state.pidfd) {
      auto ready = poll_readable(state.pidfd.get(), deadline);
      if (ready) continue;
    }
    auto pause = deadline ? std::min<Clock::duration>(step, *deadline - now) : Clock::duration(step);
    std::this_thread::sleep_for(pause);
    step = std::min(step * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

ChildProcess::ChildProcess(std::shared_ptr<detail::ChildState> state, PipeWriter in, PipeReader out,
                           PipeReader err)
    : state_(std::move(state)), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    state_ = std::move(other.state_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

void ChildProcess::kill_and_reap() noexcept {
  if (!ours(state_)) return;
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return;
  // Also when the child has already ended: what it left running in its
  // group goes with it.
  kill_group(state_->pid);
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(state_->pid, &raw, 0);
  } while (r < 0 && errno == EINTR);
  state_->reaped = true;
  if (r == state_->pid) state_->status = decode_wait_status(raw);
  unregister(*state_);
}

pid_t ChildProcess::pid() const { return state_ ? state_->pid : -1; }

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (!ours(state_)) return std::unexpected(no_child());
  std::lock_guard lock(state_->mutex);
  return try_reap_locked(*state_);
}

Result<ExitStatus> ChildProcess::wait() {
  if (!ours(state_)) return std::unexpected(no_child());
  auto r = wait_until(*state_, std::nullopt);
  if (!r) return std::unexpected(r.error());
  return **r;
}

Result<std::optional<ExitStatus>> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (!ours(state_)) return std::unexpected(no_child());
  return wait_until(*state_, deadline_after(timeout));
}

Result<ExitStatus> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (!ours(state_)) return std::unexpected(no_child());
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->reaped) (void)signal_group(state_->pid, SIGTERM);
  }
  auto ended = wait_for(grace);
  if (ended && ended->has_value()) return **ended;
  if (auto killed = kill(); !killed) return std::unexpected(killed.error());
  return wait();
}

Result<void> ChildProcess::kill() {
  if (!ours(state_)) return std::unexpected(no_child());
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return {};
  if (int error = kill_group(state_->pid); error != 0) {
    return std::unexpected(
        CoreError::process("cannot stop process " + std::to_string(state_->pid) + ": " + os_text(error)));
  }
  return {};
}

bool process_gone(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // The state letter follows the name in brackets, which may hold anything.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char buffer[512];
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return false;
  const std::string_view stat(buffer, static_cast<std::size_t>(got));
  const std::size_t paren = stat.rfind(')');
  return paren != std::string_view::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

}  // namespace quorvel::platform
