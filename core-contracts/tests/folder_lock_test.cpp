// The folder lock: one holder at a time, in this process and across
// processes; files taken away or put in the folder do not lift it; it goes
// with its holder, and a folder that cannot be locked says why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quorvel/core/folder_lock.hpp"

namespace {

namespace core = quorvel::core;
namespace fs = std::filesystem;
using Outcome = core::FolderLockAttempt::Outcome;

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-folder-lock-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

TEST(FolderLock, OneHolderAtATimeWhateverHappensToTheFilesInIt) {
  Folder folder;
  std::ofstream(folder.path / "instance.lock") << "1";
  core::FolderLockAttempt first = core::try_lock_folder(folder.path);
  ASSERT_EQ(first.outcome, Outcome::Taken) << first.problem;
  EXPECT_TRUE(first.lock.held());
  EXPECT_TRUE(core::folder_lock_held(folder.path));
  // A second holder of this process waits as another process's would.
  EXPECT_EQ(core::try_lock_folder(folder.path).outcome, Outcome::Busy);
  // Files removed from the folder, and put there anew, lift nothing.
  fs::remove(folder.path / "instance.lock");
  std::ofstream(folder.path / "instance.lock") << "2";
  EXPECT_EQ(core::try_lock_folder(folder.path).outcome, Outcome::Busy);

  // Moved with the lock: its holder still has it. A new folder under the
  // old name is another folder, free to be locked.
  const fs::path moved = folder.path.string() + "-moved";
  fs::rename(folder.path, moved);
  fs::create_directory(folder.path);
  EXPECT_EQ(core::try_lock_folder(moved).outcome, Outcome::Busy);
  EXPECT_EQ(core::try_lock_folder(folder.path).outcome, Outcome::Taken);

  first.lock.release();
  EXPECT_FALSE(core::folder_lock_held(moved));
  EXPECT_EQ(core::try_lock_folder(moved).outcome, Outcome::Taken);
  fs::remove_all(moved);
}

TEST(FolderLock, AnotherProcessHoldsItUntilItEnds) {
  Folder folder;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string dir = folder.path.string();
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Plain system calls only, between fork and exit: the folder's lock
    // taken as flock(1) takes it, said, and kept until the process ends.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    [[maybe_unused]] const ssize_t said = ::write(out[1], held ? "held" : "none", 4);
    while (true) ::pause();
  }
  ::close(out[1]);
  char said[5] = {};
  ASSERT_EQ(::read(out[0], said, 4), 4);
  ::close(out[0]);
  EXPECT_EQ(std::string(said), "held");

  EXPECT_TRUE(core::folder_lock_held(folder.path));
  EXPECT_EQ(core::try_lock_folder(folder.path).outcome, Outcome::Busy);
  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  // It went with the process.
  EXPECT_FALSE(core::folder_lock_held(folder.path));
  EXPECT_EQ(core::try_lock_folder(folder.path).outcome, Outcome::Taken);
}

TEST(FolderLock, AFolderThatCannotBeOpenedIsNoLockAndSaysWhy) {
  Folder folder;
  const core::FolderLockAttempt missing = core::try_lock_folder(folder.path / "gone");
  EXPECT_EQ(missing.outcome, Outcome::Failed);
  EXPECT_FALSE(missing.lock.held());
  EXPECT_TRUE(missing.problem.starts_with("the folder cannot be opened: ")) << missing.problem;
  EXPECT_FALSE(core::folder_lock_held(folder.path / "gone"));
}

}  // namespace
