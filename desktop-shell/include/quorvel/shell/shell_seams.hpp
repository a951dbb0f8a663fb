#pragma once
// What start-up, the set-up hook and the tool viewer call in the shell's
// background modules (single instance, crash reports, watchdog, notices,
// updates). default_shell_seams() gives each member a harmless default (a
// no-op, or the plain behaviour without that module), which tests start
// from; program_shell_seams() gives the real modules, which the program
// uses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::platform {
class WindowFramework;
}

namespace quorvel::shell {

struct AppState;

// A running app as a tool viewer reaches it over the instance API.
struct RunningAppLink {
  std::uint16_t port = 0;
  // POST /api/instance/<action> with the value's compact text; true when
  // the app answered.
  std::function<bool(std::string_view action, const core::json::Value& body)> post;
  // The tool's title as the running app lists it, or none.
  std::function<std::optional<std::string>(std::string_view app_id)> find_app_title;
  // What the tool window's page presents to the app's bridge (empty: none
  // known, the page then reaches nothing there).
  std::string bridge_token;
};

// How often a tool viewer tells the app it is alive.
inline constexpr std::chrono::seconds kViewerHeartbeat{10};

struct ShellSeams {
  // ---- crash reports
  // First thing in every process, with "app" or "tool".
  std::function<void(std::string_view process_kind)> install_crash_handling;
  // An internal failure on the main thread: the default writes the message
  // to the error stream and ends the process with exit code 101.
  std::function<void(std::string_view message)> internal_failure;
  // A window's page process ended (the framework's event), with the
  // window's label and the failure's text.
  std::function<void(platform::WindowFramework& windows, const std::string& label, std::string_view reason)>
      page_failed;
  std::function<void(platform::WindowFramework& windows)> start_crash_test;

  // ---- single instance
  // Start-up's hand-over: the exit code this process ends with when it must
  // not become the app (0 when a running copy answered and was asked to
  // show its window unless `background`), none when it becomes the app. A
  // silent copy is ended and its record removed here.
  std::function<std::optional<int>(bool background)> hand_over_to_running_copy;
  // Called by the companion server once it has bound its port.
  std::function<void(std::uint16_t port, std::string_view instance_token)> write_instance_record;
  // At the app's exit.
  std::function<void()> remove_instance_record;
  // A tool viewer's: the running app (started in the background when none
  // runs), or none.
  std::function<std::optional<RunningAppLink>()> ensure_main_instance;
  // The time between a viewer's heartbeats (tests take milliseconds).
  std::chrono::milliseconds viewer_heartbeat_every = kViewerHeartbeat;

  // ---- background threads, started by the set-up hook in this order
  std::function<void(platform::WindowFramework& windows, const AppState& state)> start_notices_thread;
  std::function<void()> start_update_thread;
  std::function<void(platform::WindowFramework& windows)> start_watchdog;
};

// Every member set to its default.
ShellSeams default_shell_seams();
// Every member set to the real module.
ShellSeams program_shell_seams();

}  // namespace quorvel::shell
