// The example-tool step, on a table of stand-in examples.

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/folder_lock.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/fallback/fallback_blueprint.hpp"
#include "quorvel/fallback/mini_app.hpp"
#include "quorvel/fallback/renovation_page.hpp"
#include "quorvel/factory/examples.hpp"
#include "quorvel/factory/tool_page.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

namespace fallback = quorvel::fallback;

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

  // The installed trip example renamed in the list alone, its page made
  // stale: what a refresh puts right. Its record as written.
  core::MiniAppMetadata rename_trip_in_list_alone() {
    const fs::path trip_dir = folders.flash_apps / "ex-trip";
    core::MiniAppMetadata meta = *factory::find_app_record(folders, "ex-trip");
    meta.title = "A name in the list alone";
    write_file(trip_dir / "manifest.json", *core::mini_app_metadata_to_json_pretty(meta));
    write_file(trip_dir / "index.html", "old");
    return meta;
  }

  // The page an example with parts shows: drawn from its blueprint, as the
  // main window draws it.
  std::string parts_page(const fs::path& folder, std::string_view id, std::uint16_t port) const {
    const auto blueprint = core::app_blueprint_from_json(read_file(folder / "blueprint.json"));
    EXPECT_TRUE(blueprint.has_value());
    return pages.add_app_script(factory::render_tool_page(*blueprint), id, port);
  }
};

TEST_F(Examples, TheBuildCarriesTheRenovationTrackerAndTheWeekendItinerary) {
  const auto examples = factory::example_tools();
  ASSERT_EQ(examples.size(), 2u);
  EXPECT_EQ(examples[0].app_id, "app-renovation-tracker");
  EXPECT_EQ(examples[0].lifespan, core::LifespanTier::Project);
  EXPECT_EQ(examples[0].install_text, "Home renovation & receipts");
  EXPECT_EQ(examples[0].refresh_text, "Home renovation & receipts");
  EXPECT_EQ(examples[1].app_id, "app-weekend-itinerary");
  EXPECT_EQ(examples[1].lifespan, core::LifespanTier::Flash);
  EXPECT_EQ(examples[1].install_text, "Weekend Melbourne trip");
  EXPECT_EQ(examples[1].refresh_text, "Weekend trip & schedule");
}

// The real examples into an empty store: pages with the app script, the
// drafts' data and schemas, and the blueprint each example's words lead to.
TEST(RealExamples, InstallIntoAnEmptyStoreWithPagesDataAndBlueprints) {
  TempDir dir;
  auto folders = factory::open_factory_dirs(dir / "c", dir / "d", 5, true);
  ASSERT_TRUE(folders.has_value()) << folders.error().message();
  ASSERT_EQ(scan_app_lists(*folders)->size(), 2u);

  struct Want {
    const char* app_id;
    fs::path folder;
    factory::MiniAppDraft draft;
    const char* first_figure;  // the blueprint's first figure part
    const char* theme;
  };
  const Want wants[] = {
      {"app-renovation-tracker", folders->project_apps / "app-renovation-tracker",
       fallback::renovation_tracker_page("Home renovation & receipts"), "w_metric_spent", "emerald-ledger"},
      {"app-weekend-itinerary", folders->flash_apps / "app-weekend-itinerary",
       fallback::example_itinerary_page("Weekend Melbourne trip"), "w_metric_total", "ocean-expedition"},
  };
  for (const auto& want : wants) {
    SCOPED_TRACE(want.app_id);
    auto meta = factory::find_app_record(*folders, want.app_id);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->storage_dir, want.folder);
    EXPECT_EQ(meta->title, want.draft.title);
    EXPECT_EQ(meta->description, want.draft.description);

    EXPECT_TRUE(json::json_equal(parse_file(want.folder / "data.json"), want.draft.data));

    const auto blueprint = core::app_blueprint_from_json(read_file(want.folder / "blueprint.json"));
    ASSERT_TRUE(blueprint.has_value()) << blueprint.error().message();
    // Its own page shows its parts, drawn as the main window draws them.
    const std::string page = read_file(want.folder / "index.html");
    EXPECT_EQ(page, factory::default_page_maker().add_app_script(factory::render_tool_page(*blueprint), want.app_id, 5));
    EXPECT_NE(page.find("window.AppAPI"), std::string::npos);
    EXPECT_EQ(blueprint->app_id, want.app_id);
    EXPECT_EQ(blueprint->title, want.draft.title);
    EXPECT_EQ(blueprint->description, want.draft.description);
    ASSERT_GE(blueprint->widgets.size(), 2u);
    EXPECT_EQ(blueprint->widgets[1].id, want.first_figure);
    EXPECT_EQ(blueprint->theme.id, want.theme);
  }
  EXPECT_EQ(factory::find_app_record(*folders, "app-weekend-itinerary")->title, "Weekend Melbourne trip");

  // The next opening refreshes the itinerary under its refresh title and
  // leaves its data alone.
  const fs::path trip = folders->flash_apps / "app-weekend-itinerary";
  write_file(trip / "data.json", "{\"mine\": true}");
  auto again = factory::open_factory_dirs(dir / "c", dir / "d", 6, false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(factory::find_app_record(*again, "app-weekend-itinerary")->title, "Weekend trip & schedule");
  EXPECT_EQ(read_file(trip / "data.json"), "{\"mine\": true}");
  const auto refreshed = core::app_blueprint_from_json(read_file(trip / "blueprint.json"));
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_EQ(refreshed->title, "Weekend trip & schedule");
  EXPECT_EQ(read_file(trip / "index.html"),
            factory::default_page_maker().add_app_script(factory::render_tool_page(*refreshed),
                                                         "app-weekend-itinerary", 6));
}

// An example made by an older build: its stops kept twice (the second copy
// read by no part), and no packing list. The refresh keeps every stop once,
// with the person's changes, and adds the list its parts now read.
TEST(RealExamples, ARefreshKeepsEachStopOnceAndAddsTheListsItsPartsNowRead) {
  TempDir dir;
  auto folders = factory::open_factory_dirs(dir / "c", dir / "d", 5, true);
  ASSERT_TRUE(folders.has_value()) << folders.error().message();
  const fs::path trip = folders->flash_apps / "app-weekend-itinerary";
  core::AppBlueprint older = *core::app_blueprint_from_json(read_file(trip / "blueprint.json"));
  older.widgets.erase(std::remove_if(older.widgets.begin(), older.widgets.end(),
                                     [](const core::WidgetNode& w) { return w.binding_key == "packing"; }),
                      older.widgets.end());
  write_file(trip / "blueprint.json", *core::app_blueprint_to_json_pretty(older));
  json::Value data = parse_file(trip / "data.json");
  data.erase("packing");
  data["activities"][0]["cost"] = 350;
  data["expenses"] = data["activities"];
  data["expenses"][0]["cost"] = 312;
  data["notes_list"] = json::Value::array({json::Value{{"id", "n1"}, {"text", "mine"}}});
  write_file(trip / "data.json", *json::to_text(data));

  auto again = factory::open_factory_dirs(dir / "c", dir / "d", 6, false);
  ASSERT_TRUE(again.has_value());
  const json::Value after = parse_file(trip / "data.json");
  EXPECT_FALSE(after.contains("expenses"));
  EXPECT_TRUE(json::json_equal(after["activities"][0]["cost"], json::Value(350)));
  EXPECT_EQ(after["packing"], fallback::example_itinerary_page("Weekend trip & schedule").data["packing"]);
  // A list of the person's own, copying nothing, stays.
  EXPECT_EQ(after["notes_list"].size(), 1u);
}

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
  EXPECT_EQ(read_file(folders.project_apps / "ex-tracker" / "index.html"),
            parts_page(folders.project_apps / "ex-tracker", "ex-tracker", 0));
}

TEST_F(Examples, AnUnrelatedAppStopsTheInstall) {
  ASSERT_TRUE(factory::create_app(folders, "mine", core::LifespanTier::Project, draft("Mine"), pages).has_value());
  ASSERT_TRUE(step(true).has_value());
  EXPECT_EQ(scan_app_lists(folders)->size(), 1u);
}

TEST_F(Examples, RefreshRewritesPageAndNamesButKeepsData) {
  ASSERT_TRUE(step(true).has_value());
  const fs::path trip_dir = folders.flash_apps / "ex-trip";
  const core::MiniAppMetadata meta = rename_trip_in_list_alone();
  write_file(trip_dir / "data.json", "{\"mine\": true}");
  const core::AppBlueprint before = *core::app_blueprint_from_json(read_file(trip_dir / "blueprint.json"));
  folders.bridge_port->store(9);

  ASSERT_TRUE(step(false).has_value());  // refreshes with the switch off too
  EXPECT_EQ(read_file(trip_dir / "index.html"), parts_page(trip_dir, "ex-trip", 9));
  auto after = *factory::find_app_record(folders, "ex-trip");
  EXPECT_EQ(after.title, "Trip refresh");
  EXPECT_EQ(after.updated_at, meta.updated_at);
  EXPECT_EQ(read_file(trip_dir / "data.json"), "{\"mine\": true}");
  // The blueprint is the example's as it is now, named as the list is, and
  // still reads as unchanged.
  core::AppBlueprint refreshed =
      fallback::fallback_blueprint("ex-trip", "Trip refresh", "About Trip refresh", trip("Trip refresh").data);
  refreshed.updated_at = before.updated_at;
  EXPECT_TRUE(core::records_equal(*core::app_blueprint_from_json(read_file(trip_dir / "blueprint.json")), refreshed));
  write_file(trip_dir / "index.html", "old");
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(read_file(trip_dir / "index.html"), parts_page(trip_dir, "ex-trip", 9));

  // Same title, a description naming "Mini-App": the description is reset.
  auto tracker_meta = *factory::find_app_record(folders, "ex-tracker");
  tracker_meta.description = "An old Mini-App";
  write_file(tracker_meta.storage_dir / "manifest.json", *core::mini_app_metadata_to_json_pretty(tracker_meta));
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(factory::find_app_record(folders, "ex-tracker")->description, "About Tracker install");
}

// The refresh reads and writes an example as its writers do, under the lock
// of its folder: while a writer (of this program or another) holds it, the
// example is left as it is, and the next opening refreshes it.
TEST_F(Examples, AnExampleAWriterHoldsIsLeftForTheNextOpening) {
  ASSERT_TRUE(step(true).has_value());
  const fs::path trip_dir = folders.flash_apps / "ex-trip";
  rename_trip_in_list_alone();
  folders.bridge_port->store(9);
  {
    core::FolderLockAttempt writer = core::try_lock_folder(trip_dir);
    ASSERT_EQ(writer.outcome, core::FolderLockAttempt::Outcome::Taken);
    ASSERT_TRUE(step(false).has_value());
    EXPECT_EQ(read_file(trip_dir / "index.html"), "old");
    EXPECT_EQ(factory::find_app_record(folders, "ex-trip")->title, "A name in the list alone");
  }
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(read_file(trip_dir / "index.html"), parts_page(trip_dir, "ex-trip", 9));
  EXPECT_EQ(factory::find_app_record(folders, "ex-trip")->title, "Trip refresh");
}

// An example the person changed (renamed, rebuilt) keeps its page and its
// names at every later opening, and the list shows the blueprint's name even
// where an earlier run had put the example's back into the list alone.
TEST_F(Examples, AnExampleThePersonChangedIsLeftAsTheyLeftIt) {
  ASSERT_TRUE(step(true).has_value());
  for (const char* id : {"ex-tracker", "ex-trip"}) {
    SCOPED_TRACE(id);
    const auto meta = *factory::find_app_record(folders, id);
    core::AppBlueprint mine = *core::app_blueprint_from_json(read_file(meta.storage_dir / "blueprint.json"));
    mine.title = "My house 2027";
    mine.description = "Our costs";
    // The stamp of a save is a later moment than the example's making.
    while (core::now_rfc3339() <= meta.created_at) std::this_thread::yield();
    ASSERT_TRUE(factory::write_blueprint_files(folders, id, mine, pages).has_value());
    const std::string page = read_file(meta.storage_dir / "index.html");
    const std::string blueprint = read_file(meta.storage_dir / "blueprint.json");

    for (int opening = 0; opening < 2; ++opening) {
      ASSERT_TRUE(step(false).has_value());
      const auto listed = *factory::find_app_record(folders, id);
      EXPECT_EQ(listed.title, "My house 2027");
      EXPECT_EQ(listed.description, "Our costs");
      EXPECT_EQ(read_file(meta.storage_dir / "index.html"), page);
      EXPECT_EQ(read_file(meta.storage_dir / "blueprint.json"), blueprint);
    }

    // What an earlier run left: the example's name back in the list alone.
    auto reset = *factory::find_app_record(folders, id);
    reset.title = meta.title;
    reset.description = meta.description;
    write_file(meta.storage_dir / "manifest.json", *core::mini_app_metadata_to_json_pretty(reset));
    ASSERT_TRUE(step(false).has_value());
    const auto mended = *factory::find_app_record(folders, id);
    EXPECT_EQ(mended.title, "My house 2027");
    EXPECT_EQ(mended.description, "Our costs");
    EXPECT_EQ(mended.updated_at, reset.updated_at);
    EXPECT_EQ(read_file(meta.storage_dir / "blueprint.json"), blueprint);
  }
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
  folders.bridge_port->store(7);
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(read_file(folders.project_apps / "ex-tracker" / "index.html"),
            parts_page(folders.project_apps / "ex-tracker", "ex-tracker", 7));
  EXPECT_EQ(read_file(folders.flash_apps / "ex-tracker" / "index.html"),
            parts_page(folders.flash_apps / "ex-tracker", "ex-tracker", 7));
}

// The store is opened several times at every start (the shell looks at its
// folder before the bridge has its port): a page is written only when its
// bytes change, and never for port 0, which would reach no bridge.
TEST_F(Examples, APageIsWrittenOnlyWhenItChangesAndNeverForNoPort) {
  folders.bridge_port->store(7);
  ASSERT_TRUE(step(true).has_value());
  ASSERT_TRUE(step(false).has_value());  // under the refresh's title
  const fs::path page = folders.flash_apps / "ex-trip" / "index.html";
  const auto inode = [&] {
    struct stat st {};
    return ::stat(page.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const std::string drawn = read_file(page);
  const auto first = inode();
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(inode(), first);  // the same bytes: not written again

  folders.bridge_port->store(0);
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(read_file(page), drawn);
  EXPECT_EQ(inode(), first);

  folders.bridge_port->store(8);
  ASSERT_TRUE(step(false).has_value());
  EXPECT_EQ(read_file(page), parts_page(folders.flash_apps / "ex-trip", "ex-trip", 8));
}

// The examples come to a data folder that never held a tool, and to no
// other: not beside a folder that cannot be opened (an example's name or
// another), not after the person removed every tool, not where only the
// archives of removed tools are left, nor where a tool's making or removal
// was cut off.
TEST_F(Examples, OnlyADataFolderThatNeverHeldAToolGetsThem) {
  struct Case {
    const char* name;
    std::function<void(const factory::FactoryFolders&)> before;
  };
  const Case cases[] = {
      {"never held a tool", [](const factory::FactoryFolders&) {}},
      {"a stray folder with an example's name",
       [](const factory::FactoryFolders& f) {
         fs::create_directories(f.project_apps / "ex-tracker");
         write_file(f.project_apps / "ex-tracker" / "notes.txt", "left here");
       }},
      {"a tool whose record is lost",
       [](const factory::FactoryFolders& f) {
         fs::create_directories(f.flash_apps / "mine");
         write_file(f.flash_apps / "mine" / "data.json", R"({"expenses": [{"id": "a"}]})");
       }},
      {"every tool removed",
       [this](const factory::FactoryFolders& f) {
         ASSERT_TRUE(factory::create_app(f, "mine", core::LifespanTier::Project, draft("Mine"), pages).has_value());
         fs::remove_all(f.project_apps / "mine");
         fs::remove_all(f.archives);
         fs::create_directories(f.archives);
       }},
      {"only archives left", [](const factory::FactoryFolders& f) { write_file(f.archives / "mine_archive.md", "#"); }},
      {"a making cut off",
       [](const factory::FactoryFolders& f) { fs::create_directories(f.project_apps / ".mine.making-1-Ab12Cd"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    auto f = *factory::open_factory_dirs(root / "c", root / "d", 0, false);
    c.before(f);
    const std::set<std::string> before = names_in(f.project_apps);
    ASSERT_TRUE(factory::install_example_tools(f, true, kExamples, pages).has_value());
    const bool installed = &c == &cases[0];
    EXPECT_EQ(factory::find_app_record(f, "ex-tracker").has_value(), installed);
    EXPECT_EQ(factory::find_app_record(f, "ex-trip").has_value(), installed);
    // What was there stays as it was.
    if (!installed) {
      EXPECT_EQ(names_in(f.project_apps), before);
    }
    if (fs::exists(f.project_apps / "ex-tracker" / "notes.txt")) {
      EXPECT_EQ(read_file(f.project_apps / "ex-tracker" / "notes.txt"), "left here");
    }
  }
}

}  // namespace
}  // namespace store_test
