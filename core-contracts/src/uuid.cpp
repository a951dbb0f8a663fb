/*
 * Makes random version 4 UUIDs and writes them as lowercase hex, with or without hyphens. The
 * bytes come from OpenSSL first and straight from the kernel when OpenSSL reports failure; both
 * text forms share one hex routine.
 */
#include "quorvel/core/uuid.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>
#include <sys/random.h>

namespace quorvel::core {
namespace {

// getrandom may hand back fewer bytes than asked, so the loop moves past what came and asks for
// the rest; a call interrupted by a signal is simply repeated.
void fill_from_kernel(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without a random source an id could repeat; going on would be worse
      // than stopping.
      std::fputs("quorvel: no source of random bytes for a UUID\n", stderr);
      std::abort();
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

std::string hex(const Uuid& id, bool hyphens) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
    out.push_back(kDigits[id.bytes[i] >> 4]);
    out.push_back(kDigits[id.bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

Uuid Uuid::random_v4() {
  Uuid id;
  if (RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size())) != 1) {
    fill_from_kernel(id.bytes.data(), id.bytes.size());
  }
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
  // 10: 0xFF turns into 0x4F and 0xBF.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

std::string Uuid::hyphenated() const { return hex(*this, true); }
std::string Uuid::simple() const { return hex(*this, false); }

std::string new_uuid_v4() { return Uuid::random_v4().hyphenated(); }
std::string new_uuid_v4_simple() { return Uuid::random_v4().simple(); }

}  // namespace quorvel::core
