#pragma once
// The companion bridge's port, chosen at start-up before the factory is
// built: the port of the last run when it is still free, else a fresh one,
// kept in bridge_port.txt in the shell's folder for the next run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::shell {

// The factory's project_apps folder at its default place (made when
// missing); none when the folders cannot be made. Worked out on each call.
std::optional<std::filesystem::path> shell_state_folder();

// A port the system hands out on 127.0.0.1, its listener closed again. Sync
// errors: "Failed to allocate ephemeral port via 127.0.0.1:0: <reason>",
// "Failed to read ephemeral local_addr: <reason>".
core::Result<std::uint16_t> pick_ephemeral_port();

// bridge_port.txt's text as a saved port: white space trimmed, decimal
// digits with at most one leading "+", 1024 to 65535; none otherwise.
std::optional<std::uint16_t> read_saved_port(std::string_view text);

// The saved port when it can be bound on 0.0.0.0 (the file is left as it
// is); else a fresh port, written to the file when the folder is known (a
// failed write is ignored); 0 when no port can be had.
std::uint16_t choose_bridge_port(const std::optional<std::filesystem::path>& shell_folder);

}  // namespace quorvel::shell
