/*
 * Checks how the start-at-sign-in switch picks its file, what it writes there and how it reports a
 * failed write. The tests steer it through environment variables and point it at temporary
 * folders, then switch it on or off, read the state back and compare the file on disk. Two file
 * forms are covered: a desktop entry under the XDG config folder, and a bare command line in the
 * override file.
 */
#include "quorvel/platform/autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quorvel/testing/support.hpp"

namespace quorvel::platform {
namespace {

using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;

TEST(Autostart, PathPrefersTheOverrideThenXdgThenHome) {
  TempDir dir;
  {
    EnvGuard file("QUORVEL_AUTOSTART_FILE", (dir / "switch").string());
    EnvGuard config("XDG_CONFIG_HOME", (dir / "config").string());
    EXPECT_EQ(autostart_file_path(), dir / "switch");
  }
  // An empty override counts as unset, so the lookup moves on to the XDG folder.
  EnvGuard file("QUORVEL_AUTOSTART_FILE", "");
  {
    EnvGuard config("XDG_CONFIG_HOME", (dir / "config").string());
    EXPECT_EQ(autostart_file_path(), dir / "config" / "autostart" / "quorvel.desktop");
  }
  // A relative XDG_CONFIG_HOME is passed over, which leaves HOME plus .config as the base.
  EnvGuard config("XDG_CONFIG_HOME", "relative/config");
  EnvGuard home("HOME", (dir / "home").string());
  EXPECT_EQ(autostart_file_path(), dir / "home" / ".config" / "autostart" / "quorvel.desktop");
  // With the override empty, the XDG value relative and HOME gone, no base is left and the result
  // is empty, not a guessed path.
  EnvGuard no_home("HOME", std::nullopt);
  EXPECT_EQ(autostart_file_path(), std::nullopt);
}

TEST(Autostart, XdgEntrySwitchesOnAndOff) {
  TempDir dir;
  EnvGuard file("QUORVEL_AUTOSTART_FILE", std::nullopt);
  EnvGuard config("XDG_CONFIG_HOME", (dir / "config").string());
  const auto entry = dir / "config" / "autostart" / "quorvel.desktop";
  EXPECT_FALSE(get_start_at_sign_in_impl());
  ASSERT_TRUE(set_start_at_sign_in_impl(true).has_value());
  EXPECT_TRUE(get_start_at_sign_in_impl());
  const std::string text = read_file(entry);
  // Only the start is compared, because the program path after Exec= depends on where the test
  // binary lies.
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=")) << text;
  EXPECT_NE(text.find(" --background\n"), std::string::npos) << text;
  ASSERT_TRUE(set_start_at_sign_in_impl(false).has_value());
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Switching off twice is no failure.
  EXPECT_TRUE(set_start_at_sign_in_impl(false).has_value());
  EXPECT_FALSE(get_start_at_sign_in_impl());
}

TEST(Autostart, ExecQuotesAProgramPathWithReservedCharacters) {
  EXPECT_EQ(autostart_entry("/opt/My Apps/quorvel"),
            "[Desktop Entry]\nType=Application\nName=Quorvel\nExec=\"/opt/My Apps/quorvel\" --background\n"
            "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  // The command line form quotes the program even when its path has no blank or other reserved
  // character.
  EXPECT_EQ(autostart_command_line("/usr/bin/quorvel"), "\"/usr/bin/quorvel\" --background");
}

TEST(Autostart, OverrideFileHoldsTheCommandLine) {
  TempDir dir;
  EnvGuard file("QUORVEL_AUTOSTART_FILE", (dir / "nested" / "switch").string());
  // Switching off a file that is not there succeeds and reads as off.
  ASSERT_TRUE(set_start_at_sign_in_impl(false).has_value());
  EXPECT_FALSE(get_start_at_sign_in_impl());
  // The test never creates the nested folder, so switching on has to make it.
  ASSERT_TRUE(set_start_at_sign_in_impl(true).has_value());
  // Exactly the start command: the quoted program, a blank, --background,
  // no line end.
  const std::string text = read_file(dir / "nested" / "switch");
  EXPECT_EQ(text, "\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\" --background");
  EXPECT_TRUE(get_start_at_sign_in_impl());
}

TEST(Autostart, FailureIsTheSystemsText) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  std::filesystem::create_directories(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0500);
  EnvGuard file("QUORVEL_AUTOSTART_FILE", (dir / "locked" / "switch").string());
  // The result is kept and checked after the mode is back at 0700, since a failing ASSERT returns
  // at once and would leave the folder locked.
  const auto set = set_start_at_sign_in_impl(true);
  ::chmod((dir / "locked").c_str(), 0700);
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().kind(), quorvel::core::CoreError::Kind::Storage);
  EXPECT_NE(set.error().message().find("Permission denied"), std::string::npos) << set.error().message();
  EXPECT_FALSE(get_start_at_sign_in_impl());
}

}  // namespace
}  // namespace quorvel::platform
