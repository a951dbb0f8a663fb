#pragma once
// The cases of the action-rule tests: one button wired by rule, each checked
// against the actions it should end with.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_recipes_fixtures.hpp"

namespace recipes_test {

// The proposed actions (a JSON array text), the button's words, the wired
// actions wanted (a JSON array text) and the words of the request.
struct WiringCase {
  std::string proposed;
  const char* button;
  const char* wired;
  const char* request = "";
};

inline void expect_cases(const Tool& tool, const std::vector<WiringCase>& cases) {
  for (const WiringCase& c : cases)
    EXPECT_TRUE(same_json(tool.wire(c.proposed, c.button, c.request), c.wired))
        << c.button << " / " << c.request << ": " << c.proposed;
}

}  // namespace recipes_test
