#pragma once
// Test support for the model jobs: reading the JSON a test writes.

#include <gtest/gtest.h>

#include <string_view>

#include "quorvel/core/json.hpp"

namespace jobs_test {

// The value of a JSON text; a text that does not read fails the test.
inline quorvel::core::json::Value parse(std::string_view text) {
  auto value = quorvel::core::json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : quorvel::core::json::Value();
}

}  // namespace jobs_test
