#pragma once
// Flag notices, sharing a tool on the local network and opening outside
// addresses.

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// notices_state, check_notices_now, set_tool_shared, tool_share_info,
// tool_open_outside
void register_notice_share_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
