/*
 * Checks FunctionRef over a plain function and over a capturing lambda.
 */
#include "quorvel/core/function_ref.hpp"

#include <gtest/gtest.h>

namespace {
bool always_true() { return true; }
}  // namespace

TEST(FunctionRef, TakesPlainFunctionsAndLambdas) {
  quorvel::core::FunctionRef<bool()> plain = always_true;
  EXPECT_TRUE(plain());
  int calls = 0;
  auto counting = [&calls] { return ++calls == 1; };
  quorvel::core::FunctionRef<bool()> lambda = counting;
  EXPECT_TRUE(lambda());
  // The second call returns false because calls is then 2.
  EXPECT_FALSE(lambda());
  EXPECT_EQ(calls, 2);
}
