// The factory object: its folders, the example-tool switch, the port cell,
// and the per-app write locks.

#include <optional>
#include <string>

#include "store_support.hpp"

namespace store_test {
namespace {

TEST(StoreFolders, OpenMakesTheThreeFoldersAndReopensQuietly) {
  TempDir dir;
  auto first = factory::open_factory_dirs(dir / "c", dir / "d", 7, false);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->flash_apps, dir / "c" / "flash_apps");
  EXPECT_EQ(first->project_apps, dir / "d" / "project_apps");
  EXPECT_EQ(first->archives, dir / "d" / "archives");
  for (const auto& folder : {first->flash_apps, first->project_apps, first->archives}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
  EXPECT_EQ(first->bridge_port->load(), 7);
  // All three there already: nothing to make, still fine. (With the
  // example switch off, so that the folders stay as they were.)
  auto again = factory::open_factory_dirs(dir / "c", dir / "d", 8, false);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(fs::is_empty(again->project_apps));
}

TEST(StoreFolders, AFolderThatCannotBeMadeIsAStorageError) {
  TempDir dir;
  write_file(dir / "d", "a file where the data folder should be");
  auto folders = factory::open_factory_dirs(dir / "c", dir / "d", 0, false);
  ASSERT_FALSE(folders.has_value());
  EXPECT_EQ(folders.error().kind(), core::CoreError::Kind::Storage);
  // Folders made before the failure stay.
  EXPECT_TRUE(fs::is_directory(dir / "c" / "flash_apps"));
}

TEST(StoreFolders, DefaultPlacesFollowTheDataFolderVariable) {
  TempDir dir;
  EnvGuard data("QUORVEL_DATA_DIR", dir.path().string());
  EnvGuard examples("QUORVEL_EXAMPLE_TOOLS", "off");
  auto folders = factory::open_default_factory_dirs(0);
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(folders->flash_apps, dir / "cache" / "flash_apps");
  EXPECT_EQ(folders->project_apps, dir / "data" / "project_apps");
  EXPECT_EQ(folders->archives, dir / "data" / "archives");
}

TEST(StoreFolders, NewFactoryOpensTheDefaultFoldersOrPassesTheErrorOn) {
  TempDir dir;
  EnvGuard examples("QUORVEL_EXAMPLE_TOOLS", "off");
  {
    EnvGuard data("QUORVEL_DATA_DIR", dir.path().string());
    auto made = factory::new_ephemeral_factory(4000, nullptr, core::event_channel(4));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ((*made)->folders().project_apps, dir / "data" / "project_apps");
    EXPECT_EQ((*made)->bridge_port(), 4000);
  }
  write_file(dir / "blocked", "a file, not a folder");
  EnvGuard data("QUORVEL_DATA_DIR", (dir / "blocked").string());
  auto failed = factory::new_ephemeral_factory(4000, nullptr, core::event_channel(4));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), core::CoreError::Kind::Storage);
}

TEST(StoreFolders, ExampleSwitch) {
  struct Case {
    std::optional<std::string> switch_value;
    std::optional<std::string> data_dir;
    bool expected;
  };
  const Case cases[] = {
      {"on", std::nullopt, true},
      {"off", "/tmp/q", false},
      {"On", "/tmp/q", true},        // not the exact word: follows the data folder
      {"On", std::nullopt, false},
      {"ON", std::nullopt, false},
      {"1", std::nullopt, false},
      {" on", std::nullopt, false},  // nothing is trimmed
      {"", "/tmp/q", true},
      {std::nullopt, "/tmp/q", true},
      {std::nullopt, "", false},     // an empty data folder counts as unset
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EnvGuard sw("QUORVEL_EXAMPLE_TOOLS", c.switch_value);
    EnvGuard data("QUORVEL_DATA_DIR", c.data_dir);
    EXPECT_EQ(factory::example_tools_enabled(), c.expected)
        << "switch " << c.switch_value.value_or("<unset>") << ", data " << c.data_dir.value_or("<unset>");
  }
}

using StoreObject = StoreFixture;

TEST_F(StoreObject, BridgePortExchangesAnswerTheOldPort) {
  EXPECT_EQ(store->set_bridge_port(5000), 4173);
  EXPECT_EQ(store->set_bridge_port(5001), 5000);
  EXPECT_EQ(store->bridge_port(), 5001);
  // The cell is shared with whoever holds the folder set.
  EXPECT_EQ(folders().bridge_port->load(), 5001);
}

TEST_F(StoreObject, OneWriteLockPerApp) {
  auto a = store->app_write_lock("a");
  EXPECT_EQ(store->app_write_lock("a"), a);
  EXPECT_NE(store->app_write_lock("b"), a);
  std::weak_ptr<factory::ToolWriteLock> old = a;
  a.reset();
  // Nobody holds it: it goes, and a later ask makes a fresh one.
  EXPECT_TRUE(old.expired());
  EXPECT_TRUE(store->app_write_lock("a") != nullptr);
}

}  // namespace
}  // namespace store_test
