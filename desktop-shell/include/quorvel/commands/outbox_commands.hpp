#pragma once
// The phone capture page's commands: the outbox and the pairing
// information.

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// flush_outbox_queue, enqueue_outbox_item, list_outbox_items,
// get_companion_info
void register_outbox_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
