#include "quorvel/bridge/qr.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorvel::bridge {
namespace {

using Modules = std::vector<std::vector<bool>>;

// An independent reader for the small versions (1 to 3: one block, at most
// one alignment pattern): finds the format bits, removes the mask, reads
// the codewords in their zigzag order and gives the byte-mode text back.
struct Read {
  int mask = -1;
  std::string text;
  std::vector<std::uint8_t> codewords;
};

Read read_small_symbol(const Modules& m) {
  const int size = static_cast<int>(m.size());
  const int version = (size - 17) / 4;
  Read read;
  int format = 0;
  for (int i = 0; i <= 5; ++i) format |= (m[i][8] ? 1 : 0) << i;
  format |= (m[7][8] ? 1 : 0) << 6;
  format |= (m[8][8] ? 1 : 0) << 7;
  format |= (m[8][7] ? 1 : 0) << 8;
  for (int i = 9; i < 15; ++i) format |= (m[8][14 - i] ? 1 : 0) << i;
  format ^= 0x5412;
  const int data = format >> 10;
  int rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  if (((data << 10) | rem) != format) return read;  // the BCH check fails
  if ((data >> 3) != 0) return read;                // not level M
  read.mask = data & 7;

  auto is_function = [&](int x, int y) {
    if (x == 6 || y == 6) return true;
    if ((x < 9 && y < 9) || (x >= size - 8 && y < 9) || (x < 9 && y >= size - 8)) return true;
    if (version >= 2 && std::abs(x - (size - 7)) <= 2 && std::abs(y - (size - 7)) <= 2) return true;
    return false;
  };
  auto mask_at = [&](int x, int y) {
    switch (read.mask) {
      case 0: return (x + y) % 2 == 0;
      case 1: return y % 2 == 0;
      case 2: return x % 3 == 0;
      case 3: return (x + y) % 3 == 0;
      case 4: return (x / 3 + y / 2) % 2 == 0;
      case 5: return x * y % 2 + x * y % 3 == 0;
      case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
      default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
  };
  std::vector<bool> bits;
  for (int right = size - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    const bool upward = ((right + 1) & 2) == 0;
    for (int vert = 0; vert < size; ++vert) {
      const int y = upward ? size - 1 - vert : vert;
      for (int x : {right, right - 1}) {
        if (!is_function(x, y)) bits.push_back(m[y][x] != mask_at(x, y));
      }
    }
  }
  for (std::size_t i = 0; i + 8 <= bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t k = 0; k < 8; ++k) byte = static_cast<std::uint8_t>((byte << 1) | (bits[i + k] ? 1 : 0));
    read.codewords.push_back(byte);
  }
  auto take = [&bits, pos = std::size_t{0}](int n) mutable {
    int value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | (bits[pos++] ? 1 : 0);
    return value;
  };
  if (take(4) != 4) return read;
  const int count = take(8);
  for (int i = 0; i < count; ++i) read.text += static_cast<char>(take(8));
  return read;
}

// Polynomial evaluation over GF(256): every codeword sequence of a block
// with its error correction has the generator's roots as zeros.
std::uint8_t gf_mul(std::uint8_t x, std::uint8_t y) {
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return static_cast<std::uint8_t>(z);
}

TEST(Qr, SmallestVersionByLength) {
  EXPECT_EQ(qr_modules(std::string(14, 'a')).size(), 21u);  // version 1-M holds 14 bytes
  EXPECT_EQ(qr_modules(std::string(15, 'a')).size(), 25u);
  EXPECT_EQ(qr_modules(std::string(26, 'a')).size(), 25u);
  EXPECT_EQ(qr_modules(std::string(27, 'a')).size(), 29u);
  EXPECT_EQ(qr_modules(std::string(2331, 'a')).size(), 177u);  // version 40-M holds 2331 bytes
  EXPECT_TRUE(qr_modules(std::string(2332, 'a')).empty());
  EXPECT_EQ(qr_svg(std::string(2332, 'a')), "");
}

TEST(Qr, SmallSymbolsReadBack) {
  for (const std::string text : {"", "hi", "http://10.0.0.5:4317/s", "http://192.168.1.20:54321/shared?x=1"}) {
    const auto modules = qr_modules(text);
    ASSERT_FALSE(modules.empty()) << text;
    ASSERT_LE(modules.size(), 29u) << text;
    const Read read = read_small_symbol(modules);
    ASSERT_GE(read.mask, 0) << text;
    EXPECT_EQ(read.text, text);
    // One block in these versions: every codeword together (data then
    // error correction) evaluates to zero at the generator's roots.
    const int size = static_cast<int>(modules.size());
    const int version = (size - 17) / 4;
    const int ecc = version == 1 ? 10 : version == 2 ? 16 : 26;
    std::uint8_t root = 1;
    for (int r = 0; r < ecc; ++r) {
      std::uint8_t value = 0;
      for (std::uint8_t c : read.codewords) value = static_cast<std::uint8_t>(gf_mul(value, root) ^ c);
      EXPECT_EQ(value, 0) << text << " root " << r;
      root = gf_mul(root, 2);
    }
  }
}

TEST(Qr, FinderPatternsAndBothFormatCopies) {
  const auto m = qr_modules("http://192.168.1.20:54321/shared?toolwindow=a&title=b&token=c");
  const int size = static_cast<int>(m.size());
  for (auto [cx, cy] : {std::pair{3, 3}, std::pair{size - 4, 3}, std::pair{3, size - 4}}) {
    for (int d = -3; d <= 3; ++d) {
      EXPECT_TRUE(m[cy - 3][cx + d]);
      EXPECT_TRUE(m[cy + d][cx - 3]);
      EXPECT_TRUE(m[cy][cx]);
    }
    EXPECT_FALSE(m[cy - 2][cx]);
  }
  int first = 0;
  int second = 0;
  for (int i = 0; i <= 5; ++i) first |= (m[i][8] ? 1 : 0) << i;
  for (int i = 0; i < 8; ++i) second |= (m[8][size - 1 - i] ? 1 : 0) << i;
  EXPECT_EQ(first & 0x3F, second & 0x3F);
  EXPECT_TRUE(m[size - 8][8]);  // the dark module
}

TEST(Qr, SvgDrawsTheModules) {
  const std::string svg = qr_svg("hi");
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"180\" height=\"180\" viewBox=\"0 0 29 29\""))
      << svg.substr(0, 120);
  EXPECT_NE(svg.find("fill=\"#FFFFFF\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#141414\""), std::string::npos);
  EXPECT_NE(svg.find("M4,4h1v1h-1z"), std::string::npos);  // the finder's corner
  EXPECT_TRUE(svg.ends_with("</svg>"));
}

}  // namespace
}  // namespace quorvel::bridge
