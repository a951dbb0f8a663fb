#pragma once
// The shell's own folder, where the companion bridge keeps its port for the
// next run and the shell its instance record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::shell {

// The factory's project_apps folder at its default place (made when
// missing); none when the folders cannot be made. Worked out on each call.
std::optional<std::filesystem::path> shell_state_folder();

// The port at start-up is bridge::choose_bridge_port(shell_state_folder()).

}  // namespace quorvel::shell
