#pragma once
// The build trace (one JSON line per builder decision, only while
// QUORVEL_BUILD_TRACE names a file) and the one-line clipping of texts that
// go into prompts, notes and trace fields. Neither can fail.

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Appends {"step": step, ...fields} as one compact line to the file that
// QUORVEL_BUILD_TRACE names (read afresh on every call, trimmed). Fields that
// are not an object add nothing; a field "step" replaces the step name.
// Unset, blank or not UTF-8: nothing happens, no file is made. A new file is
// made readable by its owner only (0600); a path that is a symbolic link, or
// a file that cannot be opened or written, is passed over quietly.
void trace_build_step(std::string_view step, core::json::Value fields);

// The text's words (split at Unicode white space) joined by single blanks,
// then cut to its first `max_chars` characters (scalar values, not bytes;
// no mark of the cut).
std::string clip_chars(std::string_view text, std::size_t max_chars);

}  // namespace quorvel::builder
