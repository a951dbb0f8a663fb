// Base64url without padding, read strictly: the device key's seed, its
// public key and signatures, PKCE values and the parts of tokens.

#include "quorvel/connectors/account_record.hpp"

namespace quorvel::connectors {

namespace {

// The position of a character is its 6-bit value, so the order must match digit_of(): 'A' is 0,
// 'a' is 26, '0' is 52, '-' is 62 and '_' is 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Padding '=' and the '+' and '/' of ordinary base64 give -1, which makes the decoder refuse the
// whole text.
int digit_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string encode_base64url(std::string_view bytes) {
  std::string out;
  // This is the exact length without padding, rounded up: 1 byte gives 2 characters, 2 give 3, 3
  // give 4 and 32 give 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    const auto c = static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[a >> 2];
    out += kAlphabet[((a & 0x03) << 4) | (b >> 4)];
    out += kAlphabet[((b & 0x0f) << 2) | (c >> 6)];
    out += kAlphabet[c & 0x3f];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    out += kAlphabet[a >> 2];
    out += kAlphabet[(a & 0x03) << 4];
  } else if (rest == 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    out += kAlphabet[a >> 2];
    out += kAlphabet[((a & 0x03) << 4) | (b >> 4)];
    out += kAlphabet[(b & 0x0f) << 2];
  }
  return out;
}

std::optional<std::string> decode_base64url(std::string_view text) {
  // One character over a multiple of four holds only 6 bits, too few for a byte, so no encoder
  // output has such a length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const int d = digit_of(c);
    if (d < 0) return std::nullopt;
    // Old bits are shifted out at the top of the 32-bit value without harm, because at most 12
    // bits are waiting at a time. For "TQ" the digits 19 and 16 give the byte 0x4D and four zero
    // bits left over. "TR" leaves a one bit and is refused, so each byte string has just one
    // accepted spelling.
    bits = (bits << 6) | static_cast<std::uint32_t>(d);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xff);
    }
  }
  // What is left over must be zero bits.
  if (held > 0 && (bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace quorvel::connectors
