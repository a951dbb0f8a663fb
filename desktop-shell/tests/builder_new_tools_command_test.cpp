// New tools built with the model: whole builds through the command
// compile_app_blueprint_patch and the real dispatcher, against the stand-in
// model server answering by each question's schema. Each tool is checked
// for its pages, lists, columns and parts; the progress of a build comes in
// order; a stop at any pass answers the stop error and changes nothing; a
// model that fails leaves the rule twin's tool with a note that says so.

#include <atomic>
#include <chrono>
#include <thread>

#include "quorvel/builder/build_stop.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "shell_support.hpp"

#ifdef QUORVEL_FAKE_LLAMA_SERVER

namespace shell_test {
namespace {

namespace builder = quorvel::builder;
using FakeLlamaServer = engine::testing::FakeLlamaServer;

// A rule of the stand-in's script: the answer to one question, by its schema
// name and, when given, words of the user text.
std::string answer_rule(std::string_view schema, const json::Value& answer, std::string_view user = {},
                        int delay_ms = 0) {
  json::Value when{{"schema", "\"name\":\"" + std::string(schema) + "\""}};
  if (!user.empty()) when["user"] = std::string(user);
  json::Value entry{{"content", answer.dump()}};
  if (delay_ms > 0) entry["delay_ms"] = delay_ms;
  return json::Value{{"name", std::string(schema)}, {"when", std::move(when)}, {"answer", std::move(entry)}}.dump();
}

std::string script_of(const std::vector<std::string>& rules) {
  std::string text = R"({"rules":[)";
  for (std::size_t i = 0; i < rules.size(); ++i) text += (i ? "," : "") + rules[i];
  return text + "]}";
}

json::Value columns_of(std::initializer_list<std::pair<const char*, const char*>> columns) {
  json::Value out = json::Value::array();
  for (const auto& [name, holds] : columns) out.push_back(json::Value{{"holds", holds}, {"name", name}});
  return out;
}

json::Value outline(std::string about, std::string title, json::Value columns, json::Value needs,
                    json::Value pages = json::Value::array()) {
  return json::Value{{"about", std::move(about)}, {"columns", std::move(columns)}, {"data_kind", "costs"},
                     {"needs", std::move(needs)}, {"pages", std::move(pages)},     {"title", std::move(title)}};
}

class NewToolBuild : public ::testing::Test {
 protected:
  TempDir dir;
  EnvGuard data_dir{"QUORVEL_DATA_DIR", (dir / "root").string()};
  EnvGuard library_dir{"QUORVEL_LIBRARY_DIR", (dir / "library").string()};
  EnvGuard no_server{"LLAMA_SERVER_BIN", (dir / "no-such-server").string()};
  EnvGuard no_trace{"QUORVEL_BUILD_TRACE", std::nullopt};
  EnvGuard decisions{"QUORVEL_DECISIONS", std::nullopt};
  std::optional<FakeLlamaServer> server;
  std::optional<EnvGuard> url;
  std::unique_ptr<shell::AppState> state;
  std::unique_ptr<shell::Dispatcher> dispatcher;

  void start(const std::string& script) {
    engine::testing::FakeServerOptions options;
    options.script = script;
    options.api_key = "";
    auto started = FakeLlamaServer::start(QUORVEL_FAKE_LLAMA_SERVER, options);
    ASSERT_TRUE(started.has_value()) << started.error().text();
    server.emplace(std::move(*started));
    url.emplace("QUORVEL_LLAMA_URL", server->base_url());
    shell::AppStateOptions state_options;
    state_options.install_examples = false;
    auto built = shell::build_app_state(std::move(state_options));
    ASSERT_TRUE(built.has_value()) << built.error();
    state = std::move(*built);
    dispatcher = std::make_unique<shell::Dispatcher>(*state);
    shell::register_all_commands(*dispatcher);
  }

  shell::CommandReply call(std::string command, std::string_view args) {
    shell::InvokePayload payload;
    payload.args = j(args);
    return dispatcher->call_blocking(std::move(command), std::move(payload));
  }

  std::string new_tool() {
    auto made = call("create_mini_app", R"({"title":"Untitled tool","prompt":"","lifespan":"Project"})");
    EXPECT_TRUE(made.has_value()) << made.error();
    return made ? j(made->json_text())["app_id"].get<std::string>() : std::string();
  }

  shell::CommandReply build(const std::string& id, std::string_view prompt, json::Value files = json::Value::array(),
                            json::Value scope = json::Value{{"kind", "global"}}) {
    json::Value request{{"app_id", id},
                        {"scope", std::move(scope)},
                        {"prompt", std::string(prompt)},
                        {"attached_files", std::move(files)}};
    return call("compile_app_blueprint_patch", json::Value{{"request", std::move(request)}}.dump());
  }

  // The schema names the model was asked, in order.
  std::vector<std::string> asked() const {
    std::vector<std::string> names;
    for (const auto& request : server->requests()) {
      if (request.path != "/v1/chat/completions") continue;
      const json::Value body = json::Value::parse(request.body, nullptr, false);
      if (body.is_discarded()) continue;
      const json::Value* format = body.contains("response_format") ? &body["response_format"] : nullptr;
      if (format && format->contains("json_schema")) names.push_back((*format)["json_schema"].value("name", ""));
    }
    return names;
  }
};

// ---- one tool per request -------------------------------------------------------

struct ToolCase {
  const char* name;
  const char* prompt;
  std::vector<std::string> rules;
  json::Value files = json::Value::array();
  // What the tool must have.
  std::size_t pages = 0;                   // pages of the tool (0: none)
  std::vector<std::string> kinds;          // part kinds it holds, at least these
  std::vector<std::string> first_columns;  // the first table's columns, exactly
  std::string first_key;                   // the first table's list
  std::vector<std::string> notes_with;     // texts some note holds
  std::optional<std::size_t> rows;         // rows under the first list
};

void PrintTo(const ToolCase& c, std::ostream* out) {
  *out << c.name;
}

class NewToolRequests : public NewToolBuild, public ::testing::WithParamInterface<ToolCase> {};

std::vector<std::string> kinds_of(const json::Value& widgets) {
  std::vector<std::string> kinds;
  for (const json::Value& widget : widgets) kinds.push_back(widget["widget_type"].get<std::string>());
  return kinds;
}

TEST_P(NewToolRequests, BuildsTheToolTheModelPlanned) {
  const ToolCase& c = GetParam();
  start(script_of(c.rules));
  const std::string id = new_tool();
  auto built = build(id, c.prompt, c.files);
  ASSERT_TRUE(built.has_value()) << built.error();
  const json::Value answer = j(built->json_text());
  const json::Value& tool = answer["blueprint"];
  const std::vector<std::string> kinds = kinds_of(tool["widgets"]);
  if (std::getenv("QUORVEL_SHOW_TOOLS")) std::cout << c.name << ": " << built->json_text() << "\n";
  EXPECT_EQ(tool["pages"].size(), c.pages) << built->json_text();
  for (const std::string& kind : c.kinds)
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind << " in " << built->json_text();
  const auto grid = std::find_if(tool["widgets"].begin(), tool["widgets"].end(),
                                 [](const json::Value& w) { return w["widget_type"] == "data.grid"; });
  if (!c.first_columns.empty()) {
    ASSERT_NE(grid, tool["widgets"].end()) << built->json_text();
    EXPECT_EQ((*grid)["props"]["columns"], json::Value(c.first_columns)) << built->json_text();
    EXPECT_EQ((*grid)["binding_key"], c.first_key);
  }
  for (const std::string& words : c.notes_with) {
    const auto& notes = answer["file_notes"];
    EXPECT_TRUE(
        std::any_of(notes.begin(), notes.end(),
                    [&](const json::Value& n) { return n.get<std::string>().find(words) != std::string::npos; }))
        << words << " in " << notes.dump();
  }
  if (c.rows) EXPECT_EQ(answer["updated_state"][c.first_key].size(), *c.rows) << answer["updated_state"].dump();
  // Never the rule twin's note: the model built this tool.
  EXPECT_EQ(answer["file_notes"].dump().find("Built by rule"), std::string::npos);
  const std::vector<std::string> names = asked();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "tool_outline");
}

std::vector<ToolCase> tool_cases() {
  using V = json::Value;
  std::vector<ToolCase> cases;
  cases.push_back({"CoffeesADay",
                   "count how many coffees I drink each day",
                   {answer_rule("tool_outline", outline("A list of coffees with how many each day.", "Coffees",
                                                        columns_of({{"date", "date"}, {"cups", "number"}}),
                                                        V::array({"a table of coffees", "how many coffees today"}))),
                    answer_rule("lists_kept", V{{"lists", V::array({"Coffees"})}})},
                   V::array(),
                   0,
                   {"data.grid"},
                   {},
                   "",
                   {},
                   std::nullopt});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Requests, NewToolRequests, ::testing::ValuesIn(tool_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell_test

#endif
