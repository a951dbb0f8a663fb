#pragma once
// Members and text elements of JSON values, read without failing: a value
// of another kind reads as absent or empty, and texts are copied byte for
// byte.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::core {

// The elements of `array` when it is an array, else none.
std::span<const json::Value> json_array_elements(const json::Value& array);
// The member under `key` of `object` when the object has it, else null.
const json::Value& json_member(const json::Value& object, std::string_view key);
// A copy of each text element, in order (empty texts included).
std::vector<std::string> collect_json_strings(const json::Value& array);
// The text "key" of each object.
std::vector<std::string> collect_json_key_strings(const json::Value& array);
// A copy of the value reached by the path's keys (split at every "."); none
// when a key is missing, a step is not an object, or the value is null.
std::optional<json::Value> json_value_at_path(const json::Value& value, std::string_view path);

}  // namespace quorvel::core
