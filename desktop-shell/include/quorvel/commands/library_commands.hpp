#pragma once
// The settings page's parts library (report, folder, adding and taking out
// files), the parts' settings and themes for the tool editor, and the stop
// button of a tool build.

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// open_library_folder, remove_library_file, add_library_file,
// library_report, part_options, list_library_themes, stop_tool_build
void register_library_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
