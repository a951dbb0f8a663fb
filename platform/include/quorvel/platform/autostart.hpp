#pragma once
// Starting the program when the user signs in: an XDG autostart entry in
// place of the Windows Run value. QUORVEL_AUTOSTART_FILE, when set and not
// empty, names the one file that stands for the switch instead (it then holds
// the bare command line).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::platform {

// QUORVEL_AUTOSTART_FILE when set and not empty, else
// $XDG_CONFIG_HOME/autostart/quorvel.desktop (else ~/.config/...; the XDG
// folder and HOME count only as absolute paths); none when neither is known.
std::optional<std::filesystem::path> autostart_file_path();

// The running program's file in double quotes, then " --background".
std::string autostart_command_line(const std::filesystem::path& program);
// The autostart entry that starts `program` with --background.
std::string autostart_entry(const std::filesystem::path& program);

// On: writes the entry (or, with QUORVEL_AUTOSTART_FILE, the command line)
// atomically, making its folder; off: removes the file, a missing file
// counting as done. The failure is a Storage error with the system's text.
core::Result<void> set_start_at_sign_in_impl(bool on);
// Whether the file is there; anything that goes wrong reads as false.
bool get_start_at_sign_in_impl();

}  // namespace quorvel::platform
