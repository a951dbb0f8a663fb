#pragma once
// A lock on a folder that every process of this computer sees: flock(2) on
// the folder itself, held through a descriptor of it. Removing or replacing
// a file in the folder does not lift it (there is no lock file to take
// away), and it goes with the process that holds it, however that ends.
// Two locks of one process on one folder, taken through two FolderLocks,
// exclude each other as two processes' do.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::core {

struct FolderLockAttempt;
FolderLockAttempt try_lock_folder(const std::filesystem::path& folder);

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  bool held() const { return fd_ >= 0; }
  // Lets go now (a FolderLock that holds nothing does nothing).
  void release();
  // Keeps the lock until the process ends: the descriptor is never closed.
  void keep_for_life();

 private:
  friend FolderLockAttempt try_lock_folder(const std::filesystem::path& folder);
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// What one try gave.
struct FolderLockAttempt {
  enum class Outcome {
    Taken,  // `lock` holds it
    Busy,   // another holds it (or the folder was replaced meanwhile): try again later
    Failed  // it cannot be had here: `problem` says why
  };
  Outcome outcome = Outcome::Failed;
  FolderLock lock;
  // With Failed: the system's reason, in its words ("No locks available"),
  // or that the folder cannot be opened.
  std::string problem;
};

// Takes the lock when nobody holds it; never waits. A folder that is no
// longer the one at its path once locked (removed, or replaced by another
// of the same name) counts as Busy, so that the caller's next try locks the
// folder that is there now. Failed when the folder cannot be opened or its
// file system keeps no locks on folders (a network share).
FolderLockAttempt try_lock_folder(const std::filesystem::path& folder);

// Whether a holder has the folder's lock now (this process's own
// FolderLocks count too). It looks by taking a shared lock for an instant,
// so a try of the lock at that very moment finds it Busy and tries again. A
// folder that cannot be looked at, or keeps no locks, is not held.
bool folder_lock_held(const std::filesystem::path& folder);

}  // namespace quorvel::core
