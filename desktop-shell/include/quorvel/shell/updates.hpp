#pragma once
// Updates: the user's update choice, the last check, the newer version found
// and the version installed for the next start, kept in updates.json in the
// data folder; the status object the settings page shows; and the update
// list itself, fetched over https with its detached Ed25519 signature
// (".sig" beside it) and checked against the public key built into the
// program.
//
// Only a packaged copy with an update list address updates itself. A copy
// installed the Linux way never is one: its status is {"offered":false}, it
// runs no update thread and fetches nothing. The list, its signature and the
// version rules are built all the same (tests run them against a loopback
// feed with a key of their own); installing a package is not part of this
// build, so UpdateSetup::install is empty unless a test gives one.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/shell/version.hpp"

namespace quorvel::shell {

// Whether the running copy has an app package identity. A copy installed
// the Linux way never has one.
bool has_package_identity();

enum class UpdateChoice { Auto, Tell, Off };

inline constexpr std::string_view kUpdateVersion = kAppVersion;
inline constexpr std::string_view kNotSelfUpdatingText = "This copy of Quorvel is not one that updates itself.";
inline constexpr std::string_view kUpdatingLine = "Updating\u2026";
inline constexpr std::string_view kUnreachableText = "the update list could not be reached";
inline constexpr std::string_view kTooLargeText = "the update list was larger than expected";
inline constexpr std::string_view kSignatureMismatchText = "the update list's signature didn't match";
inline constexpr std::string_view kNothingNewerText = "There is no newer version of Quorvel to install.";
// The most bytes an update list (or its signature file) may have.
inline constexpr std::size_t kMaxUpdateListBytes = 1000000;

std::string_view update_choice_text(UpdateChoice choice);
// "auto" and "off" exactly; every other text is tell.
UpdateChoice update_choice_from_text(std::string_view text);

// The content of updates.json; fields in order.
struct StoredUpdates {
  UpdateChoice choice = UpdateChoice::Tell;
  std::int64_t checked = 0;
  std::optional<std::string> available;
  std::optional<std::string> staged;
};

// One package of the update list.
struct ManifestFile {
  std::string os;
  std::string arch;
  std::string kind;
  std::optional<std::string> url;
  std::string file;
};

// The update list.
struct Manifest {
  std::string version;
  std::vector<ManifestFile> files;
};

// (HTTP status, body bytes), or the error text.
using UpdateFetchAnswer = std::expected<std::pair<int, std::string>, std::string>;
using UpdateFetch = std::function<UpdateFetchAnswer(std::string_view address)>;
// Installs the held list's package; `now` closes the program for it.
using UpdateInstall = std::function<std::expected<void, std::string>(bool now)>;

// What load_update_state is given.
struct UpdateSetup {
  // Whether the copy could update itself at all (package identity and not a
  // Store install); with a list address it then does.
  bool base = false;
  std::string version = std::string(kUpdateVersion);
  std::filesystem::path path{};
  std::optional<std::string> feed{};
  UpdateFetch fetch{};
  // Whole seconds since 1970; empty: the system clock (0 before 1970).
  std::function<std::int64_t()> now{};
  // The list signing key as 44 characters of standard Base64; the one built
  // into the program unless a test gives its own.
  std::string public_key{};
  UpdateInstall install{};
};

class UpdateState {
 public:
  explicit UpdateState(UpdateSetup setup, StoredUpdates stored);
  UpdateState(const UpdateState&) = delete;
  UpdateState& operator=(const UpdateState&) = delete;

  bool updates_itself() const { return updates_itself_; }
  const std::string& version() const { return setup_.version; }
  const std::filesystem::path& path() const { return setup_.path; }
  const std::optional<std::string>& feed() const { return setup_.feed; }
  StoredUpdates stored() const;

  // Auto becomes tell unless the copy updates itself; off forgets the
  // available version; then updates.json is written (failures ignored).
  void set_update_choice(UpdateChoice choice);
  // Records an installed version and writes the file.
  void mark_update_staged(std::string version);
  void set_update_line(std::optional<std::string> line);
  std::optional<std::string> update_line() const;
  // The version of the list held from the last check, if any.
  std::optional<std::string> loaded_list_version() const;

 private:
  friend std::expected<std::optional<std::string>, std::string> check_update_list(UpdateState& state);
  friend std::expected<void, std::string> install_update_package(UpdateState& state, bool now);
  friend bool update_check_due(const UpdateState& state);
  // Under stored_lock_: makes `change` to the file as it is now (another
  // program may have written it since), keeps it in memory and writes the
  // file; a file that cannot be read is kept aside first. Failures are
  // logged, and the change holds in memory for the rest of the run.
  void change_stored_locked(const std::function<void(StoredUpdates&)>& change);
  std::int64_t now() const;

  UpdateSetup setup_;
  bool updates_itself_;
  mutable std::mutex stored_lock_;
  StoredUpdates stored_;
  mutable std::mutex list_lock_;
  std::optional<Manifest> list_;
  mutable std::mutex line_lock_;
  std::optional<std::string> line_;
};

// Reads updates.json at setup.path (defaults for all four keys on any
// fault), drops available and staged versions that are not newer than the
// running one and turns auto into tell unless the copy updates itself.
// Writes nothing.
std::shared_ptr<UpdateState> load_update_state(UpdateSetup setup);
// The file's text: pretty, keys in field order, no final line break.
std::string stored_updates_text(const StoredUpdates& stored);
// Reads the file's text; none on any fault.
std::optional<StoredUpdates> parse_stored_updates(std::string_view text);

// Whether `candidate` is a newer version than `running` (dot-separated
// numbers; a bad part counts as 0; a lone 0 is never newer).
bool is_newer_version(std::string_view candidate, std::string_view running);
// Every trailing ".0" removed: 0.6.0 -> 0.6, 1.0.0 -> 1.
std::string version_display(std::string_view version);

// {"offered":false}, or the six keys (in byte order) of a copy that updates
// itself.
core::json::Value update_status(const UpdateState& state);

// ---- the list ------------------------------------------------------------

// QUORVEL_UPDATE_FEED trimmed when set and not blank, else the brand's
// download site with "/manifest.json"; none without either.
std::optional<std::string> update_feed_url();

struct UpdateFetchOptions {
  // Test seam: also take plain http to 127.0.0.1. Lists are otherwise only
  // ever taken over https.
  bool allow_loopback_http = false;
};
// One GET (user agent "Quorvel/<version>", 30 s for the whole exchange, no
// redirects, at most 1,000,000 body bytes) on the calling thread, which must
// not be a thread of the shared runtime.
UpdateFetchAnswer fetch_update_list(std::string_view address, const UpdateFetchOptions& options = {});

// The list when `signature` (trimmed strict Base64 of 64 bytes) is the
// Ed25519 signature of exactly `list` under `public_key` (Base64 of 32
// bytes) and the list reads as a Manifest; none otherwise.
std::optional<Manifest> verify_update_signature(std::string_view list, std::string_view signature,
                                                std::string_view public_key);
// The strict reading of a list: one object, required keys, right types.
std::optional<Manifest> parse_manifest(std::string_view text);
// The key built into this program (empty when the build was given none,
// and then no list ever verifies).
std::string_view built_in_update_key();

// Fetches and verifies the list: the newer version it offers, none (no
// copy that updates itself, or nothing newer), or the error text. A
// successful check stores `checked` and `available` and holds the list
// (only when it is newer, so an older list cannot be installed).
std::expected<std::optional<std::string>, std::string> check_update_list(UpdateState& state);
// Installs the held list's package through setup.install.
std::expected<void, std::string> install_update_package(UpdateState& state, bool now);
// updates_install's blocking step: checks first when no list is held,
// installs, records the version as staged; the status after it.
std::expected<core::json::Value, std::string> install_update_now(UpdateState& state);

// Whether a background check is due: the choice is not off and a day has
// passed since the last one.
bool update_check_due(const UpdateState& state);
// One pass of the update thread: a due check, and with auto an install
// for the next start. Errors go to the log.
void update_pass(UpdateState& state);
// Starts the update thread in a copy that updates itself (60 s, then a pass
// every 3600 s); false when none was started.
bool start_update_thread(std::shared_ptr<UpdateState> state);

// The process's state, made at first use over data_dir()/updates.json. This
// build has no package identity, so it never updates itself.
std::shared_ptr<UpdateState> shared_update_state();
// Replaces the process's state (start-up wiring and tests).
void set_shared_update_state(std::shared_ptr<UpdateState> state);

}  // namespace quorvel::shell
