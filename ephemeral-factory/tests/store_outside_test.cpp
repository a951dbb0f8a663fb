// What other programs and the person do to a tool's data.json beside the
// program: bytes a save would put out that nobody in the program wrote are
// kept aside first, and said; a data.json made read-only is not written
// over; a copy kept aside is the person's to open.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/testing/json_text.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using quorvel::testing::json_of;
using Outside = StoreFixture;

mode_t mode_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

// The files kept aside in a tool's folder.
std::vector<std::string> kept_in(const fs::path& folder) {
  std::vector<std::string> kept;
  for (const std::string& name : names_in(folder))
    if (name.starts_with("data.json.")) kept.push_back(name);
  return kept;
}

// A field the page changed that was changed outside too: the page's value
// is saved, and the file as the other program left it is kept aside, the
// note of the merge saying where.
TEST_F(Outside, AFieldChangedInBothPlacesKeepsTheOutsideValueAside) {
  const auto meta = make("t", core::LifespanTier::Project,
                         json_of(R"({"rows":[{"id":"a","note":"first"},{"id":"b","note":"second"}]})"));
  const fs::path file = meta.storage_dir / "data.json";
  json::Value page = store->load_revised_data("t").value();
  const std::string outside =
      "{\"rows\": [{\"id\": \"a\", \"note\": \"by hand\"}, {\"id\": \"b\", \"note\": \"second\"}]}";
  write_file(file, outside);
  page["rows"][0]["note"] = "on the page";
  auto saved = run(store->save_data("t", page, "page"));
  ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
  EXPECT_EQ(store->load_data("t").value(),
            json_of(R"({"rows":[{"id":"a","note":"on the page"},{"id":"b","note":"second"}]})"));
  ASSERT_TRUE(saved->contains("__kept_aside")) << saved->dump();
  const fs::path kept = saved->at("__kept_aside").at("file").get<std::string>();
  EXPECT_EQ(kept.parent_path(), meta.storage_dir);
  EXPECT_TRUE(kept.filename().string().starts_with("data.json.outside-")) << kept;
  EXPECT_EQ(read_file(kept), outside);
  EXPECT_EQ(saved->at("__kept_aside").at("note"),
            "The tool's data file had been changed outside Quorvel since Quorvel last read or wrote it, so it was "
            "kept as it was, as " +
                kept.string() + ", before this was saved in its place.");
  const std::string note = saved->at("__merged").at("note").get<std::string>();
  EXPECT_TRUE(
      note.starts_with("Saved together with the changes made elsewhere since this copy was read; 1 thing "
                       "changed in both places keeps this change. "))
      << note;
  EXPECT_NE(note.find(kept.string()), std::string::npos) << note;
  // What the program wrote itself is its own: the next save keeps nothing.
  auto again = run(store->save_data("t", *saved, "page"));
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->contains("__kept_aside"));
  EXPECT_EQ(kept_in(meta.storage_dir).size(), 1u);
}

// Kept aside is what nobody in the program wrote and the save was not worked
// out from: rows written from outside under a save that names no revision
// (a mini app's page saving an object of its own making), or under a page's
// save from the data it had before. Nothing is kept of what the program
// wrote or read itself, nor of what a save was worked out from: a page's
// saves, a new tool's first save, a file whose time, mode or links alone
// changed, a page's save from what it held before a start, the first save
// after a start that read the file, and the store's own changes worked out
// of what they read (rows added, a change, worked-out values), even over
// bytes written from outside.
TEST_F(Outside, WhatNobodyInTheProgramWroteIsKeptAsideAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(const std::string& id, const fs::path& file)> before;
    std::function<core::Result<json::Value>(const std::string& id)> save;
    bool kept;
  };
  const json::Value next = json_of(R"({"entries":[{"id":"n","text":"new"}]})");
  const auto plain_save = [&](const std::string& id) { return run(store->save_data(id, next, "page")); };
  const std::string outside = R"({"entries": [{"id": "h", "text": "by hand"}]})";
  const auto by_hand = [&](const fs::path& file) { write_file(file, outside); };
  const auto saved_then_by_hand = [&](const std::string& id, const fs::path& file) {
    ASSERT_TRUE(run(store->save_data(id, json_of(R"({"entries":[{"id":"a"}]})"), "page")).has_value());
    by_hand(file);
  };
  json::Value page;
  const Case cases[] = {
      {"a save that names no revision over rows written outside", saved_then_by_hand, plain_save, true},
      {"a page's save from before rows were written outside",
       [&](const std::string& id, const fs::path& file) {
         page = store->load_revised_data(id).value();
         by_hand(file);
       },
       [&](const std::string& id) {
         page["entries"].push_back(json_of(R"({"id":"p","text":"on the page"})"));
         return run(store->save_data(id, page, "page"));
       },
       true},
      {"a new tool's first save", [](const std::string&, const fs::path&) {}, plain_save, false},
      {"a save after the page's load",
       [&](const std::string& id, const fs::path&) { page = store->load_revised_data(id).value(); },
       [&](const std::string& id) {
         page["entries"] = next["entries"];
         return run(store->save_data(id, page, "page"));
       },
       false},
      {"the file's time and mode changed, a link made to it",
       [&](const std::string& id, const fs::path& file) {
         ASSERT_TRUE(run(store->save_data(id, json_of(R"({"entries":[]})"), "page")).has_value());
         ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
         ASSERT_EQ(::link(file.c_str(), (file.parent_path() / "backup.json").c_str()), 0);
       },
       plain_save, false},
      {"a page's save from the data it held before a start",
       [&](const std::string& id, const fs::path&) {
         page = store->load_revised_data(id).value();
         factory::FactoryFolders fresh = folders();
         fresh.revisions = std::make_shared<factory::DataRevisions>();
         store = std::make_unique<factory::EphemeralFactory>(std::move(fresh), engine, bus);
       },
       [&](const std::string& id) {
         page["entries"] = next["entries"];
         return run(store->save_data(id, page, "page"));
       },
       false},
      {"a save after a start that read the file",
       [&](const std::string& id, const fs::path& file) {
         by_hand(file);
         factory::FactoryFolders fresh = folders();
         fresh.revisions = std::make_shared<factory::DataRevisions>();
         store = std::make_unique<factory::EphemeralFactory>(std::move(fresh), engine, bus);
         ASSERT_TRUE(store->load_revised_data_text(id).has_value());
       },
       plain_save, false},
      {"rows added to bytes written by hand", saved_then_by_hand,
       [&](const std::string& id) { return run(store->append_app_record(id, "call the tiler", "phone")); }, false},
      {"a change of bytes written by hand", saved_then_by_hand,
       [&](const std::string& id) {
         return run(store->change_data(
             id,
             [](core::Result<json::Value> current, factory::IntakeRecord&) -> core::Result<json::Value> {
               if (!current) return current;
               (*current)["entries"].push_back(json_of(R"({"id":"c"})"));
               return current;
             },
             "task"));
       },
       false},
      {"worked-out values over bytes written by hand", saved_then_by_hand,
       [&](const std::string& id) -> core::Result<json::Value> {
         auto blueprint = store->load_blueprint(id).value();
         blueprint.deterministic_formulas.push_back(
             core::DeterministicFormula{"f-count", "count", "COUNT(entries)", ""});
         auto saved = run(store->save_blueprint(id, blueprint));
         if (!saved) return std::unexpected(saved.error());
         return store->load_data(id);
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "k" + std::to_string(n++);
    const auto meta = make(id, core::LifespanTier::Project, json_of(R"({"entries":[]})"));
    c.before(id, meta.storage_dir / "data.json");
    auto saved = c.save(id);
    ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
    EXPECT_EQ(saved->contains("__kept_aside"), c.kept) << saved->dump();
    EXPECT_EQ(kept_in(meta.storage_dir).size(), c.kept ? 1u : 0u);
    if (!c.kept || !saved->contains("__kept_aside")) continue;
    EXPECT_EQ(read_file(saved->at("__kept_aside").at("file").get<std::string>()), outside);
  }
}

// A blueprint save carries no revision: the blueprint.json it replaces is
// kept aside first when its bytes are none that this run wrote or first
// found there (another program or a person changed it since), or when it
// cannot be read, and the answer says where; what the program itself
// wrote, or found when it first read the file, is replaced with nothing
// kept.
TEST_F(Outside, ABlueprintChangedOutsideIsKeptAsideBeforeASaveReplacesIt) {
  struct Case {
    const char* what;
    std::function<void(const std::string& id, const fs::path& file)> before;
    const char* kept;  // the start of the kept copy's name, or none
  };
  // Another copy of the blueprint, as a person or another program writes it.
  const auto by_hand = [&](const std::string& id, const fs::path& file) {
    core::AppBlueprint theirs = factory::read_blueprint_file(folders(), id).value();
    theirs.title = "Renamed by hand";
    write_file(file, core::app_blueprint_to_json_pretty(theirs).value());
  };
  const auto fresh_start = [&] {
    factory::FactoryFolders fresh = folders();
    fresh.revisions = std::make_shared<factory::DataRevisions>();
    store = std::make_unique<factory::EphemeralFactory>(std::move(fresh), engine, bus);
  };
  const Case cases[] = {
      {"changed by hand after the page's load",
       [&](const std::string& id, const fs::path& file) {
         (void)store->load_blueprint(id);
         by_hand(id, file);
       },
       "blueprint.json.outside-"},
      {"changed by hand, then read by the program again",
       [&](const std::string& id, const fs::path& file) {
         (void)store->load_blueprint(id);
         by_hand(id, file);
         (void)store->load_blueprint(id);
       },
       "blueprint.json.outside-"},
      {"saved by another program on the same folder",
       [&](const std::string& id, const fs::path&) {
         (void)store->load_blueprint(id);
         factory::FactoryFolders theirs = folders();
         theirs.revisions = std::make_shared<factory::DataRevisions>();
         factory::EphemeralFactory other(std::move(theirs), engine, bus);
         core::AppBlueprint changed = other.load_blueprint(id).value();
         changed.title = "Renamed by hand";
         ASSERT_TRUE(run(other.save_blueprint(id, changed)).has_value());
       },
       "blueprint.json.outside-"},
      {"damaged after the page's load",
       [&](const std::string& id, const fs::path& file) {
         (void)store->load_blueprint(id);
         write_file(file, "{\"title\": ");
       },
       "blueprint.json.unreadable-"},
      {"a new tool's first save", [](const std::string&, const fs::path&) {}, nullptr},
      {"saved by the program before",
       [&](const std::string& id, const fs::path&) {
         ASSERT_TRUE(run(store->save_blueprint(id, store->load_blueprint(id).value())).has_value());
       },
       nullptr},
      {"changed by hand before a start that read it",
       [&](const std::string& id, const fs::path& file) {
         by_hand(id, file);
         fresh_start();
         (void)store->load_blueprint(id);
       },
       nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "b" + std::to_string(n++);
    const auto meta = make(id, core::LifespanTier::Project, json_of(R"({"entries":[]})"));
    const fs::path file = meta.storage_dir / "blueprint.json";
    // The page's copy, as it loaded it.
    core::AppBlueprint mine = store->load_blueprint(id).value();
    mine.title = "Named on the page";
    c.before(id, file);
    const std::string there = read_file(file);
    auto saved = run(store->save_blueprint_noting(id, mine));
    ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
    EXPECT_EQ(store->load_blueprint(id).value().title, "Named on the page");
    std::vector<std::string> kept;
    for (const std::string& name : names_in(meta.storage_dir))
      if (name.starts_with("blueprint.json.")) kept.push_back(name);
    if (c.kept == nullptr) {
      EXPECT_EQ(kept, std::vector<std::string>{});
      EXPECT_FALSE(saved->kept_aside.has_value());
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with(c.kept)) << kept[0];
    EXPECT_EQ(read_file(meta.storage_dir / kept[0]), there);
    ASSERT_TRUE(saved->kept_aside.has_value());
    const std::string path = (meta.storage_dir / kept[0]).string();
    EXPECT_EQ(saved->kept_aside->at("file"), path);
    EXPECT_EQ(saved->kept_aside->at("note"),
              std::string(c.kept).ends_with("outside-")
                  ? "The tool's blueprint had been changed outside Quorvel since Quorvel last read or wrote it, so it "
                    "was kept as it was, as " +
                        path + ", before this was saved in its place."
                  : "The tool's earlier blueprint could not be read (it is not laid out as a tool's blueprint), so it "
                    "was kept as " +
                        path + " before this was saved in its place.");
  }
}

// A copy kept aside of a data.json its owner had made unreadable (mode 000)
// is theirs to open: 0600, whether it was kept as unreadable data or as a
// change made outside.
TEST_F(Outside, ACopyKeptAsideOfAFileOfModeNoneIsTheOwners) {
  const std::pair<const char*, std::string> cases[] = {
      {"changed outside", R"({"rows": [{"id": "by hand"}]})"},
      {"damaged", R"({"rows": [{"id": "cut o)"},
  };
  int n = 0;
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    const std::string id = "z" + std::to_string(n++);
    const auto meta = make(id);
    const fs::path file = meta.storage_dir / "data.json";
    write_file(file, bytes);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    auto saved = run(store->save_data(id, json_of(R"({"rows":[]})"), "page"));
    ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
    ASSERT_TRUE(saved->contains("__kept_aside")) << saved->dump();
    const fs::path kept = saved->at("__kept_aside").at("file").get<std::string>();
    EXPECT_EQ(mode_of(kept), 0600u);
    EXPECT_EQ(read_file(kept), bytes);
    EXPECT_EQ(mode_of(file), 0600u);
  }
}

// A data.json (or blueprint.json) the person made read-only is not written
// over by any save: each is refused in words, and the file, its mode and
// the rows stay as they were.
TEST_F(Outside, AReadOnlyDataFileIsNotWrittenOverAndThatIsSaid) {
  const auto meta = make("ro", core::LifespanTier::Project, json_of(R"({"entries":[{"id":"a","text":"kept"}]})"));
  const fs::path file = meta.storage_dir / "data.json";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const std::string before = read_file(file);
  const std::string said =
      "The tool's data file (data.json) is read-only, so the tool's data was not saved: Quorvel "
      "does not write over a file that was made read-only. To save here, let " +
      file.string() + " be written again. Nothing was changed.";
  const auto refused = [&](const auto& result) {
    return result ? std::string("(it was saved)") : factory::failure_text(result.error());
  };
  json::Value page = store->load_revised_data("ro").value();
  page["entries"][0]["text"] = "changed";
  EXPECT_EQ(refused(run(store->save_data("ro", page, "page"))), said);
  EXPECT_EQ(refused(run(store->save_data("ro", json_of(R"({"entries":[]})"), "app-page"))), said);
  EXPECT_EQ(refused(run(store->append_app_record("ro", "more", "phone"))), said);
  auto blueprint = store->load_blueprint("ro").value();
  blueprint.deterministic_formulas.push_back(core::DeterministicFormula{"f-count", "count", "COUNT(entries)", ""});
  EXPECT_TRUE(run(store->save_blueprint("ro", blueprint)).has_value());
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(mode_of(file), 0444u);
  EXPECT_EQ(names_in(meta.storage_dir).size(), 4u);

  const fs::path blueprint_file = meta.storage_dir / "blueprint.json";
  const std::string blueprint_before = read_file(blueprint_file);
  ASSERT_EQ(::chmod(blueprint_file.c_str(), 0444), 0);
  blueprint.title = "Another title";
  EXPECT_EQ(refused(run(store->save_blueprint("ro", blueprint))),
            "The tool's blueprint (blueprint.json) is read-only, so the tool's blueprint was not saved: Quorvel does "
            "not write over a file that was made read-only. To save here, let " +
                blueprint_file.string() + " be written again. Nothing was changed.");
  EXPECT_EQ(read_file(blueprint_file), blueprint_before);
  // Made writable again, it is saved as ever.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_TRUE(run(store->save_data("ro", page, "page")).has_value());
}

}  // namespace
}  // namespace store_test
