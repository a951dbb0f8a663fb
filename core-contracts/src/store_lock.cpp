/*
 * Takes the lock on a store's folder, waiting a limited time while another holder has it. The
 * folder is made first, then the lock is tried with growing pauses until it is taken, fails
 * outright or the time runs out. Each error text uses the caller's `what` and says that the change
 * was not made.
 */
#include "quorvel/core/store_lock.hpp"

#include <algorithm>
#include <string>
#include <thread>

#include "quorvel/core/private_files.hpp"

namespace quorvel::core {

namespace {

// A store's write takes milliseconds: the first tries come soon.
constexpr std::chrono::milliseconds kFirstRetry{1};
constexpr std::chrono::milliseconds kLongestRetry{20};

}  // namespace

Result<FolderLock> lock_store_folder(const std::filesystem::path& folder, std::string_view what,
                                     std::chrono::milliseconds patience) {
  const std::string named(what);
  if (const std::error_code made = make_private_folders(folder)) {
    return std::unexpected(CoreError::storage("The folder " + folder.string() + " could not be made (" +
                                              io_error_text(made) + "), so " + named + " could not be changed.")
                               .marked(CoreError::Mark::Worded));
  }
  // The steady clock keeps the wait the same length when the system time is changed meanwhile.
  const auto until = std::chrono::steady_clock::now() + patience;
  std::chrono::milliseconds pause = kFirstRetry;
  while (true) {
    FolderLockAttempt attempt = try_lock_folder(folder);
    if (attempt.outcome == FolderLockAttempt::Outcome::Taken) return std::move(attempt.lock);
    if (attempt.outcome == FolderLockAttempt::Outcome::Failed) {
      return std::unexpected(CoreError::storage("The folder " + folder.string() + " cannot be locked (" +
                                                attempt.problem + "), so " + named +
                                                " could not be changed: without that lock another Quorvel program on "
                                                "the same folder could write over the change.")
                                 .marked(CoreError::Mark::Worded));
    }
    // The clock is read after a try, so a patience of zero still gets one attempt.
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms each. The last is not cut to the time left, so
    // the wait can pass `until` by a pause, and one more try follows it.
    pause = std::min(pause * 2, kLongestRetry);
  }
  return std::unexpected(CoreError::storage("Another Quorvel program on this data folder is changing " + named +
                                            " and has not finished, so nothing was changed. Try again.")
                             .marked(CoreError::Mark::Worded));
}

}  // namespace quorvel::core
