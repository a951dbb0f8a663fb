#include "quorvel/core/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "quorvel/core/error.hpp"

namespace quorvel::core {

namespace {

int open_folder(const std::filesystem::path& folder) {
  int fd = -1;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int flock_retrying(int fd, int operation) {
  int r = 0;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

std::string os_text(int error) { return io_error_text(std::error_code(error, std::system_category())); }

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  // Closing the descriptor lets go of the lock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void FolderLock::keep_for_life() { fd_ = -1; }

FolderLockAttempt try_lock_folder(const std::filesystem::path& folder) {
  FolderLockAttempt attempt;
  const int fd = open_folder(folder);
  if (fd < 0) {
    attempt.problem = "the folder cannot be opened: " + os_text(errno);
    return attempt;
  }
  FolderLock lock(fd);
  if (flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      attempt.outcome = FolderLockAttempt::Outcome::Busy;
    } else {
      // A file system that keeps no locks on folders (a network share).
      attempt.problem = os_text(error);
    }
    return attempt;
  }
  // Locked the folder that was at the path when it was opened; when another
  // has taken its place since, that one is the folder to lock.
  struct stat opened {};
  struct stat there {};
  if (::fstat(fd, &opened) != 0 || ::stat(folder.c_str(), &there) != 0 || opened.st_dev != there.st_dev ||
      opened.st_ino != there.st_ino) {
    attempt.outcome = FolderLockAttempt::Outcome::Busy;
    return attempt;
  }
  attempt.outcome = FolderLockAttempt::Outcome::Taken;
  attempt.lock = std::move(lock);
  return attempt;
}

bool folder_lock_held(const std::filesystem::path& folder) {
  const int fd = open_folder(folder);
  if (fd < 0) return false;
  const bool held = flock_retrying(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace quorvel::core
