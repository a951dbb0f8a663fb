#pragma once
// A test's own update list signing key (Ed25519, made fresh per signer) and
// standard Base64, for signed lists served by a stand-in feed.

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quorvel/core/base64.hpp"

namespace shell_test {

// Standard Base64 with padding, as the list carries it.
inline std::string base64(std::string_view bytes) { return quorvel::core::encode_base64(bytes); }

class TestSigner {
 public:
  TestSigner() : key_(nullptr, &EVP_PKEY_free) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
      throw std::runtime_error("no Ed25519 key");
    }
    key_.reset(made);
  }

  std::string public_key() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
    return base64({reinterpret_cast<const char*>(raw), length});
  }

  std::string signature_bytes(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    return std::string(reinterpret_cast<const char*>(signature), length);
  }

  // The signature file's text.
  std::string sign(std::string_view message) const { return base64(signature_bytes(message)); }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace shell_test
