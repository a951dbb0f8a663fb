/*
 * Pins percent-coding from both sides: which escapes decode and which stay as written, then which
 * bytes are escaped and that decoding gives the text back.
 */
#include <gtest/gtest.h>

#include "quorvel/core/url.hpp"

namespace quorvel::core {
namespace {

TEST(PercentDecode, DecodesPairsAndKeepsBrokenEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // A percent sign without two hex digits after it stays, and reading goes on behind it: "%%41"
  // keeps the first sign, then turns %41 into "A". The "%00x" row gives its length, 2, because a
  // plain literal would end at the zero byte.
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

TEST(PercentEncode, KeepsEveryCharacterOfATitleForTheWayBack) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"Home renovation & receipts", "Home%20renovation%20%26%20receipts"},
      {"Mum's Caf\xC3\xA9 \xE2\x80\x94 2025!", "Mum%27s%20Caf%C3%A9%20%E2%80%94%202025%21"},
      {"a+b=c?d#e/f%g", "a%2Bb%3Dc%3Fd%23e%2Ff%25g"},
      {"safe-._~AZaz09", "safe-._~AZaz09"},
      {"\xc3\xbc/\n", "%C3%BC%2F%0A"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_encode_component(c.in), c.out) << c.in;
    EXPECT_EQ(percent_decode(percent_encode_component(c.in)), c.in) << c.in;
  }
}

}  // namespace
}  // namespace quorvel::core
