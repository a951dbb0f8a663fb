/*
 * Checks the text forms of an id against its bytes: random ids are matched to a shape and to the
 * version and variant bits, one id with known bytes pins the exact text, and a large sample shows
 * that no random digit is stuck. has_shape and the two shape strings serve the tests of random
 * ids.
 */
#include "quorvel/core/uuid.hpp"

#include <array>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

using quorvel::core::Uuid;

namespace {

// `shape` spells the text: 'x' is a lower-case hex digit, 'v' one of 8 9 a b,
// anything else stands for itself.
bool has_shape(std::string_view text, std::string_view shape) {
  // Equal lengths are settled first, so shape[i] below stays in range.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    // The nested choice yields true for a mismatch: an 'x' wants any hex digit, a 'v' wants one of
    // four, and a hyphen or the '4' must match exactly.
    if (shape[i] == 'x' ? !hex : shape[i] == 'v' ? std::string_view("89ab").find(c) == std::string_view::npos
                                                 : c != shape[i]) {
      return false;
    }
  }
  return true;
}

constexpr std::string_view kHyphenated = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
constexpr std::string_view kSimple = "xxxxxxxxxxxx4xxxvxxxxxxxxxxxxxxx";

}  // namespace

TEST(Uuid, ShapeVersionAndVariant) {
  for (int i = 0; i < 200; ++i) {
    const Uuid id = Uuid::random_v4();
    const std::string text = id.hyphenated();
    EXPECT_TRUE(has_shape(text, kHyphenated)) << text;
    EXPECT_TRUE(has_shape(id.simple(), kSimple)) << id.simple();
    std::string without = text;
    std::erase(without, '-');
    EXPECT_EQ(id.simple(), without);
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    // The top two bits must be binary 10, which leaves 1000 to 1011 for the upper half of the
    // byte, hence the digit 8, 9, a or b.
    EXPECT_EQ(id.bytes[8] >> 6, 2);
  }
  EXPECT_TRUE(has_shape(quorvel::core::new_uuid_v4(), kHyphenated));
  EXPECT_TRUE(has_shape(quorvel::core::new_uuid_v4_simple(), kSimple));
}

TEST(Uuid, FormsOfKnownBytes) {
  Uuid id;
  // Multiplying by 17 repeats a hex digit: 1 gives 0x11 and 15 gives 255, 0xff, the largest value
  // a byte holds.
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(id.hyphenated(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(id.simple(), "00112233445566778899aabbccddeeff");
}

TEST(Uuid, UniqueAndEveryRandomDigitVaries) {
  std::set<std::string> seen;
  std::array<std::set<char>, 36> digits;
  for (int i = 0; i < 5000; ++i) {
    const std::string text = quorvel::core::new_uuid_v4();
    // An assertion that ends the test, since a longer text would index past the 36 sets below.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_TRUE(seen.insert(text).second) << text;
    for (std::size_t k = 0; k < text.size(); ++k) digits[k].insert(text[k]);
  }
  // A digit stuck at one value (bytes left unfilled, bits masked too widely)
  // shows here: over 5000 ids every random digit takes all its values.
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // Positions count the hyphens: 14 opens the third group with the version digit, 19 the fourth
    // with the variant digit.
    if (k == 8 || k == 13 || k == 18 || k == 23) {
      EXPECT_EQ(digits[k], std::set<char>{'-'}) << k;
    } else if (k == 14) {
      EXPECT_EQ(digits[k], std::set<char>{'4'}) << k;
    } else if (k == 19) {
      EXPECT_EQ(digits[k], (std::set<char>{'8', '9', 'a', 'b'})) << k;
    } else {
      EXPECT_EQ(digits[k].size(), 16u) << k;
    }
  }
}
