// The example-tool step, on a table of stand-in examples.

#include <array>
#include <string>

#include "quorvel/factory/examples.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

factory::MiniAppDraft tracker(std::string_view text) {
  auto d = draft(std::string(text), json::Value{{"expenses", json::Value::array()}});
  d.html = "<tracker page>";
  return d;
}
factory::MiniAppDraft trip(std::string_view text) {
  auto d = draft(std::string(text), json::Value{{"activities", json::Value::array()}});
  d.html = "<trip page>";
  return d;
}

constexpr std::array<factory::ExampleTool, 2> kExamples{{
    {"ex-tracker", core::LifespanTier::Project, &tracker, "Tracker install", "Tracker install"},
    {"ex-trip", core::LifespanTier::Flash, &trip, "Trip install", "Trip refresh"},
}};

struct Examples : ::testing::Test {
  TempDir dir;
  factory::FactoryFolders folders = *factory::open_factory_dirs(dir / "c", dir / "d", 0, false);
  factory::PageMaker pages = [] {
    auto p = factory::default_page_maker();
    p.add_app_script = [](std::string_view html, std::string_view id, std::uint16_t port) {
      return std::string(html) + "+script(" + std::string(id) + "," + std::to_string(port) + ")";
    };
    return p;
  }();

  core::Result<void> step(bool install) { return factory::install_example_tools(folders, install, kExamples, pages); }
};

TEST_F(Examples, ThisBuildCarriesNoneYet) { EXPECT_TRUE(factory::example_tools().empty()); }

TEST_F(Examples, InstalledIntoAnEmptyStoreOnlyWhenSwitchedOn) {
  ASSERT_TRUE(step(false).has_value());
  EXPECT_TRUE(scan_app_lists(folders)->empty());
  ASSERT_TRUE(step(true).has_value());
  auto tracker_meta = factory::find_app_record(folders, "ex-tracker");
  auto trip_meta = factory::find_app_record(folders, "ex-trip");
  ASSERT_TRUE(tracker_meta.has_value());
  ASSERT_TRUE(trip_meta.has_value());
  EXPECT_EQ(tracker_meta->storage_dir, folders.project_apps / "ex-tracker");
  EXPECT_EQ(trip_meta->storage_dir, folders.flash_apps / "ex-trip");
  EXPECT_EQ(trip_meta->title, "Trip install");
  EXPECT_EQ(read_file(folders.project_apps / "ex-tracker" / "index.html"), "<tracker page>+script(ex-tracker,0)");
}

TEST_F(Examples, AnUnrelatedAppStopsTheInstall) {
  ASSERT_TRUE(factory::create_app(folders, "mine", core::LifespanTier::Project, draft("Mine"), pages).has_value());
  ASSERT_TRUE(step(true).has_value());
  EXPECT_EQ(scan_app_lists(folders)->size(), 1u);
}

TEST_F(Examples, RefreshRewritesPageAndNamesButKeepsDataAndBlueprint) {
  ASSERT_TRUE(step(true).has_value());
  const fs::path trip_dir = folders.flash_apps / "ex-trip";
  auto meta = *factory::find_app_record(folders, "ex-trip");
  meta.title = "My own name";
  write_file(trip_dir / "manifest.json", *core::mini_app_metadata_to_json_pretty(meta));
  write_file(trip_dir / "index.html", "old");
  write_file(trip_dir / "data.json", "{\"mine\": true}");
  const std::string blueprint = read_file(trip_dir / "blueprint.json");
  folders.bridge_port->store(9);

  ASSERT_TRUE(step(false).has_value());  // refreshes with the switch off too
  EXPECT_EQ(read_file(trip_dir / "index.html"), "<trip page>+script(ex-trip,9)");
  auto after = *factory::find_app_record(folders, "ex-trip");
  EXPECT_EQ(after.title, "Trip refresh");
  EXPECT_EQ(after.updated_at, meta.updated_at);
  EXPECT_EQ(read_file(trip_dir / "data.json"), "{\"mine\": true}");
  EXPECT_EQ(read_file(trip_dir / "blueprint.json"), blueprint);

  // Same title, a description naming "Mini-App": the description is reset.
  auto tracker_meta = *factory::find_app_record(folders, "ex-tracker");
  tracker_meta.description = "An old Mini-App";
  write_file(tracker_meta.storage_dir / "manifest.json", *core::mini_app_metadata_to_json_pretty(tracker_meta));
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(factory::find_app_record(folders, "ex-tracker")->description, "About Tracker install");
}

TEST_F(Examples, EveryCopyOfAnExampleIsRefreshed) {
  ASSERT_TRUE(step(true).has_value());
  // The tracker copied into the flash folder as well.
  fs::copy(folders.project_apps / "ex-tracker", folders.flash_apps / "ex-tracker");
  auto copy = *factory::find_app_record(folders, "ex-tracker");
  copy.storage_dir = folders.flash_apps / "ex-tracker";
  write_file(copy.storage_dir / "manifest.json", *core::mini_app_metadata_to_json_pretty(copy));
  write_file(folders.project_apps / "ex-tracker" / "index.html", "old");
  write_file(folders.flash_apps / "ex-tracker" / "index.html", "old");
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(read_file(folders.project_apps / "ex-tracker" / "index.html"), "<tracker page>+script(ex-tracker,0)");
  EXPECT_EQ(read_file(folders.flash_apps / "ex-tracker" / "index.html"), "<tracker page>+script(ex-tracker,0)");
}

TEST_F(Examples, AStrayFolderWithAnExamplesNameIsLeftAlone) {
  fs::create_directories(folders.project_apps / "ex-tracker");
  write_file(folders.project_apps / "ex-tracker" / "notes.txt", "left here");
  ASSERT_TRUE(step(true).has_value());
  EXPECT_EQ(read_file(folders.project_apps / "ex-tracker" / "notes.txt"), "left here");
  EXPECT_FALSE(factory::find_app_record(folders, "ex-tracker").has_value());
  EXPECT_TRUE(factory::find_app_record(folders, "ex-trip").has_value());
}

}  // namespace
}  // namespace store_test
