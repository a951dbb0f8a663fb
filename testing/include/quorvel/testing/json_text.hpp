#pragma once
// JSON values that a test writes as text. Header-only, so that the test
// support library itself needs no core kit: only tests that link the core
// include it.

#include <string_view>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"

namespace quorvel::testing {

// The value of a JSON text that the test wrote; a text that does not parse
// fails the test and gives null.
inline core::json::Value json_of(std::string_view text) {
  auto value = core::json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : core::json::Value();
}

}  // namespace quorvel::testing
