// The shell's four commands that answer at once on the calling thread.

#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/immediate_answers.hpp"

namespace quorvel::shell {

void register_shell_commands(Dispatcher& dispatcher) {
  // The system's snap-layouts chooser is a Windows key chord; the Linux
  // desktops have none to open, so the command only answers.
  dispatcher.add_immediate("snap_layouts", [](AppState&) { return reply_null(); });
  dispatcher.add_immediate("crash_notice", crash_notice_answer);
  dispatcher.add_immediate("crash_folder", crash_folder_answer);
  dispatcher.add_immediate("updates_state", updates_state_answer);
}

}  // namespace quorvel::shell
