#pragma once
// Test support: the application's own state over temporary folders, with a
// dispatcher that holds every command, and its engine pointed at the
// stand-in model server (fake-llama-server) as at a server the person runs,
// or at no model at all. The engine never starts a model server of its own:
// LLAMA_SERVER_BIN names a program that does not exist.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::shell::testing {

// A test starts the stand-in with its script (or leaves it out for a test
// without a model), then builds the state.
class StandInServerApp : public ::testing::Test {
 protected:
  quorvel::testing::TempDir dir;
  quorvel::testing::EnvGuard data_dir{"QUORVEL_DATA_DIR", (dir / "root").string()};
  quorvel::testing::EnvGuard library_dir{"QUORVEL_LIBRARY_DIR", (dir / "library").string()};
  quorvel::testing::EnvGuard models_dir{"QUORVEL_MODELS_DIR", (dir / "models").string()};
  quorvel::testing::EnvGuard logs_dir{"QUORVEL_LOGS_DIR", (dir / "logs").string()};
  quorvel::testing::EnvGuard no_server_program{"LLAMA_SERVER_BIN", (dir / "no-such-server").string()};
  quorvel::testing::EnvGuard no_model_url{"QUORVEL_LLAMA_URL", std::nullopt};
  quorvel::testing::EnvGuard no_trace{"QUORVEL_BUILD_TRACE", std::nullopt};
  quorvel::testing::EnvGuard no_decisions{"QUORVEL_DECISIONS", std::nullopt};
  std::optional<engine::testing::FakeLlamaServer> server;
  std::optional<quorvel::testing::EnvGuard> model_url;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;

  // Starts the stand-in with the script (testing/fake-llama-server/README.md)
  // and no key, the extra arguments after its own, and points the engine at
  // it. A failure to start fails the test.
  void start_server(std::string script, std::vector<std::string> extra_args = {});

  // The options a test starts from: a fresh data folder without the example
  // tools.
  static AppStateOptions state_options();

  // The application's state with the options, and a dispatcher with every
  // command. A failure to build fails the test and leaves both null; so
  // does a folder of the application outside the test's own.
  void build_state(AppStateOptions options = state_options());

  // The command as the page calls it, with the arguments' JSON text.
  CommandReply call(std::string command, std::string_view args);
};

}  // namespace quorvel::shell::testing
