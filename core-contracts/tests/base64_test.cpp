#include "quorvel/core/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel::core {
namespace {

TEST(Base64, EncodesTheStandardVectorsAndReadsBack) {
  // RFC 4648, section 10, and every byte value.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode_base64(bytes), text);
    EXPECT_EQ(decode_base64_strict(text), bytes);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(decode_base64_strict(encode_base64(all)), all);
  // Every length, so that each of the three endings of the last quantum is
  // read back.
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(decode_base64_strict(encode_base64(bytes)), bytes) << n;
    bytes += static_cast<char>(n * 37 + 11);
  }
}

// The decoding is strict: a text is taken only in the one form the encoder
// writes, white space at its ends aside.
TEST(Base64, DecodingTakesOnlyTheCanonicalForm) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TQ==", std::string("M")},
      {"  TQ==\n", std::string("M")},          // white space at the ends is trimmed
      {"\u3000TQ==\u2028", std::string("M")},  // Unicode white space as well
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"TQ", std::nullopt},  // padding is required
      {"TQ=", std::nullopt},
      {"TQ===", std::nullopt},
      {"TR==", std::nullopt},  // spare bits not zero
      {"TWF=", std::nullopt},
      {"TW\nFu", std::nullopt},  // a line break inside
      {"TW Fu", std::nullopt},
      {"T===", std::nullopt},  // at most two padding characters
      {"====", std::nullopt},
      {"TQ==TWFu", std::nullopt},  // padding only at the very end
      {"TW=u", std::nullopt},
      {"-_-_", std::nullopt},  // the URL alphabet is not taken
      {"TWFu\x01", std::nullopt},
      {"TW\xc3\xa9", std::nullopt},  // nor a letter outside ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64_strict(c.text), c.bytes) << "text: " << c.text;
}

}  // namespace
}  // namespace quorvel::core
