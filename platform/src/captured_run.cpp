// Running a child to its end with a time limit, keeping what it wrote.

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "quorvel/platform/process.hpp"

namespace quorvel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Not below zero, because poll takes a negative timeout as no limit. Parts of a millisecond are
// cut off, so 0.9 ms left counts as none.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

// Reads both streams side by side, then collects the exit status; a child that outlives the limit
// is killed, and what it wrote until then is still returned.
core::Result<CapturedRun> run_captured(Command command, std::chrono::milliseconds limit, std::size_t max_bytes) {
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto child = spawn(command);
  if (!child) return std::unexpected(std::move(child.error()));

  const auto deadline = Clock::now() + limit;
  std::array<PipeReader*, 2> pipes{&child->stdout_pipe(), &child->stderr_pipe()};
  std::array<std::string, 2> kept;
  std::array<char, 8192> buffer{};
  bool timed_out = false;
  while (pipes[0]->valid() || pipes[1]->valid()) {
    const auto left = left_until(deadline);
    if (left.count() == 0) {
      timed_out = true;
      break;
    }
    std::array<pollfd, 2> fds{};
    // poll skips a negative descriptor and leaves its revents at 0, so a closed stream keeps its
    // slot while the other is read.
    for (std::size_t i = 0; i < pipes.size(); ++i) fds[i] = {pipes[i]->valid() ? pipes[i]->fd() : -1, POLLIN, 0};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto got = pipes[i]->read_some(buffer);
      if (!got || *got == 0) {
        pipes[i]->close();
        continue;
      }
      // Bytes past the cap are read and dropped, so a child that writes a lot does not block on a
      // full pipe. With a cap of 10000, a first read of 8192 is kept whole and a second one keeps
      // 1808.
      const std::size_t room = max_bytes > kept[i].size() ? max_bytes - kept[i].size() : 0;
      kept[i].append(buffer.data(), std::min(room, *got));
    }
  }
  // Both streams are closed: the child is ending. It still has what is left
  // of the limit to do so.
  std::optional<ExitStatus> status;
  if (!timed_out) {
    auto ended = child->wait_for(left_until(deadline));
    if (ended && *ended) status = **ended;
    if (!status) timed_out = true;
  }
  // Killed before the wait, which could otherwise last as long as the child does.
  if (!status) {
    (void)child->kill();
    auto ended = child->wait();
    status = ended ? *ended : ExitStatus::killed_by(9);
  }
  return CapturedRun{*status, std::move(kept[0]), std::move(kept[1]), timed_out};
}

}  // namespace quorvel::platform
