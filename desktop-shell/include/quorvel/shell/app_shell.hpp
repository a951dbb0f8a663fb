#pragma once
// The app process once start-up has built it: the main window, the tray,
// the close and exit rules, the instance messages, the viewer keeper, the
// mini-app windows, the page's IPC into the dispatcher and the set-up hook.
//
// Window operations go through platform::WindowFramework, which carries them
// over to the main thread, so every function here may be called from any
// thread unless it says otherwise.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/shell_seams.hpp"
#include "quorvel/shell/viewer_registry.hpp"

namespace quorvel::shell {

struct AppState;
class Dispatcher;
struct ShellHooks;

inline constexpr std::string_view kTrayTooltip = "Quorvel is running, to show a notice when rows are flagged.";
inline constexpr std::string_view kTrayOpenText = "Open Quorvel";
inline constexpr std::string_view kTrayQuitText = "Quit Quorvel";

class AppShell {
 public:
  explicit AppShell(ViewerRegistry::Now now = &ViewerRegistry::Clock::now) : viewers(std::move(now)) {}
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  platform::WindowFramework* windows = nullptr;
  AppState* state = nullptr;
  const AppContext* context = nullptr;
  // The companion bridge as start-up built it; the server task gets a copy.
  std::optional<bridge::SyncBridge> bridge;
  ViewerRegistry viewers;
  std::string instance_token;
  bool background = false;
  ShellSeams seams = default_shell_seams();
  // NoticesFlag (tests give their own).
  std::function<bool()> notices_flag;

  // The tool each mini-app window shows, by window label.
  void remember_miniapp(const std::string& label, const std::string& app_id);
  std::string miniapp_tool(std::string_view label) const;

 private:
  mutable std::mutex miniapps_lock_;
  std::map<std::string, std::string, std::less<>> miniapps_;
};

// NoticesFlag as the rules read it.
bool notices_flag_set(const AppShell& shell);
// Whether the app ends by itself once nothing needs it (the viewer keeper,
// `viewer-closed`): with a display, or headless when started in the
// background (by a tool viewer). Headless in the foreground, with no window
// to show, it runs until it is ended (SIGTERM, Ctrl+C).
bool ends_when_unneeded(const AppShell& shell);

// Shows, un-minimises and focuses window "main"; builds it from its
// declaration when it does not exist (then it opens as declared).
void show_main_window(AppShell& shell);
// True when window "main" exists and says it is visible.
bool main_window_visible(AppShell& shell);
// Makes the tray icon with its two items; false when it could not be made.
bool make_tray_icon(AppShell& shell);

// The window-event handler: a close request of "main" while a viewer lives
// or NoticesFlag is set hides the window instead.
void on_main_window_event(AppShell& shell, const std::string& label, platform::WindowEvent& event);
// The run-event handler: an exit asked for without a code waits while a
// viewer lives or NoticesFlag is set; the final exit removes instance.json.
void on_run_event(AppShell& shell, platform::RunEvent& event);
// The instance hook's handler; `viewer-closed` ends the app only when it
// ends when unneeded.
void on_instance_message(AppShell& shell, const bridge::InstanceMessage& message);

// ---- the viewer keeper

inline constexpr std::chrono::seconds kKeeperFirstPass{45};
inline constexpr std::chrono::seconds kKeeperInterval{15};

struct KeeperOps {
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<bool()> main_visible;
  std::function<bool()> notices_flag;
  std::function<void(int code)> exit_app;
};
// Sleeps 45 s, then every 15 s: ends the app with 0 once no viewer is left,
// "main" is not visible and NoticesFlag is clear. Returns after asking.
void viewer_keeper(ViewerRegistry& viewers, const KeeperOps& ops);
// The keeper's operations over the app shell, with real sleeps.
KeeperOps keeper_ops(AppShell& shell);

// ---- mini-app windows

// "miniapp-" and the app id with every character that is not an ASCII
// letter or digit replaced by one "-".
std::string miniapp_window_label(std::string_view app_id);
// "http://127.0.0.1:<port>/api/apps/<app id>/html", the id unchanged.
std::string miniapp_window_address(std::uint16_t port, std::string_view app_id);
// Opens (or brings forward) the in-process window of a tool; its label or
// "Invalid Mini-App URL '<address>': <reason>" / "Failed to spawn app
// window: <error>".
core::Result<std::string> open_miniapp_window(AppShell& shell, std::string_view app_id,
                                                            std::string_view title, std::uint16_t port);

// ---- the page's IPC and the set-up hook

// The dispatcher's hooks in the app process (mini-app windows of this shell,
// everything else as default_shell_hooks).
ShellHooks app_shell_hooks(AppShell& shell);
// Hands one IPC call of a window to the dispatcher and its answer back. A
// window without the app's capability is refused; an unknown command is
// answered "command <name> not found".
void handle_app_ipc(Dispatcher& dispatcher, AppShell& shell, platform::IpcCall call, platform::IpcResolver resolve);
// The set-up hook: the companion server, the service, instance and asset
// hooks, the main window (unless in the background), and the background
// threads (notices, updates, watchdog, crash test, and the viewer keeper
// when the app ends when unneeded). On the main thread, before the event
// loop runs.
void setup_app(AppShell& shell);

}  // namespace quorvel::shell
