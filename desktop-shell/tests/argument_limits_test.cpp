// What a command takes under each argument: a value past its key's size is
// refused before anything is kept, with a short text and as the caller's
// fault, while a value at the size is taken as before.

#include "quorvel/core/input_limits.hpp"
#include "quorvel/runtime/executor.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace runtime = quorvel::runtime;

constexpr std::size_t kHuge = 10u << 20;

struct ArgumentLimits : ShellFixture {
  shell::CallOutcome outcome(std::string command, json::Value args) {
    shell::InvokePayload payload;
    payload.args = std::move(args);
    auto task = dispatcher->call_for_outcome(std::move(command), std::move(payload), {"main", true});
    return core::block_on(std::move(task));
  }

  // A tool's rows as stored, without the revision a load adds.
  json::Value rows_of(const std::string& tool) {
    json::Value loaded = ok_value("load_mini_app_data", json::Value{{"appId", tool}}.dump());
    loaded.erase("__revision");
    return loaded;
  }

  // Everything a refused call could have kept.
  std::string kept() {
    return ok("list_mini_apps") + ok("list_outbox_items") +
           std::to_string(runtime::stored_program_count(*state->programs));
  }
};

// One huge value under each kind of key: refused on its arguments, the text
// naming the key without repeating the value, and nothing kept.
TEST_F(ArgumentLimits, HugeValuesAreRefusedAndNothingIsKept) {
  const std::string tool = make_tool("app-kept-000001", j(R"({"rows":[1]})"));
  const json::Value blueprint = ok_value("load_app_blueprint", json::Value{{"appId", tool}}.dump());
  const std::string huge(kHuge, 'x');
  json::Value long_titled = blueprint;
  long_titled["title"] = huge;
  // The array form of a blueprint: its members in the record's order.
  json::Value long_titled_list = json::Value::array();
  for (const char* name : {"app_id", "title", "description", "mode", "theme", "global_prompt", "widgets", "regions",
                           "connector_pipes", "deterministic_formulas", "state_schema", "pages", "icon",
                           "notify_flagged", "shared_on_network", "share_code", "updated_at"})
    long_titled_list.push_back(long_titled.value(name, json::Value()));

  struct Case {
    const char* command;
    const char* key;
    json::Value args;
  };
  const json::Value note = {{"targetAppId", tool}, {"mediaType", "text_note"}, {"autoFlush", false}};
  auto with = [](json::Value args, const char* key, json::Value value) {
    args[key] = std::move(value);
    return args;
  };
  const Case cases[] = {
      {"create_mini_app", "title", {{"title", huge}, {"prompt", ""}, {"lifespan", "Project"}}},
      {"create_mini_app", "prompt", {{"title", "Plan"}, {"prompt", huge}, {"lifespan", "Project"}}},
      {"create_mini_app", "lifespan", {{"title", "Plan"}, {"prompt", ""}, {"lifespan", huge}}},
      {"enqueue_outbox_item", "targetAppId", with(with(note, "payload", "hello"), "targetAppId", huge)},
      {"enqueue_outbox_item", "mediaType", with(with(note, "payload", "hello"), "mediaType", huge)},
      {"enqueue_outbox_item", "payload", with(note, "payload", huge)},
      {"create_program_blueprint", "goal", {{"goal", huge}}},
      {"approve_and_execute_program",
       "programId",
       {{"programId", huge}, {"approvedConnectorIds", json::Value::array()}}},
      {"approve_and_execute_program",
       "approvedConnectorIds",
       {{"programId", "p-1"}, {"approvedConnectorIds", json::Value::array({"fs.scan_directory", huge})}}},
      {"load_tool_tiles", "appIds", {{"appIds", json::Value::array({tool, huge})}}},
      {"save_mini_app_data", "data", {{"appId", tool}, {"data", std::string(core::kBodyBytes, 'x')}}},
      {"save_mini_app_data", "data", {{"appId", tool}, {"data", {{"notes", std::string(core::kBodyBytes, 'n')}}}}},
      {"save_mini_app_data", "appId", {{"appId", huge}, {"data", json::Value::object()}}},
      {"save_app_blueprint", "blueprint", {{"appId", tool}, {"blueprint", long_titled}}},
      {"save_app_blueprint", "blueprint", {{"appId", tool}, {"blueprint", long_titled_list}}},
      {"compile_app_blueprint_patch",
       "request",
       {{"request", {{"app_id", tool}, {"scope", {{"kind", "global"}}}, {"prompt", huge}}}}},
  };
  const std::string before = kept();
  for (const Case& c : cases) {
    const shell::CallOutcome answered = outcome(c.command, c.args);
    if (answered.reply.has_value()) {
      ADD_FAILURE() << c.command << " took a huge `" << c.key << "`";
      continue;
    }
    const std::string error = core::shown_text(answered.reply.error());
    EXPECT_TRUE(answered.bad_arguments) << c.command << ": " << error.substr(0, 200);
    EXPECT_TRUE(error.starts_with("invalid args `" + std::string(c.key) + "` for command `" + c.command + "`: "))
        << error.substr(0, 200);
    EXPECT_LE(error.size(), 250u) << c.command << " " << c.key;
  }
  EXPECT_EQ(kept(), before);
  EXPECT_TRUE(json::json_equal(rows_of(tool), j(R"({"rows":[1]})")));
  EXPECT_EQ(ok_value("load_app_blueprint", json::Value{{"appId", tool}}.dump()), blueprint);
}

// At its size a value is taken whole; one byte or character more is not.
TEST_F(ArgumentLimits, EachLimitTakesItsSizeAndNoMore) {
  const std::string tool = make_tool("app-sizes-000001");
  const std::string title_at_limit = [] {
    std::string out;
    for (std::size_t i = 0; i < core::kToolTitleChars; ++i) out += "\xC3\xA9";  // two bytes, one character
    return out;
  }();
  const json::Value made =
      ok_value("create_mini_app", json::Value{{"title", title_at_limit}, {"prompt", ""}, {"lifespan", ""}}.dump());
  EXPECT_EQ(made["title"], title_at_limit);
  EXPECT_EQ(fails("create_mini_app", json::Value{{"title", title_at_limit + "e"}, {"prompt", ""}, {"lifespan", ""}}.dump()),
            "invalid args `title` for command `create_mini_app`: The text may have at most 140 characters; this one "
            "has 141");

  auto enqueue = [&](const std::string& media_type, std::size_t bytes) {
    return call("enqueue_outbox_item", json::Value{{"targetAppId", tool},
                                                   {"mediaType", media_type},
                                                   {"payload", std::string(bytes, 'n')},
                                                   {"autoFlush", false}}
                                           .dump());
  };
  EXPECT_TRUE(enqueue("text_note", core::kNoteBytes).has_value());
  EXPECT_FALSE(enqueue("text_note", core::kNoteBytes + 1).has_value());
  // A picture may be far larger than a note.
  EXPECT_TRUE(enqueue("receipt_image", core::kNoteBytes * 4).has_value());
  EXPECT_EQ(j(ok("list_outbox_items")).size(), 2u);

  const std::string id_at_limit(core::kIdBytes, 'i');
  EXPECT_NE(fails("load_mini_app_data", json::Value{{"appId", id_at_limit}}.dump()).find("on this computer."),
            std::string::npos);
  EXPECT_EQ(fails("load_mini_app_data", json::Value{{"appId", id_at_limit + "i"}}.dump()),
            "invalid args `appId` for command `load_mini_app_data`: The text may have at most 128 bytes; this one has "
            "129");
}

// Anything but an object in the place of a tool's whole data (a text, a
// number, yes or no, a list, null) reaches the store, which refuses each in
// the same words: a tool's data is one object.
TEST_F(ArgumentLimits, AToolsDataIsAnObject) {
  const std::string tool = make_tool("app-data-000001", j(R"({"rows":[]})"));
  const struct {
    const char* data;
    const char* was;
  } cases[] = {{R"("all my rows")", "a text"},
               {"12", "a number"},
               {"true", "true or false"},
               {R"([{"a":1}])", "a list"},
               {"null", "null"}};
  for (const auto& c : cases) {
    const shell::CallOutcome refused = outcome("save_mini_app_data", json::Value{{"appId", tool}, {"data", j(c.data)}});
    ASSERT_FALSE(refused.reply.has_value()) << c.data;
    EXPECT_EQ(core::shown_text(refused.reply.error()),
              "Nothing was saved: a tool's data is one JSON object holding its lists and values, and this was " +
                  std::string(c.was) + ". The tool's data stays as it was.");
    EXPECT_FALSE(refused.bad_arguments) << c.data;
  }
  EXPECT_TRUE(json::json_equal(rows_of(tool), j(R"({"rows":[]})")));
  EXPECT_TRUE(
      outcome("save_mini_app_data", json::Value{{"appId", tool}, {"data", j(R"({"rows":[{"a":1}]})")}}).reply.has_value());
}

// Only a failure the arguments gave is the caller's: a missing or mistyped
// argument is, a missing tool or an unknown command is not.
TEST_F(ArgumentLimits, OnlyArgumentFailuresAreTheCallersFault) {
  EXPECT_TRUE(outcome("load_mini_app_data", json::Value::object()).bad_arguments);
  EXPECT_TRUE(outcome("page_alive", json::Value{{"hidden", 1}}).bad_arguments);
  const shell::CallOutcome missing = outcome("load_mini_app_data", json::Value{{"appId", "app-none-000000"}});
  ASSERT_FALSE(missing.reply.has_value());
  EXPECT_FALSE(missing.bad_arguments);
  EXPECT_FALSE(outcome("no_such_command_here", json::Value::object()).bad_arguments);
  EXPECT_TRUE(outcome("list_mini_apps", json::Value::object()).reply.has_value());
}

}  // namespace
}  // namespace shell_test
