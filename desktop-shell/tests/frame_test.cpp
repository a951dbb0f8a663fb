// The command frame: argument decoding with its exact failure texts, the
// dispatcher's table and its two ways of answering, and the application
// state it hands to bodies.

#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "quorvel/shell/command_table.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

// One call that must fail: the command, its arguments as JSON text, and the exact text expected
// back.
struct DecodeCase {
  const char* command;
  const char* args;
  const char* failure;
};

// Some tests register extra commands, such as tenletters, while another requires the registered
// names to equal the table exactly. That works only while each test gets a dispatcher of its own;
// googletest builds a new fixture object for each one.
class FrameTest : public ShellFixture {};

// Decoding stops at the first bad key in the command's parameter order, not in the order of the
// JSON. For save_mini_app_data with {"data":1}, data has the wrong type, yet the failure is about
// appId, which comes first and is missing. An argument list that is an array, as in the last case,
// reads as having no keys at all.
TEST_F(FrameTest, ArgumentFailuresNameTheFirstUnreadableKeyAndTheCommand) {
  const DecodeCase cases[] = {
      {"load_mini_app_data", "{}",
       "invalid args `appId` for command `load_mini_app_data`: command load_mini_app_data missing required key appId"},
      {"load_mini_app_data", R"({"appId":5})",
       "invalid args `appId` for command `load_mini_app_data`: invalid type: integer `5`, expected a string"},
      {"load_mini_app_data", R"({"appId":-3})",
       "invalid args `appId` for command `load_mini_app_data`: invalid type: integer `-3`, expected a string"},
      {"load_mini_app_data", R"({"appId":1.5})",
       "invalid args `appId` for command `load_mini_app_data`: invalid type: floating point `1.5`, expected a string"},
      {"load_mini_app_data", R"({"appId":null})",
       "invalid args `appId` for command `load_mini_app_data`: invalid type: null, expected a string"},
      {"load_mini_app_data", R"({"appId":true})",
       "invalid args `appId` for command `load_mini_app_data`: invalid type: boolean `true`, expected a string"},
      {"load_mini_app_data", R"({"appId":["a"]})",
       "invalid args `appId` for command `load_mini_app_data`: invalid type: sequence, expected a string"},
      {"load_mini_app_data", R"({"appId":{"x":1}})",
       "invalid args `appId` for command `load_mini_app_data`: invalid type: map, expected a string"},
      // snake_case is not the parameter's key
      {"load_mini_app_data", R"({"app_id":"app-x-000000"})",
       "invalid args `appId` for command `load_mini_app_data`: command load_mini_app_data missing required key appId"},
      {"page_alive", R"({"hidden":1})",
       "invalid args `hidden` for command `page_alive`: invalid type: integer `1`, expected a boolean"},
      {"page_alive", R"({"hidden":"true"})",
       "invalid args `hidden` for command `page_alive`: invalid type: string \"true\", expected a boolean"},
      {"page_alive", "{}", "invalid args `hidden` for command `page_alive`: command page_alive missing required key hidden"},
      // two missing: only the first in parameter order
      {"create_mini_app", "{}",
       "invalid args `title` for command `create_mini_app`: command create_mini_app missing required key title"},
      {"create_mini_app", R"({"title":"x","lifespan":"Project"})",
       "invalid args `prompt` for command `create_mini_app`: command create_mini_app missing required key prompt"},
      {"create_mini_app", R"({"title":"x","prompt":""})",
       "invalid args `lifespan` for command `create_mini_app`: command create_mini_app missing required key lifespan"},
      // a wrong later key is not reached while an earlier one is missing
      {"save_mini_app_data", R"({"data":1})",
       "invalid args `appId` for command `save_mini_app_data`: command save_mini_app_data missing required key appId"},
      {"save_mini_app_data", R"({"appId":"a"})",
       "invalid args `data` for command `save_mini_app_data`: command save_mini_app_data missing required key data"},
      {"load_mini_app_data", "[]",
       "invalid args `appId` for command `load_mini_app_data`: command load_mini_app_data missing required key appId"},
  };
  for (const DecodeCase& c : cases) {
    // The cases share one expectation line, so the trace is what tells a failing one apart in the
    // output.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(fails(c.command, c.args), c.failure);
  }
}

// The frame supplies the lead naming the argument and command, and the record's reader supplies
// the reason after the colon. A wrong type in a key that is present is reported ahead of missing
// keys: {"prompt":5} fails on the integer although app_id and scope are absent too. Inside a
// record the keys are snake_case, so appId there does not count as app_id, while the argument keys
// around it are camelCase.
TEST_F(FrameTest, RecordArgumentsFailWithTheReadersReason) {
  const DecodeCase cases[] = {
      {"save_app_blueprint", R"({"appId":"a","blueprint":null})",
       "invalid args `blueprint` for command `save_app_blueprint`: invalid type: null, expected struct AppBlueprint"},
      {"save_app_blueprint", R"({"appId":"a","blueprint":"x"})",
       "invalid args `blueprint` for command `save_app_blueprint`: invalid type: string \"x\", expected struct "
       "AppBlueprint"},
      {"save_app_blueprint", R"({"appId":"a","blueprint":{"app_id":"a","title":"t","description":"d"}})",
       "invalid args `blueprint` for command `save_app_blueprint`: missing field `updated_at`"},
      {"compile_app_blueprint_patch", R"({"request":{"app_id":"a","prompt":"p"}})",
       "invalid args `request` for command `compile_app_blueprint_patch`: missing field `scope`"},
      {"compile_app_blueprint_patch", R"({"request":{"prompt":5}})",
       "invalid args `request` for command `compile_app_blueprint_patch`: invalid type: integer `5`, expected a "
       "string"},
      {"compile_app_blueprint_patch", R"({"request":{"app_id":"a","scope":{"kind":"Global"},"prompt":"p"}})",
       "invalid args `request` for command `compile_app_blueprint_patch`: unknown variant `Global`, expected one of "
       "`global`, `region`, `control`"},
      {"compile_app_blueprint_patch", R"({"request":["a",{"kind":"global"}]})",
       "invalid args `request` for command `compile_app_blueprint_patch`: invalid length 2, expected struct "
       "CompilePatchRequest with 5 elements"},
      {"compile_app_blueprint_patch", R"({"req":{}})",
       "invalid args `request` for command `compile_app_blueprint_patch`: command compile_app_blueprint_patch "
       "missing required key request"},
      {"make_tool_app", R"({"request":{"appId":"a","name":"n","pngs":[],"rgba_64":"","start_menu":true,"desktop":false}})",
       "invalid args `request` for command `make_tool_app`: missing field `app_id`"},
      {"make_tool_app", R"({"request":{"app_id":"a","name":"n","rgba_64":"","start_menu":true,"desktop":false}})",
       "invalid args `request` for command `make_tool_app`: missing field `pngs`"},
  };
  for (const DecodeCase& c : cases) {
    // As above, names the command and arguments of the case that failed.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(fails(c.command, c.args), c.failure);
  }
}

// What the arguments give when they cannot be read: a worded Validation
// error, the whole text the page receives.
core::CoreError argument_failure(std::string text) {
  // The mark belongs to the expected value: gave, checked below, tells a marked error from an
  // unmarked one with the same words.
  return core::CoreError::validation(std::move(text)).marked(core::CoreError::Mark::Worded);
}

// Reads arguments directly, with no dispatcher. The command name is needed only for the failure
// texts, so a name that is in no table will do.
TEST(CommandArgsTest, OptionalYesNoListsAndBytePayloads) {
  shell::InvokePayload payload;
  // One key for each situation: a boolean, nulls, a number where a boolean is wanted, a clean
  // list, a list with a wrong element, and an empty text.
  payload.args = j(R"({"on":true,"off":null,"n":2,"ids":["a","b"],"mixed":["a",3],"none":null,"empty":""})");
  shell::CommandArgs args("set_things_now", payload);

  // Null and absent both come back as no value, so a caller cannot tell them apart. A value of
  // another type is still a failure: the integer 2 is not taken as true.
  EXPECT_EQ(args.optional_yes_no("on").value(), std::optional<bool>(true));
  EXPECT_EQ(args.optional_yes_no("off").value(), std::nullopt);
  EXPECT_EQ(args.optional_yes_no("absent").value(), std::nullopt);
  EXPECT_EQ(
      args.optional_yes_no("n").error(),
      argument_failure("invalid args `n` for command `set_things_now`: invalid type: integer `2`, expected a boolean"));

  // A list is read whole or not at all. For ["a",3] the failure describes the element 3, under the
  // name of the list's key, and the readable "a" is not returned.
  EXPECT_EQ(args.texts("ids").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(args.texts("mixed").error(),
            argument_failure(
                "invalid args `mixed` for command `set_things_now`: invalid type: integer `3`, expected a string"));
  EXPECT_EQ(
      args.texts("none").error(),
      argument_failure("invalid args `none` for command `set_things_now`: invalid type: null, expected a sequence"));
  EXPECT_EQ(args.texts("gone").error(),
            argument_failure(
                "invalid args `gone` for command `set_things_now`: command set_things_now missing required key gone"));

  // A raw value may be null, whereas texts refuses null for the same key, since it needs a
  // sequence.
  EXPECT_TRUE(args.value("none").value().is_null());
  // Taken, a value leaves the arguments: the second take finds null.
  EXPECT_EQ(args.take_value("ids").value(), j(R"(["a","b"])"));
  // Taking leaves null behind rather than removing the key, so a second take succeeds with null,
  // while a key that was never there, such as gone, fails.
  EXPECT_TRUE(args.take_value("ids").value().is_null());
  EXPECT_EQ(args.take_value("gone").error(),
            argument_failure(
                "invalid args `gone` for command `set_things_now`: command set_things_now missing required key gone"));
  // An empty text is a value like any other; only an absent key is reported as missing.
  EXPECT_EQ(args.text("empty").value(), "");
  EXPECT_EQ(
      args.text("missing").error(),
      argument_failure(
          "invalid args `missing` for command `set_things_now`: command set_things_now missing required key missing"));

  // With a bytes payload there are no keys to look up. Even the optional reader fails here,
  // although it gives no value for a key absent from JSON arguments.
  shell::InvokePayload bytes;
  bytes.bytes = true;
  shell::CommandArgs raw("set_things_now", bytes);
  const std::string reason =
      "invalid args `on` for command `set_things_now`: command set_things_now expected a value for key on but the "
      "IPC call used a bytes payload";
  EXPECT_EQ(raw.text("on").error(), argument_failure(reason));
  EXPECT_EQ(raw.optional_yes_no("on").error(), argument_failure(reason));
  // Only the failure the arguments gave last is theirs: the same words made
  // elsewhere, or of another kind, are not.
  EXPECT_TRUE(raw.gave(argument_failure(reason)));
  // Three near misses follow: the same text without the mark, the same text and mark under another
  // kind, and the very same error asked of args, whose own last failure was about the key missing.
  EXPECT_FALSE(raw.gave(core::CoreError::validation(reason)));
  EXPECT_FALSE(raw.gave(core::CoreError::not_found(reason).marked(core::CoreError::Mark::Worded)));
  EXPECT_FALSE(args.gave(argument_failure(reason)));
}

// What the page reads of each way a body hands a failure on: a worded
// sentence and a store's sentence for the person as they stand, any other
// failure after its kind's lead, a failure handed on as one even when it
// was worded where it was made.
TEST(AnswerHelpers, EachGivesThePageTheTextItHasAlwaysRead) {
  // The same disk_full error goes through two helpers below. reply_error puts "Storage error: " in
  // front of it, and reply_factory_failure passes the sentence on unchanged, so the choice of
  // helper decides what the page shows.
  const std::string full = "The disk is full, so the tool's blueprint was not saved. Nothing was changed.";
  const core::CoreError disk_full = core::CoreError::storage(full).marked(core::CoreError::Mark::Worded);
  const core::CoreError gone = core::CoreError::storage("No such file or directory (os error 2)");
  // Pairs a ready-made reply with the text shown for it; what names the case in a failing
  // assertion.
  struct Case {
    const char* what;
    shell::CommandReply reply;
    std::string text;
  };
  const Case cases[] = {
      {"a failure handed on", shell::reply_error(gone), "Storage error: No such file or directory (os error 2)"},
      {"a sentence handed on as a failure", shell::reply_error(disk_full), "Storage error: " + full},
      {"what is missing", shell::reply_error(core::CoreError::not_found("There is no tool x on this computer.")),
       "There is no tool x on this computer."},
      {"a store's sentence", shell::reply_factory_failure(disk_full), full},
      {"a refused save", shell::reply_factory_failure(core::CoreError::sync_conflict("Not saved: it changed.")),
       "Not saved: it changed."},
      {"a store's other failure", shell::reply_factory_failure(gone),
       "Storage error: No such file or directory (os error 2)"},
      {"a worded sentence",
       std::unexpected(shell::worded(core::CoreError::process("The folder could not be opened on this computer."))),
       "The folder could not be opened on this computer."},
      {"a record the writer could not write",
       shell::reply_json(core::Result<std::string>(std::unexpected(core::CoreError::validation("invalid UTF-8")))),
       "invalid UTF-8"},
  };
  for (const Case& c : cases) {
    // Has to stop the test here, because the next line reads the error, which a reply holding a
    // value does not have.
    ASSERT_FALSE(c.reply.has_value()) << c.what;
    EXPECT_EQ(core::shown_text(c.reply.error()), c.text) << c.what;
  }
}

// The arguments carry app_id with a different value and an unrelated x. Neither disturbs the
// lookup by appId, so the stored data of app-a-000001 comes back.
TEST_F(FrameTest, ExtraKeysAreIgnoredAndTextsAreTakenWhole) {
  make_tool("app-a-000001", j(R"({"rows":[1]})"));
  EXPECT_EQ(ok("load_mini_app_data", R"({"appId":"app-a-000001","app_id":"other","x":[1,2]})"),
            data_answer(R"({"rows":[1]})"));
  // Not trimmed: a padded id names no app.
  EXPECT_EQ(fails("load_mini_app_data", R"({"appId":" app-a-000001"})"),
            "There is no tool  app-a-000001 on this computer.");
}

// Lookup is exact: a capital letter, a dropped last letter or a trailing space each make a name
// unknown.
TEST_F(FrameTest, TheTableMatchesWholeNamesByteForByte) {
  EXPECT_TRUE(dispatcher->knows("load_mini_app_data"));
  EXPECT_FALSE(dispatcher->knows("Load_mini_app_data"));
  EXPECT_FALSE(dispatcher->knows("load_mini_app_dat"));
  EXPECT_FALSE(dispatcher->knows("load_mini_app_data "));
  // A name the table could never match is refused at once, loudly, and
  // stays unknown; 10 and 30 bytes are the bounds.
  const auto null_body = [](shell::CommandCall&) -> shell::CommandTask { co_return shell::reply_null(); };
  // Just outside the bounds on either side: ninechars has 9 bytes and the next name 31. Immediate
  // commands are held to the same rule, as ping shows with 4.
  EXPECT_THROW(dispatcher->add("ninechars", null_body), std::invalid_argument);
  EXPECT_THROW(dispatcher->add(std::string(31, 'x'), null_body), std::invalid_argument);
  EXPECT_THROW(dispatcher->add_immediate("ping", [](shell::AppState&) { return shell::reply_null(); }),
               std::invalid_argument);
  // The name is 17 bytes long and so acceptable; the empty body alone causes the refusal.
  EXPECT_THROW(dispatcher->add("a_body_is_missing", shell::CommandBody{}), std::invalid_argument);
  // A refused add must leave no entry behind, or a later call would find a name with no usable
  // body.
  EXPECT_FALSE(dispatcher->knows("ninechars"));
  EXPECT_FALSE(dispatcher->knows("a_body_is_missing"));
  // The same body is accepted at exactly 10 and exactly 30 bytes, so both bounds are inclusive.
  dispatcher->add("tenletters", null_body);
  dispatcher->add(std::string(30, 'x'), null_body);
  EXPECT_TRUE(dispatcher->knows("tenletters"));
  EXPECT_TRUE(dispatcher->knows(std::string(30, 'x')));
  EXPECT_EQ(fails("no_such_command"), "command no_such_command not found");

  bool answered = false;
  // An unknown name is reported through the false return, and the answer callback is not called. A
  // caller must therefore check the result instead of waiting for a reply. The second name, at 5
  // bytes, is too short ever to have been registered.
  EXPECT_FALSE(dispatcher->invoke({"no_such_command", {}, {"main", true}, [&](shell::CommandReply) { answered = true; }}));
  EXPECT_FALSE(dispatcher->invoke({"short", {}, {"main", true}, [&](shell::CommandReply) { answered = true; }}));
  EXPECT_FALSE(answered);
}

// The callback for a task command fires on another thread, so a promise carries the reply back
// together with whether that thread was the runtime's.
TEST_F(FrameTest, TaskCommandsAnswerOnceOnTheRuntimeAndImmediateOnesOnTheCaller) {
  make_tool("app-a-000001", j(R"({"b":1,"a":2})"));
  std::promise<std::pair<shell::CommandReply, bool>> task_answer;
  shell::InvokePayload payload;
  payload.args = j(R"({"appId":"app-a-000001"})");
  int task_calls = 0;
  ASSERT_TRUE(dispatcher->invoke({"load_mini_app_data", payload, {"main", true}, [&](shell::CommandReply reply) {
                                    // Counted before the promise is set, so the test sees the
                                    // increment once get returns. A second answer would also make
                                    // set_value throw, as a promise takes only one value.
                                    ++task_calls;
                                    task_answer.set_value({std::move(reply), core::on_runtime_thread()});
                                  }}));
  // Blocks until the task has answered, which also keeps the locals the callback refers to alive
  // until then.
  auto [reply, on_runtime] = task_answer.get_future().get();
  ASSERT_TRUE(reply.has_value()) << core::shown_text(reply.error());
  EXPECT_EQ(reply->json_text(), data_answer(R"({"a":2,"b":1})"));
  EXPECT_TRUE(on_runtime);
  EXPECT_EQ(task_calls, 1);

  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  // The body notes its own thread, to be compared below with the thread that calls invoke.
  dispatcher->add_immediate("immediate_probe", [&](shell::AppState&) {
    ran_on = std::this_thread::get_id();
    return shell::reply_value(json::Value(true));
  });
  // Starts empty and is filled only by the callback, so finding a value right after invoke,
  // without any waiting, shows that the answer came during the call.
  std::optional<shell::CommandReply> immediate;
  ASSERT_TRUE(dispatcher->invoke({"immediate_probe", {}, {"main", true}, [&](shell::CommandReply r) { immediate = std::move(r); }}));
  ASSERT_TRUE(immediate.has_value());  // answered before invoke returned
  EXPECT_EQ((*immediate)->json_text(), "true");
  EXPECT_EQ(ran_on, caller);
}

TEST_F(FrameTest, ABodyThatThrowsStillAnswersOnce) {
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
  // exception then goes to the coroutine's promise instead of leaving the call as it would from an
  // ordinary function.
  dispatcher->add("throwing_probe", [](shell::CommandCall&) -> shell::CommandTask {
    throw std::runtime_error("boom");
    co_return shell::reply_null();
  });
  // The exception's text reaches the page behind the command's name, so the caller gets a reply
  // instead of waiting for one.
  EXPECT_EQ(fails("throwing_probe"), "command throwing_probe failed: boom");
}

// Kept tools live under data and flash tools under cache, both below the test's own root. The
// archives folder must already exist on disk once the state has been built.
TEST_F(FrameTest, StateIsBuiltOverTheGivenRoot) {
  const auto& folders = state->factory->folders();
  EXPECT_EQ(folders.project_apps, dir / "root" / "data" / "project_apps");
  EXPECT_EQ(folders.flash_apps, dir / "root" / "cache" / "flash_apps");
  EXPECT_TRUE(fs::is_directory(folders.archives));
  // The port before anything sets one. Below, 5000 is written through the factory and read through
  // the bridge, which works only if they share the value rather than hold copies.
  EXPECT_EQ(quorvel::bridge::bridge_port(state->bridge), 4180);
  // The bridge and the factory share one port cell.
  state->factory->set_bridge_port(5000);
  EXPECT_EQ(quorvel::bridge::bridge_port(state->bridge), 5000);
  EXPECT_NE(state->engine, nullptr);
  EXPECT_EQ(state->factory->engine(), engine);
  // The built-in connectors and the shipped web connections.
  const auto listed = quorvel::connectors::list_registered_connectors(*state->connectors);
  // Stops the test on a wrong count, since front and back may not be called on an empty list.
  // Adding or removing a built-in connector means changing this number, and perhaps the names at
  // the ends.
  ASSERT_EQ(listed.size(), 18u);
  EXPECT_EQ(listed.front().connector_id, "app.mutate_state");
  EXPECT_EQ(listed.back().connector_id, "web.wikipedia.summary");
}

// Checks the table by itself, without a dispatcher or application state.
TEST(CommandTableTest, DistinctNamesTheTableCanMatchFourOfThemImmediate) {
  std::set<std::string_view> names;
  std::set<std::string_view> immediate;
  for (const shell::CommandTableRow& row : shell::command_table()) {
    // The same 10 and 30 byte bounds that the dispatcher enforces when a command is added; a row
    // outside them could not be registered.
    EXPECT_GE(row.name.size(), 10u) << row.name;
    EXPECT_LE(row.name.size(), 30u) << row.name;
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // row shows.
    EXPECT_TRUE(names.insert(row.name).second) << row.name << " is in the table twice";
    if (row.immediate) immediate.insert(row.name);
  }
  // Compared as a whole set, so marking another command immediate, or unmarking one of these,
  // fails until the list is changed with it.
  EXPECT_EQ(immediate, (std::set<std::string_view>{"crash_folder", "crash_notice", "snap_layouts", "updates_state"}));
  EXPECT_NE(shell::find_table_command("compile_app_blueprint_patch"), nullptr);
  EXPECT_EQ(shell::find_table_command("Compile_app_blueprint_patch"), nullptr);
}

TEST_F(FrameTest, TheRegisteredCommandsAreTheTablesAndItsImmediateOnesAnswerAtOnce) {
  // Both ways: a command of the table that nothing registers would answer
  // "not found", and one registered outside the table could never be called
  // by the page.
  std::set<std::string> table;
  // Copied into owned strings so that the set has the same type as the one built from the
  // dispatcher's names. As sets, the two compare without regard to order.
  for (const shell::CommandTableRow& row : shell::command_table()) table.emplace(row.name);
  const std::vector<std::string> registered = dispatcher->names();
  EXPECT_EQ(std::set<std::string>(registered.begin(), registered.end()), table);
  for (const std::string& name : registered) {
    const shell::CommandTableRow* row = shell::find_table_command(name);
    // Ends the test for a name outside the table, because the row is dereferenced next.
    ASSERT_NE(row, nullptr) << name << " is not a command of the table";
    // Task commands are skipped: their answer may come after invoke returns, when the local flag
    // that the callback refers to is already gone.
    if (!row->immediate) continue;
    bool answered = false;
    // Each immediate command really runs here, with an empty payload, against the fixture's state.
    // A new one has to cope with that and must answer within the call.
    ASSERT_TRUE(dispatcher->invoke({name, {}, {"main", true}, [&](shell::CommandReply) { answered = true; }}));
    EXPECT_TRUE(answered) << name << " did not answer before invoke returned";
  }
}

}  // namespace
}  // namespace shell_test
