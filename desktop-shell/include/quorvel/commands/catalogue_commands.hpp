#pragma once
// The catalogue of shared packs: catalogue_open, catalogue_read,
// catalogue_read_mine, catalogue_send.

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

void register_catalogue_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
