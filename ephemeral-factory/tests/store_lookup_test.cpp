// Lookups answer what reading every manifest afresh answers, whatever
// changed on disk since the last lookup and however it was changed.

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "quorvel/factory/archive.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

// A manifest written by hand, in place (not through a rename).
void put_manifest(const fs::path& folder, const std::string& id, const std::string& title) {
  core::MiniAppMetadata meta;
  meta.app_id = id;
  meta.title = title;
  meta.lifespan = core::LifespanTier::Project;
  meta.created_at = "2025-01-01T00:00:00+00:00";
  meta.updated_at = "2025-01-01T00:00:00+00:00";
  meta.storage_dir = folder;
  fs::create_directories(folder);
  write_file(folder / "manifest.json", *core::mini_app_metadata_to_json_pretty(meta));
}

std::map<std::string, std::string> titles(const factory::FactoryFolders& folders) {
  std::map<std::string, std::string> out;
  auto list = factory::scan_app_lists(folders);
  EXPECT_TRUE(list.has_value());
  if (list) {
    for (const auto& app : *list) out.try_emplace(app.app_id, app.title);  // the first of an id
  }
  return out;
}

struct Change {
  const char* what;
  std::function<void(const fs::path& apps, const fs::path& outside)> make;
  std::map<std::string, std::string> after;
  // The folders shown as damaged after it.
  std::set<std::string> damaged = {};
};

TEST(StoreLookups, ChangesMadeOutsideTheStoreAreSeenByTheNextLookup) {
  const std::map<std::string, std::string> before{{"a", "Tool a"}, {"b", "Tool b"}};
  const std::vector<Change> changes = {
      {"a manifest rewritten in place at the same size",
       [](const fs::path& apps, const fs::path&) { put_manifest(apps / "a", "a", "Tool A"); },
       {{"a", "Tool A"}, {"b", "Tool b"}}},
      {"a folder added",
       [](const fs::path& apps, const fs::path&) { put_manifest(apps / "c", "c", "Tool c"); },
       {{"a", "Tool a"}, {"b", "Tool b"}, {"c", "Tool c"}}},
      {"a folder removed",
       [](const fs::path& apps, const fs::path&) { fs::remove_all(apps / "b"); },
       {{"a", "Tool a"}}},
      // Its record names the folder it was in: not followed.
      {"a folder renamed",
       [](const fs::path& apps, const fs::path&) { fs::rename(apps / "a", apps / "z"); },
       {{"b", "Tool b"}},
       {"z"}},
      {"a manifest broken",
       [](const fs::path& apps, const fs::path&) { write_file(apps / "a" / "manifest.json", "{\"app_id\": "); },
       {{"b", "Tool b"}},
       {"a"}},
      {"a manifest removed",
       [](const fs::path& apps, const fs::path&) { fs::remove(apps / "b" / "manifest.json"); },
       {{"a", "Tool a"}},
       {"b"}},
      {"a manifest replaced by a folder",
       [](const fs::path& apps, const fs::path&) {
         fs::remove(apps / "b" / "manifest.json");
         fs::create_directories(apps / "b" / "manifest.json");
       },
       {{"a", "Tool a"}},
       {"b"}},
      {"an app folder replaced by a file",
       [](const fs::path& apps, const fs::path&) {
         fs::remove_all(apps / "b");
         write_file(apps / "b", "not a folder");
       },
       {{"a", "Tool a"}}},
      {"a manifest that names another id",
       [](const fs::path& apps, const fs::path&) { put_manifest(apps / "a", "x", "Tool x"); },
       {{"b", "Tool b"}},
       {"a"}},
      {"a second folder with an id taken",
       [](const fs::path& apps, const fs::path&) { put_manifest(apps / "c", "b", "Second b"); },
       {{"a", "Tool a"}, {"b", "Tool b"}},
       {"c"}},
      {"the same id in both lifespan folders",
       [](const fs::path& apps, const fs::path&) { put_manifest(apps / ".." / ".." / "cache" / "flash_apps" / "b", "b", "Flash b"); },
       {{"a", "Tool a"}, {"b", "?"}}},
      {"the lifespan folder swapped for another",
       [](const fs::path& apps, const fs::path& outside) {
         fs::rename(apps, outside / "old");
         put_manifest(apps / "n", "n", "Tool n");
       },
       {{"n", "Tool n"}}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    TempDir dir;
    auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 0, false);
    ASSERT_TRUE(folders.has_value());
    fs::create_directories(dir / "outside");
    put_manifest(folders->project_apps / "a", "a", "Tool a");
    put_manifest(folders->project_apps / "b", "b", "Tool b");
    ASSERT_EQ(titles(*folders), before);
    change.make(folders->project_apps, dir / "outside");
    // A lookup by id, before any listing, answers what the listing does:
    // its first app with that id.
    std::map<std::string, std::string> found;
    for (const char* id : {"a", "b", "c", "n", "x", "z"}) {
      if (auto app = factory::find_app_record(*folders, id)) found[id] = app->title;
    }
    const auto listed = factory::scan_app_lists(*folders).value();
    std::map<std::string, std::string> first_listed;
    for (const auto& app : listed) first_listed.try_emplace(app.app_id, app.title);
    EXPECT_EQ(found, first_listed);
    std::map<std::string, std::string> expected = change.after;
    for (auto& [id, title] : expected) {
      if (title == "?") title = first_listed[id];  // either copy, as long as both answers agree
    }
    EXPECT_EQ(titles(*folders), expected);
    std::set<std::string> damaged;
    const auto shown = factory::scan_damaged_apps(*folders);
    for (const auto& folder : shown.value()) damaged.insert(folder.name);
    EXPECT_EQ(damaged, change.damaged);
  }
}

// The store never follows a link out of its folders: a tool folder or a
// manifest planted as a link is no tool of its (said to be one that cannot
// be opened, not left out unsaid), and a tool whose data.json,
// blueprint.json or folder is a link has those left alone (refused in words
// when read, replaced by a file of its own when written); what the links
// point at is never read or written.
TEST(StoreLookups, LinksAreNeverFollowedOutOfTheStore) {
  TempDir dir;
  auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 0, false);
  ASSERT_TRUE(folders.has_value());
  factory::EphemeralFactory store(*folders, nullptr, core::event_channel(16));
  const fs::path apps = folders->project_apps;
  const fs::path outside = dir / "outside";
  put_manifest(outside / "folder", "l", "Linked folder");
  write_file(outside / "folder" / "data.json", R"({"secret": 1})");
  fs::create_directory_symlink(outside / "folder", apps / "l");
  put_manifest(outside / "manifest", "m", "Linked manifest");
  fs::create_directories(apps / "m");
  fs::create_symlink(outside / "manifest" / "manifest.json", apps / "m" / "manifest.json");
  // A record of the store's that names a link to outside as its folder: its
  // files are those of the folder it lies in.
  put_manifest(apps / "x", "x", "Tool x");
  core::MiniAppMetadata x = core::mini_app_metadata_from_slice(read_file(apps / "x" / "manifest.json")).value();
  x.storage_dir = apps / "x-link";
  write_file(apps / "x" / "manifest.json", *core::mini_app_metadata_to_json_pretty(x));
  fs::create_directory_symlink(outside / "folder", apps / "x-link");
  // A tool of the store's whose data and blueprint are links.
  ASSERT_TRUE(store.create_app("d", core::LifespanTier::Project, draft("Tool d")));
  const fs::path d = apps / "d";
  write_file(outside / "data.json", R"({"secret": 2})");
  write_file(outside / "blueprint.json", "{}");
  fs::remove(d / "data.json");
  fs::create_symlink(outside / "data.json", d / "data.json");
  fs::remove(d / "blueprint.json");
  fs::create_symlink(outside / "blueprint.json", d / "blueprint.json");

  EXPECT_EQ(titles(*folders), (std::map<std::string, std::string>{{"d", "Tool d"}, {"x", "Tool x"}}));
  const auto failure = [](const auto& result) {
    return result ? std::string("(it succeeded)") : core::format_core_error(result.error());
  };
  const auto linked = [](const fs::path& to) {
    return "Its folder is a link to \u201c" + to.string() +
           "\u201d, and Quorvel keeps a tool only in a folder of its own here: it does not follow links to other "
           "places, so the tool there is not opened. Move the folder itself here to open it.";
  };
  EXPECT_EQ(failure(store.find_app("l")), "The tool l cannot be opened. " + linked(outside / "folder"));
  EXPECT_EQ(failure(store.find_app("m")),
            "The tool m cannot be opened. Its record (manifest.json) is a link to another place, which Quorvel does "
            "not follow.");
  for (const char* id : {"l", "m"}) EXPECT_FALSE(run(store.save_data(id, json::Value{{"n", 1}}, "test")).has_value()) << id;
  const auto refused = [](const fs::path& link) {
    return "Storage error: " + link.string() +
           " is a link to another place; Quorvel reads and writes only the files and folders of its own there, so "
           "it was left alone.";
  };
  EXPECT_EQ(failure(store.load_data("x")),
            "Storage error: " + core::io_error_text(std::error_code(ENOENT, std::generic_category())));
  ASSERT_TRUE(run(store.save_data("x", json::Value{{"n", 2}}, "test")).has_value());
  EXPECT_EQ(store.load_data("x").value(), (json::Value{{"n", 2}}));
  EXPECT_EQ(store.find_app("x").value().storage_dir, apps / "x");
  EXPECT_EQ(failure(store.load_data("d")), refused(d / "data.json"));
  EXPECT_EQ(failure(store.load_revised_data_text("d")), refused(d / "data.json"));
  EXPECT_EQ(store.load_blueprint("d").value().title, "Tool d");
  ASSERT_TRUE(run(store.save_data("d", json::Value{{"n", 1}}, "test")).has_value());
  EXPECT_FALSE(fs::is_symlink(d / "data.json"));
  EXPECT_EQ(store.load_data("d").value(), (json::Value{{"n", 1}}));

  std::map<std::string, std::string> damaged;
  const auto listed = store.list_damaged_apps().value();
  for (const auto& app : listed) damaged[app.name] = app.problem;
  EXPECT_EQ(damaged, (std::map<std::string, std::string>{
                         {"l", linked(outside / "folder")},
                         {"m", "Its record (manifest.json) is a link to another place, which Quorvel does not follow."},
                         {"x-link", linked(outside / "folder")}}));

  EXPECT_EQ(read_file(outside / "folder" / "data.json"), R"({"secret": 1})");
  EXPECT_EQ(read_file(outside / "data.json"), R"({"secret": 2})");
  EXPECT_EQ(read_file(outside / "blueprint.json"), "{}");
  EXPECT_EQ(names_in(outside / "folder"), (std::set<std::string>{"data.json", "manifest.json"}));
}

// How long a data stamp may go without looking for other programs' changes,
// for one test.
class OutsideLook {
 public:
  explicit OutsideLook(std::chrono::nanoseconds interval)
      : before_(factory::set_outside_change_look_for_test(interval)) {}
  ~OutsideLook() { factory::set_outside_change_look_for_test(before_); }
  OutsideLook(const OutsideLook&) = delete;
  OutsideLook& operator=(const OutsideLook&) = delete;

 private:
  std::chrono::nanoseconds before_;
};

// The stamp once it is another than `before`, or `before` still after ten
// seconds.
std::optional<std::uint64_t> stamp_once_moved(const factory::FactoryFolders& folders, std::string_view id,
                                              std::optional<std::uint64_t> before) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    const std::optional<std::uint64_t> now = factory::data_file_stamp(folders, id);
    if (now != before || std::chrono::steady_clock::now() > give_up) return now;
    std::this_thread::yield();
  }
}

// A store over a folder of its own with one tool, "a" ({"n": 1}), looked up
// once, and a folder "outside" beside it for other programs' files.
std::unique_ptr<factory::EphemeralFactory> one_tool_store(const TempDir& dir) {
  auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 0, false);
  if (!folders) return nullptr;
  auto store = std::make_unique<factory::EphemeralFactory>(*folders, nullptr, core::event_channel(16));
  fs::create_directories(dir / "outside");
  if (!store->create_app("a", core::LifespanTier::Project, draft("Tool a", json::Value{{"n", 1}})) ||
      !store->find_app("a").has_value())
    return nullptr;
  return store;
}

// {"n": 1} made {"n": 2} where the file is, without a rename.
void rewrite_in_place(const fs::path& file) {
  std::string text = read_file(file);
  text[text.find('1')] = '2';
  std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out << text;
}

// The data stamp stands only while a read of the app's data would answer the
// same. A change through the store moves it on at once, however recently the
// queue of changes was read; one made on disk by another program, soon after
// (no stamp is told of it at once). The lookup that follows a change does not
// bring the old stamp back.
TEST(StoreLookups, DataStampMovesWithEveryChangeAReadWouldSee) {
  struct StampChange {
    const char* what;
    bool through_store;
    std::function<void(factory::EphemeralFactory& store, const fs::path& outside)> make;
  };
  const auto data_file = [](factory::EphemeralFactory& store) {
    return store.folders().project_apps / "a" / "data.json";
  };
  const std::vector<StampChange> changes = {
      {"a save through the store", true,
       [](factory::EphemeralFactory& store, const fs::path&) {
         ASSERT_TRUE(run(store.save_data("a", json::Value{{"n", 2}}, "test")).has_value());
       }},
      {"a blueprint save through the store", true,
       [](factory::EphemeralFactory& store, const fs::path&) {
         auto blueprint = store.load_blueprint("a").value();
         blueprint.title = "Renamed";
         ASSERT_TRUE(run(store.save_blueprint("a", blueprint)).has_value());
       }},
      {"the tool archived through the store", true,
       [](factory::EphemeralFactory& store, const fs::path&) {
         ASSERT_TRUE(run(store.archive_app("a")).has_value());
       }},
      {"data.json replaced by another program's atomic write", false,
       [&](factory::EphemeralFactory& store, const fs::path&) {
         write_file(data_file(store).string() + ".new", R"({"n": 2})");
         fs::rename(data_file(store).string() + ".new", data_file(store));
       }},
      {"data.json rewritten in place at the same size", false,
       [&](factory::EphemeralFactory& store, const fs::path&) { rewrite_in_place(data_file(store)); }},
      {"data.json written through a link made to it elsewhere", false,
       [&](factory::EphemeralFactory& store, const fs::path& outside) {
         fs::create_hard_link(data_file(store), outside / "link.json");
         rewrite_in_place(outside / "link.json");
       }},
      {"data.json removed", false,
       [&](factory::EphemeralFactory& store, const fs::path&) { fs::remove(data_file(store)); }},
      {"the app folder removed", false,
       [](factory::EphemeralFactory& store, const fs::path&) { fs::remove_all(store.folders().project_apps / "a"); }},
      {"the app folder renamed", false,
       [](factory::EphemeralFactory& store, const fs::path&) {
         fs::rename(store.folders().project_apps / "a", store.folders().project_apps / "z");
       }},
      {"the manifest names another id", false,
       [](factory::EphemeralFactory& store, const fs::path&) {
         put_manifest(store.folders().project_apps / "a", "x", "Tool x");
       }},
      {"a newer copy of the id in the other lifespan folder", false,
       [](factory::EphemeralFactory& store, const fs::path&) {
         const fs::path copy = store.folders().flash_apps / "a";
         put_manifest(copy, "a", "Newer copy");
         std::string text = read_file(copy / "manifest.json");
         const std::string stamp = "2025-01-01T00:00:00+00:00";
         text.replace(text.rfind(stamp), stamp.size(), "2099-01-01T00:00:00+00:00");
         write_file(copy / "manifest.json", text);
         write_file(copy / "data.json", R"({"n": 3})");
       }},
      {"the lifespan folder swapped for another", false,
       [](factory::EphemeralFactory& store, const fs::path& outside) {
         const fs::path apps = store.folders().project_apps;
         fs::rename(apps, outside / "old");
         put_manifest(apps / "a", "a", "Tool a");
         write_file(apps / "a" / "data.json", R"({"n": 3})");
       }},
  };
  for (const StampChange& change : changes) {
    SCOPED_TRACE(change.what);
    // What the store does must be seen without the queue's timed look.
    std::optional<OutsideLook> no_timed_look;
    if (change.through_store) no_timed_look.emplace(std::chrono::hours(1));
    TempDir dir;
    const std::unique_ptr<factory::EphemeralFactory> made = one_tool_store(dir);
    ASSERT_TRUE(made);
    factory::EphemeralFactory& store = *made;
    const factory::FactoryFolders* const folders = &store.folders();
    const std::optional<std::uint64_t> before = factory::data_file_stamp(*folders, "a");
    ASSERT_TRUE(before.has_value());
    const std::string answer = json::to_text(store.load_revised_data("a").value()).value();
    change.make(store, dir / "outside");
    const std::optional<std::uint64_t> after = change.through_store ? factory::data_file_stamp(*folders, "a")
                                                                    : stamp_once_moved(*folders, "a", before);
    EXPECT_NE(after, before);
    (void)store.find_app("a");
    const std::optional<std::uint64_t> looked_up = factory::data_file_stamp(*folders, "a");
    EXPECT_NE(looked_up, before);
    if (auto now = store.load_revised_data("a")) {
      EXPECT_NE(json::to_text(*now).value(), answer);
    }
  }
}

// Each thread asks for stamps of its own (the bridge's connections run on
// several), and a change that one thread's call has read moves the stamp
// for every other thread too, however recently that one asked.
TEST(StoreLookups, DataStampMovesForEveryThreadOnceAnyCallReadTheChange) {
  const OutsideLook no_timed_look(std::chrono::hours(1));
  struct Change {
    const char* what;
    std::function<void(factory::EphemeralFactory& store, const fs::path& outside)> make;
    // What another thread then calls, which reads the change.
    std::function<void(factory::EphemeralFactory& store)> read;
  };
  const std::vector<Change> changes = {
      {"a save through the store, then another thread's stamp",
       [](factory::EphemeralFactory& store, const fs::path&) {
         ASSERT_TRUE(run(store.save_data("a", json::Value{{"n", 2}}, "test")).has_value());
       },
       [](factory::EphemeralFactory& store) { (void)factory::data_file_stamp(store.folders(), "a"); }},
      {"data.json written through a link made to it elsewhere, then another thread's stamp that looks",
       [](factory::EphemeralFactory& store, const fs::path& outside) {
         fs::create_hard_link(store.folders().project_apps / "a" / "data.json", outside / "link.json");
         rewrite_in_place(outside / "link.json");
       },
       [](factory::EphemeralFactory& store) {
         const OutsideLook every_time(std::chrono::nanoseconds(0));
         (void)factory::data_file_stamp(store.folders(), "a");
       }},
      {"data.json rewritten in place by another program, then another thread's lookup",
       [](factory::EphemeralFactory& store, const fs::path&) {
         rewrite_in_place(store.folders().project_apps / "a" / "data.json");
       },
       [](factory::EphemeralFactory& store) { (void)store.find_app("a"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    TempDir dir;
    const std::unique_ptr<factory::EphemeralFactory> made = one_tool_store(dir);
    ASSERT_TRUE(made);
    factory::EphemeralFactory& store = *made;
    const factory::FactoryFolders* const folders = &store.folders();
    const std::optional<std::uint64_t> before = factory::data_file_stamp(*folders, "a");
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(factory::data_file_stamp(*folders, "a"), before);
    change.make(store, dir / "outside");
    std::thread other([&] { change.read(store); });
    other.join();
    const std::optional<std::uint64_t> after = factory::data_file_stamp(*folders, "a");
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after, before);
    std::optional<std::uint64_t> on_another;
    std::thread again([&] { on_another = factory::data_file_stamp(*folders, "a"); });
    again.join();
    EXPECT_EQ(on_another, after);
  }
}

// Each save puts a new file in place of data.json; what is watched is the
// file that is there now, so a write through another link to it is seen
// after any number of saves.
TEST(StoreLookups, DataStampWatchesTheFileEachSaveLeaves) {
  TempDir dir;
  auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 0, false);
  ASSERT_TRUE(folders.has_value());
  factory::EphemeralFactory store(*folders, nullptr, core::event_channel(16));
  ASSERT_TRUE(store.create_app("a", core::LifespanTier::Project, draft("Tool a")));
  const fs::path file = folders->project_apps / "a" / "data.json";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(run(store.save_data("a", json::Value{{"n", 10 + i}}, "test")).has_value());
    ASSERT_TRUE(store.find_app("a").has_value());
    const std::optional<std::uint64_t> saved = factory::data_file_stamp(*folders, "a");
    ASSERT_TRUE(saved.has_value());
    const fs::path link = dir / ("link-" + std::to_string(i));
    fs::create_hard_link(file, link);
    std::string text = read_file(link);
    text[text.find('1')] = '9';
    {
      std::ofstream out(link, std::ios::binary | std::ios::in | std::ios::out);
      out << text;
    }
    EXPECT_NE(stamp_once_moved(*folders, "a", saved), saved);
  }
}

// While nothing changes, reading the tool does not move the stamp, even when
// every stamp reads the queue of changes; where the store cannot watch what a
// read depends on, there is none.
TEST(StoreLookups, DataStampStandsWhileNothingChanges) {
  const OutsideLook every_time(std::chrono::nanoseconds(0));
  TempDir dir;
  auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 0, false);
  ASSERT_TRUE(folders.has_value());
  factory::EphemeralFactory store(*folders, nullptr, core::event_channel(16));
  for (const char* id : {"a", "b", "l", "m"})
    ASSERT_TRUE(store.create_app(id, core::LifespanTier::Project, draft(std::string("Tool ") + id)));
  ASSERT_TRUE(store.list_apps().has_value());
  const std::optional<std::uint64_t> first = factory::data_file_stamp(*folders, "a");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(store.load_revised_data("a").has_value());
  ASSERT_TRUE(store.load_data("b").has_value());
  ASSERT_TRUE(store.load_blueprint("a").has_value());
  ASSERT_TRUE(store.load_page("a").has_value());
  ASSERT_TRUE(store.find_app("b").has_value());
  EXPECT_EQ(factory::data_file_stamp(*folders, "a"), first);
  EXPECT_EQ(factory::data_file_stamp(*folders, "b"), first);

  // A data file that is a link, and an app folder that is one.
  const fs::path apps = folders->project_apps;
  fs::rename(apps / "l" / "data.json", dir / "l-data.json");
  fs::create_symlink(dir / "l-data.json", apps / "l" / "data.json");
  fs::rename(apps / "m", dir / "m-folder");
  fs::create_directory_symlink(dir / "m-folder", apps / "m");
  ASSERT_TRUE(store.find_app("l").has_value());
  EXPECT_EQ(factory::data_file_stamp(*folders, "l"), std::nullopt);
  EXPECT_FALSE(store.find_app("m").has_value());  // a link is no tool folder of the store's
}

// A save stamps the manifest; the lookup right after it gives the new stamp.
using StoreSaves = StoreFixture;

TEST_F(StoreSaves, EachSaveIsSeenByTheLookupAfterIt) {
  make("s");
  std::string last = store->find_app("s")->updated_at;
  for (int i = 0; i < 5; ++i) {
    auto saved = run(store->save_data("s", json::Value{{"n", i}}, "test"));
    ASSERT_TRUE(saved.has_value());
    const std::string now = store->find_app("s")->updated_at;
    EXPECT_GE(now, last);
    auto data = store->load_data("s");
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(json::json_equal(*data, json::Value{{"n", i}}));
    last = now;
  }
  // What a fresh read of the file on disk says.
  auto on_disk = core::mini_app_metadata_from_slice(read_file(store->find_app("s")->storage_dir / "manifest.json"));
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(on_disk->updated_at, last);
}

}  // namespace
}  // namespace store_test
