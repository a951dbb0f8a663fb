// What the shell answers the companion bridge: tool service requests, part
// pages and assets.

#include <sys/stat.h>

#include <thread>

#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/bridge_hooks.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace bridge = quorvel::bridge;

bridge::ServiceAnswer service(std::shared_ptr<shell::SharedConnectorRegistry> registry, std::string what,
                              std::string_view body) {
  return core::block_on(shell::tool_service_request(std::move(registry), std::move(what), j(body)));
}

std::shared_ptr<shell::SharedConnectorRegistry> registry_with(std::vector<core::ConnectorDescriptor> connectors) {
  auto registry = std::make_shared<shell::SharedConnectorRegistry>();
  registry->registry.connectors = std::move(connectors);
  return registry;
}

// An opener that writes its arguments, one a line, into `record`.
fs::path recording_opener(const TempDir& dir, const fs::path& record) {
  const fs::path script = dir / "opener.sh";
  write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                         ".part'\nmv '" + record.string() + ".part' '" + record.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(ToolServiceRequests, ActionsAreExactAndUnknownOnesAreRefused) {
  const auto registry = registry_with({});
  for (std::string_view what : {"USE", "lists", "Open", "", "allow "}) {
    const auto answer = service(registry, std::string(what), "{}");
    ASSERT_FALSE(answer.has_value()) << what;
    EXPECT_EQ(answer.error(), "That is not something a tool can ask for.") << what;
  }
}

TEST(ToolServiceRequests, UseLooksTheConnectorUpByTheBodysId) {
  const auto registry = registry_with({{"fs.scan_directory", "Local Folder", "Scans", {"read"}, false}});
  struct Case {
    std::string_view body;
    std::string_view error;
  };
  const Case cases[] = {
      {"{}", "Not found: Connector '' is not registered"},
      {R"({"connectorId":7})", "Not found: Connector '' is not registered"},
      {"[1,2]", "Not found: Connector '' is not registered"},
      {R"({"connectorId":"web.weather","settings":{}})", "Not found: Connector 'web.weather' is not registered"},
      {R"({"connectorId":"fs.scan_directory"})",
       "Connector error (fs.scan_directory): This connector cannot run in this build."},
  };
  for (const Case& c : cases) {
    const auto answer = service(registry, "use", c.body);
    ASSERT_FALSE(answer.has_value()) << c.body;
    EXPECT_EQ(answer.error(), c.error) << c.body;
  }
}

TEST(ToolServiceRequests, ListGivesOneEntryAConnectorWithNoSchemaOrGrammar) {
  EXPECT_EQ(json::to_text(*service(registry_with({}), "list", "{}")).value(), "[]");
  const auto registry = registry_with({{"web.weather", "Weather", "Forecasts", {"read", "network"}, true},
                                       {"fs.scan_directory", "Local Folder", "Scans", {}, false}});
  const auto answer = service(registry, "list", "null");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(json::to_text(*answer).value(),
            R"([{"gbnf_grammar":"","parameter_schema":{},"summary":{"connector_id":"fs.scan_directory",)"
            R"("description":"Scans","display_name":"Local Folder","outside":null,"permissions_required":[],)"
            R"("sample_only":false}},{"gbnf_grammar":"","parameter_schema":{},"summary":{"connector_id":)"
            R"("web.weather","description":"Forecasts","display_name":"Weather","outside":null,)"
            R"("permissions_required":["read","network"],"sample_only":true}}])");
}

TEST(ToolServiceRequests, OpenHandsOnlyCheckedAddressesToTheOpener) {
  TempDir dir;
  const fs::path record = dir / "opened.txt";
  EnvGuard opener("QUORVEL_OPENER", recording_opener(dir, record).string());
  const auto registry = registry_with({});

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
    EXPECT_EQ(answer.error(), "That is not an address a tool can open.") << body;
  }
  EXPECT_FALSE(fs::exists(record));

  const auto opened = service(registry, "open", R"({"address":"  HTTPS://Example.org/Path?q=1  "})");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_TRUE(opened->is_null());
  std::string seen;
  for (int i = 0; i < 300 && seen.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    if (fs::exists(record)) seen = read_file(record);
  }
  EXPECT_EQ(seen, "HTTPS://Example.org/Path?q=1\n");
  EXPECT_TRUE(service(registry, "open", R"({"address":"ms-windows-store://pdp"})").has_value());
}

TEST(ToolServiceRequests, AllowStoresNothingInThisBuild) {
  const auto answer = service(registry_with({}), "allow", R"({"connectionId":"web.weather","level":"read"})");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Storage error: Connection access cannot be kept in this build.");
}

TEST(PartPages, APartWithoutAPageAndAnUnknownIdGiveNothing) {
  TempDir dir;
  EnvGuard library("QUORVEL_LIBRARY_DIR", (dir / "library").string());
  EXPECT_FALSE(shell::render_part_page("ext.no-such-part").has_value());
  EXPECT_FALSE(shell::render_part_page("").has_value());
}

}  // namespace
}  // namespace shell_test
