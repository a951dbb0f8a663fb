#include "quorvel/bridge/qr.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorvel::bridge {
namespace {

// Level M, by version (index 0 unused).
constexpr std::array<int, 41> kEccPerBlock = {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22,
                                              24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28, 28,
                                              28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};
constexpr std::array<int, 41> kBlocks = {-1, 1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,
                                         9,  10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25,
                                         26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49};

int raw_data_modules(int version) {
  int result = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const int align = version / 7 + 2;
    result -= (25 * align - 10) * align - 55;
    if (version >= 7) result -= 36;
  }
  return result;
}

int data_codewords(int version) {
  return raw_data_modules(version) / 8 - kEccPerBlock[version] * kBlocks[version];
}

std::uint8_t gf_multiply(std::uint8_t x, std::uint8_t y) {
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return static_cast<std::uint8_t>(z);
}

std::vector<std::uint8_t> rs_divisor(int degree) {
  std::vector<std::uint8_t> result(static_cast<std::size_t>(degree), 0);
  result.back() = 1;
  std::uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    for (std::size_t j = 0; j < result.size(); ++j) {
      result[j] = gf_multiply(result[j], root);
      if (j + 1 < result.size()) result[j] ^= result[j + 1];
    }
    root = gf_multiply(root, 0x02);
  }
  return result;
}

std::vector<std::uint8_t> rs_remainder(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& divisor) {
  std::vector<std::uint8_t> result(divisor.size(), 0);
  for (std::uint8_t b : data) {
    const std::uint8_t factor = b ^ result.front();
    result.erase(result.begin());
    result.push_back(0);
    for (std::size_t i = 0; i < result.size(); ++i) result[i] ^= gf_multiply(divisor[i], factor);
  }
  return result;
}

bool mask_bit(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

class Symbol {
 public:
  explicit Symbol(int version)
      : version_(version), size_(17 + 4 * version), dark_(grid()), function_(grid()) {}

  int size() const { return size_; }
  const std::vector<std::vector<bool>>& modules() const { return dark_; }

  void draw_function_patterns() {
    for (int i = 0; i < size_; ++i) {
      set_function(6, i, i % 2 == 0);
      set_function(i, 6, i % 2 == 0);
    }
    draw_finder(3, 3);
    draw_finder(size_ - 4, 3);
    draw_finder(3, size_ - 4);
    const auto positions = alignment_positions();
    const std::size_t n = positions.size();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
        for (int dy = -2; dy <= 2; ++dy) {
          for (int dx = -2; dx <= 2; ++dx) {
            set_function(positions[i] + dx, positions[j] + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
          }
        }
      }
    }
    draw_format_bits(0);
    draw_version();
  }

  void draw_codewords(const std::vector<std::uint8_t>& data) {
    std::size_t i = 0;
    for (int right = size_ - 1; right >= 1; right -= 2) {
      if (right == 6) right = 5;
      for (int vert = 0; vert < size_; ++vert) {
        for (int j = 0; j < 2; ++j) {
          const int x = right - j;
          const bool upward = ((right + 1) & 2) == 0;
          const int y = upward ? size_ - 1 - vert : vert;
          if (!function_[y][x] && i < data.size() * 8) {
            dark_[y][x] = ((data[i >> 3] >> (7 - (i & 7))) & 1) != 0;
            ++i;
          }
        }
      }
    }
  }

  void apply_mask(int mask) {
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        if (!function_[y][x] && mask_bit(mask, x, y)) dark_[y][x] = !dark_[y][x];
      }
    }
  }

  void draw_format_bits(int mask) {
    const int data = (0 << 3) | mask;  // level M has the format bits 00
    int rem = data;
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    const int bits = ((data << 10) | rem) ^ 0x5412;
    auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
    for (int i = 0; i <= 5; ++i) set_function(8, i, bit(i));
    set_function(8, 7, bit(6));
    set_function(8, 8, bit(7));
    set_function(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) set_function(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i) set_function(size_ - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) set_function(8, size_ - 15 + i, bit(i));
    set_function(8, size_ - 8, true);
  }

  long penalty() const {
    long result = 0;
    // Runs of five or more alike, and finder-like patterns, in rows and
    // columns.
    for (int pass = 0; pass < 2; ++pass) {
      for (int a = 0; a < size_; ++a) {
        std::vector<bool> line(static_cast<std::size_t>(size_));
        for (int b = 0; b < size_; ++b) line[static_cast<std::size_t>(b)] = pass == 0 ? dark_[a][b] : dark_[b][a];
        int run = 1;
        for (int b = 1; b <= size_; ++b) {
          if (b < size_ && line[static_cast<std::size_t>(b)] == line[static_cast<std::size_t>(b - 1)]) {
            ++run;
          } else {
            if (run >= 5) result += 3 + (run - 5);
            run = 1;
          }
        }
        result += 40 * finder_like_count(line);
      }
    }
    // 2x2 blocks of one colour.
    for (int y = 0; y + 1 < size_; ++y) {
      for (int x = 0; x + 1 < size_; ++x) {
        const bool c = dark_[y][x];
        if (c == dark_[y][x + 1] && c == dark_[y + 1][x] && c == dark_[y + 1][x + 1]) result += 3;
      }
    }
    // Balance of dark and light.
    long dark = 0;
    for (const auto& row : dark_) {
      for (bool d : row) dark += d ? 1 : 0;
    }
    const long total = static_cast<long>(size_) * size_;
    const long k = (std::abs(dark * 20 - total * 10) + total - 1) / total - 1;
    result += std::max(0L, k) * 10;
    return result;
  }

 private:
  std::vector<std::vector<bool>> grid() const {
    return std::vector<std::vector<bool>>(static_cast<std::size_t>(size_),
                                          std::vector<bool>(static_cast<std::size_t>(size_), false));
  }

  void set_function(int x, int y, bool dark) {
    dark_[y][x] = dark;
    function_[y][x] = true;
  }

  void draw_finder(int cx, int cy) {
    for (int dy = -4; dy <= 4; ++dy) {
      for (int dx = -4; dx <= 4; ++dx) {
        const int x = cx + dx;
        const int y = cy + dy;
        if (x < 0 || x >= size_ || y < 0 || y >= size_) continue;
        const int dist = std::max(std::abs(dx), std::abs(dy));
        set_function(x, y, dist != 2 && dist != 4);
      }
    }
  }

  std::vector<int> alignment_positions() const {
    if (version_ == 1) return {};
    const int count = version_ / 7 + 2;
    const int step = (version_ * 8 + count * 3 + 5) / (count * 4 - 4) * 2;
    std::vector<int> result(static_cast<std::size_t>(count));
    result[0] = 6;
    for (int i = count - 1, pos = size_ - 7; i >= 1; --i, pos -= step) result[static_cast<std::size_t>(i)] = pos;
    return result;
  }

  void draw_version() {
    if (version_ < 7) return;
    int rem = version_;
    for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    const long bits = (static_cast<long>(version_) << 12) | rem;
    for (int i = 0; i < 18; ++i) {
      const bool bit = ((bits >> i) & 1) != 0;
      const int a = size_ - 11 + i % 3;
      const int b = i / 3;
      set_function(a, b, bit);
      set_function(b, a, bit);
    }
  }

  // Dark-light-dark(3)-light-dark in the ratio 1:1:3:1:1 with four light
  // modules on one side (outside the symbol counts as light).
  long finder_like_count(const std::vector<bool>& line) const {
    static constexpr std::array<bool, 7> kCore = {true, false, true, true, true, false, true};
    long count = 0;
    const int n = static_cast<int>(line.size());
    auto light_at = [&](int i) { return i < 0 || i >= n || !line[static_cast<std::size_t>(i)]; };
    for (int start = 0; start + 7 <= n; ++start) {
      bool match = true;
      for (int k = 0; k < 7 && match; ++k) match = line[static_cast<std::size_t>(start + k)] == kCore[static_cast<std::size_t>(k)];
      if (!match) continue;
      bool before = true;
      bool after = true;
      for (int k = 1; k <= 4; ++k) {
        before = before && light_at(start - k);
        after = after && light_at(start + 6 + k);
      }
      if (before) ++count;
      if (after) ++count;
    }
    return count;
  }

  int version_;
  int size_;
  std::vector<std::vector<bool>> dark_;
  std::vector<std::vector<bool>> function_;
};

}  // namespace

std::vector<std::vector<bool>> qr_modules(std::string_view text) {
  int version = 1;
  for (; version <= 40; ++version) {
    const int count_bits = version <= 9 ? 8 : 16;
    if (text.size() >= (std::size_t{1} << count_bits)) continue;
    const std::size_t needed_bits = 4 + static_cast<std::size_t>(count_bits) + text.size() * 8;
    if (needed_bits <= static_cast<std::size_t>(data_codewords(version)) * 8) break;
  }
  if (version > 40) return {};

  // The bit stream: byte mode, the count, the bytes, the terminator, then
  // padding to the capacity.
  const std::size_t capacity_bits = static_cast<std::size_t>(data_codewords(version)) * 8;
  std::vector<bool> bits;
  auto append = [&bits](std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
  };
  append(0x4, 4);
  append(static_cast<std::uint32_t>(text.size()), version <= 9 ? 8 : 16);
  for (unsigned char c : text) append(c, 8);
  append(0, static_cast<int>(std::min<std::size_t>(4, capacity_bits - bits.size())));
  append(0, static_cast<int>((8 - bits.size() % 8) % 8));
  for (std::uint32_t pad = 0xEC; bits.size() < capacity_bits; pad ^= 0xEC ^ 0x11) append(pad, 8);
  std::vector<std::uint8_t> data(bits.size() / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) data[i >> 3] |= static_cast<std::uint8_t>(1 << (7 - (i & 7)));
  }

  // Blocks with their error correction, interleaved.
  const int blocks = kBlocks[version];
  const int ecc_len = kEccPerBlock[version];
  const int raw_codewords = raw_data_modules(version) / 8;
  const int short_blocks = blocks - raw_codewords % blocks;
  const int short_len = raw_codewords / blocks;
  const auto divisor = rs_divisor(ecc_len);
  std::vector<std::vector<std::uint8_t>> parts;
  std::size_t k = 0;
  for (int i = 0; i < blocks; ++i) {
    const std::size_t len = static_cast<std::size_t>(short_len - ecc_len + (i < short_blocks ? 0 : 1));
    std::vector<std::uint8_t> block(data.begin() + static_cast<std::ptrdiff_t>(k),
                                    data.begin() + static_cast<std::ptrdiff_t>(k + len));
    k += len;
    const auto ecc = rs_remainder(block, divisor);
    if (i < short_blocks) block.push_back(0);
    block.insert(block.end(), ecc.begin(), ecc.end());
    parts.push_back(std::move(block));
  }
  std::vector<std::uint8_t> codewords;
  for (std::size_t i = 0; i < parts[0].size(); ++i) {
    for (std::size_t j = 0; j < parts.size(); ++j) {
      if (i != static_cast<std::size_t>(short_len - ecc_len) || j >= static_cast<std::size_t>(short_blocks)) {
        codewords.push_back(parts[j][i]);
      }
    }
  }

  Symbol base(version);
  base.draw_function_patterns();
  base.draw_codewords(codewords);
  long best_penalty = std::numeric_limits<long>::max();
  std::vector<std::vector<bool>> best;
  for (int mask = 0; mask < 8; ++mask) {
    Symbol candidate = base;
    candidate.apply_mask(mask);
    candidate.draw_format_bits(mask);
    const long penalty = candidate.penalty();
    if (penalty < best_penalty) {
      best_penalty = penalty;
      best = candidate.modules();
    }
  }
  return best;
}

std::string qr_svg(std::string_view text, int size) {
  const auto modules = qr_modules(text);
  if (modules.empty()) return {};
  const int quiet = 4;
  const int view = static_cast<int>(modules.size()) + 2 * quiet;
  std::string path;
  for (std::size_t y = 0; y < modules.size(); ++y) {
    for (std::size_t x = 0; x < modules.size(); ++x) {
      if (!modules[y][x]) continue;
      path += "M" + std::to_string(x + quiet) + "," + std::to_string(y + quiet) + "h1v1h-1z";
    }
  }
  const std::string side = std::to_string(size);
  const std::string box = std::to_string(view);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + side + "\" height=\"" + side + "\" viewBox=\"0 0 " +
         box + " " + box + "\" shape-rendering=\"crispEdges\"><rect width=\"" + box + "\" height=\"" + box +
         "\" fill=\"#FFFFFF\"/><path d=\"" + path + "\" fill=\"#141414\"/></svg>";
}

}  // namespace quorvel::bridge
