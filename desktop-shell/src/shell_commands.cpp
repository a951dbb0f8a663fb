// The shell's four commands that answer at once on the calling thread.

#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/updates.hpp"

namespace quorvel::shell {

void register_shell_commands(Dispatcher& dispatcher) {
  // The system's snap-layouts chooser is a Windows key chord; the Linux
  // desktops have none to open, so the command only answers.
  dispatcher.add_immediate("snap_layouts", [](AppState&) { return reply_null(); });
  const ShellHooks* hooks = &dispatcher.hooks();
  dispatcher.add_immediate("crash_notice", [hooks](AppState&) {
    return reply_value(hooks->take_crash_notice ? hooks->take_crash_notice() : core::json::Value(nullptr));
  });
  dispatcher.add_immediate("crash_folder", [hooks](AppState&) {
    return reply_value(core::json::Value(hooks->open_crashes_folder && hooks->open_crashes_folder()));
  });
  dispatcher.add_immediate("updates_state",
                           [](AppState&) { return reply_value(update_status(*shared_update_state())); });
}

}  // namespace quorvel::shell
