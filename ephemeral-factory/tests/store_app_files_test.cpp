// An app's files: creation, listing and finding, data, page and blueprint.

#include <sys/stat.h>

#include <regex>
#include <string>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/fallback/fallback_blueprint.hpp"
#include "quorvel/factory/tool_page.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

namespace fallback = quorvel::fallback;

using AppFiles = StoreFixture;

// Writes a manifest by hand, for listing cases that creation cannot make.
void put_manifest(const fs::path& folder, std::string id, std::string updated_at, const fs::path& storage_dir) {
  core::MiniAppMetadata meta;
  meta.app_id = std::move(id);
  meta.title = "T";
  meta.lifespan = core::LifespanTier::Project;
  // Copied before the next lines move updated_at away; in the other order created_at would be
  // copied from a moved-from string.
  meta.created_at = updated_at;
  meta.updated_at = std::move(updated_at);
  // Passed apart from folder, so that a test can write a record that names a place other than the
  // one it lies in.
  meta.storage_dir = storage_dir;
  fs::create_directories(folder);
  write_file(folder / "manifest.json", *core::mini_app_metadata_to_json_pretty(meta));
}

TEST_F(AppFiles, CreateWritesTheFourFilesInTheLifespansFolder) {
  json::Value data{{"expenses", json::Value::array()}};
  auto meta = make("flash-one", core::LifespanTier::Flash, data);
  const fs::path folder = folders().flash_apps / "flash-one";
  EXPECT_EQ(meta.storage_dir, folder);
  EXPECT_EQ(meta.created_at, meta.updated_at);
  EXPECT_TRUE(json::json_equal(parse_file(folder / "data.json"), data));
  // Checks the bytes as well as the value: two spaces of indent, an empty array on one line and no
  // newline at the end.
  EXPECT_EQ(read_file(folder / "data.json"), "{\n  \"expenses\": []\n}");
  auto bp = core::app_blueprint_from_slice(read_file(folder / "blueprint.json"));
  ASSERT_TRUE(bp.has_value());
  EXPECT_EQ(bp->app_id, "flash-one");
  EXPECT_EQ(bp->title, "Tool flash-one");
  // A tool made from parts starts as a draft; one made as its own page starts committed, as
  // BlueprintWritesFollowTheirRules shows.
  EXPECT_EQ(bp->mode, core::BlueprintMode::Draft);
  // The rule blueprint for the app's texts and data ("About Tool flash-one"
  // names no trip: the renovation example).
  const auto want = fallback::fallback_blueprint("flash-one", "Tool flash-one", "About Tool flash-one", data);
  // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
  ASSERT_EQ(bp->widgets.size(), want.widgets.size());
  for (std::size_t i = 0; i < want.widgets.size(); ++i) EXPECT_EQ(bp->widgets[i].id, want.widgets[i].id);
  EXPECT_EQ(bp->theme.id, want.theme.id);
  // A tool with parts shows them on its own page too, drawn from its
  // blueprint, with the app script for this app and the bridge port.
  EXPECT_EQ(read_file(folder / "index.html"),
            factory::page_with_app_script(factory::render_tool_page(*bp), "flash-one", 4173));
  // The record on disk must match the metadata returned to the caller byte for byte, so neither
  // may be changed after the other is made.
  EXPECT_EQ(read_file(folder / "manifest.json"), *core::mini_app_metadata_to_json_pretty(meta));

  // A tool made without parts keeps the page it was made with.
  auto blank = draft("Blank");
  // The description is the one field set over the draft. The blueprint must then have no widgets,
  // and the page must be the draft's own html plus the app script, not one drawn by
  // render_tool_page.
  blank.description = "Nothing built yet. Sketch it or describe it, then press Build tool.";
  ASSERT_TRUE(store->create_app("blank-one", core::LifespanTier::Flash, blank).has_value());
  EXPECT_TRUE(store->load_blueprint("blank-one")->widgets.empty());
  EXPECT_EQ(read_file(folders().flash_apps / "blank-one" / "index.html"),
            factory::page_with_app_script(blank.html, "blank-one", 4173));

  // Every other lifespan lives under project_apps.
  EXPECT_EQ(make("archived-one", core::LifespanTier::Archived).storage_dir, folders().project_apps / "archived-one");
}

// A tool's folders and files are this account's alone, whatever the umask:
// folders 0700, files 0600, and data saved later stays so.
TEST_F(AppFiles, ToolsAreReadableByThisAccountOnly) {
  // Under 022 a folder asked for with 0777 comes out as 0755 and a file asked for with 0666 as
  // 0644. The 0700 and 0600 expected below therefore have to come from the store itself and not
  // from a strict mask of the account running the test.
  const mode_t old_mask = ::umask(022);
  // A new directory, so that the cache and data folders are opened after the mask is set and their
  // modes are tested too.
  TempDir fresh;
  auto opened = factory::open_factory_dirs(fresh / "cache", fresh / "data", 0, false);
  ASSERT_TRUE(opened.has_value());
  factory::EphemeralFactory tools(*opened, engine, bus);
  const auto meta = tools.create_app("mine", core::LifespanTier::Project, draft("Mine"));
  ASSERT_TRUE(meta.has_value());
  // Saving comes before the mode checks so that data.json is looked at after a later write, not
  // just after creation.
  ASSERT_TRUE(core::block_on(tools.save_data("mine", json::Value{{"rows", json::Value::array()}}, "test")));
  ::umask(old_mask);
  const auto mode = quorvel::testing::file_mode;
  for (const fs::path& folder : {fresh / "data", fresh / "data" / "project_apps", fresh / "data" / "archives",
                                 fresh / "cache" / "flash_apps", meta->storage_dir})
    EXPECT_EQ(mode(folder), 0700u) << folder;
  for (const char* file : {"manifest.json", "data.json", "blueprint.json", "index.html"})
    EXPECT_EQ(mode(meta->storage_dir / file), 0600u) << file;
}

TEST_F(AppFiles, CreateRefusesAFolderThatExistsAndLeavesItAlone) {
  make("taken");
  // Written in a form the store would not produce itself, with its object on one line, so that any
  // rewrite of the file shows in the comparison of bytes below.
  write_file(folders().project_apps / "taken" / "data.json", "{\"mine\": 1}");
  auto again = store->create_app("taken", core::LifespanTier::Project, draft("Other"));
  ASSERT_FALSE(again.has_value());
  // Callers tell this failure from other storage errors by is_app_folder_taken, not by the text of
  // the error.
  EXPECT_TRUE(factory::is_app_folder_taken(again.error()));
  EXPECT_EQ(read_file(folders().project_apps / "taken" / "data.json"), "{\"mine\": 1}");
  // A folder without any manifest blocks the id too.
  fs::create_directories(folders().flash_apps / "stray");
  // The folder is empty, so the refusal has to rest on the folder being there and not on a record
  // found in it.
  auto stray = store->create_app("stray", core::LifespanTier::Flash, draft("S"));
  ASSERT_FALSE(stray.has_value());
  EXPECT_TRUE(factory::is_app_folder_taken(stray.error()));
  // A storage error of another cause must not be taken for a used id.
  EXPECT_FALSE(factory::is_app_folder_taken(core::CoreError::storage("disk full")));
}

TEST_F(AppFiles, IdsThatCannotNameAFolderAreRefused) {
  // Each id breaks the rule in its own way: empty, a dot name, a path separator of either kind, a
  // space, a byte outside ASCII, a dot inside the name, and a newline after a character that is
  // allowed. Several would lead out of the lifespan folder if they were joined to its path.
  for (std::string id : {"", ".", "..", "a/b", "../up", "a b", "caf\xc3\xa9", "a\\b", "x.json", "-\n"}) {
    auto made = store->create_app(id, core::LifespanTier::Project, draft("T"));
    ASSERT_FALSE(made.has_value()) << id;
    EXPECT_EQ(made.error().kind(), core::CoreError::Kind::Storage);
    // A refused id shares the Storage kind with a taken folder, so this check keeps the two apart.
    EXPECT_FALSE(factory::is_app_folder_taken(made.error()));
  }
  // The refusal has to come before anything is created, or a failed call would leave a folder
  // behind.
  EXPECT_TRUE(fs::is_empty(folders().project_apps));
  EXPECT_TRUE(fs::is_empty(dir / "data"  / "archives"));
  // Letters, digits, "-" and "_" are accepted, and a single "-" or "_" is enough for an id.
  for (std::string id : {"a", "Z9", "app-x_1", "-", "_"}) EXPECT_TRUE(factory::is_valid_app_id(id)) << id;
}

TEST_F(AppFiles, ListingOrderAndWhatCountsAsAnApp) {
  // Shared by f and p, so that their order depends on the rule for equal stamps alone.
  const std::string same = "2025-03-01T10:20:30+00:00";
  put_manifest(folders().flash_apps / "f", "f", same, folders().flash_apps / "f");
  put_manifest(folders().project_apps / "p", "p", same, folders().project_apps / "p");
  // Half a second after the shared stamp, so the fraction has to count in the ordering; "older"
  // lies one second before it.
  put_manifest(folders().project_apps / "newer", "newer", "2025-03-01T10:20:30.5+00:00",
               folders().project_apps / "newer");
  put_manifest(folders().project_apps / "older", "older", "2025-03-01T10:20:29+00:00",
               folders().project_apps / "older");
  // Not apps: loose files, a folder without a manifest, a broken manifest.
  write_file(folders().project_apps / "notices.json", "{}");
  fs::create_directories(folders().project_apps / "empty");
  fs::create_directories(folders().project_apps / "broken");
  // The text is 19 bytes long and lacks its closing brace, which is where column 19 in the error
  // expected below comes from.
  write_file(folders().project_apps / "broken" / "manifest.json", "{\"app_id\": \"broken\"");
  fs::create_directories(folders().project_apps / "latin1");
  // These bytes are not valid UTF-8. The listing has to pass over such a record rather than fail
  // as a whole.
  write_file(folders().project_apps / "latin1" / "manifest.json", "\xff\xfe");

  auto list = store->list_apps();
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> ids;
  for (const auto& app : *list) ids.push_back(app.app_id);
  // Later first; equal stamps keep project_apps before flash_apps.
  EXPECT_EQ(ids, (std::vector<std::string>{"newer", "p", "f", "older"}));
  // A folder whose record cannot be read is no tool that opens; it is told
  // what is wrong.
  EXPECT_EQ(store->find_app("broken").error().text(),
            "The tool broken cannot be opened. Its record (manifest.json) cannot be read: EOF while parsing an object "
            "at line 1 column 19");
  // Unreadable and absent tools share the NotFound kind; the text alone tells the person which of
  // the two it is.
  EXPECT_EQ(store->find_app("broken").error().kind(), core::CoreError::Kind::NotFound);
  EXPECT_EQ(store->find_app("nothing").error().text(), "There is no tool nothing on this computer.");
}

TEST_F(AppFiles, FindingGoesByTheRecordInTheFolderOfItsName) {
  // The same id in both folders: the later stamp wins.
  put_manifest(folders().flash_apps / "dup", "dup", "2025-01-01T00:00:00+00:00", folders().flash_apps / "dup");
  put_manifest(folders().project_apps / "dup", "dup", "2025-02-01T00:00:00+00:00", folders().project_apps / "dup");
  // The project record is a month later than the flash one, so find_app returns its storage_dir.
  EXPECT_EQ(store->find_app("dup")->storage_dir, folders().project_apps / "dup");
  // A record that names another tool than its folder is not followed, nor
  // the folder it names: the tool is shown as damaged, and the files there
  // are left alone.
  const fs::path elsewhere = dir / "elsewhere";
  // The record is wrong in two ways: its id differs from the folder's name, and its storage_dir
  // points outside the app folders. Following either one would let a save reach the files in
  // elsewhere.
  put_manifest(folders().project_apps / "folder-name", "real-id", "2025-01-01T00:00:00+00:00", elsewhere);
  fs::create_directories(elsewhere);
  write_file(elsewhere / "data.json", "[1, 2]");
  EXPECT_EQ(store->find_app("real-id").error().text(), "There is no tool real-id on this computer.");
  EXPECT_EQ(store->find_app("folder-name").error().kind(), core::CoreError::Kind::NotFound);
  // Saving under the id that the record claims has to fail, and the next line shows that data.json
  // in elsewhere kept its bytes.
  EXPECT_FALSE(run(store->save_data("real-id", json::Value{{"rows", json::Value::array()}}, "test")).has_value());
  EXPECT_EQ(read_file(elsewhere / "data.json"), "[1, 2]");
  const auto damaged = factory::scan_damaged_apps(folders()).value();
  // Also shows that the two "dup" folders do not count as damaged, since each record names its own
  // folder. The test must stop here on an empty list, because damaged[0] is read next.
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged[0].name, "folder-name");
  EXPECT_EQ(damaged[0].folder, folders().project_apps / "folder-name");
  EXPECT_EQ(damaged[0].problem,
            "Its record (manifest.json) names the tool \u201creal-id\u201d, not the one of its folder, so Quorvel does "
            "not take it for that tool (a folder copied beside its tool keeps the first one's record).");
}

TEST_F(AppFiles, LoadDataFailsForMissingOrBrokenData) {
  make("d");
  fs::remove(folders().project_apps / "d" / "data.json");
  // The tool itself is still found, so a missing or cut-off data.json is a Storage error; an id
  // without a tool gives NotFound instead.
  EXPECT_EQ(store->load_data("d").error().kind(), core::CoreError::Kind::Storage);
  write_file(folders().project_apps / "d" / "data.json", "{\"a\":");
  EXPECT_EQ(store->load_data("d").error().kind(), core::CoreError::Kind::Storage);
  EXPECT_EQ(store->load_data("nope").error().kind(), core::CoreError::Kind::NotFound);
}

TEST_F(AppFiles, MissingBlueprintIsMadeAndStoredOnce) {
  make("b");
  const fs::path file = folders().project_apps / "b" / "blueprint.json";
  // Creation writes a blueprint, so it has to be taken away to bring about the case under test.
  fs::remove(file);
  auto first = store->load_blueprint("b");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->app_id, "b");
  // The title of the new blueprint comes from the tool's record, since the blueprint that held it
  // is gone.
  EXPECT_EQ(first->title, "Tool b");
  ASSERT_TRUE(fs::exists(file));
  const std::string stored = read_file(file);
  auto second = store->load_blueprint("b");
  ASSERT_TRUE(second.has_value());
  // An equal stamp here and equal bytes below show that the second load read the stored file
  // instead of making another blueprint.
  EXPECT_EQ(second->updated_at, first->updated_at);
  EXPECT_EQ(read_file(file), stored);
}

TEST_F(AppFiles, UnreadableBlueprintIsKeptBesideTheDefault) {
  make("u");
  const fs::path folder = folders().project_apps / "u";
  // Cut off and not valid JSON, so the load cannot parse it and has to fall back to a blueprint
  // made afresh.
  const std::string broken = "{\"app_id\": \"u\", \"title\": oops";
  write_file(folder / "blueprint.json", broken);
  auto bp = store->load_blueprint("u");
  ASSERT_TRUE(bp.has_value());
  EXPECT_EQ(bp->title, "Tool u");
  // The fresh blueprint takes the usual file name, so a later load finds one it can parse.
  EXPECT_TRUE(core::app_blueprint_from_slice(read_file(folder / "blueprint.json")).has_value());
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Goes by the prefix alone, because the rest of the name varies from run to run.
    if (entry.path().filename().string().starts_with(factory::kUnreadableBlueprintPrefix)) kept.push_back(entry.path());
  }
  // Exactly one copy: none would mean the person's text was lost, and kept[0] is read below.
  ASSERT_EQ(kept.size(), 1u);
  // regex_match needs the whole name to fit, so nothing but digits may follow the dash.
  EXPECT_TRUE(std::regex_match(kept[0].filename().string(), std::regex(R"(blueprint\.json\.unreadable-\d+)")));
  EXPECT_EQ(read_file(kept[0]), broken);
}

TEST_F(AppFiles, BlueprintWritesFollowTheirRules) {
  // A mini app made as its own page keeps it through a save without parts.
  auto own = draft("Own");
  own.own_page = true;
  ASSERT_TRUE(store->create_app("own", core::LifespanTier::Project, own).has_value());
  const core::AppBlueprint own_bp = *store->load_blueprint("own");
  EXPECT_TRUE(own_bp.widgets.empty());
  // Making a tool as its own page skips the draft state, although its blueprint has no widgets.
  EXPECT_EQ(own_bp.mode, core::BlueprintMode::Committed);
  EXPECT_EQ(own_bp.description, own.description);
  const std::string own_page = factory::page_with_app_script(own.html, "own", 4173);
  EXPECT_EQ(read_file(folders().project_apps / "own" / "index.html"), own_page);
  // Saves the blueprint back unchanged. It has no widgets, so drawing a page from it would replace
  // the html the tool was made with; the check below shows that this page is kept.
  ASSERT_TRUE(factory::write_blueprint_files(folders(), "own", own_bp, store->page_maker).has_value());
  EXPECT_EQ(read_file(folders().project_apps / "own" / "index.html"), own_page);

  make("w");
  const fs::path folder = folders().project_apps / "w";
  core::AppBlueprint bp = *store->load_blueprint("w");
  // Needed for the case to mean anything: clearing a list that is already empty would not test the
  // step from parts to no parts.
  ASSERT_FALSE(bp.widgets.empty());
  // A foreign id on purpose. The id passed to write_blueprint_files has to win, both in the
  // returned blueprint and in the stored file.
  bp.app_id = "someone-else";
  bp.title = "Renamed";
  bp.description = "New words";
  // No parts left: the page drawn from them is drawn again, without them.
  bp.widgets.clear();
  bp.regions.clear();
  auto stored = factory::write_blueprint_files(folders(), "w", bp, store->page_maker);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->app_id, "w");
  // Compared with a page drawn from the stored blueprint, not from bp, whose app_id is still the
  // foreign one.
  EXPECT_EQ(read_file(folder / "index.html"),
            factory::page_with_app_script(factory::render_tool_page(*stored), "w", 4173));
  auto meta = store->find_app("w");
  // Title, description and stamp are carried over into the record, so that the listing and the
  // blueprint agree after a save.
  EXPECT_EQ(meta->title, "Renamed");
  EXPECT_EQ(meta->description, "New words");
  EXPECT_EQ(meta->updated_at, stored->updated_at);
  EXPECT_EQ(core::app_blueprint_from_slice(read_file(folder / "blueprint.json"))->app_id, "w");

  // With parts: the tool page is drawn and given its app script.
  core::WidgetNode part;
  part.id = "w1";
  part.widget_type = "data.grid";
  bp.widgets.push_back(part);
  factory::PageMaker pages;
  pages.render_page = [](const core::AppBlueprint& b) { return "<page " + b.title + ">"; };
  pages.add_app_script = [](std::string_view html, std::string_view id, std::uint16_t port) {
    return std::string(html) + "<script " + std::string(id) + " " + std::to_string(port) + ">";
  };
  ASSERT_TRUE(factory::write_blueprint_files(folders(), "w", bp, pages).has_value());
  // bp still says "someone-else", so the "w" in the script part has to come from the id argument;
  // "Renamed" comes from the blueprint.
  EXPECT_EQ(read_file(folder / "index.html"), "<page Renamed><script w 4173>");
}

TEST_F(AppFiles, StampsAreUtcWithAnOffsetAndAShortFraction) {
  auto meta = make("s");
  // The fraction is absent or has 3, 6 or 9 digits, and the offset is written out.
  // "10:20:30.500+00:00" fits after the date; "10:20:30.5+00:00" and a closing "Z" do not.
  EXPECT_TRUE(std::regex_match(meta.created_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
      << meta.created_at;
}

}  // namespace
}  // namespace store_test
