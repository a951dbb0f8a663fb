#pragma once

#include <filesystem>

namespace quorvel::dev_bridge {

// Keeps the application's files, and whatever it would write for the
// desktop (shortcuts, start at sign-in), inside `data`: the development
// bridge and the benchmarks that run the real application state call it
// before that state is built.
void point_folders_at(const std::filesystem::path& data);

}  // namespace quorvel::dev_bridge
