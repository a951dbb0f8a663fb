/*
 * Turns bytes into padded base64 and back. Decoding works on groups of four characters and gives
 * up with nullopt at the first breach of the format, so a caller gets the whole result or none.
 * Both directions pack a group into one 24-bit number and cut it up by shifts.
 */
#include "quorvel/core/base64.hpp"

#include <cstdint>

#include "quorvel/core/unicode.hpp"

namespace quorvel::core {

namespace {

// Gives 0 to 63, or -1 for other characters, '=' included; the decoder therefore handles padding
// before calling this.
int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
  const std::string_view body = core::unicode::trim(text);
  // Unpadded text such as "TWE" is refused here; an empty body passes, skips the loop and gives an
  // empty string.
  if (body.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(body.size() / 4 * 3);
  for (std::size_t i = 0; i < body.size(); i += 4) {
    const bool last = i + 4 == body.size();
    int d[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = body[i + static_cast<std::size_t>(k)];
      if (c == '=') {
        // Padding only at the end of the last quantum, and at most two.
        if (!last || k < 2) return std::nullopt;
        d[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;
      d[k] = base64_digit(c);
      if (d[k] < 0) return std::nullopt;
    }
    // "TWFu" has the digits 19, 22, 5 and 46, which make 0x4D616E, the bytes of "Man".
    const std::uint32_t bits = (static_cast<std::uint32_t>(d[0]) << 18) | (static_cast<std::uint32_t>(d[1]) << 12) |
                               (static_cast<std::uint32_t>(d[2]) << 6) | static_cast<std::uint32_t>(d[3]);
    // The spare low bits of the last character must be zero.
    if (padding == 1 && (d[2] & 0x03) != 0) return std::nullopt;
    // "TQ==" passes, as Q is 16 with its low four bits clear; "TR==" has 17 and is refused.
    if (padding == 2 && (d[1] & 0x0F) != 0) return std::nullopt;
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended over their
    // neighbours' bits.
    const std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One left-over byte gives two characters and "==", two give three and "=": "M" becomes
    // "TQ==".
    std::uint32_t n = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) n |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace quorvel::core
