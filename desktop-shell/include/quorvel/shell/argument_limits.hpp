#pragma once
// How much a command takes under each argument key: one table for every
// command, by key (every `appId` is an id, every `title` a tool's title),
// with a few rows for one command's own key (a tool's data, an outbox
// payload, the members of a record). A text under a key the table does not
// name may be a note long; no value may be larger than a whole document.
// CommandArgs checks a value here before its reader sees it, so a body
// declares nothing and an oversized value is refused before anything is kept.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::shell {

// Why `command` cannot take `value` under `key` (worded without quoting the
// value), or nothing when it can. `args` is the whole argument object, for a
// rule that depends on a sibling (an outbox payload on its media type).
std::optional<std::string> argument_problem(std::string_view command, std::string_view key,
                                            const core::json::Value& value, const core::json::Value& args);

}  // namespace quorvel::shell
