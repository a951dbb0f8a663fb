#pragma once
// What this computer keeps of its sign-in to the maker's account service:
// the account record (one JSON object in auth/wexlan_account.json, sealed
// with this user's kept-secrets key), the account state the front end shows,
// the expiry read from an account token, this computer's Ed25519 device key,
// the device name, the pre-hash of an account password and the opening of a
// sign-in page in the browser.
//
// The record is a free JSON object: every key may be missing or of any
// kind, and keys not named here are carried along unchanged.
//   account   the service's description of the account, as answered
//   device    the service's id of this computer's registration
//   email     the signed-in address
//   provider  "email", or the provider's name ("google", ...)
//   seed      base64url of the device key's 32-byte seed
//   token     the account token; signed in exactly when it is a text

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::connectors {

inline constexpr std::string_view kNoPlaceForSignInText = "This computer gave no place to keep the sign-in.";
inline constexpr std::string_view kNoKeyText = "This computer could not make a key.";
inline constexpr std::string_view kKeptKeyUnreadableText = "The kept key could not be read.";
inline constexpr std::string_view kBrowserNotOpenedText = "The browser could not be opened on this computer.";
inline constexpr std::string_view kRecordNotSealedText = "The sign-in could not be protected on this computer.";

// ---- base64url (RFC 4648 section 5, never padded) --------------------------

std::string encode_base64url(std::string_view bytes);
// Refuses any "=", any other character outside the alphabet, a length that
// leaves a lone character, and spare low bits that are not zero.
std::optional<std::string> decode_base64url(std::string_view text);

// ---- the record ---------------------------------------------------------------

// <data folder>/auth/wexlan_account.json.
std::optional<std::filesystem::path> account_file_path();
// The record, or none: no file, unreadable, neither plain JSON nor sealed
// for this user, or not an object. Nothing is reported.
std::optional<core::json::Value> load_account_auth();
// Seals the record's compact text and replaces the file with it (0600, in a
// 0700 folder). Saves are serialised, each through a temporary file of its
// own. A file there that does not load is first kept aside as it is
// ("wexlan_account.json.unreadable-<ms>"), never written over. The failure
// is a plain sentence or the system's wording.
std::expected<void, std::string> save_account_auth(const core::json::Value& record);
// Loads the record (an empty object when there is none), lets `change` edit
// it and saves it, all under the lock that serialises saves, so that two
// changes never lose each other's keys; a file that did not load is kept
// aside before the save, as above. `change` answers false to leave the file
// alone.
std::expected<void, std::string> change_account_auth(const std::function<bool(core::json::Value& record)>& change);

// {"email", "provider", "signed_in"}: signed in exactly when the record's
// "token" is a text; the provider then defaults to "email".
core::json::Value account_state_json();
// The kept e-mail address (empty when not a text) when signed in.
std::optional<std::string> signed_in_email();

// The "exp" of the token's middle part (base64url JSON), when it is an
// integer that fits 64 bits.
std::optional<std::int64_t> token_expiry(std::string_view token);

// ---- the device key -------------------------------------------------------------

// This computer's Ed25519 key pair, made from the record's seed.
class DeviceKey {
 public:
  // None when the seed gives no key.
  static std::optional<DeviceKey> from_seed(const std::array<std::uint8_t, 32>& seed);
  DeviceKey(const DeviceKey& other) = default;
  DeviceKey& operator=(const DeviceKey& other) = default;
  ~DeviceKey();

  // The 32-byte public key in base64url (43 characters), sent as "pub".
  const std::string& public_text() const { return public_text_; }
  std::string_view public_bytes() const {
    return {reinterpret_cast<const char*>(public_key_.data()), public_key_.size()};
  }
  // The 64-byte Ed25519 signature of `message`; none when signing fails.
  std::optional<std::string> sign(std::string_view message) const;

 private:
  DeviceKey() = default;
  std::array<std::uint8_t, 32> seed_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::string public_text_;
};

// The key from the record's seed; when the record has no usable seed, a new
// random one is kept first (the record is saved). The failure is the text
// to show.
std::expected<DeviceKey, std::string> device_key();

// COMPUTERNAME, else HOSTNAME (either as set, even empty), else "Quorvel".
std::string device_name();

// Fills `out` from the system's random source; false when none answers.
bool random_bytes(std::span<std::uint8_t> out);

// Argon2id (version 0x13, 64 MiB, 3 passes, 4 lanes, 32 bytes) over the
// password, salted with the first 16 bytes of SHA-256("qmz-hx-r4|" + email);
// answered in base64url. Costly: run it on the blocking pool.
std::expected<std::string, std::string> hash_account_password(std::string_view email, std::string_view password);

// Opens a sign-in page in the browser. QUORVEL_SIGN_IN_OPENER set to exactly
// "fetch" requests the address once in the background instead (a test path:
// redirects are followed, the answer dropped).
std::expected<void, std::string> open_sign_in_page(std::string_view address);

// ---- test seams -------------------------------------------------------------------

// Replaces what opens a sign-in page (an empty function restores the
// browser); QUORVEL_SIGN_IN_OPENER=fetch still goes first.
using AccountPageOpener = std::function<std::expected<void, std::string>(std::string_view address)>;
void set_account_page_opener_for_tests(AccountPageOpener opener);

}  // namespace quorvel::connectors
