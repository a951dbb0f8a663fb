#include "quorvel/core/base64.hpp"

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace quorvel::core
