#pragma once
// The connector commands: list_connectors, tool_use_service, and the
// connection settings (set_connection_access, set_connection_allowed,
// set_connection_sign_in, forget_connection_sign_in,
// begin_connection_page_sign_in, finish_connection_page_sign_in).

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

void register_connector_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
