// The update list: its address, the fetch, the signature and the list's
// reading, the check, the installation step and the update thread.

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "quorvel/core/ascii.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/brand.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json_read.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/updates.hpp"

#ifndef QUORVEL_UPDATE_PUBLIC_KEY
#define QUORVEL_UPDATE_PUBLIC_KEY ""
#endif

namespace quorvel::shell {
namespace {

namespace json = core::json;
namespace http = core::http;

// In seconds, as it is compared with a difference of Unix times. The thread wakes hourly but a
// check runs once 86400 seconds have passed since the stored one.
constexpr std::int64_t kCheckEvery = 86400;
constexpr std::chrono::seconds kFirstWake{60};
constexpr std::chrono::seconds kWakeEvery{3600};

spdlog::logger& updates_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("desktop_shell_lib::updates");
  return *logger;
}

// A name's position is the field number that parse_manifest switches on, 0 for version and 1 for
// files, so a reordering here needs the cases changed with it. kFileKeys and read_file_entry are
// tied in the same way.
constexpr std::string_view kManifestKeys[] = {"version", "files"};
constexpr json::StructShape kManifestShape{"Manifest", kManifestKeys, 0b01};
constexpr std::string_view kFileKeys[] = {"os", "arch", "kind", "url", "file"};
constexpr json::StructShape kFileShape{"File", kFileKeys, 0b00101};

bool read_file_entry(json::TextSource& src, ManifestFile& out) {
  return src.read_struct(kFileShape, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.os);
      case 1: return src.read_string(out.arch);
      case 2: return src.read_string(out.kind);
      case 3: return src.read_optional_string(out.url);
      case 4: return src.read_string(out.file);
      default: return true;
    }
  });
}

// https, or (a test's loopback feed) http to 127.0.0.1.
bool address_allowed(std::string_view address, const UpdateFetchOptions& options) {
  const std::string lower = core::ascii_lower(address);
  if (lower.starts_with("https://")) return true;
  return options.allow_loopback_http && lower.starts_with("http://127.0.0.1:");
}

// Both key and signature are raw bytes here, already decoded from base64. A key that OpenSSL
// refuses, a failed allocation and a signature that does not match all give false.
bool ed25519_verify(std::string_view message, std::string_view signature, std::string_view key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL wants null here and the whole
  // message in one call. Success is exactly 1: errors may be negative, so a plain truth test would
  // accept them.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

std::string_view built_in_update_key() { return QUORVEL_UPDATE_PUBLIC_KEY; }

// The environment variable wins if it is valid UTF-8 and not blank; otherwise the address is built
// from the brand's download site. With neither there is no feed, and UpdateState then counts the
// copy as one that does not update itself.
std::optional<std::string> update_feed_url() {
  if (const char* value = std::getenv("QUORVEL_UPDATE_FEED"); value != nullptr && json::is_valid_utf8(value)) {
    const std::string_view trimmed = core::unicode::trim(value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  const auto site = core::download_site_url(core::brand());
  if (!site) return std::nullopt;
  return *site + "/manifest.json";
}

// An answer with any HTTP status is a success here, passed on as status and body; the error side
// is for a refused address or a failed transfer. The caller must test for 200 itself.
UpdateFetchAnswer fetch_update_list(std::string_view address, const UpdateFetchOptions& options) {
  if (!address_allowed(address, options)) return std::unexpected(std::string(kUnreachableText));
  http::Request request;
  request.url = std::string(address);
  request.headers.add("User-Agent", "Quorvel/" + std::string(kUpdateVersion));
  request.timeout = std::chrono::seconds(30);
  request.connect_timeout = std::chrono::milliseconds(0);
  request.max_body_bytes = kMaxUpdateListBytes;
  // A redirect could lead off https; the list's own address must serve it.
  request.follow_redirects = false;
  auto response = http::send(request);
  if (!response) {
    // The ways of not reaching the server share one text, while a list over the size limit has its
    // own. Other kinds pass on the client's message.
    switch (response.error().kind) {
      case http::ErrorKind::TooLarge: return std::unexpected(std::string(kTooLargeText));
      case http::ErrorKind::InvalidUrl:
      case http::ErrorKind::UnsupportedScheme:
      case http::ErrorKind::Connect:
      case http::ErrorKind::ConnectTimeout:
      case http::ErrorKind::Timeout:
      case http::ErrorKind::TooSlow:
      case http::ErrorKind::Tls: return std::unexpected(std::string(kUnreachableText));
      default: return std::unexpected(response.error().message);
    }
  }
  if (response->body.size() > kMaxUpdateListBytes) return std::unexpected(std::string(kTooLargeText));
  return std::pair<int, std::string>(response->status, std::move(response->body));
}

std::optional<Manifest> parse_manifest(std::string_view text) {
  if (!json::is_valid_utf8(text)) return std::nullopt;
  json::TextSource src(text);
  Manifest manifest;
  const bool ok = src.read_struct(kManifestShape, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(manifest.version);
      case 1:
        // Should the field be read twice, the later list replaces the earlier one instead of being
        // added to it.
        manifest.files.clear();
        return src.read_list([&]() -> bool {
          ManifestFile file;
          if (!read_file_entry(src, file)) return false;
          manifest.files.push_back(std::move(file));
          return true;
        });
      default: return true;
    }
  });
  if (!ok || !src.finish()) return std::nullopt;
  return manifest;
}

// The signature covers the list's exact bytes, so the text must arrive here unchanged, and it is
// parsed only after it has verified. Each failure gives nullopt, whether the key, the signature or
// the list is at fault, so the caller has one message for them all.
std::optional<Manifest> verify_update_signature(std::string_view list, std::string_view signature,
                                                std::string_view public_key) {
  const auto key = core::decode_base64_strict(public_key);
  // An Ed25519 public key is 32 raw bytes and a signature 64; a decoded value of another length is
  // turned down before OpenSSL sees it.
  if (!key || key->size() != 32) return std::nullopt;
  const auto signature_bytes = core::decode_base64_strict(signature);
  if (!signature_bytes || signature_bytes->size() != 64) return std::nullopt;
  if (!ed25519_verify(list, *signature_bytes, *key)) return std::nullopt;
  return parse_manifest(list);
}

// Gives an error, a newer version, or nullopt when nothing is newer or this copy does not fetch
// lists. The list comes first, then its signature from the same address with ".sig" added. Nothing
// in the state changes until the signature has verified, so after a failed check the old check
// time stands and the next hourly pass tries again.
std::expected<std::optional<std::string>, std::string> check_update_list(UpdateState& state) {
  if (!state.setup_.feed || !state.updates_itself() || !state.setup_.fetch) return std::nullopt;
  const std::string& address = *state.setup_.feed;
  auto list = state.setup_.fetch(address);
  if (!list) return std::unexpected(list.error());
  if (list->first != 200) return std::unexpected("the update list answered " + std::to_string(list->first));
  auto signature = state.setup_.fetch(address + ".sig");
  if (!signature) return std::unexpected(signature.error());
  if (signature->first != 200) {
    return std::unexpected("the update list's signature answered " + std::to_string(signature->first));
  }
  auto manifest = verify_update_signature(list->second, signature->second, state.setup_.public_key);
  if (!manifest) return std::unexpected(std::string(kSignatureMismatchText));

  const bool newer = is_newer_version(manifest->version, state.version());
  {
    // stored_lock_ is let go before list_lock_ is taken below, so the two are not held together
    // here. change_stored_locked needs stored_lock_ held by its caller.
    std::lock_guard lock(state.stored_lock_);
    const std::int64_t checked = state.now();
    state.change_stored_locked([&](StoredUpdates& stored) {
      stored.checked = checked;
      // A list that is not newer also clears a version found by an earlier check.
      stored.available = newer ? std::optional<std::string>(manifest->version) : std::nullopt;
    });
  }
  // Copied out before the manifest is moved into the state below.
  std::optional<std::string> version = newer ? std::optional<std::string>(manifest->version) : std::nullopt;
  {
    std::lock_guard lock(state.list_lock_);
    state.list_ = newer ? std::optional<Manifest>(std::move(*manifest)) : std::nullopt;
  }
  return version;
}

// The list's lock covers just the test, so an installation that takes long does not block readers
// of the list. The flag goes to the installer unchanged: true from install_update_now, false from
// update_pass.
std::expected<void, std::string> install_update_package(UpdateState& state, bool now) {
  if (!state.updates_itself()) return std::unexpected(std::string(kNotSelfUpdatingText));
  {
    std::lock_guard lock(state.list_lock_);
    // Only a list newer than this copy is ever held; this guards the rule.
    if (!state.list_ || !is_newer_version(state.list_->version, state.version())) {
      return std::unexpected(std::string(kNothingNewerText));
    }
  }
  if (!state.setup_.install) return std::unexpected(std::string(kNotSelfUpdatingText));
  return state.setup_.install(now);
}

// Uses the list already held, or checks first when there is none. If that check finds nothing
// newer, no list is held and install_update_package answers with kNothingNewerText.
std::expected<json::Value, std::string> install_update_now(UpdateState& state) {
  if (!state.updates_itself()) return std::unexpected(std::string(kNotSelfUpdatingText));
  if (!state.loaded_list_version()) {
    if (auto checked = check_update_list(state); !checked) return std::unexpected(checked.error());
  }
  const std::optional<std::string> version = state.loaded_list_version();
  // While this line is set, update_status shows it in place of any other. It is cleared before the
  // result is looked at, so a returned error does not leave it standing.
  state.set_update_line(std::string(kUpdatingLine));
  auto installed = install_update_package(state, true);
  state.set_update_line(std::nullopt);
  if (!installed) return std::unexpected(installed.error());
  // Marked before the status is built, so that the answer already says the version is installed.
  if (version) state.mark_update_staged(*version);
  return update_status(state);
}

// Due from exactly 86400 seconds on: a check 86399 seconds old is not due. A stored time of 0 is
// due under any present-day clock.
bool update_check_due(const UpdateState& state) {
  std::lock_guard lock(state.stored_lock_);
  if (state.stored_.choice == UpdateChoice::Off) return false;
  // A signed difference; a check time in the future is not due.
  std::int64_t since = 0;
  // The subtraction overflows only when the two times have opposite signs. A negative stored time
  // then lies immeasurably far back and is due; a positive one lies ahead of the clock and is not.
  if (__builtin_sub_overflow(state.now(), state.stored_.checked, &since)) return state.stored_.checked < 0;
  return since >= kCheckEvery;
}

void update_pass(UpdateState& state) {
  if (!update_check_due(state)) return;
  auto checked = check_update_list(state);
  if (!checked) {
    updates_log().warn("updates: {}", checked.error());
    return;
  }
  if (!*checked) return;
  // The choice is read after the check, so a change made during the fetch counts. With tell the
  // pass ends here, the found version being already stored for the status.
  if (state.stored().choice != UpdateChoice::Auto) return;
  if (install_update_package(state, false)) state.mark_update_staged(**checked);
}

// The thread is detached and loops without end; its own shared pointer keeps the state alive.
// False means that the copy does not update itself or that the thread could not be created.
bool start_update_thread(std::shared_ptr<UpdateState> state) {
  if (!state || !state->updates_itself()) return false;
  try {
    spawn_reporting_thread("", [state = std::move(state)] {
      std::this_thread::sleep_for(kFirstWake);
      while (true) {
        update_pass(*state);
        std::this_thread::sleep_for(kWakeEvery);
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quorvel::shell
