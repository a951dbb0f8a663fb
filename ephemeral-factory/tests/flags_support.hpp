#pragma once
// Test support for the row flag and notice tests: JSON values written as
// text, and calendar days.

#include <chrono>
#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/testing/json_text.hpp"

namespace flags_test {

inline quorvel::core::json::Value J(std::string_view text) {
  return quorvel::testing::json_of(text);
}

constexpr std::chrono::year_month_day D(int y, unsigned m, unsigned d) {
  return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

}  // namespace flags_test
