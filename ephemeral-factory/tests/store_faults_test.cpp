// Faults while writing: a folder that cannot be written, and a process
// killed while it writes. No file is left half-written.

#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/factory/archive.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using Faults = StoreFixture;

// Runs `body` where writing into a folder without write permission fails:
// here when the test is not root, else in a child that gives up root. The
// body answers whether its checks held.
bool without_root(const fs::path& top, const std::function<bool()>& body) {
  if (::geteuid() != 0) return body();
  // The unprivileged child must reach and read everything under `top`.
  // The folders made read-only stay so: only write permission is added.
  for (fs::path p = top; p.has_relative_path() && p != fs::temp_directory_path(); p = p.parent_path()) {
    ::chmod(p.c_str(), 0755);
  }
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0) ::chmod(entry.path().c_str(), (st.st_mode & 07777) | 0555);
  }
  ::chmod(top.c_str(), 0755);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr int kNoSmallDisk = 77;

// Runs `body` in a child that has a disk of its own of `bytes` at `where`
// (a tmpfs in a mount namespace of its own, so that nothing outlives it);
// kNoSmallDisk when the system gives it none, else whether the checks held.
int on_a_small_disk(const fs::path& where, std::size_t bytes, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kNoSmallDisk);
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) != 0) ::_exit(kNoSmallDisk);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every entry under `folder`, hidden ones too, as paths relative to it.
std::set<std::string> all_below(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    out.insert(fs::relative(entry.path(), folder).string());
  return out;
}

// A save, a blueprint save, a new tool and a removal where nothing can be
// written: each is said as a sentence, and each leaves every file as it was
// (no half-made tool, no temporary file, the tool still there).
bool each_write_is_refused_in_words(const factory::FactoryFolders& folders, const core::AppBlueprint& blueprint,
                                    std::string_view lead) {
  const auto said = [&](const auto& result, std::string_view not_done) {
    const std::string want = std::string(lead) + std::string(not_done) + ". Nothing was changed.";
    if (result) {
      std::fprintf(stderr, "it succeeded; wanted: %s\n", want.c_str());
      return false;
    }
    if (factory::failure_text(result.error()) == want) return true;
    std::fprintf(stderr, "said: %s\nwanted: %s\n", factory::failure_text(result.error()).c_str(), want.c_str());
    return false;
  };
  json::Value rows = json::Value::array();
  for (int n = 0; n < 2000; ++n) rows.push_back(json::Value{{"id", "r" + std::to_string(n)}, {"note", "some words"}});
  const bool data = said(factory::write_data_file(folders, "ro", json::Value{{"rows", rows}}), "the tool's data was not saved");
  const bool blue = said(factory::write_blueprint_files(folders, "ro", blueprint, factory::default_page_maker()),
                         "the tool's blueprint was not saved");
  const bool made = said(factory::create_app(folders, "fresh", core::LifespanTier::Project, draft("F", json::Value{{"rows", rows}}),
                                             factory::default_page_maker()),
                         "the new tool was not made");
  const bool removed = said(factory::archive_app_files(folders, "ro"), "the tool was not removed");
  return data && blue && made && removed;
}

TEST_F(Faults, AReadOnlyFolderIsSaidInWordsAndKeepsTheOldFiles) {
  auto meta = make("ro", core::LifespanTier::Project, json::Value{{"old", 1}});
  auto bp = *store->load_blueprint("ro");
  bp.title = "New";
  const auto folders_copy = folders();
  const auto before = all_below(dir.path());
  const std::string data_before = read_file(meta.storage_dir / "data.json");
  const std::string manifest_before = read_file(meta.storage_dir / "manifest.json");
  const std::string blueprint_before = read_file(meta.storage_dir / "blueprint.json");

  // Apps may not be made in the project folder, nor archived.
  for (const fs::path& folder : {meta.storage_dir, folders_copy.project_apps, folders_copy.archives})
    ::chmod(folder.c_str(), 0555);
  const bool held = without_root(dir.path(), [&] {
    return each_write_is_refused_in_words(folders_copy, bp,
                                          "Quorvel may not write in the folder of its tools, so ");
  });
  for (const fs::path& folder : {meta.storage_dir, folders_copy.project_apps, folders_copy.archives})
    ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(held);
  EXPECT_EQ(read_file(meta.storage_dir / "data.json"), data_before);
  EXPECT_EQ(read_file(meta.storage_dir / "manifest.json"), manifest_before);
  EXPECT_EQ(read_file(meta.storage_dir / "blueprint.json"), blueprint_before);
  EXPECT_EQ(all_below(dir.path()), before);  // no temporary file, no half-made tool either
}

TEST_F(Faults, AFullDiskIsSaidInWordsAndKeepsTheOldFiles) {
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  const int outcome = on_a_small_disk(disk, 512 * 1024, [&] {
    auto opened = factory::open_factory_dirs(disk / "cache", disk / "data", 0, false);
    if (!opened) return false;
    const auto& folders = *opened;
    auto meta = factory::create_app(folders, "ro", core::LifespanTier::Project, draft("Ro", json::Value{{"old", 1}}),
                                    factory::default_page_maker());
    auto bp = factory::read_blueprint_file(folders, "ro");
    if (!meta || !bp) return false;
    // Fill what is left of the disk.
    {
      std::FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
      const std::string block(4096, 'x');
      while (filler != nullptr && std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
             std::fflush(filler) == 0) {
      }
      if (filler != nullptr) std::fclose(filler);
    }
    const auto before = all_below(disk);
    const std::string data_before = read_file(meta->storage_dir / "data.json");
    bp->title = "New";
    const bool said = each_write_is_refused_in_words(folders, *bp, "The disk is full, so ");
    const bool kept = all_below(disk) == before && read_file(meta->storage_dir / "data.json") == data_before;
    if (!kept) std::fprintf(stderr, "files changed on the full disk\n");
    return said && kept;
  });
  if (outcome == kNoSmallDisk) GTEST_SKIP() << "no disk of its own can be made here";
  EXPECT_EQ(outcome, 0);
}

// A thing of the person's in a tool's folder that its owner may not read (a
// file or a folder of mode 000), with the archives on another disk, so that
// nothing can be linked there and all must be copied: the removal is
// refused for what is wrong, a thing that cannot be read, named, never as a
// folder Quorvel may not write in, and the tool stays whole. Run as a user
// of its own, since root reads every file.
TEST_F(Faults, WhatCannotBeReadIsNamedWhenTheArchivesAreOnAnotherDisk) {
  // The system's words, in the language the locale gives them.
  const std::string denied = core::io_error_text(std::error_code(EACCES, std::generic_category()));
  const std::string then = "), so it could not be kept in the archives and the tool was not removed. Let it be read, "
                           "or move it out of the tool's folder, then remove the tool again. Nothing was changed.";
  const struct {
    const char* name;
    bool folder;
    std::string said;
  } cases[] = {
      {"seed-order.txt", false, "Quorvel could not read seed-order.txt in the tool's folder (" + denied + then},
      {"notes", true, "Quorvel could not read the folder notes/ in the tool's folder (" + denied + then},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "a disk of its own and a user of its own need root here";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.folder ? "with-folder" : "with-file";
    auto meta =
        make(id, core::LifespanTier::Project, json::Value{{"rows", json::Value::array({json::Value{{"id", "r1"}}})}});
    const fs::path own = meta.storage_dir / c.name;
    if (c.folder) {
      fs::create_directories(own);
      write_file(own / "a.txt", "a");
    } else {
      write_file(own, "24 seed trays");
    }
    const auto folders_copy = folders();
    const int outcome = on_a_small_disk(folders_copy.archives, 4 << 20, [&] {
      // Everything is the other user's, the thing of its own unreadable to it.
      for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        ::lchown(entry.path().c_str(), 65534, 65534);
      ::chown(dir.path().c_str(), 65534, 65534);
      ::chmod(own.c_str(), 0);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
      auto removed = factory::archive_app_files(folders_copy, id);
      if (removed) {
        std::fprintf(stderr, "the tool was removed\n");
        return false;
      }
      const std::string said = factory::failure_text(removed.error());
      if (said != c.said) std::fprintf(stderr, "said: %s\n", said.c_str());
      std::error_code ec;
      const bool whole = fs::exists(meta.storage_dir / "data.json", ec) && fs::is_empty(folders_copy.archives, ec);
      if (!whole) std::fprintf(stderr, "the tool is not as it was\n");
      return said == c.said && whole;
    });
    ::chmod(own.c_str(), 0700);
    if (outcome == kNoSmallDisk) GTEST_SKIP() << "no disk of its own can be made here";
    EXPECT_EQ(outcome, 0);
  }
}

TEST_F(Faults, AProcessKilledWhileSavingLeavesWholeFiles) {
  auto meta = make("k", core::LifespanTier::Project, json::Value{{"n", 0}});
  const auto folders_copy = folders();
  for (int round = 0; round < 6; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves bigger and bigger data without end, until killed.
      json::Value rows = json::Value::array();
      for (int n = 1;; ++n) {
        rows.push_back(json::Value{{"n", n}, {"text", std::string(200, 'x')}});
        json::Value data{{"n", n}, {"rows", rows}};
        if (!factory::write_data_file(folders_copy, "k", data)) ::_exit(2);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own: " << status;

    auto data = store->load_data("k");
    ASSERT_TRUE(data.has_value()) << "round " << round << ": " << core::format_core_error(data.error());
    const auto n = (*data)["n"].get<std::int64_t>();
    EXPECT_EQ((*data)["rows"].size(), static_cast<std::size_t>(n)) << "round " << round;
    auto listed = store->find_app("k");
    ASSERT_TRUE(listed.has_value()) << "round " << round;
    EXPECT_EQ(listed->created_at, meta.created_at);
  }
}

}  // namespace
}  // namespace store_test
