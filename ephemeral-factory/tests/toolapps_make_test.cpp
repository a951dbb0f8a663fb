/*
 * Exercises making, reading back and removing tool-app shortcuts against real files in a temporary
 * folder. A request goes through make_tool_shortcut, which writes icons and made.json under
 * tool-apps/<id> and a .desktop file in the chosen places; the tests then read those files back
 * and compare them with the containers, the record and the shortcut text. The fixture steers the
 * shortcut places with QUORVEL_SHORTCUT_DIR, so its guard must be in force before a make runs.
 * Other tests check that a refused request leaves the earlier app whole, that removal spares files
 * the app does not own, and how the program named in the shortcut is chosen.
 */
#include "quorvel/factory/tool_apps.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/tool_app_icons.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/platform/shortcuts.hpp"
#include "quorvel/testing/support.hpp"
#include "toolapps_support.hpp"

namespace quorvel::factory {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::read_file;
using testing::TempDir;
using toolapps_test::base64;
using toolapps_test::kData;
using toolapps_test::put_file;

// Tries three fixed folders in order and does not consult PATH. No result makes the validator test
// skip rather than fail.
std::optional<fs::path> find_validator() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const fs::path p = fs::path(dir) / "desktop-file-validate";
    // The error_code form makes a missing or unreadable folder count as "not here" instead of
    // throwing out of the search.
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

// A data folder with project_apps beside the tool-apps folder, and the
// shortcut places pointed at a folder of the test's own.
class ToolAppsMake : public ::testing::Test {
 protected:
  // Uses tmp_ in the initializer, which works because tmp_ is declared before shortcut_env_ and
  // members are built in declaration order. Moving the guard above the folder would read a TempDir
  // that does not exist yet.
  ToolAppsMake() : shortcut_env_("QUORVEL_SHORTCUT_DIR", (tmp_ / "shortcuts").string()) {}

  // The path is a starting point for finding its sibling: app folders come out at
  // tmp_/data/tool-apps/<id>, not below project_apps.
  fs::path base() const { return tmp_ / "data" / "project_apps"; }
  fs::path start() const { return tmp_ / "shortcuts" / "start"; }
  fs::path desk() const { return tmp_ / "shortcuts" / "desktop"; }
  // No file is put at this path; the tests compare it as text in the shortcut's Exec line.
  fs::path exe() const { return "/opt/Quorvel/quorvel"; }

  // Builds a request for both places. Each picture is the fixture PNG followed by its size in
  // digits, so a file ending in "256" shows which picture it was copied from. rgba_64 is left for
  // the test to fill.
  ToolAppRequest request(std::string app_id, std::string name,
                         std::vector<std::uint32_t> sizes = {16, 24, 32, 48, 64, 128, 256, 512}) {
    ToolAppRequest r;
    r.app_id = std::move(app_id);
    r.name = std::move(name);
    for (auto size : sizes) r.pngs.push_back({size, base64(png_ + std::to_string(size))});
    r.start_menu = true;
    r.desktop = true;
    return r;
  }

  // Must stay above shortcut_env_, whose value is a path inside this folder.
  TempDir tmp_;
  EnvGuard shortcut_env_;
  std::string png_ = read_file(kData / "tool-icon-1px.png");
};

TEST_F(ToolAppsMake, MakesIconsShortcutsAndRecord) {
  // The outer spaces, the colon and the slash are there to be cleaned: the name is expected back
  // as "Budget 2024 Q1", with single spaces between the words.
  auto r = request("app-k3x9", "  Budget: 2024 / Q1  ");
  // Exactly kToolIconRgbaBytes long, since a picture of another length is not stored.
  r.rgba_64 = base64(std::string(kToolIconRgbaBytes, '\x40'));
  const auto made = make_tool_shortcut(base(), exe(), r);
  ASSERT_TRUE(made) << core::shown_text(made.error());

  const fs::path folder = tmp_ / "data" / "tool-apps" / "app-k3x9";
  // The file name comes from the app id and not from the display name, which is what keeps two
  // apps with the same name apart.
  const fs::path start_file = start() / "quorvel-tool-app-k3x9.desktop";
  const fs::path desk_file = desk() / "quorvel-tool-app-k3x9.desktop";
  // Places and shortcuts run in parallel, Start menu first: shortcuts[0] is the Start menu's file
  // and shortcuts[1] the Desktop's.
  const ToolAppState expected{
      true, "Budget 2024 Q1", {"Start menu", "Desktop"}, {start_file.string(), desk_file.string()}};
  EXPECT_EQ(*made, expected);

  // The pictures as the containers give them, from the sorted list.
  std::vector<IconPicture> sorted;
  for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u})
    sorted.push_back({size, png_ + std::to_string(size)});
  EXPECT_EQ(read_file(folder / "icon.ico"), read_file(kData / "tool-icon-8-sizes.ico"));
  EXPECT_EQ(read_file(folder / "icon.icns"), icns_from_pngs(sorted));
  // icon.png takes the 256-pixel picture even though a 512-pixel one was sent.
  EXPECT_EQ(read_file(folder / "icon.png"), png_ + "256");
  EXPECT_EQ(read_file(folder / "icon-64.rgba"), std::string(kToolIconRgbaBytes, '\x40'));
  EXPECT_EQ(read_file(folder / "made.json"), write_made_record(expected));
  // Reading drops shortcuts that are no longer on disk, so equality here also shows that both
  // .desktop files exist.
  EXPECT_EQ(read_made_record(base(), "app-k3x9"), expected);

  const std::string entry = read_file(start_file);
  // This proves agreement with the platform helper alone; the literal lines after it pin the text
  // itself, so a change in the helper shows up too.
  EXPECT_EQ(entry, platform::tool_shortcut_entry("Budget 2024 Q1", exe(), "app-k3x9", folder));
  EXPECT_NE(entry.find("Exec=/opt/Quorvel/quorvel --tool app-k3x9\n"), std::string::npos);
  EXPECT_NE(entry.find("Icon=" + (folder / "icon.png").string() + "\n"), std::string::npos);
  EXPECT_NE(entry.find("StartupWMClass=Wexlan.Quorvel.Tool.app-k3x9\n"), std::string::npos);
  EXPECT_EQ(read_file(desk_file), entry);

  // Every file went through a temporary file and a rename: nothing else is left.
  auto names = [](const fs::path& dir) {
    // A set, because directory_iterator gives entries in no fixed order.
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  };
  EXPECT_EQ(names(folder), (std::set<std::string>{"icon-64.rgba", "icon.icns", "icon.ico", "icon.png", "made.json"}));
  EXPECT_EQ(names(start()), std::set<std::string>{"quorvel-tool-app-k3x9.desktop"});
  EXPECT_EQ(names(desk()), std::set<std::string>{"quorvel-tool-app-k3x9.desktop"});
}

TEST_F(ToolAppsMake, PicturesAreSortedStably) {
  // Out of order, two of 64: the ICO follows size order and keeps the two
  // 64-pixel pictures in request order.
  auto r = request("app-1", "T", {});
  // The tags follow request order. Sorted by size this becomes 16 "c", 64 "b", 64 "d", 256 "a"; a
  // sort that is not stable could put "d" before "b".
  for (auto [size, tag] :
       std::vector<std::pair<std::uint32_t, std::string>>{{256, "a"}, {64, "b"}, {16, "c"}, {64, "d"}}) {
    r.pngs.push_back({size, base64(png_ + tag)});
  }
  ASSERT_TRUE(make_tool_shortcut(base(), exe(), r));
  const std::vector<IconPicture> sorted = {{16, png_ + "c"}, {64, png_ + "b"}, {64, png_ + "d"}, {256, png_ + "a"}};
  EXPECT_EQ(read_file(tool_app_dir(base(), "app-1") / "icon.ico"), write_ico(sorted));
  // The ICNS holds the first picture of a repeated size, so here the order also decides that "b"
  // and not "d" goes in.
  EXPECT_EQ(read_file(tool_app_dir(base(), "app-1") / "icon.icns"), icns_from_pngs(sorted));
}

TEST_F(ToolAppsMake, FailuresBeforeAnythingChanges) {
  // An app made beforehand gives the refusals something to damage; each case below is checked
  // against its record.
  ASSERT_TRUE(make_tool_shortcut(base(), exe(), request("app-1", "First")));
  const ToolAppState first = read_made_record(base(), "app-1");
  ASSERT_TRUE(first.made);

  struct Case {
    std::string what;
    ToolAppRequest request;
    core::CoreError error;
  };
  // The expected errors carry the Worded mark because the whole error is compared, not just its
  // text.
  const auto worded = [](std::string text) {
    return core::CoreError::validation(std::move(text)).marked(core::CoreError::Mark::Worded);
  };
  std::vector<Case> cases;
  {
    auto r = request("app-1", "Second");
    r.start_menu = r.desktop = false;
    r.pngs[0].data = "not base64";  // places are checked before any picture
    cases.push_back({"no place", r, worded("Choose where the app's shortcut goes.")});
  }
  {
    auto r = request("app-1", "Second");
    // The space after \xe0 ends the hex escape; without it the following "a" would be read as
    // another hex digit. The text is 34 bytes, so it is the missing PNG signature and not the
    // length that gets it refused.
    r.pngs[3].data = base64("\xff\xd8\xff\xe0 a jpeg file, not a png at all");
    cases.push_back({"jpeg", r, worded("The icon's picture could not be read.")});
  }
  {
    auto r = request("app-1", "Second");
    // Removes the padding, and if what is left still fills whole groups of four, drops one
    // character more. "QUI=" becomes "QUI" and stays so; "QUJD", which has no padding, becomes
    // "QUJ". Either way the text ends in an incomplete group, which the decoder must refuse.
    r.pngs[2].data = r.pngs[2].data.substr(0, r.pngs[2].data.find('='));
    if (r.pngs[2].data.size() % 4 == 0) r.pngs[2].data.pop_back();
    cases.push_back({"no padding", r, worded("The icon's picture could not be read.")});
  }
  // A 512-pixel picture does not stand in for the missing 256-pixel one.
  cases.push_back(
      {"no 256", request("app-1", "Second", {16, 32, 512}), worded("The icon needs a picture 256 pixels across.")});
  // The id is refused outright, although tool_app_dir could have turned it into a folder name by
  // replacing characters.
  cases.push_back({"bad id", request("../app-1", "Second"), worded("That is not a tool's app id.")});
  cases.push_back({"empty id", request("", "Second"), worded("That is not a tool's app id.")});

  for (const auto& c : cases) {
    const auto made = make_tool_shortcut(base(), exe(), c.request);
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error(), c.error) << c.what;
    // Since reading leaves out vanished shortcuts, equality with the first record also means the
    // first app's shortcut files survived the refusal.
    EXPECT_EQ(read_made_record(base(), "app-1"), first) << c.what;
  }
  EXPECT_TRUE(fs::exists(tmp_ / "data" / "tool-apps" / "app-1" / "icon.ico"));
}

TEST_F(ToolAppsMake, ShortRgbaIsDroppedAndBadRgbaFails) {
  auto r = request("app-1", "T");
  // Valid base64 of the wrong length: the make goes through and just the icon-64.rgba file is left
  // out.
  r.rgba_64 = base64(std::string(1000, 'x'));
  ASSERT_TRUE(make_tool_shortcut(base(), exe(), r));
  EXPECT_FALSE(fs::exists(tool_app_dir(base(), "app-1") / "icon-64.rgba"));
  // "@" is outside the base64 alphabet, so decoding itself fails, and that fails the whole make.
  r.rgba_64 = "@@@@";
  const auto made = make_tool_shortcut(base(), exe(), r);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(),
            core::CoreError::validation("The icon's picture could not be read.").marked(core::CoreError::Mark::Worded));
  // A picture that cannot be read is said before the earlier tool app is
  // taken away: it stays as it was.
  EXPECT_TRUE(read_made_record(base(), "app-1").made);
  EXPECT_TRUE(fs::exists(tool_app_dir(base(), "app-1") / "icon.ico"));
}

TEST_F(ToolAppsMake, MakingTwiceLeavesOnlyTheSecond) {
  ASSERT_TRUE(make_tool_shortcut(base(), exe(), request("app-1", "First")));
  auto second = request("app-1", "Second");
  // The second make asks for the Desktop alone, so the Start menu shortcut of the first must be
  // taken away and not merely left unlisted.
  second.start_menu = false;
  second.rgba_64.clear();
  const auto made = make_tool_shortcut(base(), exe(), second);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->places, std::vector<std::string>{"Desktop"});
  EXPECT_FALSE(fs::exists(start() / "quorvel-tool-app-1.desktop"));
  EXPECT_NE(read_file(desk() / "quorvel-tool-app-1.desktop").find("Name=Second\n"), std::string::npos);
}

TEST_F(ToolAppsMake, NamesThatCleanAlikeKeepTheirOwnShortcuts) {
  // Both names clean to the same text, so the ids alone must tell the files apart.
  const auto a = make_tool_shortcut(base(), exe(), request("app-a", "Budget: Q1"));
  const auto b = make_tool_shortcut(base(), exe(), request("app-b", "Budget / Q1"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, b->name);
  EXPECT_NE(a->shortcuts[0], b->shortcuts[0]);
  EXPECT_NE(a->shortcuts[1], b->shortcuts[1]);

  // A removal answers the empty state, the same value that reading gives for an app that was never
  // made.
  EXPECT_EQ(remove_made_shortcuts(base(), "app-a"), ToolAppState{});
  EXPECT_FALSE(read_made_record(base(), "app-a").made);
  EXPECT_FALSE(fs::exists(a->shortcuts[0]));
  EXPECT_FALSE(fs::exists(tool_app_dir(base(), "app-a")));
  EXPECT_EQ(read_made_record(base(), "app-b"), *b);
  EXPECT_TRUE(fs::exists(b->shortcuts[0]) && fs::exists(b->shortcuts[1]));
}

TEST_F(ToolAppsMake, RemovalDeletesOnlyTheAppsOwnShortcutFiles) {
  const auto a = make_tool_shortcut(base(), exe(), request("app-a", "A"));
  const auto b = make_tool_shortcut(base(), exe(), request("app-b", "B"));
  ASSERT_TRUE(a && b);

  // A record that lists far more than its own shortcuts.
  const fs::path outside = tmp_ / "precious" / "notes.txt";
  put_file(outside, "keep me");
  fs::create_directories(start() / "a folder");
  put_file(start() / "a folder" / "inside.txt", "keep me");
  fs::create_symlink(outside, desk() / "link.desktop");
  const fs::path planted_link = start() / "quorvel-tool-app-a.desktop";
  // The real shortcut has to go first, because create_symlink fails when the name is taken.
  fs::remove(planted_link);
  fs::create_symlink(outside, planted_link);  // A's own name, but a link
  ToolAppState forged{true, "A", {}, {}};
  // Mixes a foreign file, folders, links, another app's shortcuts and a roundabout ".." path to
  // the planted link. The last entry is the one that removal should delete: A's own Desktop
  // shortcut, still a regular file.
  for (const fs::path& p : {outside, outside.parent_path(), start() / "a folder", desk() / "link.desktop", planted_link,
                            fs::path(b->shortcuts[0]), fs::path(b->shortcuts[1]), start(), tmp_ / "data",
                            start() / ".." / "start" / "quorvel-tool-app-a.desktop", fs::path(a->shortcuts[1])}) {
    // One place is added per path to keep the two lists the same length, as in a real record.
    forged.places.push_back("Start menu");
    forged.shortcuts.push_back(p.string());
  }
  put_file(tool_app_dir(base(), "app-a") / "made.json", write_made_record(forged));

  (void)remove_made_shortcuts(base(), "app-a");
  EXPECT_EQ(read_file(outside), "keep me");
  EXPECT_EQ(read_file(start() / "a folder" / "inside.txt"), "keep me");
  // is_symlink looks at the link itself; exists would follow it and report on notes.txt instead.
  EXPECT_TRUE(fs::is_symlink(desk() / "link.desktop"));
  EXPECT_TRUE(fs::is_symlink(planted_link));
  EXPECT_TRUE(fs::exists(b->shortcuts[0]) && fs::exists(b->shortcuts[1]));
  EXPECT_TRUE(fs::exists(tool_app_dir(base(), "app-b") / "made.json"));
  EXPECT_FALSE(fs::exists(a->shortcuts[1]));  // its own regular file is gone
  EXPECT_FALSE(fs::exists(tool_app_dir(base(), "app-a")));
}

TEST_F(ToolAppsMake, ShortcutsDeletedByHandLeaveALeftOver) {
  const auto made = make_tool_shortcut(base(), exe(), request("app-1", "Left"));
  ASSERT_TRUE(made);
  for (const auto& p : made->shortcuts) fs::remove(p);
  const ToolAppState left = read_made_record(base(), "app-1");
  // The stored record said made, but with no shortcut left it reads as not made. The name and
  // places stay, which tells this left-over apart from an app that was never made.
  EXPECT_EQ(left, (ToolAppState{false, "Left", {"Start menu", "Desktop"}, {}}));
  // The count covers apps that still read as made, so the left-over adds nothing to it although
  // its folder is deleted.
  EXPECT_EQ(remove_all_made_shortcuts(base()), 0u);
  EXPECT_FALSE(fs::exists(tool_app_dir(base(), "app-1")));
}

TEST_F(ToolAppsMake, RemoveAllCountsTheMadeOnes) {
  EXPECT_EQ(remove_all_made_shortcuts(base()), 0u);  // no tool-apps folder
  ASSERT_TRUE(make_tool_shortcut(base(), exe(), request("app-1", "One")));
  ASSERT_TRUE(make_tool_shortcut(base(), exe(), request("app-2", "Two")));
  fs::create_directories(tool_app_dir(base(), "app-3"));  // no record
  put_file(tmp_ / "data" / "tool-apps" / "stray.txt", "a file, not a folder");
  // Two of the three folders count; app-3 has no record, yet its folder goes as well. The stray
  // file is passed over because it is not a folder.
  EXPECT_EQ(remove_all_made_shortcuts(base()), 2u);
  // The place folders themselves stay, emptied of shortcuts.
  EXPECT_TRUE(fs::is_empty(start()));
  EXPECT_TRUE(fs::is_empty(desk()));
  EXPECT_TRUE(fs::exists(tmp_ / "data" / "tool-apps" / "stray.txt"));
  EXPECT_FALSE(fs::exists(tool_app_dir(base(), "app-3")));
}

TEST_F(ToolAppsMake, FolderFailures) {
  // A folder that cannot be made is said whole, as a Storage error.
  const auto expect_not_made = [](const ToolAppResult& made, std::string_view lead) {
    // An ASSERT inside the lambda leaves the lambda alone, so the test goes on to its next block
    // after a failure here.
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind(), core::CoreError::Kind::Storage);
    EXPECT_EQ(made.error().mark(), core::CoreError::Mark::Worded);
    // Just the lead is compared, leaving the wording that follows it open.
    EXPECT_TRUE(made.error().text().starts_with(lead)) << made.error().text();
  };
  {
    // The place's folder cannot be made: the Start menu's path is a file.
    put_file(start(), "in the way");
    expect_not_made(make_tool_shortcut(base(), exe(), request("app-1", "T")),
                    "Quorvel could not open the Start menu: ");
    // The record must not claim an app whose shortcut could not be placed.
    EXPECT_FALSE(fs::exists(tool_app_dir(base(), "app-1") / "made.json"));
    fs::remove(start());
  }
  {
    auto r = request("app-1", "T");
    // With the Start menu left out, the Desktop is the one place that can fail.
    r.start_menu = false;
    put_file(desk(), "in the way");
    expect_not_made(make_tool_shortcut(base(), exe(), r), "Quorvel could not open the Desktop: ");
    fs::remove(desk());
  }
  {
    // Clears anything the earlier blocks left, so that a plain file can take the folder's name.
    fs::remove_all(tmp_ / "data" / "tool-apps");
    put_file(tmp_ / "data" / "tool-apps", "in the way");
    expect_not_made(make_tool_shortcut(base(), exe(), request("app-1", "T")),
                    "Quorvel could not make the folder for the app's icon: ");
  }
}

TEST_F(ToolAppsMake, MissingPlaces) {
  // Overrides the fixture's own setting. HOME and XDG_DATA_HOME are unset too, so that neither can
  // supply a place instead.
  EnvGuard no_dir("QUORVEL_SHORTCUT_DIR", std::nullopt);
  EnvGuard no_home("HOME", std::nullopt);
  EnvGuard no_data("XDG_DATA_HOME", std::nullopt);
  auto r = request("app-1", "T");
  auto made = make_tool_shortcut(base(), exe(), r);
  ASSERT_FALSE(made);
  // Both places are missing here, and the Start menu is the one reported; the Desktop's message
  // appears once the Start menu is not asked for.
  EXPECT_EQ(made.error(), core::CoreError::not_found("Quorvel could not find the Start menu on this computer."));
  r.start_menu = false;
  made = make_tool_shortcut(base(), exe(), r);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), core::CoreError::not_found("Quorvel could not find the Desktop on this computer."));
}

// Making a tool app again where a place it asks for cannot be found says so
// and leaves the tool app that was there as it was: its shortcuts, icons
// and record.
TEST_F(ToolAppsMake, AMakeThatCannotFindItsPlacesKeepsTheEarlierApp) {
  auto first = make_tool_shortcut(base(), exe(), request("app-1", "Budget"));
  ASSERT_TRUE(first) << first.error().text();
  const fs::path folder = tool_app_dir(base(), "app-1");
  // Kept as raw text, so that even a rewrite of the record with different bytes would show.
  const std::string record = read_file(folder / "made.json");

  EnvGuard no_dir("QUORVEL_SHORTCUT_DIR", std::nullopt);
  EnvGuard no_home("HOME", std::nullopt);
  EnvGuard no_data("XDG_DATA_HOME", std::nullopt);
  // The first pass asks for both places and the second for the Desktop alone, so both lookups are
  // seen to fail before the earlier app is touched.
  for (const bool desktop_only : {false, true}) {
    auto r = request("app-1", "Budget again");
    if (desktop_only) r.start_menu = false;
    ASSERT_FALSE(make_tool_shortcut(base(), exe(), r));
    EXPECT_EQ(read_file(folder / "made.json"), record);
    for (const std::string& shortcut : first->shortcuts) EXPECT_TRUE(fs::exists(shortcut)) << shortcut;
    for (const char* icon : {"icon.ico", "icon.icns", "icon.png"}) EXPECT_TRUE(fs::exists(folder / icon)) << icon;
    EXPECT_TRUE(read_made_record(base(), "app-1").made);
  }
}

TEST_F(ToolAppsMake, BuildChecksTheToolAndTakesTheChosenProgram) {
  // The space in the path forces the quoting that the Exec check at the end looks for.
  EnvGuard exe_env("QUORVEL_APP_EXE", "/srv/other build/quorvel");
  // The lookup is passed in by the caller; this one refuses any id, using the same error that the
  // test then expects back unchanged.
  auto missing = [](std::string_view id) -> core::Result<void> {
    return std::unexpected(no_such_tool(id));
  };
  const auto refused = build_tool_app(base(), request("app-x", "T"), missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), no_such_tool("app-x"));  // handed on as the lookup made it
  // Not even the shortcut folder appears, so the lookup is asked before anything is written.
  EXPECT_FALSE(fs::exists(tmp_ / "shortcuts"));

  auto found = [](std::string_view) -> core::Result<void> { return {}; };
  const auto made = build_tool_app(base(), request("app-x", "T"), found);
  ASSERT_TRUE(made) << core::shown_text(made.error());
  EXPECT_NE(read_file(made->shortcuts[0]).find("Exec=\"/srv/other build/quorvel\" --tool app-x\n"), std::string::npos);
}

TEST(ToolAppsExecutable, ChoiceOfProgram) {
  {
    // Set but empty differs from unset: the empty value is used as it is, while an unset variable
    // falls back to the running program.
    EnvGuard exe_env("QUORVEL_APP_EXE", "");
    EXPECT_EQ(tool_app_executable(), fs::path());  // taken unchanged, even empty
  }
  EnvGuard exe_env("QUORVEL_APP_EXE", std::nullopt);
  // On Linux this link names the running program, which here is the test binary.
  EXPECT_EQ(tool_app_executable(), fs::read_symlink("/proc/self/exe"));
}

TEST_F(ToolAppsMake, WrittenShortcutsPassTheValidator) {
  const auto validator = find_validator();
  if (!validator) GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  const auto made =
      make_tool_shortcut(base(), "/opt/My Apps/100% q/quorvel", request("app-v_1", "Café: \"plan\" 2024"));
  ASSERT_TRUE(made) << core::shown_text(made.error());
  for (const auto& path : made->shortcuts) {
    auto child =
        platform::spawn({.program = validator->string(), .args = {path}, .stdout_mode = platform::Stdio::Pipe});
    ASSERT_TRUE(child);
    // Reads to the end before waiting; a child blocked on a full pipe would never exit.
    const auto out = child->stdout_pipe().read_to_end();
    const auto status = child->wait();
    ASSERT_TRUE(status && out);
    // Hints are allowed; errors and warnings are not.
    EXPECT_TRUE(status->success()) << *out;
    // The output is searched as well as the exit status, because a warning need not make the
    // validator fail.
    EXPECT_EQ(out->find("error:"), std::string::npos) << *out << read_file(path);
    EXPECT_EQ(out->find("warning:"), std::string::npos) << *out << read_file(path);
  }
}

}  // namespace
}  // namespace quorvel::factory
