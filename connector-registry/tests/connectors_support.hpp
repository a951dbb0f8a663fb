#pragma once
// What the connector tests share: running a connector's step to its end,
// connections made from document text, and a fixture with its own data and
// home folders and sign-ins sealed under a key held in memory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quorvel/connectors/connection_checks.hpp"
#include "quorvel/connectors/library_action.hpp"
#include "quorvel/connectors/registry.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/platform/kept_secrets.hpp"
#include "quorvel/testing/support.hpp"

namespace connectors_test {

namespace fs = std::filesystem;
namespace json = quorvel::core::json;
namespace core = quorvel::core;
namespace connectors = quorvel::connectors;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

inline json::Value j(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

inline std::string text_of(const json::Value& v) {
  return json::to_text(v).value_or("<not JSON>");
}

inline core::Result<json::Value> run(const connectors::ConnectorService& c, json::Value settings) {
  return core::block_on(c.execute(std::move(settings)));
}

// The step as a task runs it, for a goal the person wrote.
inline core::Result<json::Value> run_for_goal(const connectors::ConnectorService& c, json::Value settings,
                                              std::string goal) {
  return core::block_on(c.execute_for_task(
      std::move(settings), connectors::TaskStepOrigin{.task = std::move(goal), .source_file = std::nullopt}));
}

// The failure message of a step that must fail (with its connector id
// checked), or "<succeeded>".
inline std::string failure(const core::Result<json::Value>& r, std::string_view id) {
  if (r) return "<succeeded: " + text_of(*r) + ">";
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Connector) << core::format_core_error(r.error());
  EXPECT_EQ(r.error().connector_id(), id);
  return r.error().message();
}

// The connectors of one connection written as a document entry; the
// connection's host is remembered as the loading does.
inline std::vector<connectors::LibraryActionHandle> connection(std::string_view entry_json, bool shipped = false) {
  auto file = connectors::parse_connector_file("{\"connectors\":[" + std::string(entry_json) + "]}");
  EXPECT_TRUE(file.has_value()) << (file ? "" : file.error());
  std::vector<connectors::LibraryActionHandle> out;
  if (!file) return out;
  auto checked = connectors::check_connector_entry(file->connectors.at(0));
  EXPECT_TRUE(checked.has_value()) << (checked ? "" : checked.error());
  if (!checked) return out;
  for (auto& c : *checked) {
    connectors::remember_connection_host(c.connection.id, c.host, shipped);
    out.push_back(std::make_shared<connectors::LibraryActionConnector>(std::move(c)));
  }
  return out;
}

// Own data and home folders, and a memory key for kept sign-ins.
struct FolderFixture : ::testing::Test {
  TempDir dir;
  std::optional<EnvGuard> data;
  std::optional<EnvGuard> home;

  void SetUp() override {
    data.emplace("QUORVEL_DATA_DIR", (dir / "data").string());
    home.emplace("QUORVEL_HOME_DIR", (dir / "home").string());
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "home");
    quorvel::platform::use_secret_key_stores({quorvel::platform::memory_key_store()});
    connectors::forget_run_sign_ins_for_tests();
  }
};

}  // namespace connectors_test
