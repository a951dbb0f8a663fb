// Where a tool's files are: those of the folder its record lies in, after
// the data folder was moved to a new disk, copied from a backup, or a tool
// folder copied beside its original; never a path written inside a file.

#include <cstdlib>
#include <string>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/factory/archive.hpp"
#include "quorvel/factory/app_files.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using Places = StoreFixture;

const json::Value kRows = json::parse(R"({"expenses": [{"id": "r1", "vendor": "Shop", "amount": 5}]})").value();
const json::Value kMore = json::parse(R"({"expenses": [{"id": "r1"}, {"id": "r2"}]})").value();

// A factory on the folders under `root` (as the program opens them there).
std::unique_ptr<factory::EphemeralFactory> store_at(const fs::path& root, const std::shared_ptr<StubEngine>& engine,
                                                    const core::EventBus& bus) {
  auto folders = factory::open_factory_dirs(root / "cache", root / "data", 0, false);
  EXPECT_TRUE(folders.has_value());
  return std::make_unique<factory::EphemeralFactory>(std::move(*folders), engine, bus);
}

json::Value stored(factory::EphemeralFactory& at, std::string_view id) {
  auto data = at.load_data(id);
  EXPECT_TRUE(data.has_value()) << (data ? "" : core::format_core_error(data.error()));
  return data ? *data : json::Value();
}

// A data folder copied as a backup is put back (cp -a), or moved to another
// disk, and used there: every read and write goes to the folder the tool is
// in now, and the old place is left as it was.
TEST_F(Places, ADataFolderCopiedOrMovedIsUsedWhereItIs) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "copied");
    TempDir original;
    auto first = store_at(original.path(), engine, bus);
    ASSERT_TRUE(first->create_app("trip", core::LifespanTier::Project, draft("Trip", kRows)).has_value());
    const auto blueprint = first->load_blueprint("trip").value();
    const fs::path old_file = original / "data" / "project_apps" / "trip" / "data.json";
    const std::string before = read_file(old_file);
    TempDir elsewhere;
    const fs::path root = elsewhere / "restored";
    if (moved) {
      fs::rename(original.path(), root);
      fs::create_directories(original.path());
    } else {
      ASSERT_EQ(std::system(("cp -a '" + original.path().string() + "' '" + root.string() + "'").c_str()), 0);
    }
    auto at = store_at(root, engine, bus);
    const fs::path folder = root / "data" / "project_apps" / "trip";
    EXPECT_EQ(at->find_app("trip").value().storage_dir, folder);
    EXPECT_TRUE(json::json_equal(stored(*at, "trip"), kRows));
    EXPECT_EQ(at->load_blueprint("trip").value().updated_at, blueprint.updated_at);  // its own, not a default
    ASSERT_TRUE(run(at->save_data("trip", kMore, "test")).has_value());
    EXPECT_TRUE(json::json_equal(stored(*at, "trip"), kMore));
    EXPECT_TRUE(json::json_equal(parse_file(folder / "data.json"), kMore));
    ASSERT_TRUE(run(at->append_app_record("trip", "a note", "test")).has_value());
    EXPECT_EQ(stored(*at, "trip")["entries"].size(), 1u);
    // The record names where it is from the first write on.
    EXPECT_EQ(core::mini_app_metadata_from_slice(read_file(folder / "manifest.json")).value().storage_dir, folder);
    // The old place is as it was: the original untouched, or nothing at all.
    if (moved) {
      EXPECT_FALSE(fs::exists(old_file));
    } else {
      EXPECT_EQ(read_file(old_file), before);
      EXPECT_TRUE(json::json_equal(stored(*first, "trip"), kRows));
    }
  }
}

// A tool folder copied beside its original under a new id is a tool of its
// own: a save to the copy, and its removal, leave the original alone. A copy
// whose record still names the original is not followed, and is shown as
// damaged.
TEST_F(Places, AToolFolderCopiedBesideItsOriginalIsAToolOfItsOwn) {
  const auto original = make("app-trip-000001", core::LifespanTier::Project, kRows);
  const fs::path copy = folders().project_apps / "app-trip-000002";
  ASSERT_EQ(std::system(("cp -a '" + original.storage_dir.string() + "' '" + copy.string() + "'").c_str()), 0);
  // As copied: the record names the original.
  EXPECT_FALSE(store->find_app("app-trip-000002").has_value());
  const auto damaged = store->list_damaged_apps().value();
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged[0].folder, copy);
  EXPECT_EQ(store->list_apps().value().size(), 1u);
  // Given an id of its own by hand (its storage_dir still the original's).
  auto record = core::mini_app_metadata_from_slice(read_file(copy / "manifest.json")).value();
  record.app_id = "app-trip-000002";
  write_file(copy / "manifest.json", core::mini_app_metadata_to_json_pretty(record).value());
  const std::string original_data = read_file(original.storage_dir / "data.json");
  ASSERT_TRUE(run(store->save_data("app-trip-000002", kMore, "test")).has_value());
  EXPECT_TRUE(json::json_equal(parse_file(copy / "data.json"), kMore));
  EXPECT_EQ(read_file(original.storage_dir / "data.json"), original_data);
  ASSERT_TRUE(run(store->archive_app("app-trip-000002")).has_value());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(read_file(original.storage_dir / "data.json"), original_data);
  EXPECT_TRUE(json::json_equal(store->load_data("app-trip-000001").value(), kRows));
}

// A record edited by hand to name a folder outside the store: the files
// there are neither read nor written.
TEST_F(Places, ARecordThatNamesAFolderOutsideIsNotFollowed) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  write_file(outside / "data.json", R"({"secret": 1})");
  write_file(outside / "blueprint.json", "{}");
  auto meta = make("edited", core::LifespanTier::Project, kRows);
  const fs::path own = meta.storage_dir;
  meta.storage_dir = outside;
  write_file(own / "manifest.json", core::mini_app_metadata_to_json_pretty(meta).value());
  EXPECT_TRUE(json::json_equal(store->load_data("edited").value(), kRows));
  ASSERT_TRUE(run(store->save_data("edited", kMore, "test")).has_value());
  ASSERT_TRUE(run(store->save_blueprint("edited", store->load_blueprint("edited").value())).has_value());
  EXPECT_EQ(read_file(outside / "data.json"), R"({"secret": 1})");
  EXPECT_EQ(read_file(outside / "blueprint.json"), "{}");
  EXPECT_EQ(names_in(outside), (std::set<std::string>{"data.json", "blueprint.json"}));
}

}  // namespace
}  // namespace store_test
