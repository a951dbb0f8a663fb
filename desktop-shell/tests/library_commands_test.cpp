// The library commands through the dispatcher: the file name and size rules
// with their texts, stored files waiting for the next start, removal, the
// folder made before it is opened, settings, themes and the build stop.

#include "quorvel/builder/build_stop.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

constexpr std::string_view kNameText =
    "A library file is one file ending in .json, or the .html page of a control one brings, with a plain name.";

class LibraryCommandsTest : public ShellFixture {
 protected:
  // The library is built once a process, from the folder as it is then:
  // build it over the empty folder before any file is added.
  void SetUp() override {
    ShellFixture::SetUp();
    report_at_start = ok_value("library_report");
  }
  json::Value report_at_start;

  std::string add(std::string_view name, std::string_view content) {
    json::Value args = {{"name", std::string(name)}, {"content", std::string(content)}};
    return json::to_text(args).value();
  }
};

TEST_F(LibraryCommandsTest, TheReportHasItsFiveKeysInByteOrder) {
  const std::string text = ok("library_report");
  EXPECT_TRUE(text.starts_with(R"({"files":[],"folder":")")) << text;
  EXPECT_NE(text.find(R"(,"gone":[],"shipped":{"parts":)"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(R"(},"waiting":[]})")) << text;
  EXPECT_EQ(report_at_start["folder"], (dir / "library").string());
}

TEST_F(LibraryCommandsTest, NamesAreCheckedBeforeTheContent) {
  const std::string long_name = std::string(116, 'a') + ".json";  // 121 bytes
  for (const std::string& name : {std::string("notes.txt"), long_name, std::string("sub/pack.json"),
                                  std::string(".hidden.json"), std::string("../pack.json"), std::string("")}) {
    EXPECT_EQ(fails("add_library_file", add(name, "not json at all")), kNameText) << name;
  }
  EXPECT_EQ(fails("add_library_file", add(std::string(400, 'x') + ".txt", std::string(4000001, ' '))), kNameText);
  EXPECT_FALSE(fs::exists(dir / "library"));
}

TEST_F(LibraryCommandsTest, SizeAndLayoutAreChecked) {
  EXPECT_EQ(fails("add_library_file", add("big.html", std::string(4000001, 'x'))),
            "That file is too large for the library (the most is 4 MB).");
  const std::string bad = fails("add_library_file", add("Pack.JSON", "{not json"));
  EXPECT_TRUE(bad.starts_with("That file is not laid out as a library file: ")) << bad;
  EXPECT_GT(bad.size(), std::string_view("That file is not laid out as a library file: ").size());

  // A page is stored whatever it holds, and only a new .json file waits
  // for the next start.
  const json::Value report = ok_value("add_library_file", add("page.html", std::string(4000000, 'x')));
  EXPECT_EQ(report["waiting"], json::Value::array());
  EXPECT_EQ(fs::file_size(dir / "library" / "page.html"), 4000000u);
  EXPECT_EQ(ok_value("add_library_file", add("extra.json", "{}"))["waiting"], j(R"(["extra.json"])"));
}

// A pack or file added under the name of a file already in the folder keeps
// that file beside it, and the answer says where.
TEST_F(LibraryCommandsTest, AddingOverAFileOfThatNameKeepsItAndSaysWhere) {
  fs::create_directories(dir / "library");
  write_file(dir / "library" / "seed-order.json", R"({"parts": [], "note": "mine"})");
  const json::Value report = ok_value("add_library_file", add("seed-order.json", "{}"));
  ASSERT_TRUE(report.contains("kept_aside")) << report.dump();
  const fs::path kept = report["kept_aside"]["file"].get<std::string>();
  EXPECT_EQ(read_file(kept), R"({"parts": [], "note": "mine"})");
  EXPECT_EQ(kept.parent_path(), dir / "library");
  EXPECT_EQ(report["kept_aside"]["note"],
            "A file named seed-order.json was in the library folder already, with other contents; it is kept as " +
                kept.filename().string() + " in the same folder, and the file added takes its place.");
  EXPECT_EQ(report["waiting"], j(R"(["seed-order.json"])"));
  EXPECT_EQ(read_file(dir / "library" / "seed-order.json"), "{}");
  // Added again as it is now: nothing is kept, and the answer is the report.
  EXPECT_FALSE(ok_value("add_library_file", add("seed-order.json", "{}")).contains("kept_aside"));
}

TEST_F(LibraryCommandsTest, RemovingChecksTheNameThenThePresence) {
  EXPECT_EQ(fails("remove_library_file", R"({"name":"../x.json"})"), "That is not a file in the library folder.");
  EXPECT_EQ(fails("remove_library_file", R"({"name":"absent.json"})"), "That file is no longer in the library folder.");
  ok("add_library_file", add("page.html", "<p>hi</p>"));
  const json::Value report = ok_value("remove_library_file", R"({"name":"page.html"})");
  EXPECT_EQ(report["waiting"], json::Value::array());
  EXPECT_FALSE(fs::exists(dir / "library" / "page.html"));
}

TEST_F(LibraryCommandsTest, TheFolderIsMadeBeforeItIsOpened) {
  EXPECT_EQ(ok("open_library_folder"), "null");
  EXPECT_TRUE(fs::is_directory(dir / "library"));
  ASSERT_EQ(hooks->folders.size(), 1u);
  EXPECT_EQ(hooks->folders[0], dir / "library");

  folder_opens = false;
  EXPECT_EQ(fails("open_library_folder"), "The folder could not be opened on this computer.");

  write_file(dir / "blocker", "a file where a folder should be");
  EnvGuard blocked("QUORVEL_LIBRARY_DIR", (dir / "blocker" / "library").string());
  const std::string text = fails("open_library_folder");
  EXPECT_TRUE(text.starts_with("The library folder could not be made: ")) << text;
}

TEST_F(LibraryCommandsTest, SettingsThemesAndStop) {
  EXPECT_TRUE(ok_value("part_options").is_object());
  EXPECT_TRUE(ok_value("list_library_themes").is_array());

  // With no build running the stop answers null and leaves nothing behind.
  EXPECT_EQ(ok("stop_tool_build"), "null");
  const quorvel::builder::ToolBuild later("tool-1", "main");
  EXPECT_FALSE(later.stop_requested());
}

TEST_F(LibraryCommandsTest, StopReachesTheCallingWindowsToolOnly) {
  namespace builder = quorvel::builder;
  const builder::ToolBuild from_main("tool-1", "main");
  const builder::ToolBuild in_own_window("tool-2");
  const builder::ToolBuild other("tool-3", "tool-tool-3");
  // The main window stops the build asked from it.
  ASSERT_TRUE(call("stop_tool_build", "{}", {"main", true}).has_value());
  EXPECT_TRUE(from_main.stop_requested());
  EXPECT_FALSE(in_own_window.stop_requested());
  EXPECT_FALSE(other.stop_requested());
  // A tool window stops the build of the tool it shows.
  ASSERT_TRUE(call("stop_tool_build", "{}", {"tool-tool-2", true, "tool-2"}).has_value());
  EXPECT_TRUE(in_own_window.stop_requested());
  EXPECT_FALSE(other.stop_requested());
}

}  // namespace
}  // namespace shell_test
