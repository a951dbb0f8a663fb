#include "quorvel/core/folders.hpp"

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/testing/support.hpp"

namespace fs = std::filesystem;
using namespace quorvel::core;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

namespace {

// Every test starts from a known environment: local data under <tmp>/local,
// roaming data under <tmp>/roaming, no overrides. The old values come back
// when the test ends.
class FoldersTest : public ::testing::Test {
 protected:
  FoldersTest() {
    set("XDG_DATA_HOME", (tmp / "local").string());
    set("XDG_CONFIG_HOME", (tmp / "roaming").string());
    set("HOME", (tmp / "home").string());
    set("QUORVEL_DATA_DIR", std::nullopt);
    set("QUORVEL_MODELS_DIR", std::nullopt);
    set("QUORVEL_LOGS_DIR", std::nullopt);
  }

  ~FoldersTest() override {
    // Undone last first, so a variable set twice gets its original value back.
    while (!guards_.empty()) guards_.pop_back();
  }

  void set(const std::string& name, std::optional<std::string> value) {
    guards_.push_back(std::make_unique<EnvGuard>(name, std::move(value)));
  }

  fs::path local_root() const { return tmp / "local" / "Quorvel"; }
  fs::path legacy_roaming() const { return tmp / "roaming" / "wexlan" / "stovrin" / "data"; }
  fs::path legacy_local() const { return tmp / "local" / "wexlan" / "stovrin" / "data"; }
  fs::path legacy_cache() const { return tmp / "local" / "wexlan" / "stovrin" / "cache"; }

  TempDir tmp;

 private:
  std::vector<std::unique_ptr<EnvGuard>> guards_;
};

fs::path running_program() {
  return fs::read_symlink("/proc/self/exe");
}

void touch(const fs::path& file, const std::string& content = "x") {
  fs::create_directories(file.parent_path());
  write_file(file, content);
}

}  // namespace

TEST_F(FoldersTest, LocalDataFolderFollowsXdgThenHome) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::optional<fs::path> local;  // relative to tmp; none: not known
  };
  const Case cases[] = {
      {"xdg wins", "L", "H", fs::path("L")},
      {"empty xdg is absent", "", "H", fs::path("H") / ".local" / "share"},
      {"no xdg", std::nullopt, "H", fs::path("H") / ".local" / "share"},
      {"both empty", "", "", std::nullopt},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in_tmp = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
      if (!v || v->empty()) return v;
      return (tmp / *v).string();
    };
    EnvGuard data("XDG_DATA_HOME", in_tmp(c.xdg_data_home));
    EnvGuard home("HOME", in_tmp(c.home));
    if (c.local) {
      const fs::path local = tmp / *c.local;
      EXPECT_EQ(local_app_root(), local / "Quorvel");
      EXPECT_EQ(app_root(), local / "Quorvel");
      EXPECT_EQ(execution_alias_path(), local / "Microsoft" / "WindowsApps" / "quorvel");
    } else {
      EXPECT_EQ(local_app_root(), std::nullopt);
      EXPECT_EQ(app_root(), fs::current_path() / ".quorvel");
      EXPECT_EQ(execution_alias_path(), std::nullopt);
      EXPECT_TRUE(legacy_roots().empty());
    }
  }
}

TEST_F(FoldersTest, DefaultLayoutUnderTheLocalRoot) {
  const fs::path root = local_root();
  EXPECT_EQ(data_dir_override(), std::nullopt);
  EXPECT_EQ(data_dir(), root / "data");
  EXPECT_EQ(app_data_dir(), root / "data");
  EXPECT_EQ(cache_dir(), root / "cache");
  EXPECT_EQ(models_dir(), root / "models");
  // A copy installed the Linux way is never packaged, so no packaged root.
  EXPECT_EQ(logs_dir(), root / "Logs");
  EXPECT_EQ(tool_app_icons_dir(), root / "app-icons");
  // Nothing is created by asking.
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(FoldersTest, DataOverride) {
  {
    EnvGuard empty("QUORVEL_DATA_DIR", "");
    EXPECT_EQ(data_dir_override(), std::nullopt);
    EXPECT_EQ(data_dir(), local_root() / "data");
    EXPECT_EQ(cache_dir(), local_root() / "cache");
    EXPECT_EQ(tool_app_icons_dir(), local_root() / "app-icons");
  }
  const fs::path d = tmp / "D";
  EnvGuard data("QUORVEL_DATA_DIR", d.string());
  EXPECT_EQ(data_dir_override(), d);
  EXPECT_EQ(data_dir(), d);
  EXPECT_EQ(app_data_dir(), d / "data");
  EXPECT_EQ(cache_dir(), d / "cache");
  EXPECT_EQ(tool_app_icons_dir(), d / "data" / "tool-apps");
  // The models and logs folders keep their own rules.
  EXPECT_EQ(models_dir(), local_root() / "models");
  EXPECT_EQ(logs_dir(), local_root() / "Logs");
}

TEST_F(FoldersTest, ModelsAndLogsOverridesAreTakenAsTheFolderItself) {
  EnvGuard models("QUORVEL_MODELS_DIR", (tmp / "M").string());
  EnvGuard logs("QUORVEL_LOGS_DIR", (tmp / "G").string());
  EXPECT_EQ(models_dir(), tmp / "M");
  EXPECT_EQ(logs_dir(), tmp / "G");
  EXPECT_EQ(data_dir(), local_root() / "data");
}

TEST_F(FoldersTest, EveryCallReadsTheEnvironmentAgain) {
  EXPECT_EQ(data_dir(), local_root() / "data");
  {
    EnvGuard data("QUORVEL_DATA_DIR", (tmp / "A").string());
    EXPECT_EQ(data_dir(), tmp / "A");
  }
  EXPECT_EQ(data_dir(), local_root() / "data");
  EnvGuard local("XDG_DATA_HOME", (tmp / "other").string());
  EXPECT_EQ(models_dir(), tmp / "other" / "Quorvel" / "models");
}

TEST_F(FoldersTest, WithoutLocalDataTheRootIsInTheCurrentDirectory) {
  set("XDG_DATA_HOME", std::nullopt);
  set("HOME", std::nullopt);
  const fs::path before = fs::current_path();
  fs::create_directories(tmp / "work");
  fs::current_path(tmp / "work");
  const fs::path work = fs::current_path();
  EXPECT_EQ(app_root(), work / ".quorvel");
  EXPECT_EQ(data_dir(), work / ".quorvel" / "data");
  EXPECT_EQ(packaged_root(), std::nullopt);
  EXPECT_EQ(execution_alias_path(), std::nullopt);
  EXPECT_TRUE(legacy_roots().empty());

  // A current directory that has been removed can no longer be read.
  fs::remove(tmp / "work");
  EXPECT_EQ(app_root(), fs::path(".") / ".quorvel");
  EXPECT_EQ(logs_dir(), fs::path(".") / ".quorvel" / "Logs");
  fs::current_path(before);
}

TEST_F(FoldersTest, LegacyRootsNeedBothDataFolders) {
  const auto roots = legacy_roots();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].roaming_data, legacy_roaming());
  EXPECT_EQ(roots[0].local_data, legacy_local());
  EXPECT_EQ(roots[0].local_cache, legacy_cache());

  // Roaming data falls back to ~/.config; without it and without HOME, none.
  set("XDG_CONFIG_HOME", "");
  ASSERT_EQ(legacy_roots().size(), 1u);
  EXPECT_EQ(legacy_roots()[0].roaming_data, tmp / "home" / ".config" / "wexlan" / "stovrin" / "data");
  set("HOME", std::nullopt);
  EXPECT_TRUE(legacy_roots().empty());
}

TEST(PackageRules, PackagedPathAndRoot) {
  const fs::path local = "/home/u/.local/share";
  struct Case {
    const char* program;
    bool packaged;
    std::optional<fs::path> root;
  };
  const fs::path family_root = local / "Packages" / "Maker.Tool_abc123" / "LocalCache" / "Local" / "Quorvel";
  const Case cases[] = {
      {"/opt/WindowsApps/Maker.Tool_1.2.3.0_x64__abc123/app", true, family_root},
      {"/opt/windowsapps/Maker.Tool_1.2.3.0_x64__abc123/app", true, family_root},
      {"/opt/WINDOWSAPPS/Maker.Tool_1.2.3.0_x64__abc123/app", true, family_root},
      // Two pieces: packaged, but no family name and so no root.
      {"/opt/WindowsApps/Maker.Tool_1.2/app", true, std::nullopt},
      // Nothing after the marker.
      {"/opt/WindowsApps", true, std::nullopt},
      // Only the first marker counts.
      {"/a/WindowsApps/Maker.Tool_1.2/WindowsApps/Other_1_x64__b_c/app", true, std::nullopt},
      {"/a/WindowsApps/Other_1_x64__b_c/WindowsApps/Maker.Tool_1.2/app", true,
       local / "Packages" / "Other_c" / "LocalCache" / "Local" / "Quorvel"},
      // The marker is a whole component.
      {"/opt/WindowsAppsX/Maker.Tool_1.2.3.0_x64__abc123/app", false, std::nullopt},
      {"/opt/quorvel/WindowsApps.d/app", false, std::nullopt},
      {"/usr/bin/quorvel", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(is_packaged_path(c.program), c.packaged);
    EXPECT_EQ(packaged_root_for(c.program, local), c.root);
    // Without local application data there is never a packaged root.
    EXPECT_EQ(packaged_root_for(c.program, std::nullopt), std::nullopt);
  }
}

TEST(PackageRules, FamilyName) {
  struct Case {
    const char* folder;
    std::optional<std::string> family;
  };
  const Case cases[] = {
      {"Maker.Tool_1.2.3.0_x64__abc123", "Maker.Tool_abc123"},
      {"a_b_c_d_e_f", "a_f"},
      // Adjacent underscores give empty pieces, which still count.
      {"a____b", "a_b"},
      {"a___b", std::nullopt},
      {"Maker.Tool_1.2", std::nullopt},
      {"Maker.Tool", std::nullopt},
      {"", std::nullopt},
      {"_1.2.3.0_x64__abc123", std::nullopt},
      {"Maker.Tool_1.2.3.0_x64__", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(package_family_name(c.folder), c.family);
  }
}

TEST(PackageRules, StoreEdition) {
  struct Case {
    const char* program;
    const char* identity;
    bool store;
  };
  const Case cases[] = {
      {"/opt/WindowsApps/maker.tool_1.0.0.0_x64__abc/app", "Maker.Tool", true},
      {"/opt/windowsapps/Maker.Tool_1.0.0.0_x64__abc/app", "maker.tool", true},
      {"/opt/WindowsApps/Maker.ToolPro_1.0.0.0_x64__abc/app", "Maker.Tool", false},
      // The identity must be followed by "_".
      {"/opt/WindowsApps/Maker.Tool/app", "Maker.Tool", false},
      {"/opt/WindowsApps", "Maker.Tool", false},
      {"/opt/Maker.Tool_1.0.0.0_x64__abc/app", "Maker.Tool", false},
      // Full lower-casing, not ASCII only.
      {"/opt/WindowsApps/ÄRGER.Tool_1.0.0.0_x64__abc/app", "ärger.tool", true},
      {"/opt/WindowsApps/Σοφία.App_1_x64__abc/app", "ΣΟΦΊΑ.APP", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(is_store_install_for(c.program, c.identity), c.store);
  }
}

TEST_F(FoldersTest, RunningProgramIsAnUnpackagedCopy) {
  EXPECT_FALSE(is_packaged());
  EXPECT_EQ(packaged_root(), std::nullopt);
  EXPECT_FALSE(is_store_install());
}

TEST_F(FoldersTest, FindBesideExeOrder) {
  const fs::path exe_dir = running_program().parent_path();
  const std::vector<fs::path> expected = {
      exe_dir / "bin" / "llama",
      exe_dir,
      local_root() / "bin" / "llama",
      legacy_local() / "bin" / "llama",
      legacy_local() / "bin" / "llama" / "Release",
  };
  EXPECT_EQ(find_beside_exe("llama"), expected);

  // No legacy root: the last two are left out.
  set("XDG_CONFIG_HOME", std::nullopt);
  set("HOME", std::nullopt);
  const std::vector<fs::path> without_legacy = {
      exe_dir / "bin" / "whisper",
      exe_dir,
      local_root() / "bin" / "whisper",
  };
  EXPECT_EQ(find_beside_exe("whisper"), without_legacy);
}

TEST_F(FoldersTest, ModelFilePath) {
  const fs::path current = local_root() / "models" / "m.gguf";
  const fs::path legacy = legacy_local() / "models" / "m.gguf";

  // Nowhere: the (absent) path under the models folder.
  EXPECT_EQ(model_file_path("m.gguf"), current);
  // Only under the legacy data: found there.
  touch(legacy);
  EXPECT_EQ(model_file_path("m.gguf"), legacy);
  // Under both: the models folder wins, and any kind of entry counts.
  fs::create_directories(current);
  EXPECT_EQ(model_file_path("m.gguf"), current);

  // The models override is searched instead of the default folder.
  EnvGuard models("QUORVEL_MODELS_DIR", (tmp / "M").string());
  EXPECT_EQ(model_file_path("m.gguf"), legacy);
  touch(tmp / "M" / "m.gguf");
  EXPECT_EQ(model_file_path("m.gguf"), tmp / "M" / "m.gguf");
}

TEST_F(FoldersTest, MoveDirContents) {
  const fs::path src = tmp / "src";
  const fs::path dst = tmp / "a" / "b" / "dst";
  touch(src / "one.json", "new one");
  touch(src / "sub" / "deep" / "two.json", "two");
  touch(src / "taken.json", "legacy");
  touch(dst / "taken.json", "current");

  move_dir_contents(src, dst);

  // Sub-folders move whole; missing parents of the target are created.
  EXPECT_EQ(quorvel::testing::read_file(dst / "one.json"), "new one");
  EXPECT_EQ(quorvel::testing::read_file(dst / "sub" / "deep" / "two.json"), "two");
  // An existing entry wins; the legacy one stays, so the source stays too.
  EXPECT_EQ(quorvel::testing::read_file(dst / "taken.json"), "current");
  EXPECT_EQ(quorvel::testing::read_file(src / "taken.json"), "legacy");
  EXPECT_FALSE(fs::exists(src / "one.json"));
  EXPECT_FALSE(fs::exists(src / "sub"));
  EXPECT_TRUE(fs::is_directory(src));

  // Once the conflict is gone the source empties and is removed.
  fs::remove(dst / "taken.json");
  move_dir_contents(src, dst);
  EXPECT_EQ(quorvel::testing::read_file(dst / "taken.json"), "legacy");
  EXPECT_FALSE(fs::exists(src));
}

TEST_F(FoldersTest, MoveDirContentsNeverMergesOrOverwrites) {
  const fs::path src = tmp / "src";
  const fs::path dst = tmp / "dst";
  // A same-named folder in the target is not merged into.
  touch(src / "models" / "legacy.gguf");
  fs::create_directories(dst / "models");
  // A dangling link at the destination still counts as something there.
  touch(src / "link");
  fs::create_directories(dst);
  fs::create_symlink(tmp / "nowhere", dst / "link");

  move_dir_contents(src, dst);
  EXPECT_TRUE(fs::exists(src / "models" / "legacy.gguf"));
  EXPECT_FALSE(fs::exists(dst / "models" / "legacy.gguf"));
  EXPECT_TRUE(fs::exists(src / "link"));
  EXPECT_TRUE(fs::is_symlink(dst / "link"));
}

TEST_F(FoldersTest, MoveDirContentsStopsEarly) {
  // A source that cannot be listed: the target is not created.
  move_dir_contents(tmp / "absent", tmp / "t1");
  EXPECT_FALSE(fs::exists(tmp / "t1"));
  touch(tmp / "plain-file");
  move_dir_contents(tmp / "plain-file", tmp / "t2");
  EXPECT_FALSE(fs::exists(tmp / "t2"));
  EXPECT_TRUE(fs::exists(tmp / "plain-file"));

  // A target that cannot be created: nothing moves.
  touch(tmp / "src" / "keep.json");
  touch(tmp / "blocker");
  move_dir_contents(tmp / "src", tmp / "blocker" / "dst");
  EXPECT_TRUE(fs::exists(tmp / "src" / "keep.json"));

  // An empty source is removed and the target still created.
  fs::create_directories(tmp / "empty");
  move_dir_contents(tmp / "empty", tmp / "t3");
  EXPECT_FALSE(fs::exists(tmp / "empty"));
  EXPECT_TRUE(fs::is_directory(tmp / "t3"));
}

TEST_F(FoldersTest, MoveDirContentsKeepsALinkedSource) {
  // The source is a link to a folder: its entries move, the link stays.
  touch(tmp / "real" / "a.json");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  move_dir_contents(tmp / "link", tmp / "dst");
  EXPECT_TRUE(fs::exists(tmp / "dst" / "a.json"));
  EXPECT_TRUE(fs::is_symlink(tmp / "link"));
  EXPECT_TRUE(fs::is_directory(tmp / "real"));
}

TEST_F(FoldersTest, PrepareDataDirsMovesTheLegacyRootOnce) {
  touch(legacy_roaming() / "settings.json", "s");
  touch(legacy_roaming() / "apps" / "t1" / "blueprint.json", "b");
  touch(legacy_local() / "models" / "m.gguf", "m");
  touch(legacy_local() / "bin" / "llama" / "llama-server", "l");
  touch(legacy_local() / "other.txt", "o");
  touch(legacy_cache() / "c.bin", "c");

  prepare_data_dirs();

  const fs::path root = local_root();
  EXPECT_EQ(quorvel::testing::read_file(root / "data" / "settings.json"), "s");
  EXPECT_EQ(quorvel::testing::read_file(root / "data" / "apps" / "t1" / "blueprint.json"), "b");
  EXPECT_EQ(quorvel::testing::read_file(root / "models" / "m.gguf"), "m");
  EXPECT_EQ(quorvel::testing::read_file(root / "bin" / "llama" / "llama-server"), "l");
  EXPECT_EQ(quorvel::testing::read_file(root / "cache" / "c.bin"), "c");
  // Emptied folders go; the rest of the legacy local data stays.
  EXPECT_FALSE(fs::exists(legacy_roaming()));
  EXPECT_FALSE(fs::exists(legacy_local() / "models"));
  EXPECT_FALSE(fs::exists(legacy_local() / "bin"));
  EXPECT_FALSE(fs::exists(legacy_cache()));
  EXPECT_EQ(quorvel::testing::read_file(legacy_local() / "other.txt"), "o");
  EXPECT_FALSE(fs::exists(root / "other.txt"));

  // The new root now exists, so a later start moves nothing.
  touch(legacy_roaming() / "late.json");
  prepare_data_dirs();
  EXPECT_TRUE(fs::exists(legacy_roaming() / "late.json"));
  EXPECT_FALSE(fs::exists(root / "data" / "late.json"));
}

TEST_F(FoldersTest, PrepareDataDirsMovesNothingWhenItShould) {
  touch(legacy_roaming() / "settings.json");
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"data override", [&] { set("QUORVEL_DATA_DIR", (tmp / "D").string()); }},
      {"new root exists", [&] { fs::create_directories(local_root()); }},
      {"new root is a dangling link", [&] { fs::create_symlink(tmp / "nowhere", local_root()); }},
      {"no local data",
       [&] {
         set("XDG_DATA_HOME", std::nullopt);
         set("HOME", std::nullopt);
       }},
  };
  // Without local data the root is ./.quorvel: here, not in the tests' folder.
  const fs::path old_cwd = fs::current_path();
  fs::create_directories(tmp / "cwd");
  fs::current_path(tmp / "cwd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs against its own fresh layout.
    set("XDG_DATA_HOME", (tmp / "local").string());
    set("HOME", (tmp / "home").string());
    set("QUORVEL_DATA_DIR", std::nullopt);
    fs::remove_all(local_root());
    c.arrange();
    prepare_data_dirs();
    EXPECT_TRUE(fs::exists(legacy_roaming() / "settings.json"));
    for (const fs::path& root : {local_root(), tmp / "D", tmp / "cwd" / ".quorvel"})
      EXPECT_FALSE(fs::exists(root / "data" / "settings.json")) << root;
  }
  fs::current_path(old_cwd);
}

TEST_F(FoldersTest, PrepareDataDirsNeedsLegacyDataNotOnlyACache) {
  // A legacy cache alone does not start a move.
  touch(legacy_cache() / "c.bin");
  prepare_data_dirs();
  EXPECT_FALSE(fs::exists(local_root() / "cache" / "c.bin"));
  EXPECT_TRUE(fs::exists(legacy_cache() / "c.bin"));
  // The start made the new root all the same, so the next one moves nothing.
  fs::remove_all(local_root());

  // Legacy local data alone does, and then the cache comes along.
  touch(legacy_local() / "models" / "m.gguf");
  prepare_data_dirs();
  EXPECT_TRUE(fs::exists(local_root() / "models" / "m.gguf"));
  EXPECT_TRUE(fs::exists(local_root() / "cache" / "c.bin"));
  EXPECT_TRUE(fs::is_empty(local_root() / "data"));
}

// The data folders are this account's alone: made 0700 whatever the umask,
// and what an earlier release made readable for everyone tightened; links
// and what they point at are left alone, and so is what lies outside data
// and cache.
TEST_F(FoldersTest, PrepareDataDirsMakesTheDataFoldersPrivate) {
  const mode_t old_mask = ::umask(022);
  prepare_data_dirs();
  for (const fs::path& folder : {local_root(), local_root() / "data", local_root() / "cache"})
    EXPECT_EQ(quorvel::testing::file_mode(folder), 0700u) << folder;

  const fs::path root = tmp / "D";
  set("QUORVEL_DATA_DIR", root.string());
  touch(root / "data" / "project_apps" / "t1" / "data.json", "{}");
  touch(root / "data" / "companion_outbox.sqlite3", "");
  touch(root / "data" / "tool-apps" / "run.sh", "");
  touch(root / "cache" / "flash_apps" / "t2" / "index.html", "");
  touch(root / "models" / "m.gguf", "");
  touch(tmp / "elsewhere.json", "");
  fs::create_symlink(tmp / "elsewhere.json", root / "data" / "link.json");
  for (const fs::path& folder : {root, root / "data", root / "data" / "project_apps", root / "data" / "project_apps" / "t1",
                                 root / "data" / "tool-apps", root / "cache", root / "cache" / "flash_apps",
                                 root / "cache" / "flash_apps" / "t2", root / "models"})
    ::chmod(folder.c_str(), 0755);
  for (const fs::path& file : {root / "data" / "project_apps" / "t1" / "data.json",
                               root / "data" / "companion_outbox.sqlite3", root / "cache" / "flash_apps" / "t2" / "index.html",
                               root / "models" / "m.gguf", tmp / "elsewhere.json"})
    ::chmod(file.c_str(), 0644);
  ::chmod((root / "data" / "tool-apps" / "run.sh").c_str(), 0755);

  prepare_data_dirs();
  ::umask(old_mask);
  struct Want {
    fs::path path;
    unsigned mode;
  };
  const Want wants[] = {
      {root, 0700},
      {root / "data", 0700},
      {root / "data" / "project_apps" / "t1", 0700},
      {root / "data" / "project_apps" / "t1" / "data.json", 0600},
      {root / "data" / "companion_outbox.sqlite3", 0600},
      {root / "data" / "tool-apps" / "run.sh", 0700},
      {root / "cache" / "flash_apps" / "t2", 0700},
      {root / "cache" / "flash_apps" / "t2" / "index.html", 0600},
      {root / "models", 0755},
      {root / "models" / "m.gguf", 0644},
      {tmp / "elsewhere.json", 0644},
  };
  for (const Want& want : wants) EXPECT_EQ(quorvel::testing::file_mode(want.path), want.mode) << want.path;
  EXPECT_TRUE(fs::is_symlink(root / "data" / "link.json"));
}
