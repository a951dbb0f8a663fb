#pragma once
// Keeping secrets on this computer for this user: sign-in keys and passes of
// connections (and the account record) are sealed here before they are
// written anywhere, so no file ever holds them in the clear.
//
// A sealed secret is AES-256-GCM under a key of this user's: the key lives in
// the desktop's Secret Service (the session keyring) when one answers, else
// in a key file (0600, in a 0700 folder of its own, apart from the files that
// hold sealed secrets). The first byte of a sealed secret names where its key
// lives, so secrets sealed under either key stay readable while that key is
// at hand. A context text (for a connection, its id and host) is bound into
// the seal: opening with any other context fails.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

using SecretKey = std::array<std::uint8_t, 32>;

// Where a sealing key comes from.
class SecretKeyStore {
 public:
  virtual ~SecretKeyStore() = default;
  // The first byte of every secret sealed under this store's key.
  virtual std::uint8_t tag() const = 0;
  // "secret-service", "key-file" or "memory".
  virtual std::string_view name() const = 0;
  // The key; with `create`, a new random key is made and kept when there is
  // none yet. None when the store cannot give one.
  virtual std::optional<SecretKey> key(bool create) = 0;
};

// The session keyring through libsecret, when the library is installed and a
// session bus is named (DBUS_SESSION_BUS_ADDRESS); none otherwise. The key
// is fetched once and then held for the run.
std::shared_ptr<SecretKeyStore> secret_service_key_store();
// A key file "kept-secrets.key" in `folder` (made 0700; the file 0600).
std::shared_ptr<SecretKeyStore> key_file_store(std::filesystem::path folder);
// A key held in memory only, for tests: nothing is written anywhere.
std::shared_ptr<SecretKeyStore> memory_key_store();

// The key file's folder: "keys" in the folder QUORVEL_DATA_DIR names, else
// "keys" in the application's own folder (beside, not inside, its data).
std::filesystem::path kept_secrets_key_folder();

// Seals with the first store that gives a key (made on first use); none when
// no store does.
std::optional<std::string> seal_secret(std::string_view plain, std::string_view context);
// Opens a sealed secret with the store its first byte names; none when that
// key is not at hand, the context differs or the bytes were changed.
std::optional<std::string> open_secret(std::string_view sealed, std::string_view context);
// The name of the store that seals now ("secret-service" or "key-file").
std::string kept_secrets_protector_name();

// Replaces the stores for the rest of the run (tests: one memory store).
// Without a call the stores are, in this order, the Secret Service (when it
// answers) and the key file.
void use_secret_key_stores(std::vector<std::shared_ptr<SecretKeyStore>> stores);

}  // namespace quorvel::platform
