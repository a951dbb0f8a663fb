#include <gtest/gtest.h>

#include "quorvel/core/url.hpp"

namespace quorvel::core {
namespace {

TEST(PercentDecode, DecodesPairsAndKeepsBrokenEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain/path.js", "plain/path.js"},
      {"a%20b", "a b"},
      {"%2f%2F", "//"},
      {"Caf%C3%A9", "Caf\xC3\xA9"},
      {"%", "%"},
      {"%4", "%4"},
      {"50%", "50%"},
      {"%zz%41", "%zzA"},
      {"%00x", std::string_view("\0x", 2)},
      {"%%41", "%A"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorvel::core
