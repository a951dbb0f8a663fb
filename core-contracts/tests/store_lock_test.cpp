// A store's writer: the lock of the store's folder, made when missing and
// waited for while another holds it, refused in words when it is held too
// long; and a file kept under a second name beside it before it is written
// over, never over another.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "quorvel/core/kept_aside.hpp"
#include "quorvel/core/store_lock.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace core = quorvel::core;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

TEST(StoreLock, MadeWhenMissingWaitedForAndRefusedInWordsWhenHeldTooLong) {
  TempDir dir;
  const fs::path folder = dir / "data" / "auth";
  auto first = core::lock_store_folder(folder, "the account record");
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  const auto refused = core::lock_store_folder(folder, "the account record", 30ms);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "Another Quorvel program on this data folder is changing the account record and has not finished, so "
            "nothing was changed. Try again.");

  auto waiting = std::async(std::launch::async, [&] { return core::lock_store_folder(folder, "it").has_value(); });
  EXPECT_EQ(waiting.wait_for(30ms), std::future_status::timeout);
  first->release();
  EXPECT_TRUE(waiting.get());

  write_file(dir / "plain", "a file where the folder should be");
  const auto no_folder = core::lock_store_folder(dir / "plain" / "data", "the allowed connections");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(
      no_folder.error().text().starts_with("The folder " + (dir / "plain" / "data").string() + " could not be made ("))
      << no_folder.error().text();
}

TEST(KeptAside, ASecondNameBesideTheFileNeverOverAnother) {
  TempDir dir;
  const fs::path file = dir / "store.json";
  EXPECT_EQ(core::keep_file_aside(file, "unreadable").value(), std::nullopt);

  write_file(file, "{damaged");
  ::chmod(file.c_str(), 0600);
  std::set<fs::path> names;
  for (int n = 0; n < 3; ++n) {
    auto kept = core::keep_file_aside(file, "unreadable");
    ASSERT_TRUE(kept.has_value() && kept->has_value());
    const std::string name = (*kept)->filename().string();
    EXPECT_TRUE(name.starts_with("store.json.unreadable-")) << name;
    EXPECT_EQ((*kept)->parent_path(), dir.path());
    EXPECT_EQ(read_file(**kept), "{damaged");
    names.insert(**kept);
  }
  EXPECT_EQ(names.size(), 3u);  // the same millisecond or not, each a name of its own
  EXPECT_EQ(read_file(file), "{damaged");
}

}  // namespace
