#pragma once
// Process entry: reads the command line, installs the crash handling, then
// runs a tool viewer or becomes the app: prepares the data folders, hands a
// second start over to the running copy, builds the application's parts in
// their fixed order, builds the application context on a thread with an
// 8 MiB stack, and gives the main thread to the window framework's loop.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/embedded_assets.hpp"
#include "quorvel/shell/shell_seams.hpp"

namespace quorvel::shell {

class AppShell;
class Dispatcher;

struct CommandLine {
  // "app" or "tool".
  std::string kind = "app";
  std::string tool_app_id;
  bool background = false;
};
// The arguments including the program's path first. Only the first
// "--tool" counts, and only with an argument after it; "--background"
// anywhere.
CommandLine parse_command_line(std::span<const std::string> args);

// What the program hands start-up.
struct StartupInputs {
  std::vector<std::string> args;
  std::span<const EmbeddedAsset> assets;
  std::string_view icon_png;
  ShellSeams seams = default_shell_seams();
  std::function<std::unique_ptr<platform::WindowFramework>(platform::FrameworkConfig)> make_windows =
      &platform::make_window_framework;
  // Called once the app shell and its dispatcher exist, before the set-up
  // hook runs (the program wires the background modules' hooks here).
  std::function<void(AppShell& shell, Dispatcher& dispatcher)> before_setup;
};

// The process's exit code.
int shell_main(StartupInputs inputs);

// Runs `work` on a new thread with an 8 MiB stack and waits for it; false
// when the thread cannot be started.
bool run_on_big_stack(const std::function<void()>& work);

}  // namespace quorvel::shell
