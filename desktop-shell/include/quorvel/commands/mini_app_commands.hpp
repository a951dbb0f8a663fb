#pragma once
// The commands that create, list, read, save, archive and open mini apps
// and tools, and the page heartbeat.

#include <string>
#include <string_view>

#include "quorvel/core/records.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// page_alive, archive_and_destroy_mini_app, save_mini_app_data,
// load_mini_app_data, create_mini_app, discard_unchanged_mini_app,
// list_mini_apps, spawn_mini_app_window
void register_mini_app_commands(shell::Dispatcher& dispatcher);

// The source tag of data saved through the desktop window's command.
inline constexpr std::string_view kIpcSaveSource = "desktop-ipc";

// Lower-cased (Unicode rules), exactly "flash": Flash; anything else: Project.
core::LifespanTier lifespan_from_text(std::string_view text);
// The title lower-cased, every character but a-z and 0-9 a hyphen (runs
// kept), hyphens trimmed at both ends, at most kAppIdSlugBytes long (then
// trimmed again); "untitled" when nothing is left.
inline constexpr std::size_t kAppIdSlugBytes = 60;
std::string app_id_slug(std::string_view title);
// "app-<slug>-<six fresh lower-case hexadecimal digits>".
std::string new_app_id(std::string_view title);
// The draft of a tool with nothing built yet.
factory::MiniAppDraft blank_mini_app(std::string_view title);

}  // namespace quorvel::commands
