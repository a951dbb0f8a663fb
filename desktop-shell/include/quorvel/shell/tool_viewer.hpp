#pragma once
// The tool viewer: a process of the program started with --tool <app id>
// that shows one tool in a window of its own. It makes sure the app runs,
// tells it every 10 s that it is alive and when it ends, and shows the front
// end in tool-window mode, which reaches the tool's data through the app's
// companion bridge.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/shell_seams.hpp"

namespace quorvel::shell {

struct AppContext;

inline constexpr std::string_view kAppDidNotStartText = "Quorvel did not start, so the tool could not be opened.";
inline constexpr std::string_view kToolGoneText = "That tool is no longer in Quorvel.";
inline constexpr std::string_view kToolWindowFailedText = "The tool's window could not be opened: ";
// The title of the desktop notice that says one of them.
inline constexpr std::string_view kToolNotOpenedTitle = "The tool could not be opened";

// Each byte of the title that is not an ASCII letter or digit as "%XX".
std::string percent_encode_title(std::string_view title);
// "<process id>:<app id>".
std::string viewer_key(std::uint32_t pid, std::string_view app_id);
// The page of the tool window on the app's scheme:
// index.html?toolwindow=<app id>&port=<port>&title=<encoded title>, then
// &token=<encoded token> when a bridge token is given (the page presents it
// to the app's bridge).
std::string tool_window_address(std::string_view app_id, std::uint16_t port, std::string_view title,
                                std::string_view bridge_token = {});
// {"viewer": key, "app_id": id} and {"viewer": key}.
core::json::Value viewer_heartbeat_body(std::string_view key, std::string_view app_id);
core::json::Value viewer_closing_body(std::string_view key);

// The viewer's own commands: set_tool_window_icon (for its own tool) and
// snap_layouts; every other name is "command <name> not found".
void viewer_invoke_handler(platform::WindowFramework& windows, std::string_view app_id, platform::IpcCall call,
                           platform::IpcResolver resolve);

// The whole life of a viewer process; answers its exit code (1 when the
// app, the tool or the window cannot be had, else the event loop's).
// `make_windows` builds the window framework (the program's makes the real
// one; a headless one cannot show the window).
int run_tool_viewer(
    std::string_view app_id, const AppContext& context, const ShellSeams& seams,
    const std::function<std::unique_ptr<platform::WindowFramework>(platform::FrameworkConfig)>& make_windows);

}  // namespace quorvel::shell
