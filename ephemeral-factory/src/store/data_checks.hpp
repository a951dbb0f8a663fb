#pragma once
// What makes a data.json no tool's data, and how that is said. A tool's data
// is one JSON object of its lists and values, of at most core::kToolDataBytes
// as compact text. A file that is anything else (not UTF-8, not JSON, a list
// or a text, more than a tool may hold, an object that names a key twice) is
// unreadable data: it is never
// handed out as a tool's data, nothing is worked out or merged over it, and
// a save keeps it aside before it writes in its place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::factory::store {

// "16 MB", "17.3 MB": bytes in megabytes of 2^20 bytes, to the tenth above
// (so that a size past a limit never reads as the limit).
std::string megabytes(std::uintmax_t bytes);

// Why a data file of `bytes` bytes is not read at all (past
// core::kToolDataFileBytes).
std::string too_big_file_reason(std::uintmax_t bytes);

// Why `text` is no tool's data, told without reading it into a value: it
// does not begin as an object does (a list, a text, a number, nothing), or
// laid out compactly it takes more than a tool's data may. None when it may
// be data; a text that begins as an object may still not parse.
std::optional<std::string> data_text_problem(std::string_view text);

// data.json's text (UTF-8) as the tool's data; none, and `why` the reason,
// when it is no tool's data.
std::optional<core::json::Value> data_value_of(std::string_view text, std::string& why);

// The refusal of a data.json that cannot be read as the tool's data, for the
// person: it names the file and why, and that it is left as it is (a Storage
// error marked Worded).
core::CoreError unreadable_data(std::string_view reason);

}  // namespace quorvel::factory::store
