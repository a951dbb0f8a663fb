#pragma once
// Starting an outside program without waiting for it and without keeping a
// handle: an argument vector (never a shell), its own process group, stdio
// on /dev/null. The child is reaped in the background.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

// False when the program could not be started.
bool launch_detached(const std::string& program, const std::vector<std::string>& args);

// The running program's file, when it can be found.
std::optional<std::filesystem::path> own_executable();

}  // namespace quorvel::shell
