#pragma once
// Test support for the tool change tests: JSON values written as text.

#include <string_view>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"

namespace quorvel::factory::change_test {

// The value of a JSON text that the test wrote; text that does not parse
// fails the test and gives null.
inline core::json::Value j(std::string_view text) {
  auto value = core::json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : core::json::Value();
}

}  // namespace quorvel::factory::change_test
