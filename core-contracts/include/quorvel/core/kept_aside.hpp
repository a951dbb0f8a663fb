#pragma once
// A file kept under a second name beside it before it is written over: what
// the program cannot read (damaged, of another layout) may still be what a
// person wants, and is never lost without a trace.

#include <filesystem>
#include <optional>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::core {

// Gives `file` the name "<its name>.<why>-<milliseconds since 1970>" beside
// it (then "-2", "-3", ... for a name taken), never over another file: a
// second link to the very file, so that its bytes stay as they are, or a
// copy of them (0600) on a disk that makes no links. `file` itself stays.
// Answers the new name; none when there is no file (nor link) at `file`.
// A Storage error with the system's text when it cannot be kept.
Result<std::optional<std::filesystem::path>> keep_file_aside(const std::filesystem::path& file, std::string_view why);

}  // namespace quorvel::core
