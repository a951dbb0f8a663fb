#include "quorvel/factory/write_lock.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quorvel/factory/app_files.hpp"

namespace quorvel::factory {

namespace {

using Outcome = core::FolderLockAttempt::Outcome;

// How long a writer waits between two tries while another process holds
// the tool: short at first (a save takes milliseconds), then at most this.
constexpr std::chrono::milliseconds kFirstRetry{1};
constexpr std::chrono::milliseconds kLongestRetry{20};

}  // namespace

core::CoreError unlockable_tool_folder(std::string_view folder, std::string_view problem) {
  return core::CoreError::storage("The tool's folder " + std::string(folder) + " cannot be locked (" +
                                  std::string(problem) +
                                  "), so nothing was saved: without that lock another Quorvel program on the same "
                                  "folder could save over it. Nothing was changed.")
      .marked(core::CoreError::Mark::Worded);
}

ToolWriteLock::ToolWriteLock(FactoryFolders folders, std::string app_id)
    : folders_(std::move(folders)), app_id_(std::move(app_id)) {}

Outcome ToolWriteLock::try_folder(core::FolderLock& out, std::string& folder, std::string& problem) const {
  // Looked up at every try: a tool removed or made again meanwhile has
  // another folder, or none.
  auto meta = find_app_record(folders_, app_id_);
  if (!meta) return Outcome::Taken;
  core::FolderLockAttempt attempt = core::try_lock_folder(meta->storage_dir);
  if (attempt.outcome == Outcome::Taken) out = std::move(attempt.lock);
  if (attempt.outcome == Outcome::Failed) {
    // A folder that went between the look-up and the try is no tool to lock.
    std::error_code ec;
    if (!std::filesystem::exists(meta->storage_dir, ec)) return Outcome::Busy;
    folder = meta->storage_dir.string();
    problem = std::move(attempt.problem);
  }
  return attempt.outcome;
}

boost::asio::awaitable<core::Result<ToolWriteLock::Guard>> ToolWriteLock::lock() {
  Guard guard;
  auto waiting = mutex_.lock();
  guard.in_process_ = co_await std::move(waiting);
  std::chrono::milliseconds pause = kFirstRetry;
  std::optional<boost::asio::steady_timer> timer;
  while (true) {
    std::string folder;
    std::string problem;
    const Outcome outcome = try_folder(guard.across_, folder, problem);
    if (outcome == Outcome::Taken) co_return guard;
    if (outcome == Outcome::Failed) co_return std::unexpected(unlockable_tool_folder(folder, problem));
    if (!timer) timer.emplace(co_await boost::asio::this_coro::executor);
    timer->expires_after(pause);
    auto wait_task = timer->async_wait(boost::asio::use_awaitable);
    co_await std::move(wait_task);
    pause = std::min(pause * 2, kLongestRetry);
  }
}

ToolWriteLock::Guard ToolWriteLock::try_lock() {
  Guard guard;
  guard.in_process_ = mutex_.try_lock();
  if (!guard.owns_lock()) return guard;
  std::string folder;
  std::string problem;
  if (try_folder(guard.across_, folder, problem) != Outcome::Taken) guard.unlock();
  return guard;
}

}  // namespace quorvel::factory
