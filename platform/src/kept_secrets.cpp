/*
 * Seals texts with AES-256-GCM and opens them again, under a key that a key store holds. Sealing
 * takes the first store in the list that can give or make a key and writes that store's tag as the
 * first byte; opening reads this byte and asks only the store it names. By default the list holds
 * the desktop's secret service, when it can be had, and then a key file. The list is shared by the
 * whole process behind stores_mutex, and each store keeps its key in memory behind a mutex of its
 * own.
 */
#include "quorvel/platform/kept_secrets.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/rand.h>

// Only the declarations: the library itself is opened at run time, so that
// a copy without it (or a process that never seals anything) does not map
// it.
#include <libsecret/secret.h>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/uuid.hpp"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

// These numbers are written into sealed texts, so they must keep their values: a text sealed
// earlier finds its store by them.
constexpr std::uint8_t kSecretServiceTag = 1;
constexpr std::uint8_t kKeyFileTag = 2;
constexpr std::uint8_t kMemoryTag = 3;

constexpr char kKeyFileName[] = "kept-secrets.key";

// None when OpenSSL cannot supply random bytes, so the zeroed array is not handed out as a key.
std::optional<SecretKey> random_key() {
  SecretKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
  return key;
}

// Frees the context on each early return of the functions below. EVP_CIPHER_CTX_free accepts null,
// so a failed allocation needs no check here.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// The result is the store's tag, the nonce, the ciphertext and the authentication tag. A plain
// text of 5 bytes gives 1 + 12 + 5 + 16 = 34 bytes, with the ciphertext at 13 and the
// authentication tag at 18. The nonce is drawn anew for each call, because GCM must not see one
// twice under the same key. The context is authenticated but not stored, so opening needs the same
// bytes again.
std::optional<std::string> seal_with(const SecretKey& key, std::uint8_t tag, std::string_view plain,
                                     std::string_view context) {
  unsigned char nonce[kNonceBytes];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return std::nullopt;
  CipherContext c;
  if (c.ctx == nullptr) return std::nullopt;
  std::string out(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  bytes[0] = tag;
  std::memcpy(bytes + 1, nonce, kNonceBytes);
  int len = 0;
  // 12 bytes is GCM's default nonce length, so none has to be set.
  if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1) return std::nullopt;
  // A null output buffer makes OpenSSL take the bytes as additional data, which has to come before
  // the text itself.
  if (!context.empty() &&
      EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(context.data()),
                        static_cast<int>(context.size())) != 1)
    return std::nullopt;
  unsigned char* body = bytes + 1 + kNonceBytes;
  if (!plain.empty() && EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                                          static_cast<int>(plain.size())) != 1)
    return std::nullopt;
  // GCM adds no padding, so this writes nothing; it completes the authentication tag fetched next.
  if (EVP_EncryptFinal_ex(c.ctx, body + plain.size(), &len) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), body + plain.size()) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::string> open_with(const SecretKey& key, std::string_view sealed, std::string_view context) {
  // The shortest sealed text, that of an empty one, has 1 + 12 + 16 = 29 bytes. With fewer, the
  // unsigned subtraction below would wrap around to a huge size.
  if (sealed.size() < 1 + kNonceBytes + kTagBytes) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t body_size = sealed.size() - 1 - kNonceBytes - kTagBytes;
  CipherContext c;
  if (c.ctx == nullptr) return std::nullopt;
  std::string plain(body_size, '\0');
  int len = 0;
  if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes + 1) != 1) return std::nullopt;
  if (!context.empty() &&
      EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(context.data()),
                        static_cast<int>(context.size())) != 1)
    return std::nullopt;
  const unsigned char* body = bytes + 1 + kNonceBytes;
  if (body_size > 0 && EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, body,
                                         static_cast<int>(body_size)) != 1)
    return std::nullopt;
  unsigned char tag[kTagBytes];
  std::memcpy(tag, body + body_size, kTagBytes);
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) != 1) return std::nullopt;
  unsigned char end[16];
  // The authentication tag is checked only here. A wrong key, another context or changed
  // ciphertext fails, and the text decrypted so far is dropped instead of returned.
  if (EVP_DecryptFinal_ex(c.ctx, end, &len) != 1) return std::nullopt;
  return plain;
}

// ---- the stores --------------------------------------------------------------

class MemoryKeyStore final : public SecretKeyStore {
 public:
  std::uint8_t tag() const override { return kMemoryTag; }
  std::string_view name() const override { return "memory"; }
  std::optional<SecretKey> key(bool create) override {
    std::lock_guard lock(mutex_);
    if (!key_ && create) key_ = random_key();
    return key_;
  }

 private:
  std::mutex mutex_;
  // Held nowhere else by the store, so texts sealed with it cannot be opened through a new store.
  std::optional<SecretKey> key_;
};

class KeyFileStore final : public SecretKeyStore {
 public:
  explicit KeyFileStore(fs::path folder) : folder_(std::move(folder)) {}
  std::uint8_t tag() const override { return kKeyFileTag; }
  std::string_view name() const override { return "key-file"; }

  std::optional<SecretKey> key(bool create) override {
    std::lock_guard lock(mutex_);
    if (key_) return key_;
    // A failed read is not remembered, so a file that turns up later is found by the next call.
    if (auto read = read_key()) return key_ = read;
    if (!create) return std::nullopt;
    return key_ = make_key();
  }

 private:
  fs::path file() const { return folder_ / kKeyFileName; }

  std::optional<SecretKey> read_key() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SecretKey key{};
    if (bytes.size() != key.size()) return std::nullopt;
    std::memcpy(key.data(), bytes.data(), key.size());
    return key;
  }

  // A key file is made once: written whole beside its place, then linked
  // into it, so that of two processes making one at the same moment both end
  // with the one that landed.
  std::optional<SecretKey> make_key() const {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // Limits the folder to its owner, and also catches a folder that could not be made: the error
    // above is not looked at, but chmod fails on a missing path.
    if (::chmod(folder_.c_str(), 0700) != 0) return std::nullopt;
    auto key = random_key();
    if (!key) return std::nullopt;
    const fs::path temp = folder_ / ("." + std::string(kKeyFileName) + "." + core::new_uuid_v4_simple());
    // O_EXCL refuses a name already in use, and mode 0600 holds from the moment the file exists.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    // Flushed before the link, so the final name is not given to a file still being written.
    const bool written = ::write(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
      fs::remove(temp, ec);
      return std::nullopt;
    }
    // link fails when the name is taken, where a rename would replace the file. If two processes
    // both find no key and the first one links, the second one's link fails and it reads the first
    // one's key; replacing it would leave texts the first had sealed without their key.
    const bool linked = ::link(temp.c_str(), file().c_str()) == 0;
    fs::remove(temp, ec);
    if (linked) return key;
    return read_key();
  }

  fs::path folder_;
  std::mutex mutex_;
  std::optional<SecretKey> key_;
};

// The few libsecret and GLib entry points this needs, looked up once.
struct SecretLibrary {
  using Lookup = gchar* (*)(const SecretSchema*, GCancellable*, GError**, ...);
  using Store = gboolean (*)(const SecretSchema*, const gchar*, const gchar*, const gchar*, GCancellable*, GError**,
                             ...);
  using FreePassword = void (*)(gchar*);
  using FreeError = void (*)(GError*);
  Lookup lookup = nullptr;
  Store store = nullptr;
  FreePassword free_password = nullptr;
  FreeError free_error = nullptr;

  // The initialiser runs once even when several threads call, and its result is kept, a failure
  // included. The handle stays open because the pointers lead into the library; one missing
  // function makes the whole answer null, so users need not check each pointer.
  static const SecretLibrary* get() {
    static const SecretLibrary* library = []() -> const SecretLibrary* {
      void* handle = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) return nullptr;
      static SecretLibrary found;
      found.lookup = reinterpret_cast<Lookup>(::dlsym(handle, "secret_password_lookup_sync"));
      found.store = reinterpret_cast<Store>(::dlsym(handle, "secret_password_store_sync"));
      found.free_password = reinterpret_cast<FreePassword>(::dlsym(handle, "secret_password_free"));
      found.free_error = reinterpret_cast<FreeError>(::dlsym(handle, "g_error_free"));
      if (!found.lookup || !found.store || !found.free_password || !found.free_error) return nullptr;
      return &found;
    }();
    return library;
  }
};

const SecretSchema* key_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.quorvel.KeptSecrets";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The entry with a null name ends the attribute list.
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

constexpr char kPurpose[] = "sealing-key";

class SecretServiceStore final : public SecretKeyStore {
 public:
  explicit SecretServiceStore(const SecretLibrary* library) : library_(library) {}
  std::uint8_t tag() const override { return kSecretServiceTag; }
  std::string_view name() const override { return "secret-service"; }

  std::optional<SecretKey> key(bool create) override {
    // Held through the calls to the keyring, so that two threads using this store cannot both find
    // nothing and store different keys.
    std::lock_guard lock(mutex_);
    if (key_) return key_;
    // A keyring that did not answer once is not asked again in this run.
    if (unreachable_) return std::nullopt;
    GError* error = nullptr;
    // The null at the end closes the list of attribute pairs. A null answer without an error means
    // that no key is stored yet; an error means that the keyring could not be asked.
    gchar* found = library_->lookup(key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error != nullptr) {
      library_->free_error(error);
      unreachable_ = true;
      return std::nullopt;
    }
    if (found != nullptr) {
      auto bytes = core::decode_base64_strict(found);
      library_->free_password(found);
      SecretKey key{};
      // An entry that does not decode to a key's length is left as it is: no new key is stored
      // over it, and seal_secret moves on to the next store.
      if (!bytes || bytes->size() != key.size()) return std::nullopt;
      std::memcpy(key.data(), bytes->data(), key.size());
      return key_ = key;
    }
    if (!create) return std::nullopt;
    auto key = random_key();
    if (!key) return std::nullopt;
    // The keyring is given a C string, which raw key bytes with a zero among them would cut short,
    // so the key is stored as base64.
    const std::string text =
        core::encode_base64(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
    const gboolean stored = library_->store(key_schema(), SECRET_COLLECTION_DEFAULT, "Quorvel kept sign-ins",
                                            text.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error != nullptr) {
      library_->free_error(error);
      unreachable_ = true;
      return std::nullopt;
    }
    if (!stored) return std::nullopt;
    // Remembered only after the keyring took it; a key that was not stored would seal texts a
    // later run could not open.
    return key_ = key;
  }

 private:
  const SecretLibrary* library_;
  std::mutex mutex_;
  std::optional<SecretKey> key_;
  bool unreachable_ = false;
};

// ---- the stores in use ----------------------------------------------------------

std::mutex& stores_mutex() {
  static std::mutex mutex;
  return mutex;
}

// To be read or changed only with stores_mutex held, as is stores_chosen.
std::vector<std::shared_ptr<SecretKeyStore>>& chosen_stores() {
  static std::vector<std::shared_ptr<SecretKeyStore>> stores;
  return stores;
}

bool& stores_chosen() {
  static bool chosen = false;
  return chosen;
}

// Builds the default list on first use, unless use_secret_key_stores came first. The answer is a
// copy, so callers ask the stores without holding the lock, and the shared pointers keep a store
// alive if the list is replaced meanwhile.
std::vector<std::shared_ptr<SecretKeyStore>> current_stores() {
  std::lock_guard lock(stores_mutex());
  if (!stores_chosen()) {
    if (auto service = secret_service_key_store()) chosen_stores().push_back(std::move(service));
    chosen_stores().push_back(key_file_store(kept_secrets_key_folder()));
    stores_chosen() = true;
  }
  return chosen_stores();
}

}  // namespace

// Null without a session bus address or the library. The address is looked at first, so the
// library is not loaded where there is no bus to reach.
std::shared_ptr<SecretKeyStore> secret_service_key_store() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') return nullptr;
  const SecretLibrary* library = SecretLibrary::get();
  if (library == nullptr) return nullptr;
  return std::make_shared<SecretServiceStore>(library);
}

std::shared_ptr<SecretKeyStore> key_file_store(fs::path folder) {
  return std::make_shared<KeyFileStore>(std::move(folder));
}

std::shared_ptr<SecretKeyStore> memory_key_store() {
  return std::make_shared<MemoryKeyStore>();
}

fs::path kept_secrets_key_folder() {
  if (auto dir = core::data_dir_override()) return *dir / "keys";
  return core::app_root() / "keys";
}

std::optional<std::string> seal_secret(std::string_view plain, std::string_view context) {
  for (const auto& store : current_stores()) {
    // A store may make its key here. If the keyring fails, the loop goes on to the key file, and
    // the tag 2 written then leads opening back to that file even when the keyring answers in a
    // later run.
    if (auto key = store->key(true)) return seal_with(*key, store->tag(), plain, context);
  }
  return std::nullopt;
}

std::optional<std::string> open_secret(std::string_view sealed, std::string_view context) {
  if (sealed.empty()) return std::nullopt;
  const auto tag = static_cast<std::uint8_t>(sealed.front());
  for (const auto& store : current_stores()) {
    if (store->tag() != tag) continue;
    // Asks only for an existing key, since a newly made one could not open an older text.
    if (auto key = store->key(false)) return open_with(*key, sealed, context);
    return std::nullopt;
  }
  return std::nullopt;
}

std::string kept_secrets_protector_name() {
  const auto stores = current_stores();
  return stores.empty() ? std::string("key-file") : std::string(stores.front()->name());
}

// Replaces the whole list and keeps the defaults from being added. Texts sealed earlier open only
// if the new list has a store with the same tag and key; with an empty list, sealing and opening
// both answer none.
void use_secret_key_stores(std::vector<std::shared_ptr<SecretKeyStore>> stores) {
  std::lock_guard lock(stores_mutex());
  chosen_stores() = std::move(stores);
  stores_chosen() = true;
}

}  // namespace quorvel::platform
