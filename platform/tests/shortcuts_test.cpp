/*
 * Checks the functions that name, place, write and recognise a tool's desktop shortcuts. The text
 * functions are compared with tables of input and expected output. The tests that touch files work
 * inside a temporary folder, and the ones about places first set the environment variables that
 * shortcut_places reads, so the outcome does not hang on who runs them. One test hands the written
 * files to an external validator and is skipped where that is not installed. The last one builds a
 * small tree of files, folders and links and asks which of its paths count as removable.
 */
#include "quorvel/platform/shortcuts.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::read_file;
using testing::TempDir;

// Writes a file, making its folders first.
void put_file(const fs::path& path, const std::string& content) {
  // Folders that exist already are no error here, so the same file can be put again and again, as
  // the loop over user-dirs.dirs lines does.
  fs::create_directories(path.parent_path());
  testing::write_file(path, content);
}

// desktop-file-validate (Debian package desktop-file-utils) when it is on PATH.
std::optional<fs::path> find_validator() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (!rest.empty()) {
    // Takes one entry per pass. With "/usr/bin:/bin" the first pass gives "/usr/bin" and leaves
    // "/bin"; the second finds no colon, so substr takes the whole rest and the rest becomes
    // empty, which ends the loop.
    const auto colon = rest.find(':');
    const fs::path dir(std::string(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    std::error_code ec;
    // Empty and relative entries are passed over, so the result does not depend on the current
    // folder. The error_code form keeps an unreadable folder from throwing, and the search goes on
    // with the next entry.
    if (dir.is_absolute() && fs::is_regular_file(dir / "desktop-file-validate", ec)) {
      return dir / "desktop-file-validate";
    }
  }
  return std::nullopt;
}

// The validator's errors and warnings about a file (empty when it passes;
// hints alone do not count against it).
std::string validate(const fs::path& validator, const fs::path& file) {
  auto child = spawn({.program = validator.string(), .args = {file.string()}, .stdout_mode = Stdio::Pipe});
  if (!child) return "could not start the validator";
  // The pipe is emptied before the wait: a child that filled it would otherwise block on writing
  // while the test blocked on its end.
  auto out = child->stdout_pipe().read_to_end();
  auto status = child->wait();
  std::string text = out ? *out : std::string("no output");
  const bool complaints = text.find("error:") != std::string::npos || text.find("warning:") != std::string::npos;
  // A pass needs both a successful exit and text without complaints, so a warning counts even when
  // the exit status is success.
  if (status && status->success() && !complaints) return "";
  // The empty string means a pass, so a failure without output has to be given some text.
  return text.empty() ? std::string("the validator failed") : text;
}

TEST(Shortcuts, NameCleaningTable) {
  struct Case {
    std::string requested;
    std::string name;
  };
  // The rows fix the order of the steps: unwanted characters become spaces, runs of spaces become
  // one, the ends are trimmed, and then the text is cut to 60 characters. That is why 59 letters
  // plus " b" keep a space at the end. A name with nothing left becomes "Tool". The literals are
  // broken after \x01 and \x7f because a hex escape would take in the "c" or "e" that follows.
  const std::vector<Case> cases = {
      {"  Budget: 2024 / Q1  ", "Budget 2024 Q1"},
      {"?*??*", "Tool"},
      {"", "Tool"},
      {" \t\n ", "Tool"},
      {std::string(70, 'a'), std::string(60, 'a')},
      {std::string(59, 'a') + " b", std::string(59, 'a') + " "},  // the 60th may be a space
      {"a\"b<c>d|e\\f", "a b c d e f"},
      {"tab\tand\x01"
       "control\x7f"
       "end",
       "tab and control end"},
      {"c1\u0085x\u009fy", "c1 x y"},                    // C1 controls (U+0085 is also white space)
      {"wide\u3000space\u2003here", "wide space here"},  // Unicode white space
      {"Café – plan", "Café – plan"},
      {std::string(59, 'a') + "é!", std::string(59, 'a') + "é"},  // counted in characters
  };
  for (const auto& c : cases) EXPECT_EQ(shortcut_name(c.requested), c.name) << "requested: " << c.requested;
}

TEST(Shortcuts, WindowIdentityTable) {
  EXPECT_EQ(tool_app_user_model_id("app-k3x9"), "Wexlan.Quorvel.Tool.app-k3x9");
  // ASCII letters, digits and the hyphen stay; the dot, underscore, space, slash and é in this id
  // are dropped rather than replaced.
  EXPECT_EQ(tool_app_user_model_id("a.b_c d/é-1"), "Wexlan.Quorvel.Tool.abcd-1");
  EXPECT_EQ(tool_app_user_model_id(std::string(90, 'x')), "Wexlan.Quorvel.Tool." + std::string(80, 'x'));
  // Dropping comes before the cut to 80: cutting first would leave 78 letters here, since the two
  // underscores would use up places.
  EXPECT_EQ(tool_app_user_model_id("__" + std::string(85, 'y')), "Wexlan.Quorvel.Tool." + std::string(80, 'y'));
  EXPECT_EQ(tool_app_user_model_id(""), "Wexlan.Quorvel.Tool.");
}

TEST(Shortcuts, PlacesFromTheTestFolder) {
  TempDir tmp;
  EnvGuard dir("QUORVEL_SHORTCUT_DIR", (tmp / "sc").string());
  // With HOME unset, the places can come from the test folder variable alone.
  EnvGuard home("HOME", std::nullopt);
  const auto places = shortcut_places();
  // An assertion that stops the test, because the lines below dereference both places.
  ASSERT_TRUE(places.start_menu && places.desktop);
  EXPECT_EQ(places.start_menu->label, "Start menu");
  EXPECT_EQ(places.start_menu->folder, tmp / "sc" / "start");
  EXPECT_EQ(places.desktop->label, "Desktop");
  EXPECT_EQ(places.desktop->folder, tmp / "sc" / "desktop");
  EXPECT_FALSE(fs::exists(tmp / "sc"));  // nothing is created

  EnvGuard relative("QUORVEL_SHORTCUT_DIR", "sc");
  // A relative folder is resolved against the current folder, so the place is an absolute path.
  EXPECT_EQ(shortcut_places().start_menu->folder, fs::current_path() / "sc" / "start");
}

TEST(Shortcuts, PlacesOfTheUser) {
  TempDir tmp;
  const fs::path home = tmp / "home";
  EnvGuard dir("QUORVEL_SHORTCUT_DIR", "");  // empty counts as not set
  EnvGuard home_env("HOME", home.string());
  EnvGuard data_env("XDG_DATA_HOME", std::nullopt);
  EnvGuard config_env("XDG_CONFIG_HOME", std::nullopt);

  // No user-dirs.dirs: ~/Desktop.
  auto places = shortcut_places();
  ASSERT_TRUE(places.start_menu && places.desktop);
  EXPECT_EQ(places.start_menu->folder, home / ".local" / "share" / "applications");
  EXPECT_EQ(places.desktop->folder, home / "Desktop");

  struct Case {
    std::string line;
    // Empty when the line should leave the user without a Desktop place.
    std::optional<fs::path> desktop;
  };
  // Three outcomes are told apart: a usable path is taken, with $HOME and escaped quotes resolved;
  // a path that is the home folder itself gives no Desktop; and a line that cannot be used, or is
  // commented out, falls back to ~/Desktop.
  const std::vector<Case> cases = {
      {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", home / "Schreibtisch"},
      {"  XDG_DESKTOP_DIR=\"/srv/desk top\"", fs::path("/srv/desk top")},
      {"XDG_DESKTOP_DIR=\"$HOME/with \\\"quote\\\"\"", home / "with \"quote\""},
      {"XDG_DESKTOP_DIR=\"$HOME/\"", std::nullopt},  // switched off: the home folder itself
      {"XDG_DESKTOP_DIR=\"$HOME\"", std::nullopt},
      {"XDG_DESKTOP_DIR=relative/path", home / "Desktop"},  // not a form the file takes
      {"# XDG_DESKTOP_DIR=\"/nope\"", home / "Desktop"},
  };
  for (const auto& c : cases) {
    // The line under test comes after a comment and another folder's entry, so the reader has to
    // pass over both to find it.
    put_file(home / ".config" / "user-dirs.dirs",
             "# written by a test\nXDG_MUSIC_DIR=\"$HOME/Music\"\n" + c.line + "\n");
    places = shortcut_places();
    if (c.desktop) {
      ASSERT_TRUE(places.desktop) << c.line;
      EXPECT_EQ(places.desktop->folder, *c.desktop) << c.line;
    } else {
      EXPECT_FALSE(places.desktop) << c.line;
    }
  }

  // XDG variables take the lead.
  EnvGuard data_set("XDG_DATA_HOME", (tmp / "data").string());
  EnvGuard config_set("XDG_CONFIG_HOME", (tmp / "config").string());
  // The file under ~/.config still holds the last row of the table, which leads to ~/Desktop.
  // Getting "Bureau" below therefore shows that the file in XDG_CONFIG_HOME was read instead.
  put_file(tmp / "config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  places = shortcut_places();
  ASSERT_TRUE(places.start_menu && places.desktop);
  EXPECT_EQ(places.start_menu->folder, tmp / "data" / "applications");
  EXPECT_EQ(places.desktop->folder, home / "Bureau");
}

TEST(Shortcuts, NoPlacesWithoutAHome) {
  EnvGuard dir("QUORVEL_SHORTCUT_DIR", std::nullopt);
  // Runs once with the variables unset and once with a relative path; a relative home counts for
  // as little as none.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("rel/home")}) {
    EnvGuard home("HOME", value);
    EnvGuard data("XDG_DATA_HOME", value);
    const auto places = shortcut_places();
    EXPECT_FALSE(places.start_menu);
    EXPECT_FALSE(places.desktop);
  }
  EXPECT_EQ(start_menu_missing_text(), "Quorvel could not find the Start menu on this computer.");
  EXPECT_EQ(desktop_missing_text(), "Quorvel could not find the Desktop on this computer.");
  EXPECT_EQ(place_folder_error_text("Desktop", "Permission denied (os error 13)"),
            "Quorvel could not open the Desktop: Permission denied (os error 13)");
}

TEST(Shortcuts, ExecArgumentQuotingTable) {
  struct Case {
    std::string argument;
    std::string exec;   // the argument as quoted
    std::string value;  // and as written into the file
  };
  // Two layers of escaping are stacked. For /a$b the Exec rules give "/a\$b" in quotes, and the
  // string rules then double that backslash. A single backslash thus ends up as four in the file.
  // A percent sign is doubled but does not call for quotes.
  const std::vector<Case> cases = {
      {"/usr/bin/quorvel", "/usr/bin/quorvel", "/usr/bin/quorvel"},
      {"app-k3x9_1", "app-k3x9_1", "app-k3x9_1"},
      {"", "\"\"", "\"\""},
      {"/opt/My Apps/quorvel", "\"/opt/My Apps/quorvel\"", "\"/opt/My Apps/quorvel\""},
      {"/opt/100%/q", "/opt/100%%/q", "/opt/100%%/q"},
      {"/a$b", "\"/a\\$b\"", "\"/a\\\\$b\""},
      {"/a\\b", "\"/a\\\\b\"", "\"/a\\\\\\\\b\""},
      {"/a\"b", "\"/a\\\"b\"", "\"/a\\\\\"b\""},
      {"/a`b';(c)", "\"/a\\`b';(c)\"", "\"/a\\\\`b';(c)\""},
      {"~/q", "\"~/q\"", "\"~/q\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_exec_argument(c.argument), c.exec) << c.argument;
    EXPECT_EQ(desktop_string_value(desktop_exec_argument(c.argument)), c.value) << c.argument;
  }
  // A space is written as \s at the start of a value; the spaces inside the quoted paths above
  // stay as they are.
  EXPECT_EQ(desktop_string_value(" lead\ttab\nline\\"), "\\slead\\ttab\\nline\\\\");
}

TEST(Shortcuts, EntryText) {
  // Path is the program's own folder and stays unquoted, while the same path in Exec needs quotes
  // for its space.
  EXPECT_EQ(tool_shortcut_entry("Budget 2024 Q1", "/opt/Quorvel 2/quorvel", "app-k3x9", "/home/u/tool-apps/app-k3x9"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.4\n"
            "Name=Budget 2024 Q1\n"
            "Exec=\"/opt/Quorvel 2/quorvel\" --tool app-k3x9\n"
            "Path=/opt/Quorvel 2\n"
            "Icon=/home/u/tool-apps/app-k3x9/icon.png\n"
            "StartupWMClass=Wexlan.Quorvel.Tool.app-k3x9\n"
            "Terminal=false\n");
  // A bare program name has no working folder.
  const std::string bare = tool_shortcut_entry("T", "quorvel", "a_b", "/t/a_b");
  EXPECT_NE(bare.find("Exec=quorvel --tool a_b\n"), std::string::npos);
  EXPECT_EQ(bare.find("Path="), std::string::npos);
  // The window class drops the underscore from the id, though the --tool argument above keeps it.
  EXPECT_NE(bare.find("StartupWMClass=Wexlan.Quorvel.Tool.ab\n"), std::string::npos);
}

TEST(Shortcuts, WriteShortcut) {
  TempDir tmp;
  // The place must exist beforehand: write_shortcut does not make it, as the "nowhere" case below
  // shows.
  fs::create_directories(tmp / "start");
  const auto written =
      write_shortcut(tmp / "start", "My tool", "/opt/q 1/quorvel", "app-1", tmp / "tool-apps" / "app-1");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, tmp / "start" / "quorvel-tool-app-1.desktop");
  EXPECT_EQ(read_file(*written),
            tool_shortcut_entry("My tool", "/opt/q 1/quorvel", "app-1", tmp / "tool-apps" / "app-1"));
  // The mask keeps the nine permission bits and leaves out set-id and sticky bits, so the
  // comparison is with 0755 alone.
  EXPECT_EQ(fs::status(*written).permissions() & fs::perms::all, static_cast<fs::perms>(0755));

  // Written again: replaced.
  ASSERT_TRUE(write_shortcut(tmp / "start", "Renamed", "/q", "app-1", tmp / "t"));
  EXPECT_NE(read_file(*written).find("Name=Renamed\n"), std::string::npos);

  const auto missing = write_shortcut(tmp / "nowhere", "T", "/q", "app-1", tmp / "t");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), quorvel::core::CoreError::Kind::Storage);
  EXPECT_EQ(missing.error().mark(), quorvel::core::CoreError::Mark::Worded);
  EXPECT_TRUE(missing.error().message().starts_with("Quorvel could not write the shortcut: "))
      << missing.error().message();
  // Paths no launcher reads back the same way are refused, writing nothing.
  for (const fs::path& exe : {fs::path("/q\nrm -rf /"), fs::path()}) {
    // A line feed in the program's path would begin a new line of the entry, and an empty path
    // names nothing to start; both must fail before a file appears.
    const auto refused = write_shortcut(tmp / "start", "T", exe, "app-2", tmp / "t");
    ASSERT_FALSE(refused) << exe;
    EXPECT_TRUE(refused.error().message().starts_with("Quorvel could not write the shortcut: "))
        << refused.error().message();
    EXPECT_EQ(refused.error().mark(), quorvel::core::CoreError::Mark::Worded);
  }
  EXPECT_FALSE(write_shortcut(tmp / "start", "T", "/q", "app-2", tmp / "t\x1b"));
  // Covers the three refused calls above, which all used the id app-2.
  EXPECT_FALSE(fs::exists(tmp / "start" / "quorvel-tool-app-2.desktop"));
}

TEST(Shortcuts, WrittenFilesPassTheValidator) {
  const auto validator = find_validator();
  if (!validator) GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  TempDir tmp;
  fs::create_directories(tmp / "start");
  struct Case {
    std::string name;
    fs::path exe;
  };
  // Paths with spaces, percent signs, dollars, backquotes and backslashes, and a bare program
  // name, put the quoting rules before an independent reader.
  const std::vector<Case> cases = {
      {"Budget 2024 Q1", "/usr/bin/quorvel"},
      {"Café – 100% \"fun\"", "/opt/My Apps/50% off/$HOME/quo`rvel"},
      {"back\\slash", "quorvel"},
      {" lead", "/a\\b/quorvel"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh id per row gives each row a file of its own, app-0 to app-3.
    const std::string id = "app-" + std::to_string(n++);
    const auto written = write_shortcut(tmp / "start", shortcut_name(c.name), c.exe, id, tmp / "tool apps" / id);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(validate(*validator, *written), "") << read_file(*written);
  }
}

TEST(Shortcuts, RemovableOnlyAsTheAppsOwnRegularFileInAPlace) {
  TempDir tmp;
  // The second folder ends in a slash on purpose; a file in it must still be recognised.
  const ShortcutPlaces places{ShortcutPlace{"Start menu", tmp / "start"}, ShortcutPlace{"Desktop", tmp / "desk/"}};
  fs::create_directories(tmp / "start" / "sub");
  fs::create_directories(tmp / "desk");
  fs::create_directories(tmp / "elsewhere");
  for (const auto& p : {tmp / "start" / "quorvel-tool-a.desktop", tmp / "desk" / "quorvel-tool-a.desktop",
                        tmp / "start" / "quorvel-tool-b.desktop", tmp / "start" / "sub" / "quorvel-tool-a.desktop",
                        tmp / "elsewhere" / "quorvel-tool-a.desktop", tmp / "start" / "other.desktop"}) {
    put_file(p, "x");
  }
  fs::create_directories(tmp / "desk" / "quorvel-tool-c.desktop");  // a folder of that name
  // The link's target is a regular file with a fitting name, so a check that followed links would
  // wrongly accept it.
  fs::create_symlink(tmp / "elsewhere" / "quorvel-tool-a.desktop", tmp / "desk" / "quorvel-tool-d.desktop");

  struct Case {
    fs::path path;
    std::string app_id;
    bool removable;
  };
  // The row with ".." leads to the very file of the first row and is still refused: the path as
  // written has to lie directly in a place.
  const std::vector<Case> cases = {
      {tmp / "start" / "quorvel-tool-a.desktop", "a", true},
      {tmp / "desk" / "quorvel-tool-a.desktop", "a", true},
      {tmp / "start" / "quorvel-tool-b.desktop", "a", false},  // another app's
      {tmp / "start" / "other.desktop", "a", false},
      {tmp / "start" / "sub" / "quorvel-tool-a.desktop", "a", false},  // not directly in the place
      {tmp / "start" / "sub" / ".." / "quorvel-tool-a.desktop", "a", false},
      {tmp / "elsewhere" / "quorvel-tool-a.desktop", "a", false},
      {tmp / "desk" / "quorvel-tool-c.desktop", "c", false},   // a folder
      {tmp / "desk" / "quorvel-tool-d.desktop", "d", false},   // a link
      {tmp / "start" / "quorvel-tool-e.desktop", "e", false},  // missing
      {"start/quorvel-tool-a.desktop", "a", false},            // relative
  };
  for (const auto& c : cases) EXPECT_EQ(is_removable_shortcut(c.path, c.app_id, places), c.removable) << c.path;
}

}  // namespace
}  // namespace quorvel::platform
