#pragma once
// The application's compiled configuration: its identity, the windows it
// declares, the content security policy every page runs under, and which
// windows may call the application at all. The application context (the
// configuration, the asset table and the default icon) is built once at
// start-up and read-only afterwards.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/embedded_assets.hpp"
#include "quorvel/shell/version.hpp"

namespace quorvel::shell {

inline constexpr std::string_view kProductName = "Quorvel";
inline constexpr std::string_view kAppIdentifier = "com.wexlan.quorvel";
// The desktop's name for the program: window class, tray, autostart entry.
inline constexpr std::string_view kDesktopName = "quorvel";
inline constexpr std::string_view kAppScheme = "quorvel";
// Where the app's own pages live.
inline constexpr std::string_view kAppOrigin = "quorvel://localhost";

// One policy for every page the app serves, directive by directive; its map
// origins are those of core/map_services.hpp.
const std::string& content_security_policy();

// The declared main window: "main", "Quorvel", index.html, 1360 x 880, at
// least 1024 x 700, without the system frame (the page draws its own bar).
platform::WindowSpec main_window_spec();

// Whether an address is a page of the companion bridge listening on that
// port (http://127.0.0.1:<port>): the one place besides the app's scheme
// that the app's windows and their frames may go.
bool is_bridge_page(std::string_view address, std::uint16_t port);

// Whether a window of this label holds the app's one capability: "main",
// "tool" and every "miniapp-..." label.
bool window_has_capability(std::string_view label);

struct AppContext {
  std::span<const EmbeddedAsset> assets;
  std::string default_icon_png;
  // Whether the main window's start opens on the first-run model sheet;
  // none where no sheet can come (the tool viewer).
  std::function<bool()> model_sheet_first;
};

// Checks that the table holds the entry page and takes the icon; the
// failure (NotFound) says what is missing.
core::Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets, std::string_view icon_png);

// The scheme's answer for a path: the asset (with its policy header for
// pages), or none. The entry page is answered in the form for the app's
// window that its address opens (core/entry_pages.hpp), the one that shows
// no view when the model sheet comes first.
std::optional<platform::SchemeAnswer> scheme_answer(const AppContext& context, std::string_view path);

}  // namespace quorvel::shell
