#pragma once
// The shell's hooks: what a command asks of the shell beyond the command
// layer (other processes started, windows opened, page heartbeats noted).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::shell {

struct CallingWindow;

// What the shell does for commands outside the command layer: windows,
// outside programs, page heartbeats. Each has a working default; tests and
// the window layer replace them.
struct ShellHooks {
  // Starts the program's own executable with --tool <app id>, not waiting
  // for it; false when it could not be started.
  std::function<bool(std::string_view app_id)> start_tool_viewer;
  // Opens the in-process window of a mini app; its label, or the failure
  // as a sentence the page shows as it stands. The default has no window
  // framework and fails.
  std::function<core::Result<std::string>(std::string_view app_id, std::string_view title, std::uint16_t bridge_port)>
      open_miniapp_window;
  // Shows a folder in the file manager, not waiting; false when the program
  // could not be started.
  std::function<bool(const std::filesystem::path& folder)> open_folder;
  // Notes that the page of the window is alive (and whether it is hidden).
  std::function<void(const CallingWindow& window, bool hidden)> page_heartbeat;
};
ShellHooks default_shell_hooks();

}  // namespace quorvel::shell
