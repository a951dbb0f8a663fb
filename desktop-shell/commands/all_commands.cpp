// The one place where every area of the command layer adds its commands.

#include "quorvel/commands/blueprint_commands.hpp"
#include "quorvel/commands/library_commands.hpp"
#include "quorvel/commands/mini_app_commands.hpp"
#include "quorvel/commands/tool_app_commands.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::shell {

void register_all_commands(Dispatcher& dispatcher) {
  commands::register_mini_app_commands(dispatcher);
  commands::register_blueprint_commands(dispatcher);
  commands::register_library_commands(dispatcher);
  commands::register_tool_app_commands(dispatcher);
}

}  // namespace quorvel::shell
