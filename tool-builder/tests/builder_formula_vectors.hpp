#pragma once
// The cases the sheet formula language shares with the page's own
// implementation and its node tests (testing/data/formula-vectors.json),
// read once.

#include <gtest/gtest.h>

#include <string>

#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"

namespace formula_vectors_test {

inline const quorvel::core::json::Value& formula_vectors() {
  static const quorvel::core::json::Value parsed = [] {
    const std::string path = quorvel::testing::source_path("testing/data/formula-vectors.json");
    auto value = quorvel::core::json::parse(quorvel::testing::read_file(path));
    EXPECT_TRUE(value.has_value()) << path << ": " << (value ? "" : value.error().message());
    return value ? *value : quorvel::core::json::Value::object();
  }();
  return parsed;
}

}  // namespace formula_vectors_test
