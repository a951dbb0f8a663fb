#pragma once
// A file of the data folder that cannot be read as what it holds (cut short
// by a crash, edited by hand, sealed with a key this session lacks) still
// holds what the person kept in it: before anything is written in its place
// it is moved, bytes as they are, under a name of its own beside it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::connectors::detail {

// Moves `file` to "<its name>.unreadable-<ms>" (then "-2", "-3", …, never
// over an earlier one) and names that in a warning that begins with `what`
// ("the account record"). Nothing there: nothing moved, and no path. The
// failure is the system's wording.
std::expected<std::optional<std::filesystem::path>, std::string> keep_file_aside(const std::filesystem::path& file,
                                                                                 std::string_view what);

}  // namespace quorvel::connectors::detail
