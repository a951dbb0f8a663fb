// A whole patch against stand-in files and a stand-in engine: the order of
// its steps, what each failure leaves behind, the event, and two patches of
// one app serialised by its writers' lock.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "change_support.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/tool_change.hpp"
#include "quorvel/factory/write_lock.hpp"
#include "quorvel/testing/stand_in_engine.hpp"

namespace quorvel::factory {
namespace {

using change_test::j;
using core::CoreError;
using core::json::Value;
using namespace std::chrono_literals;

// One app's files in memory; each operation can be made to fail.
class MemoryFiles final : public ToolFiles {
 public:
  core::Result<core::AppBlueprint> read_blueprint(std::string_view app_id) override {
    // The lock covers the four operations, which two patches may call from different threads.
    // Tests touch the fields directly, without it, before a patch starts or after it has ended.
    std::lock_guard lock(mutex_);
    // Each operation is recorded before it can fail, so a failed call still appears in the list
    // and shows where a patch stopped.
    calls.push_back("read_blueprint");
    if (app_id != "app-1")
      return std::unexpected(factory::no_such_tool(app_id));
    return blueprint;
  }
  core::Result<Value> read_data(std::string_view) override {
    std::lock_guard lock(mutex_);
    calls.push_back("read_data");
    // An absent value plays the part of a missing data file. The patch is expected to take this
    // error as an empty object and go on, not to give up.
    if (!data) return std::unexpected(CoreError::storage("data.json: no such file"));
    return *data;
  }
  core::Result<core::AppBlueprint> write_blueprint_files(std::string_view app_id,
                                                         const core::AppBlueprint& written) override {
    std::lock_guard lock(mutex_);
    calls.push_back("write_blueprint_files");
    // Returns before anything is stored, so a refused write leaves the old blueprint in place.
    if (fail_blueprint_write) return std::unexpected(CoreError::storage("blueprint.json: read-only"));
    blueprint = written;
    blueprint.app_id = std::string(app_id);
    // A fixed time, different from the stored one, lets a test tell that a patch answers with the
    // blueprint the write returned, not with the merged one it handed in.
    blueprint.updated_at = "2026-12-16T10:00:00+00:00";
    return blueprint;
  }
  core::Result<Value> write_data(std::string_view, const Value& written) override {
    std::lock_guard lock(mutex_);
    calls.push_back("write_data");
    if (fail_data_write) return std::unexpected(CoreError::storage("data.json: read-only"));
    data = written;
    return *data;
  }

  core::AppBlueprint blueprint;
  std::optional<Value> data;
  bool fail_blueprint_write = false;
  bool fail_data_write = false;
  // The operations in the order they came, kept across patches until a test clears the list.
  std::vector<std::string> calls;

 private:
  std::mutex mutex_;
};

// Answers build_or_change_tool with `answer`, or with what `make_answer`
// makes of the data it was given; every other operation is unused here.
class ChangeEngine final : public quorvel::testing::StandInEngine {
 public:
  template <class T>
  using Task = engine::EngineTask<T>;
  static CoreError unused() { return CoreError::inference("not used by these tests"); }
  CoreError refusal() const override { return unused(); }

  // Notes what it was given, waits if the test wants patches to overlap, then answers. The notes
  // let a test check that the engine saw the tool as it was before the change.
  Task<core::ToolChange> build_or_change_tool(const core::AppBlueprint& blueprint,
                                              const core::CompilePatchRequest& request, const Value& data,
                                              std::span<const core::ConnectorDescriptor> connectors) override {
    {
      // The lock ends with this inner block, before any waiting. Held across the wait, it would
      // keep the second patch from reaching the counter the first one is waiting for.
      std::lock_guard lock(mutex_);
      seen_titles.push_back(blueprint.title);
      seen_data.push_back(data);
      seen_prompts.push_back(request.prompt);
      seen_connector_counts.push_back(connectors.size());
    }
    // Counted before the wait, so a call counts itself. With two expected, the first waits for one
    // more and the second does not wait at all.
    arrivals.fetch_add(1);
    if (wait_for_arrivals > 0) {
      // Hold the call until that many patches are inside the engine (or a
      // while has passed), so unserialised patches overlap for certain.
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
      // At most 40 waits of 5 ms, about 200 ms in all. The limit is needed for serialised patches:
      // the second cannot arrive while the first holds the writers' lock, so waiting without end
      // would hang the test.
      for (int i = 0; i < 40 && arrivals.load() < wait_for_arrivals; ++i) {
        timer.expires_after(5ms);
        co_await timer.async_wait(boost::asio::use_awaitable);
      }
    }
    // A function, when set, wins over the fixed answer. It works from the data this call was
    // given, not from what the files hold by then, which is how a lost change can come about.
    if (make_answer) {
      core::Result<core::ToolChange> made = make_answer(data);
      co_return made;
    }
    co_return answer;
  }

  // Holds a change or an error, so a test can make the engine fail by storing the error here.
  core::Result<core::ToolChange> answer;
  std::function<core::Result<core::ToolChange>(const Value&)> make_answer;
  // Zero means no waiting, as in the tests that run one patch at a time.
  int wait_for_arrivals = 0;
  // Atomic because calls on two threads raise and read it outside the mutex.
  std::atomic<int> arrivals{0};
  std::vector<std::string> seen_titles;
  std::vector<Value> seen_data;
  std::vector<std::string> seen_prompts;
  std::vector<std::size_t> seen_connector_counts;

 private:
  std::mutex mutex_;
};

core::AppBlueprint stored_blueprint() {
  core::AppBlueprint bp;
  bp.app_id = "app-1";
  bp.title = "Budget";
  bp.theme = core::default_app_theme();
  bp.deterministic_formulas = {core::DeterministicFormula{"f1", "total", "SUM(expenses.amount)", ""}};
  // Older than the time the write puts in, so the two cannot be confused.
  bp.updated_at = "2026-01-01T00:00:00+00:00";
  return bp;
}

// The app id can be chosen so that a test can ask for a tool the files do not know.
core::CompilePatchRequest request(std::string app_id = "app-1") {
  core::CompilePatchRequest r;
  r.app_id = std::move(app_id);
  r.scope.value = core::PatchScope::Global{};
  r.prompt = "add a GST line";
  return r;
}

// Touches title, notes, formulas and data at once. Its one row of 110 replaces the stored row of
// 10, so "total" becomes 110 and "gst" 110 / 11 = 10, sums that could not come from the old row.
core::ToolChange a_change() {
  core::ToolChange change;
  change.title = "Trip budget";
  change.notes = {"Added a GST line."};
  change.deterministic_formulas = {core::DeterministicFormula{"f2", "gst", "SUM(expenses.amount) / 11", ""}};
  change.state_seed = j(R"({"expenses": [{"amount": 110}]})");
  return change;
}

class BlueprintPatch : public ::testing::Test {
 protected:
  BlueprintPatch() : bus_(core::event_channel(8)), receiver_(core::subscribe_events(bus_)) {
    files_.blueprint = stored_blueprint();
    // The change does not name "note", so finding it afterwards shows that the user's other data
    // lives through a patch.
    files_.data = j(R"({"expenses": [{"amount": 10}], "note": "mine"})");
    engine_.answer = a_change();
  }

  // Without a lock the patches are not serialised, which is enough for tests that run one at a
  // time. The overlap test passes one lock to both of its patches.
  PatchServices services(std::shared_ptr<ToolWriteLock> lock = nullptr) {
    return PatchServices{engine_, files_, bus_, std::move(lock)};
  }

  core::Result<PatchedTool> run(core::CompilePatchRequest r = request()) {
    // The services stay in a local variable that outlives the patch, since block_on returns only
    // once the patch has finished.
    auto s = services();
    return core::block_on(run_blueprint_patch(s, std::move(r), connectors_));
  }

  // The events published so far.
  std::vector<core::events::BlueprintUpdated> events() {
    std::vector<core::events::BlueprintUpdated> out;
    // A wait of zero takes what is already in the channel and stops when it is empty. Events taken
    // once are gone, so a second call reports only newer ones; other kinds are skipped.
    while (auto next = receiver_.next_event_for(0ms)) {
      if (auto* event = std::get_if<core::SystemEvent>(&*next)) {
        if (auto* updated = std::get_if<core::events::BlueprintUpdated>(event)) out.push_back(*updated);
      }
    }
    return out;
  }

  MemoryFiles files_;
  ChangeEngine engine_;
  core::EventBus bus_;
  // Must stay declared after bus_, because members are set up in that order and this one
  // subscribes to it. Subscribing with the fixture means it is listening before a patch can
  // publish.
  core::EventReceiver receiver_;
  std::vector<core::ConnectorDescriptor> connectors_{core::ConnectorDescriptor{"mail", "Mail", "", {}, false}};
};

using Calls = std::vector<std::string>;

TEST_F(BlueprintPatch, ReadsAsksMergesWritesAndAnnounces) {
  auto result = run();
  ASSERT_TRUE(result) << core::format_core_error(result.error());

  // The order is part of what is tested: both reads come before the first write, and the blueprint
  // is written before the data.
  EXPECT_EQ(files_.calls, (Calls{"read_blueprint", "read_data", "write_blueprint_files", "write_data"}));
  // The engine is shown the stored title, not "Trip budget", which exists only after the merge.
  EXPECT_EQ(engine_.seen_titles, (Calls{"Budget"}));
  EXPECT_EQ(engine_.seen_prompts, (Calls{"add a GST line"}));
  EXPECT_EQ(engine_.seen_connector_counts, (std::vector<std::size_t>{1}));
  ASSERT_EQ(engine_.seen_data.size(), 1u);
  EXPECT_TRUE(core::json::json_equal(engine_.seen_data[0], j(R"({"expenses": [{"amount": 10}], "note": "mine"})")));

  // The answer is what was written, update time included, with the
  // change's notes.
  EXPECT_EQ(result->notes, (Calls{"Added a GST line."}));
  EXPECT_EQ(result->blueprint.title, "Trip budget");
  EXPECT_EQ(result->blueprint.updated_at, "2026-12-16T10:00:00+00:00");
  EXPECT_EQ(result->blueprint.deterministic_formulas.size(), 2u);
  // The seed's row replaces the stored one, "note" is kept, and both formulas are worked out on
  // the new row: 110 and 110 / 11 = 10. The old "total" formula counts too, not just the one the
  // change brought.
  const Value expected = j(R"({"expenses": [{"amount": 110}], "note": "mine", "total": 110.0, "gst": 10.0})");
  EXPECT_TRUE(core::json::json_equal(result->updated_state, expected)) << result->updated_state.dump();
  EXPECT_TRUE(core::records_equal(files_.blueprint, result->blueprint));
  EXPECT_TRUE(core::json::json_equal(*files_.data, expected));

  auto published = events();
  // Exactly one event for one patch, carrying the same blueprint and data that were written and
  // answered.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].app_id, "app-1");
  EXPECT_TRUE(core::records_equal(published[0].blueprint, result->blueprint));
  EXPECT_TRUE(core::json::json_equal(published[0].updated_state, expected));
}

TEST_F(BlueprintPatch, MissingDataStartsFromAnEmptyObject) {
  files_.data.reset();
  auto result = run();
  ASSERT_TRUE(result) << core::format_core_error(result.error());
  ASSERT_EQ(engine_.seen_data.size(), 1u);
  EXPECT_TRUE(core::json::json_equal(engine_.seen_data[0], Value::object()));
  // Same sums as in the full patch, but without "note", since there was no stored data to keep it
  // from.
  EXPECT_TRUE(
      core::json::json_equal(*files_.data, j(R"({"expenses": [{"amount": 110}], "total": 110.0, "gst": 10.0})")));
}

// The bridge's road: no registered connectors reach the engine; a change
// without notes answers none.
TEST_F(BlueprintPatch, NoConnectorsAndNoNotes) {
  connectors_.clear();
  auto change = a_change();
  // The change still alters the tool, so an empty list of notes is right here. A change that
  // alters nothing gets a note of its own, as the next test shows.
  change.notes.clear();
  engine_.answer = std::move(change);
  auto result = run();
  ASSERT_TRUE(result) << core::format_core_error(result.error());
  EXPECT_EQ(engine_.seen_connector_counts, (std::vector<std::size_t>{0}));
  EXPECT_TRUE(result->notes.empty());
}

// A change that left the tool as it was says so once, and truly: when the
// model's answers were what failed, the note says that, never that the
// words asked for nothing, and no note tells of parts settled by rule.
TEST_F(BlueprintPatch, AChangeThatChangedNothingSaysSoOnceAndTruly) {
  const std::string unusable(builder::kAnswersUnusableNote);
  const std::string cut(builder::kAnswersCutOffNote);
  // Two different constants share the name kNothingChangedNote. The builder's arrives among the
  // change's notes, while the engine's is what the patch adds when no such note came.
  const std::string could_not_tell(builder::kNothingChangedNote);
  const std::string nothing(engine::kNothingChangedNote);
  // Each pair is what the change says and what the user reads. The note about nothing having
  // changed goes first, and a note already saying so is moved there, not doubled. An unusable or
  // cut off answer turns into one combined note that also swallows could_not_tell. Other notes
  // follow after it.
  const std::vector<std::pair<Calls, Calls>> cases = {
      {{}, {nothing}},
      {{"Quotes are kept as they are."}, {nothing, "Quotes are kept as they are."}},
      {{could_not_tell}, {could_not_tell}},
      {{"A note of the files.", could_not_tell}, {could_not_tell, "A note of the files."}},
      {{unusable}, {std::string(engine::kNothingChangedAnswersUnusableNote)}},
      {{could_not_tell, unusable, "A note of the files."},
       {std::string(engine::kNothingChangedAnswersUnusableNote), "A note of the files."}},
      {{cut}, {std::string(engine::kNothingChangedAnswersCutOffNote)}},
  };
  for (const auto& [notes, said] : cases) {
    // Apart from its notes this change is empty, so nothing in the tool differs after the merge.
    core::ToolChange unchanged;
    unchanged.notes = notes;
    engine_.answer = unchanged;
    auto result = run();
    ASSERT_TRUE(result) << core::format_core_error(result.error());
    EXPECT_EQ(result->notes, said) << (notes.empty() ? "(none)" : notes.front());
  }
  // Seven cases, each with two reads and no write. The list is not cleared between cases, so a
  // single write in any of them would show up here.
  EXPECT_EQ(files_.calls, (Calls{"read_blueprint", "read_data", "read_blueprint", "read_data", "read_blueprint",
                                 "read_data", "read_blueprint", "read_data", "read_blueprint", "read_data",
                                 "read_blueprint", "read_data", "read_blueprint", "read_data"}))
      << "nothing was written";
}

TEST_F(BlueprintPatch, ListDataIsWrittenBackUnchanged) {
  // The change still brings a new title, so the patch writes. Its seed and formulas need an object
  // to work on and must leave a list as it is.
  files_.data = j(R"([{"amount": 3}, "free text"])");
  auto result = run();
  ASSERT_TRUE(result) << core::format_core_error(result.error());
  EXPECT_TRUE(core::json::json_equal(*files_.data, j(R"([{"amount": 3}, "free text"])")));
}

TEST_F(BlueprintPatch, FailuresReturnTheCalleesErrorAndLeaveTheRestAlone) {
  struct Case {
    const char* what;
    std::string app_id;
    bool engine_fails;
    bool blueprint_write_fails;
    bool data_write_fails;
    CoreError error;
    Calls calls;
    bool blueprint_written;
  };
  // The expected calls show where each failure stops the patch. In the last row the blueprint is
  // already written when the data write fails, and it stays written: the new title remains beside
  // the old data.
  const Case cases[] = {
      {"unknown app",
       "other",
       false,
       false,
       false,
       factory::no_such_tool("other"),
       {"read_blueprint"},
       false},
      {"engine fails",
       "app-1",
       true,
       false,
       false,
       CoreError::inference("build stopped"),
       {"read_blueprint", "read_data"},
       false},
      {"blueprint write fails",
       "app-1",
       false,
       true,
       false,
       CoreError::storage("blueprint.json: read-only"),
       {"read_blueprint", "read_data", "write_blueprint_files"},
       false},
      {"data write fails",
       "app-1",
       false,
       false,
       true,
       CoreError::storage("data.json: read-only"),
       {"read_blueprint", "read_data", "write_blueprint_files", "write_data"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Put back for each case, so that no case depends on what the one before it wrote or recorded.
    files_.blueprint = stored_blueprint();
    files_.data = j(R"({"expenses": [{"amount": 10}]})");
    files_.calls.clear();
    files_.fail_blueprint_write = c.blueprint_write_fails;
    files_.fail_data_write = c.data_write_fails;
    // The error a case expects is also the one the engine is given to return, so the comparison
    // below shows it comes through unaltered.
    engine_.answer = c.engine_fails ? core::Result<core::ToolChange>(std::unexpected(c.error)) : a_change();
    auto result = run(request(c.app_id));
    ASSERT_FALSE(result);
    EXPECT_EQ(core::format_core_error(result.error()), core::format_core_error(c.error));
    EXPECT_EQ(files_.calls, c.calls);
    EXPECT_EQ(files_.blueprint.title, c.blueprint_written ? "Trip budget" : "Budget");
    EXPECT_TRUE(core::json::json_equal(*files_.data, j(R"({"expenses": [{"amount": 10}]})")));
    // The event follows the last write. Even when the blueprint was written, a patch that failed
    // on the data announces nothing.
    EXPECT_TRUE(events().empty());
  }
}

// Each patch adds one to a counter in the data it read. Run at once on one
// app, the writers' lock makes the second read the first one's result;
// without it both read the same data and one change is lost.
TEST_F(BlueprintPatch, TwoPatchesOfOneAppAreSerialisedByItsLock) {
  engine_.make_answer = [](const Value& data) -> core::Result<core::ToolChange> {
    core::ToolChange change;
    // A missing "n" counts as 0, so from an empty object one patch gives 1 and a second one that
    // sees it gives 2.
    const auto n = data.contains("n") ? data.at("n").get<int>() : 0;
    change.state_seed = Value::object();
    change.state_seed["n"] = n + 1;
    return change;
  };
  engine_.wait_for_arrivals = 2;
  auto run_two = [this](std::shared_ptr<ToolWriteLock> lock) {
    files_.data = Value::object();
    // Must go back to zero. Left at 2 from the run before, the count would already satisfy the
    // wait, and the patches of the second run might not overlap.
    engine_.arrivals = 0;
    auto s = services(std::move(lock));
    // Sized before the threads start, and each thread writes its own element, so the results need
    // no lock. Both patches use the same services and so the same writers' lock.
    std::vector<core::Result<PatchedTool>> results(2);
    std::thread first([&] { results[0] = core::block_on(run_blueprint_patch(s, request(), connectors_)); });
    std::thread second([&] { results[1] = core::block_on(run_blueprint_patch(s, request(), connectors_)); });
    first.join();
    second.join();
    EXPECT_TRUE(results[0] && results[1]);
    // Read after both joins, when no patch can still be writing.
    return files_.data->value("n", 0);
  };
  // A lock of a tool with no folder on disk: this process's alone.
  EXPECT_EQ(run_two(std::make_shared<ToolWriteLock>(FactoryFolders{}, "app-1")), 2);
  // The stand-in really overlaps unserialised patches.
  EXPECT_EQ(run_two(nullptr), 1);
}

}  // namespace
}  // namespace quorvel::factory
