// The one place where every area of the command layer adds its commands.

#include "quorvel/commands/account_commands.hpp"
#include "quorvel/commands/app_settings_commands.hpp"
#include "quorvel/commands/blueprint_commands.hpp"
#include "quorvel/commands/catalogue_commands.hpp"
#include "quorvel/commands/connector_commands.hpp"
#include "quorvel/commands/engine_commands.hpp"
#include "quorvel/commands/extraction_commands.hpp"
#include "quorvel/commands/library_commands.hpp"
#include "quorvel/commands/mini_app_commands.hpp"
#include "quorvel/commands/notice_share_commands.hpp"
#include "quorvel/commands/outbox_commands.hpp"
#include "quorvel/commands/program_commands.hpp"
#include "quorvel/commands/tool_app_commands.hpp"
#include "quorvel/commands/tool_model_commands.hpp"
#include "quorvel/commands/tool_tile_commands.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::shell {

// Hands the same dispatcher to each area in turn, and each adds its own names and handlers to it.
// The areas share nothing else here: no call returns a value or feeds the next. A new area needs
// its header above and a call in this list; with the call left out the program can still build,
// but that area's commands are not added here.
void register_all_commands(Dispatcher& dispatcher) {
  commands::register_mini_app_commands(dispatcher);
  commands::register_blueprint_commands(dispatcher);
  commands::register_connector_commands(dispatcher);
  commands::register_program_commands(dispatcher);
  commands::register_library_commands(dispatcher);
  commands::register_tool_app_commands(dispatcher);
  commands::register_tool_tile_commands(dispatcher);
  commands::register_engine_commands(dispatcher);
  commands::register_tool_model_commands(dispatcher);
  commands::register_app_settings_commands(dispatcher);
  commands::register_notice_share_commands(dispatcher);
  commands::register_outbox_commands(dispatcher);
  commands::register_account_commands(dispatcher);
  commands::register_catalogue_commands(dispatcher);
  commands::register_extraction_commands(dispatcher);
  // The shell's own commands come last and need no commands:: prefix, because their register
  // function is found in the shell namespace.
  register_shell_commands(dispatcher);
}

}  // namespace quorvel::shell
