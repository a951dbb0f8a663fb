#pragma once
// Random (version 4) UUIDs.

#include <array>
#include <cstdint>
#include <string>

namespace quorvel::core {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // 122 random bits from the system's cryptographic generator, with the
  // version (4) and variant (10xx) bits set.
  static Uuid random_v4();
  // "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx", lower-case.
  std::string hyphenated() const;
  // The same 32 digits without hyphens.
  std::string simple() const;
};

// Uuid::random_v4().hyphenated() and .simple().
std::string new_uuid_v4();
std::string new_uuid_v4_simple();

}  // namespace quorvel::core
