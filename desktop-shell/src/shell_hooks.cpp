// The shell's hooks as the program has them: the tool viewer and the file
// manager started as processes of their own, no in-process mini-app window
// (the window layer puts its own in), and the hang watchdog's heartbeats.

#include "quorvel/shell/shell_hooks.hpp"

#include "quorvel/core/folders.hpp"
#include "quorvel/platform/open_outside.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/watchdog.hpp"

namespace quorvel::shell {

ShellHooks default_shell_hooks() {
  ShellHooks hooks;
  hooks.start_tool_viewer = [](std::string_view app_id) {
    auto self = core::own_executable();
    if (!self) return false;
    return platform::start_detached(self->string(), {"--tool", std::string(app_id)}).has_value();
  };
  hooks.open_miniapp_window = [](std::string_view, std::string_view, std::uint16_t) -> core::Result<std::string> {
    return std::unexpected(
        core::CoreError::process("No window can be opened in this process.").marked(core::CoreError::Mark::Worded));
  };
  hooks.open_folder = [](const std::filesystem::path& folder) {
    return platform::open_folder_outside(folder).has_value();
  };
  // The hang watchdog's table.
  hooks.page_heartbeat = [](const CallingWindow& window, bool hidden) { record_page_heartbeat(window.label, hidden); };
  return hooks;
}

}  // namespace quorvel::shell
