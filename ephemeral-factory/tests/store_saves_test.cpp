// Saves, mode changes and appended records, with their events and the
// per-app write lock.

#include <functional>
#include <future>
#include <string>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/folder_lock.hpp"
#include "quorvel/core/input_limits.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/testing/two_writers.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

using Saves = StoreFixture;
namespace events = core::events;

template <class E>
std::vector<E> of_kind(const std::vector<core::SystemEvent>& all) {
  std::vector<E> out;
  for (const auto& event : all) {
    if (auto* e = std::get_if<E>(&event)) out.push_back(*e);
  }
  return out;
}

TEST_F(Saves, SaveDataWritesStampsAndTellsWithTheCallersSource) {
  auto meta = make("s");
  json::Value value{{"rows", json::Value::array({1, 2.5, "x"})}};
  auto saved = run(store->save_data("s", value, "from-test"));
  ASSERT_TRUE(saved.has_value());
  // The answer and the event carry the revision of what was written; the
  // file holds the data alone.
  json::Value revised = value;
  revised["__revision"] = factory::data_revision(read_file(meta.storage_dir / "data.json"));
  EXPECT_TRUE(json::json_equal(*saved, revised));
  EXPECT_TRUE(json::json_equal(parse_file(meta.storage_dir / "data.json"), value));
  EXPECT_GE(store->find_app("s")->updated_at, meta.updated_at);
  auto told = of_kind<events::MiniAppStateMutated>(drain_events());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].app_id, "s");
  EXPECT_EQ(told[0].source, "from-test");
  EXPECT_TRUE(json::json_equal(told[0].updated_state, revised));
}

TEST_F(Saves, SaveDataForAnUnknownAppWritesAndTellsNothing) {
  auto saved = run(store->save_data("ghost", json::Value::object(), "x"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "There is no tool ghost on this computer.");
  EXPECT_TRUE(drain_events().empty());
  EXPECT_TRUE(fs::is_empty(folders().project_apps));
}

// A tool's data is one object: a save of anything else would put it in the
// place of every row. Refused in words, by every road that saves data, and
// nothing is written or told.
TEST_F(Saves, DataThatIsNotAnObjectIsRefusedAndTheRowsStay) {
  const auto meta = make("rows", core::LifespanTier::Project,
                         json::parse(R"({"expenses": [{"id": "e1", "amount": 5}]})").value());
  const std::string data_before = read_file(meta.storage_dir / "data.json");
  const std::string manifest_before = read_file(meta.storage_dir / "manifest.json");
  struct Case {
    const char* data;
    const char* said;
  };
  const Case cases[] = {{"null", "null"}, {"[1, 2]", "a list"}, {"[]", "a list"}, {"\"rows\"", "a text"},
                        {"7", "a number"}, {"false", "true or false"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string want = std::string("Nothing was saved: a tool's data is one JSON object holding its lists and "
                                         "values, and this was ") +
                             c.said + ". The tool's data stays as it was.";
    auto saved = run(store->save_data("rows", json::parse(c.data).value(), "test"));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), core::CoreError::Kind::Validation);
    EXPECT_EQ(factory::failure_text(saved.error()), want);
    auto changed = run(store->change_data(
        "rows",
        [&](core::Result<json::Value>, factory::IntakeRecord&) -> core::Result<json::Value> {
          return json::parse(c.data).value();
        },
        "test"));
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(factory::failure_text(changed.error()), want);
  }
  EXPECT_EQ(read_file(meta.storage_dir / "data.json"), data_before);
  EXPECT_EQ(read_file(meta.storage_dir / "manifest.json"), manifest_before);
  EXPECT_TRUE(drain_events().empty());
}

// A save over a data.json that cannot be read as data keeps its bytes
// beside it first, and its answer says so and where; the event for other
// pages carries the data alone.
TEST_F(Saves, ASaveOverDataThatCannotBeReadKeepsItAside) {
  // A truncated file whose first 20 of 40 rows could still be read too.
  const auto cases = damaged_forms_of(rows_text(40));
  for (const DamagedBytes& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("u-") + std::to_string(&c - cases.data());
    const auto meta = make(id);
    write_file(meta.storage_dir / "data.json", c.bytes);
    drain_events();
    const json::Value next{{"expenses", json::Value::array()}};
    auto saved = run(store->save_data(id, next, "test"));
    ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
    const json::Value& kept = saved->at("__kept_aside");
    const fs::path file = kept.at("file").get<std::string>();
    EXPECT_EQ(file.parent_path(), meta.storage_dir);
    EXPECT_TRUE(file.filename().string().starts_with("data.json.unreadable-")) << file;
    EXPECT_EQ(read_file(file), c.bytes);
    EXPECT_TRUE(kept.at("note").get<std::string>().starts_with("The tool's earlier data file could not be read ("))
        << kept.at("note");
    EXPECT_TRUE(kept.at("note").get<std::string>().ends_with("so it was kept as " + file.string() +
                                                             " before this was saved in its place."));
    EXPECT_TRUE(json::json_equal(parse_file(meta.storage_dir / "data.json"), next));
    auto told = of_kind<events::MiniAppStateMutated>(drain_events());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].updated_state->contains("__kept_aside"));
    // The next save has nothing to keep.
    auto again = run(store->save_data(id, next, "test"));
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->contains("__kept_aside"));
    EXPECT_EQ(names_in(meta.storage_dir).size(), 5u);
  }
}

TEST_F(Saves, SaveBlueprintWorksFormulasOutOverTheData) {
  make("f", core::LifespanTier::Project, json::Value{{"n", 2}});
  std::vector<std::string> seen;
  store->formula_pass = [&seen](const std::vector<core::DeterministicFormula>& formulas, const json::Value& data) {
    json::Value out = data;
    for (const auto& f : formulas) {
      seen.push_back(f.id);
      out[f.target_state_key] = "worked";
    }
    return out;
  };
  core::AppBlueprint bp = *store->load_blueprint("f");
  // Only this test's formula (the first blueprint brings its example's own).
  bp.deterministic_formulas = {{"f1", "total", "SUM(n)", ""}};
  auto stored = run(store->save_blueprint("f", bp));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(seen, (std::vector<std::string>{"f1"}));
  const json::Value expected{{"n", 2}, {"total", "worked"}};
  EXPECT_TRUE(json::json_equal(*store->load_data("f"), expected));
  auto told = of_kind<events::BlueprintUpdated>(drain_events());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(json::json_equal(told[0].updated_state, expected));
  EXPECT_EQ(told[0].blueprint.updated_at, stored->updated_at);

  // Missing data: the formulas run over an empty object, which is stored.
  fs::remove(folders().project_apps / "f" / "data.json");
  ASSERT_TRUE(run(store->save_blueprint("f", bp)).has_value());
  EXPECT_TRUE(json::json_equal(*store->load_data("f"), json::Value{{"total", "worked"}}));
}

// The stored figures come from the formula language: an average, a count or
// a largest value is stored as such in data.json, not as the rows' sum.
TEST_F(Saves, StoredFiguresInDataJsonAreWorkedOutByTheirFormulas) {
  const json::Value rows = json::parse(R"({"sales": [{"amount": 12.5, "qty": 2}, {"amount": 30, "qty": 1},
                                                      {"amount": 7.25, "qty": 4}, {"note": "no amount"}]})")
                               .value();
  make("shop", core::LifespanTier::Project, rows);
  core::AppBlueprint bp = *store->load_blueprint("shop");
  bp.deterministic_formulas = {
      {"f1", "average_sale", "AVERAGE(sales.amount)", ""},
      {"f2", "sales_count", "COUNT(sales)", ""},
      {"f3", "biggest_sale", "MAX(sales.amount)", ""},
      {"f4", "gst", "ROUND(SUM(sales.amount) / 11, 2)", ""},
      {"f5", "items", "SUM(sales.qty)", ""},
      {"f6", "unreadable", "the sum of it", ""},
  };
  ASSERT_TRUE(run(store->save_blueprint("shop", bp)).has_value());
  const json::Value data = parse_file(folders().project_apps / "shop" / "data.json");
  const json::Value expected = json::parse(R"({"average_sale": 16.58, "sales_count": 4.0, "biggest_sale": 30.0,
                                               "gst": 4.52, "items": 7.0, "unreadable": null})")
                                   .value();
  for (const auto& [key, want] : expected.items())
    EXPECT_TRUE(json::json_equal(data.at(key), want)) << key << ": " << json::to_text(data.at(key)).value_or("?");
  EXPECT_TRUE(json::json_equal(data.at("sales"), rows.at("sales")));
}

TEST_F(Saves, SaveBlueprintNeverReplacesDataThatIsNotAnObject) {
  struct Case {
    std::string name;
    std::string data_text;  // what data.json holds
  };
  const Case cases[] = {
      {"a list", "[\n  1,\n  2\n]"},
      {"a number", "7"},
      {"unreadable", "{\"rows\": [1, 2"},
  };
  store->formula_pass = [](const std::vector<core::DeterministicFormula>&, const json::Value&) {
    return json::Value{{"formula", 1}};
  };
  for (const auto& c : cases) {
    const std::string id = "k" + std::to_string(&c - cases);
    make(id);
    const fs::path file = folders().project_apps / id / "data.json";
    write_file(file, c.data_text);
    core::AppBlueprint bp = *store->load_blueprint(id);
    bp.deterministic_formulas.push_back({"f1", "formula", "1", ""});
    ASSERT_TRUE(run(store->save_blueprint(id, bp)).has_value()) << c.name;
    EXPECT_EQ(read_file(file), c.data_text) << c.name;
  }
}

TEST_F(Saves, ModeChanges) {
  make("m", core::LifespanTier::Project, json::Value{{"k", 1}});
  const fs::path folder = folders().project_apps / "m";
  // No blueprint yet: the default one is stored with the new mode.
  fs::remove(folder / "blueprint.json");
  auto committed = run(store->set_blueprint_mode("m", core::BlueprintMode::Committed));
  ASSERT_TRUE(committed.has_value());
  EXPECT_EQ(core::app_blueprint_from_slice(read_file(folder / "blueprint.json"))->mode,
            core::BlueprintMode::Committed);
  drain_events();
  // The same mode again is still written and still told.
  std::this_thread::sleep_for(2ms);
  auto again = run(store->set_blueprint_mode("m", core::BlueprintMode::Committed));
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->updated_at, committed->updated_at);
  EXPECT_EQ(store->find_app("m")->updated_at, again->updated_at);
  auto told = of_kind<events::BlueprintUpdated>(drain_events());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(json::json_equal(told[0].updated_state, json::Value{{"k", 1}}));
}

TEST_F(Saves, AppendFoldsTextInThroughTheEngine) {
  make("a", core::LifespanTier::Flash, json::Value{{"entries", json::Value::array()}});
  auto data = run(store->append_app_record("a", "milk 2.50", "desktop-dropzone"));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ((*data)["entries"][0]["text"], "milk 2.50");
  EXPECT_TRUE(json::json_equal(*store->load_revised_data("a"), *data));
  auto told = of_kind<events::MiniAppStateMutated>(drain_events());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].source, "desktop-dropzone");

  // Without data.json the engine is not asked.
  fs::remove(folders().flash_apps / "a" / "data.json");
  const int before = engine->updates_started;
  EXPECT_FALSE(run(store->append_app_record("a", "more", "x")).has_value());
  EXPECT_EQ(engine->updates_started, before);
}

// A tool's data never grows past the most a tool may hold, as the compact
// text a load answers: an appended record or a save that would pass it is
// refused in words and nothing is written; data at the limit is kept.
TEST_F(Saves, NoWritePassesTheMostAToolMayHold) {
  // {"entries":[{"text":"…"}]} is 25 bytes around its text.
  const auto entries = [](std::size_t bytes) {
    return json::Value{{"entries", json::Value::array({json::Value{{"text", std::string(bytes - 25, 'x')}}})}};
  };
  const auto meta = make("big", core::LifespanTier::Project, entries(core::kToolDataBytes - 64 * 1024));
  const fs::path file = meta.storage_dir / "data.json";
  const std::string stored = read_file(file);
  drain_events();
  auto appended = run(store->append_app_record("big", std::string(128 * 1024, 'y'), "desktop-dropzone"));
  ASSERT_FALSE(appended.has_value());
  EXPECT_TRUE(factory::is_over_size_limit(appended.error()));
  EXPECT_EQ(appended.error().text(),
            "Nothing was kept: with this the tool's data would take 16.1 MB, and a tool's data may take at most 16 MB. "
            "Remove some rows, or keep the new ones in a tool of their own.");
  EXPECT_EQ(read_file(file), stored);
  EXPECT_TRUE(drain_events().empty());

  auto over = run(store->save_data("big", entries(core::kToolDataBytes + 1), "page"));
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(factory::is_over_size_limit(over.error()));
  EXPECT_EQ(read_file(file), stored);
  auto at_limit = run(store->save_data_shared("big", entries(core::kToolDataBytes), "page"));
  ASSERT_TRUE(at_limit.has_value()) << core::format_core_error(at_limit.error());
  EXPECT_EQ(store->load_revised_data_text("big").value(), at_limit->text);
}

// No read takes in more than a tool may hold: a data file past the most
// that is read of one is not read at all, and a text whose data passes the
// most a tool may hold is not read into a value. Each is said in words with
// both sizes, the file stays as it is, and a save keeps it aside first.
// Nothing the store writes is past what it reads back.
TEST_F(Saves, NoReadTakesMoreThanAToolMayHold) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    std::string why;
  };
  const Case cases[] = {
      {"a file too big to read",
       [](const fs::path& file) {
         write_file(file, "{");
         fs::resize_file(file, core::kToolDataFileBytes + 1);  // the rest is a hole, not bytes on the disk
       },
       "it takes 64.1 MB, and Quorvel reads at most 64 MB of a tool's data file"},
      {"more data than a tool may hold",
       [](const fs::path& file) {
         write_file(file, "{\"notes\": \"" + std::string(core::kToolDataBytes, 'n') + "\"}");
       },
       "it holds 16.1 MB of data, and a tool's data may take at most 16 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "huge-" + std::to_string(&c - cases);
    const auto meta = make(id);
    const fs::path file = meta.storage_dir / "data.json";
    c.write(file);
    const auto size = fs::file_size(file);
    const std::string said = "The tool's data file (data.json) cannot be read: " + c.why +
                             ". It is left as it is; a save in its place keeps it aside first.";
    EXPECT_EQ(factory::failure_text(store->load_data(id).error()), said);
    EXPECT_EQ(factory::failure_text(store->load_revised_data(id).error()), said);
    EXPECT_EQ(factory::failure_text(store->load_revised_data_text(id).error()), said);
    EXPECT_EQ(fs::file_size(file), size);
    auto saved = run(store->save_data(id, json::Value{{"notes", "new"}}, "page"));
    ASSERT_TRUE(saved.has_value()) << core::format_core_error(saved.error());
    const fs::path kept = saved->at("__kept_aside").at("file").get<std::string>();
    EXPECT_EQ(fs::file_size(kept), size);
    EXPECT_NE(saved->at("__kept_aside").at("note").get<std::string>().find("(" + c.why + ")"), std::string::npos);
  }

  // Data that fits, laid out so deep in lists that its file would be past
  // the most that is read of one, is not written.
  const auto meta = make("deep");
  const std::string stored = read_file(meta.storage_dir / "data.json");
  json::Value deep = json::Value::array();
  for (int n = 0; n < 330'000; ++n) deep.push_back(0);
  for (int level = 0; level < 100; ++level) deep = json::Value::array({std::move(deep)});
  auto refused = run(store->save_data("deep", json::Value{{"rows", std::move(deep)}}, "page"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(factory::is_over_size_limit(refused.error()));
  EXPECT_TRUE(
      refused.error().text().starts_with("Nothing was kept: laid out as the tool's data file, this would take "))
      << refused.error().text();
  EXPECT_EQ(read_file(meta.storage_dir / "data.json"), stored);
}

// Starts a task on the runtime; its result arrives in the future.
template <class T>
std::future<T> start(boost::asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  boost::asio::co_spawn(core::runtime(), std::move(task), [promise](std::exception_ptr error, T value) {
    if (error) promise->set_exception(error);
    else promise->set_value(std::move(value));
  });
  return future;
}

void wait_until(const std::atomic<int>& counter, int at_least) {
  for (int i = 0; i < 500 && counter.load() < at_least; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_GE(counter.load(), at_least);
}

TEST_F(Saves, APageSaveDuringAnAppendIsNotOverwritten) {
  make("c", core::LifespanTier::Project, json::Value{{"entries", json::Value::array()}});
  core::AsyncMutex gate;
  auto held = run(gate.lock());
  engine->gate = &gate;

  // The append reads the data and waits for the engine ...
  auto append = start(store->append_app_record("c", "receipt", "app-dropzone"));
  wait_until(engine->updates_started, 1);
  // ... while the page saves the data the user just typed.
  const json::Value typed{{"entries", json::Value::array({json::Value{{"text", "typed"}}})}};
  auto save = start(store->save_data("c", typed, "ipc"));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(save.wait_for(0ms), std::future_status::timeout) << "the save must wait for the append";
  held.unlock();

  ASSERT_TRUE(append.get().has_value());
  ASSERT_TRUE(save.get().has_value());
  // The save came after the append, so what the user typed is what is kept.
  EXPECT_TRUE(json::json_equal(*store->load_data("c"), typed));
  auto told = of_kind<events::MiniAppStateMutated>(drain_events());
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].source, "app-dropzone");
  EXPECT_EQ(told[1].source, "ipc");
}

TEST_F(Saves, ConcurrentAppendsLoseNothing) {
  make("many", core::LifespanTier::Project, json::Value{{"entries", json::Value::array()}});
  const fs::path folder = folders().project_apps / "many";
  std::vector<std::future<core::Result<json::Value>>> tasks;
  const std::string first_texts[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (const auto& text : first_texts) tasks.push_back(start(store->append_app_record("many", text, "x")));
  for (auto& t : tasks) ASSERT_TRUE(t.get().has_value());
  auto data = *store->load_data("many");
  ASSERT_EQ(data["entries"].size(), 8u);
  // Each append read the data the one before it wrote.
  EXPECT_TRUE(json::json_equal(data, parse_file(folder / "data.json")));
}

TEST_F(Saves, TheWriteLockIsPerApp) {
  make("one");
  make("two");
  auto lock = store->app_write_lock("one");
  auto held = run(lock->lock()).value();
  // Another app's save does not wait for it.
  auto other = start(store->save_data("two", json::Value{{"x", 1}}, "s"));
  ASSERT_EQ(other.wait_for(2s), std::future_status::ready);
  ASSERT_TRUE(other.get().has_value());
  auto same = start(store->save_data("one", json::Value{{"x", 1}}, "s"));
  EXPECT_EQ(same.wait_for(30ms), std::future_status::timeout);
  held.unlock();
  ASSERT_TRUE(same.get().has_value());
}

// Two stores on one data folder, as two programs on it have them: each its
// own writers' lock in this process, the lock of the tool's folder between
// the two. Each round a page of each loads the data, adds a row and saves
// at the same moment: every save answered as saved keeps its row.
TEST_F(Saves, TwoStoresOnOneFolderLoseNoSave) {
  make("one", core::LifespanTier::Project, json::Value{{"expenses", json::Value::array()}});
  auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 4173, false);
  ASSERT_TRUE(folders.has_value());
  factory::EphemeralFactory other(std::move(*folders), engine, bus);
  using quorvel::testing::SaveAnswer;
  const auto load_from = [](factory::EphemeralFactory& tools) {
    return [&tools]() -> std::optional<json::Value> {
      auto data = tools.load_revised_data("one");
      if (!data) return std::nullopt;
      return std::move(*data);
    };
  };
  const auto save_to = [](factory::EphemeralFactory& tools) {
    return [&tools](const json::Value& data) {
      auto saved = run(tools.save_data("one", data, "test"));
      if (saved) return SaveAnswer{SaveAnswer::Status::Saved};
      return SaveAnswer{factory::is_save_refusal(saved.error()) ? SaveAnswer::Status::Refused
                                                                : SaveAnswer::Status::Failed};
    };
  };
  quorvel::testing::TwoWriters writers;
  writers.load = load_from(*store);
  writers.save = save_to(*store);
  writers.other_load = load_from(other);
  writers.other_save = save_to(other);
  writers.items = [](json::Value& data) -> json::Value& { return data["expenses"]; };
  constexpr int kRounds = 100;
  const auto outcome = quorvel::testing::run_two_writers(writers, kRounds);
  const std::size_t lost = quorvel::testing::items_lost(writers, outcome, store->load_data("one").value());
  EXPECT_EQ(outcome.saved, 2 * kRounds);
  EXPECT_EQ(lost, 0u) << outcome.saved << " saves answered as saved";
}

// While another program's writer holds a tool (the lock of its folder), a
// writer of this one waits for it, and another tool's writer does not.
TEST_F(Saves, AWriterOfAnotherProgramIsWaitedFor) {
  make("one");
  make("two");
  core::FolderLockAttempt held = core::try_lock_folder(folders().project_apps / "one");
  ASSERT_EQ(held.outcome, core::FolderLockAttempt::Outcome::Taken);
  auto other = start(store->save_data("two", json::Value{{"x", 1}}, "s"));
  ASSERT_EQ(other.wait_for(2s), std::future_status::ready);
  ASSERT_TRUE(other.get().has_value());
  auto same = start(store->save_data("one", json::Value{{"x", 1}}, "s"));
  EXPECT_EQ(same.wait_for(30ms), std::future_status::timeout);
  held.lock.release();
  ASSERT_TRUE(same.get().has_value());
  EXPECT_TRUE(json::json_equal(store->load_data("one").value(), json::Value{{"x", 1}}));
}

}  // namespace
}  // namespace store_test
