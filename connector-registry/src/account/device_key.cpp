// This computer's proof to the account service: its Ed25519 device key
// (kept as a seed in the account record), random bytes, the device name and
// the pre-hash of an account password.

#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "quorvel/connectors/account_record.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::connectors {

namespace json = core::json;

namespace {

// The prefix, the Argon2 costs, the output size and the salt size all shape the result of
// hash_account_password(). Changing one of them gives a different hash for the same email and
// password, which no longer matches a hash made before.
constexpr std::string_view kSaltPrefix = "qmz-hx-r4|";
constexpr std::uint32_t kArgonMemoryKib = 65536;
constexpr std::uint32_t kArgonPasses = 3;
constexpr std::uint32_t kArgonLanes = 4;
constexpr std::size_t kArgonOutputBytes = 32;
constexpr std::size_t kSaltBytes = 16;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// For Ed25519 the raw private key is the 32-byte seed itself, so the seed is all that has to be
// kept. The result is null when OpenSSL cannot make the key.
Pkey private_key(const std::array<std::uint8_t, 32>& seed) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

// A missing member, one that is not text, bad base64url and a wrong length all count as no seed.
// The length check must come before the copy, which reads exactly 32 bytes.
std::optional<std::array<std::uint8_t, 32>> seed_of(const json::Value& record) {
  const auto it = record.find("seed");
  if (it == record.end() || !it->is_string()) return std::nullopt;
  const auto bytes = decode_base64url(it->get_ref<const std::string&>());
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> seed{};
  std::memcpy(seed.data(), bytes->data(), seed.size());
  return seed;
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !json::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

// The public key is derived from the seed, and its base64url text is worked out once here. OpenSSL
// takes the buffer size in "size" and writes back the length it used, so both the call and the
// length are checked.
std::optional<DeviceKey> DeviceKey::from_seed(const std::array<std::uint8_t, 32>& seed) {
  const Pkey key = private_key(seed);
  if (!key) return std::nullopt;
  DeviceKey out;
  out.seed_ = seed;
  std::size_t size = out.public_key_.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), out.public_key_.data(), &size) != 1 || size != out.public_key_.size())
    return std::nullopt;
  out.public_text_ = encode_base64url(out.public_bytes());
  return out;
}

DeviceKey::~DeviceKey() {
  // A plain memset just before the object ends could be optimised away; OPENSSL_cleanse is made
  // not to be.
  OPENSSL_cleanse(seed_.data(), seed_.size());
}

std::optional<std::string> DeviceKey::sign(std::string_view message) const {
  const Pkey key = private_key(seed_);
  if (!key) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument must be null, since Ed25519 does its own hashing and OpenSSL refuses a
  // separate digest. It also signs the message in one call, not in pieces. The signature is always
  // 64 bytes.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return std::nullopt;
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != 64)
    return std::nullopt;
  return signature;
}

// OpenSSL's generator is tried first and the kernel's is the fallback. When this returns false,
// the buffer may be partly filled and must not be used.
bool random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return true;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return true;
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may give fewer bytes than asked for, so the loop goes on from where the last call
    // stopped.
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// Looking up the seed and storing a new one happen inside one change_account_auth() call. The
// lambda returns true only when it has put a new seed in the record, and each path that ends
// without a key sets the failure text.
std::expected<DeviceKey, std::string> device_key() {
  std::optional<DeviceKey> key;
  std::string failure;
  auto changed = change_account_auth([&](json::Value& record) {
    if (const auto seed = seed_of(record)) {
      key = DeviceKey::from_seed(*seed);
      // A stored seed of the right form that yields no key is reported and left in place. Only a
      // seed that seed_of() cannot read is replaced.
      if (!key) failure = kKeptKeyUnreadableText;
      return false;
    }
    // No usable seed: a new one replaces whatever was there.
    std::array<std::uint8_t, 32> seed{};
    if (!random_bytes(seed)) {
      failure = kNoKeyText;
      return false;
    }
    key = DeviceKey::from_seed(seed);
    if (!key) {
      failure = kNoKeyText;
      return false;
    }
    record["seed"] = encode_base64url(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
    // The local copy is wiped once the key object and the record hold the seed.
    OPENSSL_cleanse(seed.data(), seed.size());
    return true;
  });
  // This comes before the key is looked at, so a new key is not handed out when the record could
  // not be changed.
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!key) return std::unexpected(failure);
  return std::move(*key);
}

std::string device_name() {
  if (auto name = env_value("COMPUTERNAME")) return *name;
  if (auto name = env_value("HOSTNAME")) return *name;
  return "Quorvel";
}

// The salt is derived from the email, so the same email and password give the same hash on every
// computer with nothing stored. The email is used exactly as passed: another letter case or an
// extra space gives another hash.
std::expected<std::string, std::string> hash_account_password(std::string_view email, std::string_view password) {
  std::string salt_input(kSaltPrefix);
  salt_input += email;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(salt_input.data(), salt_input.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1)
    return std::unexpected(std::string("The password could not be prepared."));
  std::array<std::uint8_t, kArgonOutputBytes> hash{};
  // Only the first 16 of the 32 SHA-256 bytes serve as the salt. Argon2 takes passes, memory and
  // lanes in this order; all three are plain integers, so the compiler would not notice a swap.
  // The 32-byte result becomes 43 characters.
  const int result = argon2id_hash_raw(kArgonPasses, kArgonMemoryKib, kArgonLanes, password.data(), password.size(),
                                       digest, kSaltBytes, hash.data(), hash.size());
  if (result != ARGON2_OK) return std::unexpected(std::string(argon2_error_message(result)));
  return encode_base64url(std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
}

}  // namespace quorvel::connectors
