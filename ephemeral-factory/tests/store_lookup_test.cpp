// Lookups answer what reading every manifest afresh answers, whatever
// changed on disk since the last lookup and however it was changed.

#include <functional>
#include <map>
#include <string>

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
      {"a folder renamed",
       [](const fs::path& apps, const fs::path&) { fs::rename(apps / "a", apps / "z"); },
       {{"a", "Tool a"}, {"b", "Tool b"}}},
      {"a manifest broken",
       [](const fs::path& apps, const fs::path&) { write_file(apps / "a" / "manifest.json", "{\"app_id\": "); },
       {{"b", "Tool b"}}},
      {"a manifest removed",
       [](const fs::path& apps, const fs::path&) { fs::remove(apps / "b" / "manifest.json"); },
       {{"a", "Tool a"}}},
      {"a manifest replaced by a folder",
       [](const fs::path& apps, const fs::path&) {
         fs::remove(apps / "b" / "manifest.json");
         fs::create_directories(apps / "b" / "manifest.json");
       },
       {{"a", "Tool a"}}},
      {"an app folder replaced by a file",
       [](const fs::path& apps, const fs::path&) {
         fs::remove_all(apps / "b");
         write_file(apps / "b", "not a folder");
       },
       {{"a", "Tool a"}}},
      {"a manifest that names another id",
       [](const fs::path& apps, const fs::path&) { put_manifest(apps / "a", "x", "Tool x"); },
       {{"x", "Tool x"}, {"b", "Tool b"}}},
      {"a second folder with an id taken",
       [](const fs::path& apps, const fs::path&) { put_manifest(apps / "c", "b", "Second b"); },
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
  }
}

// Changes behind a link happen where no watch on the store's folders sees
// them; they are seen all the same.
TEST(StoreLookups, ChangesBehindLinksAreSeen) {
  TempDir dir;
  auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 0, false);
  ASSERT_TRUE(folders.has_value());
  const fs::path apps = folders->project_apps;
  put_manifest(dir / "linked-folder", "l", "Linked folder");
  fs::create_directory_symlink(dir / "linked-folder", apps / "l");
  put_manifest(dir / "manifest-home", "m", "Linked manifest");
  fs::create_directories(apps / "m");
  fs::create_symlink(dir / "manifest-home" / "manifest.json", apps / "m" / "manifest.json");
  EXPECT_EQ(titles(*folders), (std::map<std::string, std::string>{{"l", "Linked folder"}, {"m", "Linked manifest"}}));

  put_manifest(dir / "linked-folder", "l", "Changed folder, longer");
  put_manifest(dir / "manifest-home", "m", "Changed manifest, longer");
  EXPECT_EQ(titles(*folders),
            (std::map<std::string, std::string>{{"l", "Changed folder, longer"}, {"m", "Changed manifest, longer"}}));
  fs::remove_all(dir / "linked-folder");
  EXPECT_EQ(titles(*folders), (std::map<std::string, std::string>{{"m", "Changed manifest, longer"}}));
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
