#pragma once
// Test support for the row flag and notice tests: JSON values written as
// text, and calendar days.

#include <chrono>
#include <string_view>

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"

namespace flags_test {

// The value of a JSON text that the test wrote; text that does not parse
// fails the test and gives null.
inline quorvel::core::json::Value J(std::string_view text) {
  auto value = quorvel::core::json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : quorvel::core::json::Value();
}

constexpr std::chrono::year_month_day D(int y, unsigned m, unsigned d) {
  return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

}  // namespace flags_test
