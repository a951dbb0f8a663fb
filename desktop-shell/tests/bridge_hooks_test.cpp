// What the shell answers the companion bridge: tool service requests, part
// pages and assets.

#include <sys/stat.h>

#include <thread>

#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/bridge_hooks.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace bridge = quorvel::bridge;

using quorvel::connectors::SharedConnectorRegistry;
using quorvel::core::CoreError;
// Calls the shell's handlers for tool service requests and part pages directly, with no bridge in
// between. service() parses a JSON body, runs the request to its end and returns either a JSON
// value or a CoreError, which the refusal tests compare with the exact error expected. The
// connector tests share a registry recipe, in which EchoConnector stands for an outside service.
// Tests that open addresses, store grants or look for part pages first point an environment
// variable into a temporary folder.
constexpr auto Worded = CoreError::Mark::Worded;

bridge::ServiceAnswer service(std::shared_ptr<SharedConnectorRegistry> registry, std::string what,
                              std::string_view body) {
  return core::block_on(shell::tool_service_request(std::move(registry), std::move(what), j(body)));
}

// A connector that reaches an outside service and answers with the
// settings it was given.
class EchoConnector final : public quorvel::connectors::ConnectorService {
 public:
  core::ConnectorDescriptor descriptor() const override {
    core::ConnectorDescriptor d{"tides.now", "Tides: Now", "Reads the tide.", {"network:tides.example"}, false, {}};
    // Filled before the lines below write through it. Having this value is what makes the
    // connector an outside one, which the "use" action requires.
    d.outside = core::ConnectorOutside{};
    d.outside->host = "tides.example";
    d.outside->connection_id = "tides";
    return d;
  }
  json::Value input_schema() const override { return json::Value::object(); }
  // echo is static and takes the settings by value, so the coroutine frame owns what it needs and
  // does not depend on this object.
  quorvel::connectors::ConnectorTask execute(json::Value settings) const override { return echo(std::move(settings)); }

 private:
  static quorvel::connectors::ConnectorTask echo(json::Value settings) {
    co_return json::Value{{"given", std::move(settings)}};
  }
};

// The built-in connectors and one outside connector.
std::shared_ptr<SharedConnectorRegistry> registry_with_builtins() {
  auto registry = std::make_shared<SharedConnectorRegistry>();
  for (auto& c : quorvel::connectors::builtin_connectors(nullptr))
    quorvel::connectors::register_connector(*registry, c);
  // Adds the ninth entry to eight built-ins; a new built-in changes the size and index that the
  // list test expects.
  quorvel::connectors::register_connector(*registry, std::make_shared<EchoConnector>());
  return registry;
}

// An opener that writes its arguments, one a line, into `record`.
fs::path recording_opener(const TempDir& dir, const fs::path& record) {
  const fs::path script = dir / "opener.sh";
  // Writes to a .part file and renames it at the end, so a test polling for the record cannot read
  // half of it. The paths sit in single quotes, so they must not contain one.
  write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                         ".part'\nmv '" + record.string() + ".part' '" + record.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(ToolServiceRequests, ActionsAreExactAndUnknownOnesAreRefused) {
  const auto registry = registry_with_builtins();
  // Near misses: other letter case, a longer word, nothing, and a trailing space. The action is
  // neither trimmed nor lower-cased before it is matched.
  for (std::string_view what : {"USE", "lists", "Open", "", "allow "}) {
    const auto answer = service(registry, std::string(what), "{}");
    ASSERT_FALSE(answer.has_value()) << what;
    EXPECT_EQ(answer.error(), CoreError::validation("That is not something a tool can ask for.").marked(Worded))
        << what;
  }
}

TEST(ToolServiceRequests, UseRunsOnlyConnectorsOfOutsideServices) {
  const auto registry = registry_with_builtins();
  struct Case {
    std::string_view body;
    CoreError error;
  };
  const std::string only_in_tasks =
      "Quorvel runs this only as a step of a task that you approved, not from a tool's button.";
  // A missing id, an id that is not text and a body that is not an object get the same answer. An
  // unknown id is told apart from a known built-in, which is found but refused.
  const Case cases[] = {
      {"{}", CoreError::not_found("No connector was named.")},
      {R"({"connectorId":7})", CoreError::not_found("No connector was named.")},
      {"[1,2]", CoreError::not_found("No connector was named.")},
      {R"({"connectorId":"web.weather","settings":{}})",
       CoreError::not_found("There is no connector web.weather in Quorvel.")},
      // A built-in connector runs only as a step of an approved task.
      {R"({"connectorId":"fs.scan_directory","settings":{"directory":"/"}})",
       CoreError::connector("fs.scan_directory", only_in_tasks)},
      {R"({"connectorId":"app.mutate_state","settings":{}})", CoreError::connector("app.mutate_state", only_in_tasks)},
  };
  for (const Case& c : cases) {
    const auto answer = service(registry, "use", c.body);
    ASSERT_FALSE(answer.has_value()) << c.body;
    EXPECT_EQ(answer.error(), c.error) << c.body;
  }
  const auto ran = service(registry, "use", R"({"connectorId":"tides.now","settings":{"place":"Hobart"}})");
  ASSERT_TRUE(ran.has_value()) << core::format_core_error(ran.error());
  // Only the settings object reaches the connector, not the body around it.
  EXPECT_EQ(json::to_text(*ran).value(), R"({"given":{"place":"Hobart"}})");
}

TEST(ToolServiceRequests, ListGivesOneEntryAConnectorWithNoSchemaOrGrammar) {
  EXPECT_EQ(json::to_text(*service(std::make_shared<SharedConnectorRegistry>(), "list", "{}")).value(), "[]");
  // A null body is enough, since listing takes no arguments.
  const auto answer = service(registry_with_builtins(), "list", "null");
  ASSERT_TRUE(answer.has_value()) << core::format_core_error(answer.error());
  ASSERT_EQ(answer->size(), 9u);
  EXPECT_EQ(json::to_text((*answer)[0]).value(),
            R"({"gbnf_grammar":"","parameter_schema":{},"summary":{"connector_id":"app.mutate_state",)"
            R"("description":"Add a row to one of your tools, filled in from the goal or from earlier steps.",)"
            R"("display_name":"Your tools","outside":null,"permissions_required":["app:mutate_data_json"],)"
            R"("sample_only":false}})");
  const json::Value& tides = (*answer)[8];
  EXPECT_EQ(tides["summary"]["connector_id"], "tides.now");
  EXPECT_EQ(tides["summary"]["outside"]["host"], "tides.example");
  EXPECT_TRUE(tides["summary"]["outside"]["sign_in"].is_null());
}

TEST(ToolServiceRequests, OpenHandsOnlyCheckedAddressesToTheOpener) {
  TempDir dir;
  const fs::path record = dir / "opened.txt";
  // Set before the refused addresses are tried, so that one let through by mistake would reach the
  // recording script and not a real browser.
  EnvGuard opener("QUORVEL_OPENER", recording_opener(dir, record).string());
  const auto registry = std::make_shared<SharedConnectorRegistry>();

  // The first literal needs the j delimiter because alert(1)" contains the characters that end a
  // plain raw string. The \t and \n are JSON escapes, which become a real tab and newline once
  // parsed.
  const std::string_view refused[] = {
      R"j({"address":"javascript:alert(1)"})j",
      R"({"address":"file:///etc/passwd"})",
      R"({"address":"http:/example.org"})",
      R"({"address":"https://a.example/x y"})",
      R"({"address":"https://a.example/\tx"})",
      R"({"address":"https://a.example/\nx"})",
      R"({"address":7})",
      "{}",
  };
  for (std::string_view body : refused) {
    const auto answer = service(registry, "open", body);
    ASSERT_FALSE(answer.has_value()) << body;
    EXPECT_EQ(answer.error(), CoreError::validation("That is not an address a tool can open.").marked(Worded))
        << body;
  }
  EXPECT_FALSE(fs::exists(record));

  // The outer spaces are trimmed, but the letter case of scheme, host and path must arrive
  // unchanged.
  const auto opened = service(registry, "open", R"({"address":"  HTTPS://Example.org/Path?q=1  "})");
  ASSERT_TRUE(opened.has_value()) << core::format_core_error(opened.error());
  EXPECT_TRUE(opened->is_null());
  std::string seen;
  // The request can return before the opener has finished, so this waits up to 300 times 10 ms,
  // about 3 seconds.
  for (int i = 0; i < 300 && seen.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    if (fs::exists(record)) seen = read_file(record);
  }
  EXPECT_EQ(seen, "HTTPS://Example.org/Path?q=1\n");
  EXPECT_TRUE(service(registry, "open", R"({"address":"ms-windows-store://pdp"})").has_value());
}

TEST(ToolServiceRequests, AllowKeepsTheLevelTheFrontEndAsksFor) {
  TempDir dir;
  EnvGuard data("QUORVEL_DATA_DIR", (dir / "root").string());
  const auto registry = registry_with_builtins();
  // The grant is stored although this registry has no web.weather connector.
  ASSERT_TRUE(service(registry, "allow", R"({"connectionId":"web.weather","level":"change"})").has_value());
  auto entries = quorvel::connectors::read_allowed_entries();
  // Checked first because indexing a map with a missing key would add a default entry.
  ASSERT_EQ(entries.count("web.weather"), 1u);
  EXPECT_EQ(entries["web.weather"].level, quorvel::connectors::ConnectionLevel::change);
  // Any other level text, a missing one included, takes the grant away.
  ASSERT_TRUE(service(registry, "allow", R"({"connectionId":"web.weather","level":"READ"})").has_value());
  EXPECT_TRUE(quorvel::connectors::read_allowed_entries().empty());
  // Nothing is left to take away here, and the request still succeeds.
  ASSERT_TRUE(service(registry, "allow", R"({"connectionId":"web.weather"})").has_value());
  EXPECT_TRUE(quorvel::connectors::read_allowed_entries().empty());
}

TEST(PartPages, APartWithoutAPageAndAnUnknownIdGiveNothing) {
  TempDir dir;
  // The test does not create this folder, so a missing library must also give nothing and not
  // fail.
  EnvGuard library("QUORVEL_LIBRARY_DIR", (dir / "library").string());
  EXPECT_FALSE(shell::render_part_page("ext.no-such-part").has_value());
  EXPECT_FALSE(shell::render_part_page("").has_value());
}

}  // namespace
}  // namespace shell_test
