#pragma once
// Standalone tool apps: make, inspect and remove them.

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// tool_app_state, remove_all_tool_apps, remove_tool_app, make_tool_app
void register_tool_app_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
