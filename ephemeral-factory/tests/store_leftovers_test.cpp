// What saves killed half-way leave behind: temporary files, which go the
// first time a run meets their tool (at once when their writer has ended,
// else once they are old), and a manifest that missed its blueprint's new
// title, which the blueprint puts right when it is loaded.

#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <thread>
#include <set>

#include "quorvel/core/atomic_write.hpp"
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

// Temporary files named for their writer: a writer that has ended can
// never finish, so its files go at once; a live writer's (this process's,
// or another's) wait for the age rule.
TEST_F(Leftovers, TemporaryFilesOfAWriterThatEndedGoAtOnce) {
  const auto meta = make("named");
  const std::string gone = std::to_string(quorvel::testing::ended_process_id());
  const std::string self = std::to_string(::getpid());
  const std::string parent = std::to_string(::getppid());
  struct Planted {
    std::string name;
    std::chrono::minutes old;
    bool stays;
  };
  const Planted files[] = {
      {".data.json.tmp-" + gone + "-Ab12Cd", 0min, false},
      {".blueprint.json.tmp-" + gone + "-x9Y8z7", 1min, false},
      {".data.json.tmp-" + self + "-Fresh1", 0min, true},
      {".data.json.tmp-" + parent + "-Fresh2", 0min, true},
      {".manifest.json.tmp-" + self + "-Stale1", 11min, false},
      {".notes.json.tmp-" + gone + "-abcdef", 0min, true},  // not a file of the store
  };
  std::set<std::string> staying = names_in(meta.storage_dir);
  for (const Planted& f : files) {
    write_file(meta.storage_dir / f.name, "{\"half\":");
    age(meta.storage_dir / f.name, f.old);
    if (f.stays) staying.insert(f.name);
  }
  factory::EphemeralFactory next_start(folders(), engine, bus);
  ASSERT_TRUE(next_start.list_apps().has_value());
  EXPECT_EQ(names_in(meta.storage_dir), staying);
}

// ---- saves of a real process, killed half-way

constexpr const char* kKilledSaveVariable = "QUORVEL_TEST_KILLED_SAVE_DATA";

// Run only as the child of ASaveKilledHalfWayLeavesNothingForTheNextStart:
// writes the tool's data as a save does and dies before the rename.
TEST(LeftoverWriterChild, DiesBeforeTheRename) {
  const char* target = std::getenv(kKilledSaveVariable);
  if (target == nullptr) GTEST_SKIP() << "run by ASaveKilledHalfWayLeavesNothingForTheNextStart";
  core::AtomicWriteOptions options;
  options.before_rename = [](const fs::path&) { ::kill(::getpid(), SIGKILL); };
  (void)core::write_file_atomic(target, R"({"expenses": [{"id": "new"}]})", options);
  std::_Exit(3);  // the kill did not come
}

TEST_F(Leftovers, ASaveKilledHalfWayLeavesNothingForTheNextStart) {
  const auto meta = make("killed", core::LifespanTier::Project, json::parse(R"({"expenses": []})").value());
  const std::set<std::string> files = names_in(meta.storage_dir);
  constexpr int kKills = 10;
  for (int i = 0; i < kKills; ++i) {
    ASSERT_EQ(quorvel::testing::run_test_in_child("LeftoverWriterChild.DiesBeforeTheRename",
                                                  {{kKilledSaveVariable, (meta.storage_dir / "data.json").string()}}),
              SIGKILL);
  }
  // Each kill left its temporary file, fresh.
  EXPECT_EQ(names_in(meta.storage_dir).size(), files.size() + kKills);

  factory::EphemeralFactory next_start(folders(), engine, bus);
  ASSERT_TRUE(next_start.list_apps().has_value());
  EXPECT_EQ(names_in(meta.storage_dir), files);
  EXPECT_TRUE(json::json_equal(next_start.load_data("killed").value(), json::parse(R"({"expenses": []})").value()));
}

// An archive killed half-way leaves the temporary files of its exports in
// the archives folder; they go at the next start, as a tool's do, and what
// is not an archive's own stays.
TEST_F(Leftovers, AnArchiveKilledHalfWayLeavesNothingForTheNextStart) {
  const fs::path archives = folders().archives;
  write_file(archives / "kept_archive.md", "# Saved Summary: Kept\n");
  constexpr int kKills = 4;
  for (int i = 0; i < kKills; ++i) {
    const char* export_name = i % 2 == 0 ? "tool-a_archive.md" : "tool-a_archive.html";
    ASSERT_EQ(quorvel::testing::run_test_in_child("LeftoverWriterChild.DiesBeforeTheRename",
                                                  {{kKilledSaveVariable, (archives / export_name).string()}}),
              SIGKILL);
  }
  const std::string gone = std::to_string(quorvel::testing::ended_process_id());
  const std::string self = std::to_string(::getpid());
  // An old temporary export, one this run is writing, and names that are no
  // archive's own.
  const std::string old_export = ".tool-c_archive.html.tmp-Ab12Cd";
  const std::string writing = ".tool-b_archive.md.tmp-" + self + "-Fresh1";
  const std::string others[] = {".notes.md.tmp-" + gone + "-abcdef", ".bad id_archive.md.tmp-" + gone + "-abcdef"};
  std::set<std::string> staying = {"kept_archive.md", writing};
  for (const std::string& name : {old_export, others[0], others[1]}) {
    write_file(archives / name, "half");
    age(archives / name, 11min);
    if (name != old_export) staying.insert(name);
  }
  write_file(archives / writing, "half");
  EXPECT_EQ(names_in(archives).size(), staying.size() + kKills + 1);

  factory::EphemeralFactory next_start(folders(), engine, bus);
  EXPECT_EQ(names_in(archives), staying);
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

// ---- tools made or removed half-way

// Tools made without end by a child that is killed: each tool is there
// whole or not at all, and the next start leaves no half-made folder.
TEST_F(Leftovers, MakingsKilledHalfWayLeaveNothingForTheNextStart) {
  const auto folders_copy = folders();
  for (int round = 0; round < 8; ++round) {
    int made_one[2];
    ASSERT_EQ(::pipe(made_one), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      json::Value rows = json::Value::array();
      for (int n = 0; n < 200; ++n) rows.push_back(json::Value{{"id", "r" + std::to_string(n)}, {"text", std::string(100, 'x')}});
      for (int n = 0;; ++n) {
        const std::string id = "c" + std::to_string(round) + "-" + std::to_string(n);
        if (!factory::create_app(folders_copy, id, core::LifespanTier::Project, draft(id, json::Value{{"rows", rows}}),
                                 factory::default_page_maker()))
          ::_exit(2);
        if (n == 0 && ::write(made_one[1], "1", 1) != 1) ::_exit(3);
      }
    }
    ::close(made_one[1]);
    char told = 0;
    ASSERT_EQ(::read(made_one[0], &told, 1), 1);  // the first tool of the round is made
    ::close(made_one[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + 3 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own: " << status;
  }
  factory::EphemeralFactory next_start(folders(), engine, bus);
  const auto listed = next_start.list_apps().value();
  std::set<std::string> tools;
  for (const auto& app : listed) {
    tools.insert(app.app_id);
    EXPECT_EQ(next_start.load_data(app.app_id).value().at("rows").size(), 200u) << app.app_id;
  }
  EXPECT_FALSE(tools.empty());
  // Nothing hidden or half-made beside them (the mark that tools were made
  // here aside).
  tools.insert(std::string(factory::kHeldToolsMark));
  EXPECT_EQ(names_in(folders().project_apps), tools);
  EXPECT_TRUE(next_start.list_damaged_apps().value().empty());
}

// A folder of a tool's name that has no record (manifest.json), whatever
// else it holds or lacks and whenever its files were written, may hold a
// person's rows: it stays at start, shown as damaged. The only folders a
// start clears are the hidden ones of this program's own work (below).
TEST_F(Leftovers, FoldersWithoutARecordStayAndAreShownAtStart) {
  struct Planted {
    std::string name;
    std::vector<std::pair<std::string, std::chrono::minutes>> files;  // name, how long ago written
  };
  const Planted folders_planted[] = {
      {"app-empty-000001", {}},
      {"app-page-000002", {{"index.html", 90min}}},
      {"app-data-000003", {{"index.html", 90min}, {"data.json", 90min}}},
      {"app-blue-000004", {{"index.html", 90min}, {"data.json", 90min}, {"blueprint.json", 90min}}},
      {"app-temp-000005", {{"index.html", 3min}, {".data.json.tmp-Ab12Cd", 3min}}},
      {"app-used-000006", {{"index.html", 90min}, {"data.json", 3min}, {"blueprint.json", 90min}}},
      {"app-more-000007", {{"index.html", 90min}, {"data.json", 90min}, {"intake.json", 90min}}},
  };
  std::set<std::string> damaged;
  for (const Planted& p : folders_planted) {
    damaged.insert(p.name);
    fs::create_directories(folders().project_apps / p.name);
    for (const auto& [file, ago] : p.files) {
      write_file(folders().project_apps / p.name / file, "{}");
      age(folders().project_apps / p.name / file, ago);
    }
  }
  // A tool made and saved within its first minute, its record lost since:
  // its page, data and blueprint were all written at once.
  const auto saved = make("app-rows-000008");
  const json::Value rows = json::parse(R"({"expenses": [{"id": "a", "amount": 1}, {"id": "b", "amount": 2},
                                                        {"id": "c", "amount": 3}]})")
                               .value();
  ASSERT_TRUE(run(store->save_data(saved.app_id, rows, "test")).has_value());
  fs::remove(saved.storage_dir / "manifest.json");
  damaged.insert(saved.app_id);
  const auto tool = make("app-whole-000009");

  // The next start, examples allowed, as the program and the development
  // bridge open their folders.
  auto opened = factory::open_factory_dirs(dir / "cache", dir / "data", 4173, true);
  ASSERT_TRUE(opened.has_value()) << core::format_core_error(opened.error());
  factory::EphemeralFactory next_start(std::move(*opened), engine, bus);
  std::set<std::string> staying = damaged;
  staying.insert(tool.app_id);
  staying.insert(std::string(factory::kHeldToolsMark));
  EXPECT_EQ(names_in(folders().project_apps), staying);
  EXPECT_TRUE(json::json_equal(parse_file(saved.storage_dir / "data.json"), rows));
  std::set<std::string> shown;
  const auto listed = next_start.list_damaged_apps();
  for (const auto& folder : listed.value()) {
    shown.insert(folder.name);
    EXPECT_EQ(folder.problem, "Its folder holds no record of the tool (manifest.json).");
  }
  EXPECT_EQ(shown, damaged);
  // No example takes the place of what is there.
  const auto apps = next_start.list_apps();
  ASSERT_EQ(apps.value().size(), 1u);
  EXPECT_EQ(apps.value()[0].app_id, tool.app_id);
}

// The hidden folders of makings and removals that ended half-way: those of
// a writer that has ended, or that are old, are cleared at the next start;
// a removal whose archive was not written yet is finished, its rows in the
// archive; a removal archived already is deleted without a second archive.
TEST_F(Leftovers, RemovalsEndedHalfWayAreFinishedAtTheNextStart) {
  const std::string gone = std::to_string(quorvel::testing::ended_process_id());
  const std::string self = std::to_string(::getpid());
  const json::Value rows = json::parse(R"({"expenses": [{"vendor": "Kept Row", "amount": 3}]})").value();
  const auto taken_out = [&](const std::string& id, const std::string& hidden) {
    const auto meta = make(id, core::LifespanTier::Project, rows);
    fs::rename(meta.storage_dir, folders().project_apps / hidden);
    return folders().project_apps / hidden;
  };
  const fs::path removing = taken_out("half-removed", ".half-removed.removing-" + gone + "-Ab12Cd");
  const fs::path removed = taken_out("archived", ".archived.removed-" + gone + "-Ab12Cd");
  const fs::path making = taken_out("half-made", ".half-made.making-" + gone + "-Ab12Cd");
  const fs::path live = taken_out("live", ".live.removing-" + self + "-Ab12Cd");
  const fs::path old = taken_out("old", ".old.making-" + self + "-Ab12Cd");
  age(old, 11min);
  const fs::path other = folders().project_apps / ".not-ours";
  fs::create_directories(other);

  factory::EphemeralFactory next_start(folders(), engine, bus);
  EXPECT_EQ(names_in(folders().project_apps),
            (std::set<std::string>{live.filename().string(), other.filename().string(),
                                   std::string(factory::kHeldToolsMark)}));
  EXPECT_EQ(names_in(folders().archives), (std::set<std::string>{"half-removed_archive.md", "half-removed_archive.html"}));
  EXPECT_NE(read_file(folders().archives / "half-removed_archive.md").find("| Kept Row |"), std::string::npos);
  EXPECT_TRUE(next_start.list_apps().value().empty());
  EXPECT_TRUE(next_start.list_damaged_apps().value().empty());
}

}  // namespace
}  // namespace store_test
