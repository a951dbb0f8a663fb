#pragma once
// A tool's small model jobs and the choice of a tool's icon, through the
// engine the factory holds.

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// tool_small_job, choose_tool_icon
void register_tool_model_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
