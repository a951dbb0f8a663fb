#pragma once
// The commands that bring a dropped file's content in: its reading by the
// document reader, and its text added to a tool's data.

#include <string_view>

namespace quorvel::shell {
class Dispatcher;
struct CallingWindow;
}  // namespace quorvel::shell

namespace quorvel::commands {

// extract_file_via_nolk, ingest_into_mini_app
void register_extraction_commands(shell::Dispatcher& dispatcher);

// The source tag of data added from a file dropped in the desktop window.
inline constexpr std::string_view kDesktopDropSource = "desktop-dropzone";

// Whether a content naming a file of this computer may be read as that
// file: only for Quorvel's own main window. A tool's window shows pages a
// model wrote or a file brought in, and the bridge's callers may be other
// machines or such pages.
bool may_read_local_files(const shell::CallingWindow& window);

}  // namespace quorvel::commands
