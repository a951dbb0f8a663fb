#pragma once
// The real program as a process of its own, headless, on a data folder of
// the test's: started, waited for, ended as a desktop session ends it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quorvel/core/http_client.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace program_test {

namespace fs = std::filesystem;
namespace http = quorvel::core::http;
namespace platform = quorvel::platform;
using namespace std::chrono_literals;
using quorvel::testing::read_file;

struct Program {
  std::optional<platform::ChildProcess> child;

  explicit Program(const fs::path& root, std::vector<std::string> args = {},
                   std::vector<std::pair<std::string, std::string>> env = {}) {
    platform::Command command;
    command.program = QUORVEL_PROGRAM;
    command.args = std::move(args);
    command.remove_env = {"DISPLAY", "WAYLAND_DISPLAY", "QUORVEL_CRASH_TEST"};
    command.set_env = {{"QUORVEL_DATA_DIR", root.string()},
                       {"QUORVEL_LIBRARY_DIR", (root / "library").string()},
                       {"QUORVEL_MODELS_DIR", (root / "models").string()},
                       {"QUORVEL_LOGS_DIR", (root / "logs").string()}};
    command.set_env.insert(command.set_env.end(), env.begin(), env.end());
    command.stderr_mode = platform::Stdio::Pipe;
    auto started = platform::spawn(command);
    EXPECT_TRUE(started.has_value());
    if (started) child.emplace(std::move(*started));
  }

  // Waits for it to end by itself; its exit code and what it wrote to its
  // error stream.
  std::pair<std::optional<int>, std::string> finish(std::chrono::seconds limit = 30s) {
    if (!child) return {std::nullopt, ""};
    auto errors = child->stderr_pipe().read_to_end();
    auto ended = child->wait_for(limit);
    if (!ended || !*ended) return {std::nullopt, errors.value_or("")};
    return {(*ended)->code(), errors.value_or("")};
  }

  // Ends it as a desktop session would; its exit code.
  std::optional<int> terminate() {
    if (!child) return std::nullopt;
    ::kill(child->pid(), SIGTERM);
    auto ended = child->wait_for(20s);
    if (!ended || !*ended) return std::nullopt;
    return (*ended)->code();
  }
};

// A stand-in for the desktop's notifier: each notice it is given, its
// arguments on one line, added to root/notices.txt.
inline fs::path recording_notifier(const fs::path& root) {
  const fs::path script = root / "notifier.sh";
  quorvel::testing::write_file(script, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + (root / "notices.txt").string() +
                                           "'\necho >> '" + (root / "notices.txt").string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

inline fs::path shell_folder(const fs::path& root) {
  return root / "data" / "project_apps";
}

// The port on which the bridge answered GET /api/apps with this run's
// token, once it does.
inline std::optional<unsigned> wait_for_bridge(const fs::path& root) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    const std::string token = read_file(root / "data" / "pairing_token.txt");
    const std::string port = read_file(shell_folder(root) / "bridge_port.txt");
    if (token.empty() || port.empty()) continue;
    http::Request request;
    request.url = "http://127.0.0.1:" + port + "/api/apps";
    request.headers.add("x-quorvel-token", token);
    request.timeout = 2s;
    auto answer = http::send(request);
    if (answer && answer->status == 200 && answer->body.starts_with("["))
      return static_cast<unsigned>(std::stoul(port));
  }
  return std::nullopt;
}

}  // namespace program_test
