#pragma once
// Small text and JSON helpers only the new-tool stages take, beside the
// builder's kit (private to them).

#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::builder::build_kit {

// The text up to its first line feed (a carriage return before it dropped),
// trimmed.
std::string_view first_line_trimmed(std::string_view text);
// The member when it is an array, else null.
const core::json::Value* array_member(const core::json::Value& object, std::string_view key);

}  // namespace quorvel::builder::build_kit
