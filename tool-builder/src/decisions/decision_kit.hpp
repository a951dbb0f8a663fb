#pragma once
// Small helpers the model decisions share (private to them): how much of the
// request a decision's trace shows, whether a name is listed, and the ids of
// library parts as a JSON array.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::decision_kit {

// The most characters of the request a decision's trace shows as "asked".
inline constexpr std::size_t kTracedRequestChars = 120;

using kit::listed;

// The parts' ids, in order, as a JSON array.
inline core::json::Value ids_of(std::span<const library::Part* const> parts) {
  core::json::Value ids = core::json::Value::array();
  for (const library::Part* part : parts) ids.push_back(part->id);
  return ids;
}

}  // namespace quorvel::builder::decision_kit
