/*
 * Runs the app's state inside the test process and passes commands to it as JSON text. A fake
 * model server can be started for it, with the server's address placed in the environment. The
 * state is built first and the dispatcher on top of it, so a call made before both are in place
 * has nothing to go through.
 */
#include "quorvel/shell/testing/stand_in_server_app.hpp"

#include <utility>

#include "quorvel/core/json.hpp"
#include "quorvel/shell/testing/own_folders.hpp"

namespace quorvel::shell::testing {

void StandInServerApp::start_server(std::string script, std::vector<std::string> extra_args) {
  engine::testing::FakeServerOptions options;
  options.script = std::move(script);
  options.api_key = "";
  options.extra_args = std::move(extra_args);
  auto started = engine::testing::FakeLlamaServer::start(QUORVEL_FAKE_LLAMA_SERVER, std::move(options));
  ASSERT_TRUE(started.has_value()) << started.error().text();
  server.emplace(std::move(*started));
  model_url.emplace("QUORVEL_LLAMA_URL", server->base_url());
}

AppStateOptions StandInServerApp::state_options() {
  AppStateOptions options;
  options.install_examples = false;
  return options;
}

void StandInServerApp::build_state(AppStateOptions options) {
  ASSERT_TRUE(own_folders(dir.path()));
  auto built = build_app_state(std::move(options));
  ASSERT_TRUE(built.has_value()) << core::shown_text(built.error());
  state = std::move(*built);
  dispatcher = std::make_unique<Dispatcher>(*state);
  register_all_commands(*dispatcher);
}

CommandReply StandInServerApp::call(std::string command, std::string_view args) {
  auto parsed = core::json::parse(args);
  EXPECT_TRUE(parsed.has_value()) << args;
  InvokePayload payload;
  // Text that does not parse fails the test, but the call still goes out with a default value,
  // since a failed parse holds nothing to move.
  payload.args = parsed ? std::move(*parsed) : core::json::Value();
  return dispatcher->call_blocking(std::move(command), std::move(payload));
}

}  // namespace quorvel::shell::testing
