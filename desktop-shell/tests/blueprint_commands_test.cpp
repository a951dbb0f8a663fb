// The blueprint commands through the dispatcher: the answer's record forms,
// the mode words, a tool change with its notes and connectors, and what a
// refused argument leaves untouched.

#include <future>
#include <thread>

#include "quorvel/commands/blueprint_commands.hpp"
#include "quorvel/core/regex.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace commands = quorvel::commands;

// Each test gets a fresh fixture holding one stored tool with a single expense row. Commands go
// through the dispatcher as JSON text, and the tests then look at three places: the answer, the
// `blueprint.json` on disk, and what the test engine recorded of the requests it was given.
class BlueprintCommandsTest : public ShellFixture {
 protected:
  std::string tool;
  void SetUp() override {
    // The base fixture is set up first, because `make_tool` belongs to it and stores through what
    // it prepares.
    ShellFixture::SetUp();
    tool = make_tool("app-t-000001", j(R"({"expenses":[{"id":"r1","amount":5}]})"));
  }
  // The id is pasted into the JSON unescaped, so it must hold no quote or backslash.
  std::string id_args() const { return R"({"appId":")" + tool + R"("})"; }
};

TEST_F(BlueprintCommandsTest, LoadAnswersTheBlueprintInItsDeclaredOrder) {
  const std::string text = ok("load_app_blueprint", id_args());
  // Matched on the raw text because the order of the members is the point. Title and description
  // may be any text without a quote in it.
  EXPECT_TRUE(core::Regex(R"(^\{"app_id":"app-t-000001","title":"[^"]*","description":"[^"]*","mode":"Draft",)"
                          R"("theme":\{"id":)")
                  .search(text)
                  .has_value())
      << text;
  // The closing timestamp is read out of the same answer, so the check fixes `updated_at` as the
  // last member without depending on the clock.
  EXPECT_TRUE(text.ends_with(R"(,"share_code":"","updated_at":")" + j(text)["updated_at"].get<std::string>() +
                             R"("})"))
      << text;
  EXPECT_EQ(fails("load_app_blueprint", R"({"appId":"app-no-000000"})"), "There is no tool app-no-000000 on this computer.");
}

TEST_F(BlueprintCommandsTest, SaveStoresUnderTheArgumentsId) {
  // The record names another tool's id and leaves out members such as `mode` and `pages`, so this
  // also shows that a partial record is accepted.
  const std::string blueprint =
      R"({"app_id":"some-other-id","title":"Budget","description":"Money","updated_at":"2020-01-01T00:00:00+00:00",)"
      R"("global_prompt":"track it"})";
  const json::Value saved =
      ok_value("save_app_blueprint", R"({"appId":")" + tool + R"(","blueprint":)" + blueprint + "}");
  EXPECT_EQ(saved["title"], "Budget");
  EXPECT_EQ(saved["global_prompt"], "track it");
  // Loading by the argument's id proves where the save went: had the id inside the record been
  // used, this load would still give the old title.
  const json::Value loaded = ok_value("load_app_blueprint", id_args());
  EXPECT_EQ(loaded["title"], "Budget");
  EXPECT_EQ(loaded["app_id"], tool);
}

// A save over a blueprint.json that was changed outside Quorvel since the
// page loaded it keeps those bytes aside first, and its answer says where,
// beside the blueprint's members.
TEST_F(BlueprintCommandsTest, ASaveOverABlueprintChangedOutsideSaysWhereItWasKept) {
  const fs::path file = state->factory->folders().project_apps / tool / "blueprint.json";
  // The page's copy must be loaded before the file is rewritten below; a later load would already
  // have seen the outside change, and there would be nothing to keep aside.
  json::Value page = ok_value("load_app_blueprint", id_args());
  json::Value theirs = j(read_file(file));
  theirs["title"] = "Renamed by hand";
  // The exact text is held on to, since the kept file is compared with it byte for byte.
  const std::string outside = json::to_text(theirs, json::Style::Pretty).value();
  write_file(file, outside);
  page["title"] = "Named on the page";
  const json::Value saved =
      ok_value("save_app_blueprint", json::to_text(json::Value{{"appId", tool}, {"blueprint", page}}).value());
  EXPECT_EQ(saved["title"], "Named on the page");
  ASSERT_TRUE(saved.contains("__kept_aside")) << saved.dump();
  const fs::path kept = saved["__kept_aside"]["file"].get<std::string>();
  EXPECT_TRUE(kept.filename().string().starts_with("blueprint.json.outside-")) << kept;
  EXPECT_EQ(read_file(kept), outside);
  // Saved again from the page: nothing more to keep.
  EXPECT_FALSE(ok_value("save_app_blueprint", json::to_text(json::Value{{"appId", tool}, {"blueprint", page}}).value())
                   .contains("__kept_aside"));
}

TEST_F(BlueprintCommandsTest, ARefusedBlueprintStoresNothing) {
  const std::string before = read_file(state->factory->folders().project_apps / tool / "blueprint.json");
  // Only `updated_at` is missing here; the title and description are good, so a partial write
  // would show up as a changed file.
  EXPECT_EQ(fails("save_app_blueprint",
                  R"({"appId":")" + tool + R"(","blueprint":{"app_id":"x","title":"New","description":"d"}})"),
            "invalid args `blueprint` for command `save_app_blueprint`: missing field `updated_at`");
  EXPECT_EQ(read_file(state->factory->folders().project_apps / tool / "blueprint.json"), before);
}

TEST_F(BlueprintCommandsTest, OnlyCommittedInAnyCaseCommits) {
  struct Case {
    const char* mode;
    const char* stored;
  };
  // The whole word is compared, without trimming: "commit" and "committed " with a trailing space
  // both store Draft. The cases share one tool, so "Draft" right after "COMMITTED" also shows the
  // mode going back.
  const Case cases[] = {{"Committed", "Committed"}, {"committed", "Committed"}, {"COMMITTED", "Committed"},
                        {"Draft", "Draft"},         {"draft", "Draft"},         {"commit", "Draft"},
                        {"", "Draft"},              {"committed ", "Draft"}};
  for (const Case& c : cases) {
    const json::Value changed =
        ok_value("set_app_blueprint_mode", R"({"appId":")" + tool + R"(","mode":")" + c.mode + R"("})");
    EXPECT_EQ(changed["mode"], c.stored) << c.mode;
    // Loaded again, so that the stored mode is checked and not just the answered one.
    EXPECT_EQ(ok_value("load_app_blueprint", id_args())["mode"], c.stored) << c.mode;
  }
}

TEST_F(BlueprintCommandsTest, AChangeAnswersTheStoredToolAndTakesTheNotes) {
  // This is the result the test engine will hand back. It sets no prompt, so the `global_prompt`
  // checked further down can only come from the request.
  core::ToolChange change;
  change.title = "Trip costs";
  change.notes = {"Added a table.", "Read the file."};
  change.state_seed = j(R"({"budget":100})");
  engine->change = change;

  // The stored tool is the rule-built expense tracker, whose formulas work
  // out the totals of the rows.
  const std::string text = ok("compile_app_blueprint_patch",
                              R"({"request":{"app_id":")" + tool + R"(","scope":{"kind":"global"},"prompt":"costs"}})");
  EXPECT_TRUE(text.starts_with(R"({"blueprint":{"app_id":"app-t-000001","title":"Trip costs",)")) << text;
  // The seed's `budget` joins the stored rows instead of replacing them, and the totals follow
  // from the one row of 5. The state's keys come out sorted, so the row stored as `id`, `amount`
  // is answered as `amount`, `id`.
  EXPECT_TRUE(text.ends_with(
      R"(,"updated_state":{"budget":100,"expenses":[{"amount":5,"id":"r1"}],"gst_total":0.45,"total_spent":5.0},)"
      R"("file_notes":["Added a table.","Read the file."]})"))
      << text;
  ASSERT_EQ(engine->change_connectors.size(), 1u);
  // The engine is given the registered connectors, in their order.
  EXPECT_EQ(engine->change_connectors[0], quorvel::connectors::list_registered_connectors(*state->connectors));
  EXPECT_EQ(engine->change_connectors[0].front().connector_id, "app.mutate_state");
  EXPECT_EQ(engine->change_requests[0].prompt, "costs");
  EXPECT_EQ(ok_value("load_app_blueprint", id_args())["global_prompt"], "costs");

  core::ToolChange notes_only;
  notes_only.notes = {"The table has a notes column already."};
  engine->change = notes_only;
  // The request is in its array form: tool id, scope, prompt, with the scope itself a list of kind
  // and id. The scope check at the end shows that `["control","w1"]` is read as control `w1`.
  const std::string quiet = ok("compile_app_blueprint_patch",
                               R"({"request":[")" + tool + R"(",["control","w1"],"again"]})");
  // A change that leaves the tool as it was says so before its own notes.
  EXPECT_TRUE(quiet.ends_with(
      R"(,"file_notes":["Nothing was changed: these words asked for nothing that Quorvel could change in the tool.",)"
      R"("The table has a notes column already."]})"))
      << quiet;
  EXPECT_EQ(engine->change_requests[1].scope, (core::PatchScope{core::PatchScope::Control{"w1"}}));
}

TEST_F(BlueprintCommandsTest, AChangeOfAMissingToolOrAFailedEngineWritesNothing) {
  // The engine is ready to succeed, so the refusal has to come from looking up the tool; the empty
  // request list confirms the engine was not asked.
  engine->change = core::ToolChange{};
  EXPECT_EQ(fails("compile_app_blueprint_patch",
                  R"({"request":{"app_id":"app-no-000000","scope":{"kind":"global"},"prompt":"x"}})"),
            "There is no tool app-no-000000 on this computer.");
  EXPECT_TRUE(engine->change_requests.empty());

  const std::string before = read_file(state->factory->folders().project_apps / tool / "blueprint.json");
  // The engine now fails after being reached. The answer's "Inference error: " prefix comes from
  // the kind of error, not from the message given here.
  engine->change = std::unexpected(core::CoreError::inference("The build was stopped. Nothing was changed."));
  EXPECT_EQ(fails("compile_app_blueprint_patch",
                  R"({"request":{"app_id":")" + tool + R"(","scope":{"kind":"region","region_id":"r"},"prompt":"x"}})"),
            "Inference error: The build was stopped. Nothing was changed.");
  EXPECT_EQ(read_file(state->factory->folders().project_apps / tool / "blueprint.json"), before);
}

TEST_F(BlueprintCommandsTest, ALongChangeHoldsUpNoOtherCommand) {
  // The test holds this lock before the engine learns of it and before the command starts, so the
  // change cannot finish until `closed` is unlocked.
  core::AsyncMutex gate;
  auto closed = gate.try_lock();
  ASSERT_TRUE(closed.owns_lock());
  engine->change_gate = &gate;
  engine->change = core::ToolChange{};

  std::promise<shell::CommandReply> changed;
  shell::InvokePayload payload;
  payload.args = j(R"({"request":{"app_id":")" + tool + R"(","scope":{"kind":"global"},"prompt":"x"}})");
  // `invoke` hands the reply to a callback, so the test goes on while the change is pending; the
  // promise brings the reply back to this thread.
  ASSERT_TRUE(dispatcher->invoke({"compile_app_blueprint_patch", payload, {"main", true},
                                  [&](shell::CommandReply reply) { changed.set_value(std::move(reply)); }}));
  // Waits at most about 2.5 seconds (500 times 5 ms) for the change to reach the engine. Without
  // this, the commands below could answer before the change had begun and prove nothing.
  for (int i = 0; i < 500 && engine->changes_started.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(engine->changes_started.load(), 1);

  // While the change waits for the engine, other commands answer.
  EXPECT_EQ(ok("load_mini_app_data", id_args()), data_answer(R"({"expenses":[{"amount":5,"id":"r1"}]})"));
  EXPECT_EQ(ok_value("list_mini_apps").size(), 1u);
  auto answer = changed.get_future();
  // A wait of zero only looks: a timeout means the change was still unanswered after both commands
  // had replied.
  EXPECT_EQ(answer.wait_for(0ms), std::future_status::timeout);

  closed.unlock();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(answer.get().has_value());
}

// Calls the converter directly, without a tool or dispatcher. The state is given as `b`, `a` and
// written as `a`, `b`, 1.0 keeps its decimal, and an empty note list is still written as `[]`.
TEST(PatchResultTest, KeysInOrderAndNotesNeverLeftOut) {
  commands::PatchResult result;
  result.blueprint.app_id = "a";
  result.blueprint.updated_at = "2026-01-01T00:00:00+00:00";
  result.updated_state = j(R"({"b":[],"a":1.0})");
  auto text = commands::patch_result_to_json(result);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_TRUE(text->starts_with(R"({"blueprint":{"app_id":"a",)"));
  EXPECT_TRUE(text->ends_with(R"("updated_state":{"a":1.0,"b":[]},"file_notes":[]})")) << *text;

  // The byte 0xFF cannot occur in UTF-8, so the conversion returns an error instead of broken
  // text.
  result.file_notes = {std::string("bad \xff")};
  EXPECT_FALSE(commands::patch_result_to_json(result).has_value());
}

}  // namespace
}  // namespace shell_test
