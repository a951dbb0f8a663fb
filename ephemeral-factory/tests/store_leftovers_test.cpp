// What saves killed half-way leave behind: temporary files, which go the
// first time a run meets their tool, and a manifest that missed its
// blueprint's new title, which the blueprint puts right when it is loaded.

#include <set>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/time.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using Leftovers = StoreFixture;

void age(const fs::path& path, std::chrono::minutes by) {
  std::error_code ec;
  fs::last_write_time(path, fs::file_time_type::clock::now() - by, ec);
  ASSERT_FALSE(ec) << path;
}

// Leaves, in the folder of a tool, what dead and live saves leave and what
// only looks like it; answers the names that must stay.
std::set<std::string> plant(const fs::path& folder, const fs::path& outside) {
  struct Planted {
    std::string name;
    std::chrono::minutes old;
    bool stays;
  };
  const Planted files[] = {
      {".data.json.tmp-Ab12Cd", 11min, false},
      {".manifest.json.tmp-x9Y8z7", 60 * 24min, false},
      {".blueprint.json.tmp-000000", 30min, false},
      {".index.html.tmp-QqQqQq", 11min, false},
      {".blueprint.json.unreadable-1700000000000-2.tmp-abcdef", 11min, false},
      {".data.json.tmp-Fresh1", 0min, true},    // a save writing it now
      {".data.json.tmp-Almost", 9min, true},    // not old enough
      {".data.json.tmp-abc12", 60min, true},    // five letters: not the writer's
      {".data.json.tmp-ab$cd!", 60min, true},   // not letters and digits
      {".notes.json.tmp-abcdef", 60min, true},  // not a file of the store
      {"data.json.tmp-abcdef", 60min, true},    // no leading dot
      {"notes.txt", 60min, true},
  };
  std::set<std::string> staying = names_in(folder);
  for (const Planted& f : files) {
    write_file(folder / f.name, "{\"half\":");
    age(folder / f.name, f.old);
    if (f.stays) staying.insert(f.name);
  }
  // A folder and a link with temporary names are never removed, nor what
  // the link points at.
  fs::create_directory(folder / ".data.json.tmp-Dir123");
  age(folder / ".data.json.tmp-Dir123", 60min);
  staying.insert(".data.json.tmp-Dir123");
  write_file(outside, "kept");
  age(outside, 60min);
  fs::create_symlink(outside, folder / ".data.json.tmp-Link12");
  staying.insert(".data.json.tmp-Link12");
  return staying;
}

TEST_F(Leftovers, StaleTemporaryFilesGoWhenAToolIsFirstListedOrOpened) {
  const auto listed = make("listed");
  const auto opened = make("opened", core::LifespanTier::Flash);
  const std::set<std::string> listed_stays = plant(listed.storage_dir, dir / "outside-1");
  const std::set<std::string> opened_stays = plant(opened.storage_dir, dir / "outside-2");

  auto apps = store->list_apps();
  ASSERT_TRUE(apps.has_value());
  EXPECT_EQ(apps->size(), 2u);
  EXPECT_EQ(names_in(listed.storage_dir), listed_stays);
  auto data = store->load_data("opened");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(names_in(opened.storage_dir), opened_stays);
  EXPECT_EQ(read_file(dir / "outside-1"), "kept");
  EXPECT_EQ(read_file(dir / "outside-2"), "kept");
  // The tools still read whole.
  EXPECT_EQ(store->load_data("listed").value(), json::Value::object());
}

// The blueprint as a save leaves it when the process dies before the
// manifest is written: a new title and description, a later stamp.
core::AppBlueprint write_blueprint_only(factory::EphemeralFactory& store, const core::MiniAppMetadata& meta,
                                        std::string title, std::string stamp) {
  core::AppBlueprint bp = store.load_blueprint(meta.app_id).value();
  bp.title = std::move(title);
  bp.description = "Now about " + bp.title;
  bp.updated_at = std::move(stamp);
  write_file(meta.storage_dir / "blueprint.json", core::app_blueprint_to_json_pretty(bp).value());
  return bp;
}

TEST_F(Leftovers, AManifestThatMissedItsBlueprintsTitleTakesItOnLoad) {
  const auto meta = make("cut");
  EXPECT_EQ(store->load_blueprint("cut").value().updated_at, meta.updated_at);
  const std::string later = core::now_rfc3339();
  ASSERT_GT(later, meta.updated_at);

  // A writer of the tool is busy: it writes the manifest itself.
  (void)write_blueprint_only(*store, meta, "Renovation costs", later);
  {
    auto lock = store->app_write_lock("cut");
    auto held = lock->try_lock();
    ASSERT_TRUE(held.owns_lock());
    EXPECT_EQ(store->load_blueprint("cut").value().title, "Renovation costs");
    EXPECT_EQ(store->find_app("cut").value().title, "Tool cut");
  }
  EXPECT_EQ(store->load_blueprint("cut").value().title, "Renovation costs");
  const auto fixed = store->find_app("cut").value();
  EXPECT_EQ(fixed.title, "Renovation costs");
  EXPECT_EQ(fixed.description, "Now about Renovation costs");
  EXPECT_EQ(fixed.updated_at, later);
  EXPECT_EQ(fixed.created_at, meta.created_at);
  EXPECT_EQ(store->list_apps().value().at(0).title, "Renovation costs");
  EXPECT_EQ(store->load_data("cut").value(), json::Value::object());

  // A manifest as new as the blueprint, or newer, was written after it and
  // is left as it is; so is one that names the blueprint's title already.
  struct Case {
    std::string title;
    std::string stamp;
  };
  const Case untouched[] = {{"Older blueprint", meta.updated_at}, {"Same time", later}, {"Renovation costs", "9999"}};
  for (const Case& c : untouched) {
    const std::string before = read_file(meta.storage_dir / "manifest.json");
    (void)write_blueprint_only(*store, meta, c.title, c.stamp);
    EXPECT_EQ(store->load_blueprint("cut").value().title, c.title);
    EXPECT_EQ(read_file(meta.storage_dir / "manifest.json"), before) << c.title;
  }
}

}  // namespace
}  // namespace store_test
