#pragma once
// The writers' lock of one tool. Within this process its writers queue on a
// coroutine mutex; across processes (a second program or the development
// bridge on the same data folder) the holder also has the lock of the
// tool's folder itself (core::FolderLock), so that no other program's
// writer reads or writes the tool's files between this one's read and its
// last write. Another process's holder is waited for without blocking a
// thread: the lock is tried again at short intervals.

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"
#include "quorvel/core/folder_lock.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::factory {

class ToolWriteLock {
 public:
  // Holds both parts until destroyed, moved from, or unlock() is called.
  class Guard {
   public:
    Guard() = default;
    bool owns_lock() const { return in_process_.owns_lock(); }
    void unlock() {
      across_.release();
      in_process_.unlock();
    }

   private:
    friend class ToolWriteLock;
    // Declared first, so destroyed last: the folder's lock has gone when the
    // next writer of this process is let in.
    core::AsyncMutex::Guard in_process_;
    core::FolderLock across_;
  };

  ToolWriteLock(FactoryFolders folders, std::string app_id);

  // Waits for the lock. Fails (a sentence for the person, nothing taken)
  // when the tool's folder cannot be locked here: a file system without
  // locks on folders. A tool that has no folder (not there, or gone while
  // the writer waited) is locked in this process alone; its writer then
  // finds it missing as it would without the lock.
  boost::asio::awaitable<core::Result<Guard>> lock();
  // Takes it only when no writer of this or another process holds it now;
  // an empty guard otherwise. Never waits.
  Guard try_lock();

 private:
  // One try of the folder's lock: Taken (a lock in `out`, or none for a
  // tool without a folder), Busy, or Failed (with the folder and why).
  core::FolderLockAttempt::Outcome try_folder(core::FolderLock& out, std::string& folder,
                                              std::string& problem) const;

  FactoryFolders folders_;
  std::string app_id_;
  core::AsyncMutex mutex_;
};

// The refusal of a save whose tool's folder cannot be locked (marked
// Worded): names the folder and the system's reason.
core::CoreError unlockable_tool_folder(std::string_view folder, std::string_view problem);

}  // namespace quorvel::factory
