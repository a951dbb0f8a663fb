#pragma once
// Test support for the model jobs: reading the JSON a test writes.

#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/testing/json_text.hpp"

namespace jobs_test {

inline quorvel::core::json::Value parse(std::string_view text) {
  return quorvel::testing::json_of(text);
}

}  // namespace jobs_test
