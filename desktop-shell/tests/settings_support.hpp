#pragma once
// Test support for the settings, model, sharing and outside-address
// commands: an application state over temporary folders (models folder
// included) whose engine options a test may set, a factory engine that
// records the tool model calls, stand-in programs that record their
// arguments, and a small loopback HTTP server for model downloads.

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

#include "shell_support.hpp"

namespace shell_test {

// The factory's engine for the tool model commands: records what it is
// asked and answers what the test scripted.
class RecordingEngine : public StubEngine {
 public:
  std::vector<std::pair<std::string, std::string>> icon_requests;
  std::optional<std::string> icon;
  std::vector<json::Value> small_jobs;
  core::Result<json::Value> small_job_answer = json::Value::object();

  boost::asio::awaitable<std::optional<std::string>> choose_icon(std::string_view name,
                                                                 std::string_view what_for) override {
    std::lock_guard lock(mutex);
    icon_requests.emplace_back(name, what_for);
    co_return icon;
  }
  engine::EngineTask<json::Value> run_small_job(const json::Value& task) override {
    std::lock_guard lock(mutex);
    small_jobs.push_back(task);
    co_return small_job_answer;
  }
};

// A shell script made executable.
inline fs::path write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// A stand-in that writes its arguments, one a line, to `record` (under
// another name first, so the file appears whole).
inline fs::path write_recorder(const fs::path& script, const fs::path& record) {
  const std::string tmp = record.string() + ".tmp";
  return write_script(script, ": > '" + tmp + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + tmp +
                                  "'; done\nmv '" + tmp + "' '" + record.string() + "'\n");
}

inline std::string wait_for_file(const fs::path& path, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return read_file(path);
}

// The positions of the keys in a JSON text must rise in the order given.
inline void expect_key_order(const std::string& text, const std::vector<std::string>& keys) {
  std::size_t last = 0;
  for (const auto& key : keys) {
    const auto at = text.find("\"" + key + "\":", last);
    ASSERT_NE(at, std::string::npos) << key << " after " << last << " in " << text;
    last = at;
  }
}

struct SettingsFixture : ::testing::Test {
  TempDir dir;
  std::vector<std::unique_ptr<EnvGuard>> env;
  std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
  // The factory works with the application's own engine instead of the
  // recording one.
  bool factory_uses_app_engine = false;
  std::unique_ptr<shell::AppState> state;
  std::unique_ptr<shell::Dispatcher> dispatcher;
  std::mutex folders_mutex;
  std::vector<fs::path> folders;
  bool folder_opens = true;

  void set_env(std::string name, std::optional<std::string> value) {
    env.push_back(std::make_unique<EnvGuard>(std::move(name), std::move(value)));
  }

  // Changes the options before the state is built.
  virtual void configure(shell::AppStateOptions&) {}

  void SetUp() override {
    set_env("QUORVEL_DATA_DIR", (dir / "root").string());
    set_env("QUORVEL_MODELS_DIR", (dir / "models").string());
    set_env("QUORVEL_LIBRARY_DIR", (dir / "library").string());
    set_env("QUORVEL_LOGS_DIR", (dir / "logs").string());
    set_env("LLAMA_SERVER_BIN", (dir / "no-llama-server").string());
    set_env("QUORVEL_LLAMA_URL", std::nullopt);
    set_env("QUORVEL_SETUP", std::nullopt);
    set_env("QUORVEL_OPENER", std::nullopt);
    set_env("QUORVEL_NOTIFIER", std::nullopt);
    set_env("QUORVEL_AUTOSTART_FILE", (dir / "autostart" / "switch").string());
    ASSERT_TRUE(shell::testing::own_folders(dir.path()));
    shell::AppStateOptions options;
    options.install_examples = false;
    options.bridge_port = 4180;
    if (!factory_uses_app_engine) options.factory_engine = engine;
    configure(options);
    auto built = shell::build_app_state(std::move(options));
    ASSERT_TRUE(built.has_value()) << core::shown_text(built.error());
    state = std::move(*built);
    shell::ShellHooks hooks = shell::default_shell_hooks();
    hooks.open_folder = [this](const fs::path& folder) {
      std::lock_guard lock(folders_mutex);
      folders.push_back(folder);
      return folder_opens;
    };
    dispatcher = std::make_unique<shell::Dispatcher>(*state, std::move(hooks));
    shell::register_all_commands(*dispatcher);
  }

  shell::CommandReply call(std::string command, std::string_view args = "{}") {
    shell::InvokePayload payload;
    payload.args = j(args);
    return dispatcher->call_blocking(std::move(command), std::move(payload));
  }
  std::string ok(std::string command, std::string_view args = "{}") {
    auto reply = call(command, args);
    EXPECT_TRUE(reply.has_value()) << command << ": " << (reply ? "" : quorvel::core::shown_text(reply.error()));
    return reply ? reply->json_text() : std::string();
  }
  json::Value ok_value(std::string command, std::string_view args = "{}") { return j(ok(std::move(command), args)); }
  std::string fails(std::string command, std::string_view args = "{}") {
    auto reply = call(command, args);
    EXPECT_FALSE(reply.has_value()) << command << " answered " << (reply ? reply->json_text() : "");
    return reply ? std::string() : quorvel::core::shown_text(reply.error());
  }

  std::string make_tool(std::string id, std::string title = "", json::Value data = json::Value::object()) {
    quorvel::factory::MiniAppDraft draft;
    draft.title = title.empty() ? "Tool " + id : title;
    draft.description = "About " + id;
    draft.html = "<!DOCTYPE html><html><body>page</body></html>";
    draft.data = std::move(data);
    draft.state_schema = json::Value{{"type", "object"}};
    auto made = state->factory->create_app(id, core::LifespanTier::Project, draft);
    EXPECT_TRUE(made.has_value()) << (made ? "" : core::format_core_error(made.error()));
    return id;
  }
};

// One request the loopback server got.
struct SeenRequest {
  std::string method;
  std::string path;
  std::string range;  // the Range header's value, empty when none
};

// A loopback HTTP/1.1 server on a free port: each connection carries one
// request, handed to `respond`, which writes the raw answer with `send`
// (and may wait before or between writes, or until stop() to stall).
class LoopbackServer {
 public:
  using Send = std::function<bool(std::string_view bytes)>;
  using Respond = std::function<void(const SeenRequest& request, const Send& send, const std::atomic<bool>& stopping)>;

  explicit LoopbackServer(Respond respond);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> requests();
  void stop();

 private:
  void serve(int fd);
  int listener_ = -1;
  std::uint16_t port_ = 0;
  Respond respond_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace shell_test
