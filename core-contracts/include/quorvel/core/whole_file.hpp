#pragma once
// A whole file's bytes, read at once.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::core {

// The file's bytes as they are; none when it cannot be opened or read to its
// end.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quorvel::core
