#pragma once
// JSON helpers of the phrase-layer tests: a value as compact text, a value
// from its text, and a column as lists describe it.

#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace phrases_test {

using Value = quorvel::core::json::Value;

inline std::string compact(const Value& value) {
  return quorvel::core::json::to_text(value).value();
}

inline Value parse(std::string_view text) {
  return quorvel::core::json::parse(text).value();
}

inline Value column(std::string name, std::string holds = "text") {
  return Value{{"name", name}, {"holds", holds}};
}

}  // namespace phrases_test
