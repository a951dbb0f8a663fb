#pragma once
// Test support for the command layer: an application state over temporary
// folders with a stand-in engine for the factory, a dispatcher with every
// command and shell hooks that record what they were asked.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/testing/own_folders.hpp"
#include "quorvel/testing/data_answer.hpp"
#include "quorvel/testing/support.hpp"
#include "quorvel/testing/stand_in_engine.hpp"

namespace shell_test {

namespace fs = std::filesystem;
namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace shell = quorvel::shell;
namespace json = quorvel::core::json;
using namespace std::chrono_literals;
using quorvel::testing::data_answer;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

inline json::Value j(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

// Sends the note to the tool as the phone does, processed at once, and
// answers the phone's line for it.
inline std::string send_from_phone(shell::Dispatcher& dispatcher, const std::string& app_id, const std::string& note) {
  shell::InvokePayload payload;
  payload.args =
      json::Value{{"targetAppId", app_id}, {"mediaType", "text_note"}, {"payload", note}, {"autoFlush", true}};
  auto reply = dispatcher.call_blocking("enqueue_outbox_item", std::move(payload), {"main", true});
  EXPECT_TRUE(reply.has_value()) << (reply ? "" : quorvel::core::shown_text(reply.error()));
  if (!reply) return {};
  for (const json::Value& item : j(reply->json_text()))
    if (item["payload"] == note)
      return item["extracted_summary"].is_string() ? item["extracted_summary"].get<std::string>() : "";
  return {};
}

// The factory's engine: scripted answers for the mini app and the tool
// change; every other job fails.
class StubEngine : public quorvel::testing::StandInEngine {
 public:
  std::mutex mutex;
  std::optional<core::Result<core::SynthesizedMiniApp>> mini_app;
  std::optional<core::Result<core::ToolChange>> change;
  std::vector<core::MiniAppRequest> mini_app_requests;
  std::vector<core::CompilePatchRequest> change_requests;
  std::vector<std::vector<core::ConnectorDescriptor>> change_connectors;
  // When set, a tool change waits for this lock before it answers.
  core::AsyncMutex* change_gate = nullptr;
  std::atomic<int> changes_started{0};

  engine::EngineTask<core::SynthesizedMiniApp> synthesize_mini_app(const core::MiniAppRequest& request) override {
    std::lock_guard lock(mutex);
    mini_app_requests.push_back(request);
    if (!mini_app) co_return std::unexpected(core::CoreError::inference("no mini app scripted"));
    co_return *mini_app;
  }
  engine::EngineTask<core::ToolChange> build_or_change_tool(
      const core::AppBlueprint&, const core::CompilePatchRequest& request, const json::Value&,
      std::span<const core::ConnectorDescriptor> connectors) override {
    {
      std::lock_guard lock(mutex);
      change_requests.push_back(request);
      change_connectors.emplace_back(connectors.begin(), connectors.end());
    }
    ++changes_started;
    if (change_gate != nullptr) {
      auto held = co_await change_gate->lock();
    }
    std::lock_guard lock(mutex);
    if (!change) co_return std::unexpected(core::CoreError::inference("no change scripted"));
    co_return *change;
  }
};

// What the shell hooks were asked.
struct HookLog {
  std::mutex mutex;
  std::vector<std::string> viewers;
  std::vector<std::string> windows;
  std::vector<fs::path> folders;
  std::vector<std::pair<std::string, bool>> heartbeats;
};

struct ShellFixture : ::testing::Test {
  TempDir dir;
  std::optional<EnvGuard> data_dir;
  std::optional<EnvGuard> library_dir;
  std::optional<EnvGuard> models_dir;
  std::optional<EnvGuard> logs_dir;
  std::shared_ptr<StubEngine> engine = std::make_shared<StubEngine>();
  std::unique_ptr<shell::AppState> state;
  std::unique_ptr<shell::Dispatcher> dispatcher;
  std::shared_ptr<HookLog> hooks = std::make_shared<HookLog>();
  bool viewer_starts = true;
  bool folder_opens = true;
  // When set, the window hook fails with this text.
  std::optional<std::string> window_refusal;

  void SetUp() override {
    data_dir.emplace("QUORVEL_DATA_DIR", (dir / "root").string());
    library_dir.emplace("QUORVEL_LIBRARY_DIR", (dir / "library").string());
    // The engine makes its models folder as it starts.
    models_dir.emplace("QUORVEL_MODELS_DIR", (dir / "models").string());
    // The page log of refused calls goes to the test's own logs folder.
    logs_dir.emplace("QUORVEL_LOGS_DIR", (dir / "logs").string());
    ASSERT_TRUE(shell::testing::own_folders(dir.path()));
    start();
  }

  // The program started again over the same folders: what it held in memory
  // is gone.
  void restart() {
    dispatcher.reset();
    state.reset();
    start();
  }

  void start() {
    shell::AppStateOptions options;
    options.install_examples = false;
    options.bridge_port = 4180;
    options.factory_engine = engine;
    auto built = shell::build_app_state(std::move(options));
    ASSERT_TRUE(built.has_value()) << core::shown_text(built.error());
    state = std::move(*built);

    shell::ShellHooks recorded;
    recorded.start_tool_viewer = [this](std::string_view app_id) {
      std::lock_guard lock(hooks->mutex);
      hooks->viewers.emplace_back(app_id);
      return viewer_starts;
    };
    recorded.open_miniapp_window = [this](std::string_view app_id, std::string_view title,
                                          std::uint16_t port) -> quorvel::core::Result<std::string> {
      if (window_refusal)
        return std::unexpected(quorvel::core::CoreError::process(*window_refusal)
                                   .marked(quorvel::core::CoreError::Mark::Worded));
      std::lock_guard lock(hooks->mutex);
      hooks->windows.push_back(std::string(app_id) + "|" + std::string(title) + "|" + std::to_string(port));
      return "miniapp-" + std::string(app_id);
    };
    recorded.open_folder = [this](const fs::path& folder) {
      std::lock_guard lock(hooks->mutex);
      hooks->folders.push_back(folder);
      return folder_opens;
    };
    recorded.page_heartbeat = [this](const shell::CallingWindow& window, bool hidden) {
      std::lock_guard lock(hooks->mutex);
      hooks->heartbeats.emplace_back(window.label, hidden);
    };
    dispatcher = std::make_unique<shell::Dispatcher>(*state, std::move(recorded));
    shell::register_all_commands(*dispatcher);
  }

  // Calls a command with the argument object given as JSON text.
  shell::CommandReply call(std::string command, std::string_view args = "{}",
                           shell::CallingWindow window = {"main", true}) {
    shell::InvokePayload payload;
    payload.args = j(args);
    return dispatcher->call_blocking(std::move(command), std::move(payload), std::move(window));
  }

  // The answer text of a call that must succeed.
  std::string ok(std::string command, std::string_view args = "{}") {
    auto reply = call(command, args);
    EXPECT_TRUE(reply.has_value()) << command << ": " << (reply ? "" : quorvel::core::shown_text(reply.error()));
    return reply ? reply->json_text() : std::string();
  }
  json::Value ok_value(std::string command, std::string_view args = "{}") { return j(ok(std::move(command), args)); }

  // The failure text of a call that must fail.
  std::string fails(std::string command, std::string_view args = "{}") {
    auto reply = call(command, args);
    EXPECT_FALSE(reply.has_value()) << command << " answered " << (reply ? reply->json_text() : "");
    return reply ? std::string() : quorvel::core::shown_text(reply.error());
  }

  // A tool made through the factory with the given data.
  std::string make_tool(std::string id, json::Value data = json::Value::object()) {
    quorvel::factory::MiniAppDraft draft;
    draft.title = "Tool " + id;
    draft.description = "About " + id;
    draft.html = "<!DOCTYPE html><html><body>page</body></html>";
    draft.data = std::move(data);
    draft.state_schema = json::Value{{"type", "object"}};
    auto made = state->factory->create_app(id, core::LifespanTier::Project, draft);
    EXPECT_TRUE(made.has_value()) << (made ? "" : core::format_core_error(made.error()));
    return id;
  }
};

}  // namespace shell_test
