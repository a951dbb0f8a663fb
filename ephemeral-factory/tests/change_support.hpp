#pragma once
// Test support for the tool change tests: JSON values written as text.

#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/testing/json_text.hpp"

namespace quorvel::factory::change_test {

inline core::json::Value j(std::string_view text) {
  return quorvel::testing::json_of(text);
}

}  // namespace quorvel::factory::change_test
