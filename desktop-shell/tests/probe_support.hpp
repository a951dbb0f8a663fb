#pragma once
// Starting shell_probe (a real second process running the shell's code)
// from the tests, with the test's own data and logs folders, and reading
// what it prints.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace shell_test {

namespace platform = quorvel::platform;

inline platform::ChildProcess start_probe(const std::vector<std::string>& args,
                                          std::vector<std::pair<std::string, std::string>> env) {
  platform::Command command;
  command.program = QUORVEL_SHELL_PROBE;
  command.args = args;
  command.set_env = std::move(env);
  command.remove_env = {"QUORVEL_CRASH_TEST"};
  command.stdout_mode = platform::Stdio::Pipe;
  command.stderr_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(command);
  if (!child) throw std::runtime_error("shell_probe did not start: " + child.error().text());
  return std::move(*child);
}

// The next line the probe prints, or "" when none comes in time.
inline std::string probe_line(platform::ChildProcess& probe,
                              std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  std::string line;
  auto status = probe.stdout_pipe().read_line_for(line, wait);
  if (!status || *status != platform::LineStatus::Line) return {};
  return line;
}

// Waits for the probe to end; its exit status.
inline platform::ExitStatus probe_end(platform::ChildProcess& probe,
                                      std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  auto status = probe.wait_for(wait);
  if (!status || !*status) {
    (void)probe.kill();
    ADD_FAILURE() << "shell_probe did not end in time";
    return platform::ExitStatus::killed_by(9);
  }
  return **status;
}

}  // namespace shell_test
