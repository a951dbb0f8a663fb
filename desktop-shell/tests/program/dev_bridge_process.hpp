#pragma once
// The development bridge as a process of its own, for the program tests that
// drive the real dispatcher and kill or end it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace program_test {

// The development bridge on `data` (its application files under
// `data`/root), started and ready for commands, with the example tools when
// asked. It has the test's environment.
struct DevBridge {
  std::optional<quorvel::platform::ChildProcess> child;
  unsigned port = 0;

  explicit DevBridge(const std::filesystem::path& data, bool examples = false) {
    namespace platform = quorvel::platform;
    namespace json = quorvel::core::json;
    platform::Command command;
    command.program = std::string(QUORVEL_DEV_BRIDGE);
    command.args = {"--dist", std::string(QUORVEL_DIST), "--data", data.string(), "--examples", examples ? "on" : "off"};
    command.remove_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    command.stdin_mode = platform::Stdio::Pipe;  // it ends when its input closes
    command.stdout_mode = platform::Stdio::Pipe;
    auto started = platform::spawn(command);
    EXPECT_TRUE(started.has_value());
    if (!started) return;
    child.emplace(std::move(*started));
    std::string line;
    auto said = child->stdout_pipe().read_line_for(line, std::chrono::seconds(30));
    if (!said || *said != platform::LineStatus::Line) return;
    port = json::parse(line).value_or(json::Value::object()).value("port", 0u);
  }

  // POST /invoke/<command>: its status and answer.
  std::pair<int, quorvel::core::json::Value> invoke(const std::string& command,
                                                    const quorvel::core::json::Value& args) const {
    namespace http = quorvel::core::http;
    namespace json = quorvel::core::json;
    http::Request request;
    request.method = http::Method::Post;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/invoke/" + command;
    request.headers.add("content-type", "application/json");
    request.headers.add("origin", "http://127.0.0.1");
    request.body = args.dump();
    request.timeout = std::chrono::seconds(30);
    auto answer = http::send(request);
    if (!answer) return {0, json::Value()};
    return {answer->status, json::parse(answer->body).value_or(json::Value())};
  }

  void kill() {
    if (!child) return;
    ::kill(child->pid(), SIGKILL);
    (void)child->wait_for(std::chrono::seconds(20));
    child.reset();
  }
  ~DevBridge() {
    if (!child) return;
    child->stdin_pipe().close();
    if (!child->wait_for(std::chrono::seconds(20)).value_or(std::nullopt)) kill();
  }
};

}  // namespace program_test
