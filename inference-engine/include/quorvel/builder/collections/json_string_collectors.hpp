#pragma once
// Collectors that turn one JSON array into a plain list of texts. Texts are
// copied byte for byte; elements of another kind are skipped; nothing fails.

#include <string>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// A copy of each text element of `array`, in order (empty texts included);
// a value that is not an array gives an empty list.
std::vector<std::string> collect_json_strings(const core::json::Value& array);

}  // namespace quorvel::builder
