// Faults while writing: a folder that cannot be written, and a process
// killed while it writes. No file is left half-written.

#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quorvel/core/blueprint.hpp"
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

TEST_F(Faults, AReadOnlyFolderGivesAStorageErrorAndKeepsTheOldFiles) {
  auto meta = make("ro", core::LifespanTier::Project, json::Value{{"old", 1}});
  const fs::path folder = meta.storage_dir;
  const std::string data_before = read_file(folder / "data.json");
  const std::string manifest_before = read_file(folder / "manifest.json");
  const std::string blueprint_before = read_file(folder / "blueprint.json");
  const auto names_before = names_in(folder);
  auto bp = *store->load_blueprint("ro");
  bp.title = "New";
  const auto folders_copy = folders();

  // Apps may not be made in the project folder either.
  ::chmod(folder.c_str(), 0555);
  ::chmod(folders_copy.project_apps.c_str(), 0555);
  const bool held = without_root(dir.path(), [&] {
    auto data = factory::write_data_file(folders_copy, "ro", json::Value{{"new", 2}});
    auto blue = factory::write_blueprint_files(folders_copy, "ro", bp, factory::default_page_maker());
    auto made = factory::create_app(folders_copy, "fresh", core::LifespanTier::Project, draft("F"),
                                    factory::default_page_maker());
    return !data && data.error().kind() == core::CoreError::Kind::Storage && !blue &&
           blue.error().kind() == core::CoreError::Kind::Storage && !made &&
           made.error().kind() == core::CoreError::Kind::Storage;
  });
  ::chmod(folder.c_str(), 0755);
  ::chmod(folders_copy.project_apps.c_str(), 0755);
  EXPECT_TRUE(held);
  EXPECT_EQ(read_file(folder / "data.json"), data_before);
  EXPECT_EQ(read_file(folder / "manifest.json"), manifest_before);
  EXPECT_EQ(read_file(folder / "blueprint.json"), blueprint_before);
  EXPECT_EQ(names_in(folder), names_before);  // no temporary file left either
  EXPECT_FALSE(fs::exists(folders().project_apps / "fresh"));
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
