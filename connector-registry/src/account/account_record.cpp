// The account record on disk, the account state made from it and the
// expiry read from an account token.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>

#include <spdlog/spdlog.h>

#include "quorvel/connectors/account_record.hpp"
#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/kept_aside.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/store_lock.hpp"
#include "quorvel/core/whole_file.hpp"
#include "quorvel/platform/kept_secrets.hpp"

namespace quorvel::connectors {

namespace json = core::json;
namespace fs = std::filesystem;

namespace {

// What the sealed record is bound to: opening it as anything else fails.
constexpr std::string_view kSealContext = "quorvel account record";

// Serialises every save (and every change from its read to its save): in
// this process on a mutex, across processes (another program on the same
// data folder) with the lock of the record's folder.
std::mutex& record_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct RecordHeld {
  std::unique_lock<std::mutex> in_process;
  core::FolderLock across;
};

std::expected<RecordHeld, std::string> hold_record() {
  RecordHeld held{std::unique_lock(record_mutex()), {}};
  const auto path = account_file_path();
  if (!path) return std::unexpected(std::string(kNoPlaceForSignInText));
  auto locked = core::lock_store_folder(path->parent_path(), "the account record");
  if (!locked) return std::unexpected(locked.error().text());
  // The folder holds nothing but sign-ins: this user's alone.
  ::chmod(path->parent_path().c_str(), 0700);
  held.across = std::move(*locked);
  return held;
}

std::optional<json::Value> parsed_object(std::string_view text) {
  if (!json::is_valid_utf8(text)) return std::nullopt;
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::expected<void, std::string> save_locked(const json::Value& record) {
  const auto path = account_file_path();
  if (!path) return std::unexpected(std::string(kNoPlaceForSignInText));
  const fs::path folder = path->parent_path();
  const std::error_code ec = core::make_private_folders(folder);
  if (ec) return std::unexpected(core::io_error_text(ec));
  // The folder holds nothing but sign-ins: this user's alone.
  ::chmod(folder.c_str(), 0700);
  auto text = json::to_text(record);
  if (!text) return std::unexpected(text.error().message());
  auto sealed = platform::seal_secret(*text, kSealContext);
  if (!sealed) return std::unexpected(std::string(kRecordNotSealedText));
  core::AtomicWriteOptions options;
  options.mode = 0600;
  auto written = core::write_file_atomic(*path, *sealed, options);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

// A record that is there but does not open (sealed with a key this session
// lacks, or damaged) still holds this computer's device key and sign-in:
// before a new record takes its place, its bytes get a name of their own
// beside it, "wexlan_account.json.unreadable-<ms>", never over an earlier
// one. Nothing there: nothing to do.
std::expected<void, std::string> keep_unreadable_aside(const fs::path& path) {
  auto kept = core::keep_file_aside(path, "unreadable");
  if (!kept)
    return std::unexpected("the account record could not be read, nor kept aside (" + kept.error().text() + ")");
  if (*kept) {
    static const std::shared_ptr<spdlog::logger> log = spdlog::default_logger()->clone("connector_registry::account");
    log->warn("the account record could not be read; it was kept as {}", (*kept)->filename().string());
  }
  return {};
}

std::expected<void, std::string> keep_aside_unless_readable() {
  const auto path = account_file_path();
  if (!path || load_account_auth()) return {};
  return keep_unreadable_aside(*path);
}

}  // namespace

std::optional<fs::path> account_file_path() {
  return core::data_dir() / "auth" / "wexlan_account.json";
}

std::optional<json::Value> load_account_auth() {
  const auto path = account_file_path();
  if (!path) return std::nullopt;
  const auto bytes = core::read_whole_file(*path);
  if (!bytes) return std::nullopt;
  // A record written in the clear is read as it is (and sealed at the next
  // save); anything else must open with this user's key.
  std::optional<json::Value> value = parsed_object(*bytes);
  if (!value) {
    const auto opened = platform::open_secret(*bytes, kSealContext);
    if (!opened) return std::nullopt;
    value = parsed_object(*opened);
  }
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::expected<void, std::string> save_account_auth(const json::Value& record) {
  auto held = hold_record();
  if (!held) return std::unexpected(std::move(held.error()));
  if (auto kept = keep_aside_unless_readable(); !kept) return kept;
  return save_locked(record);
}

std::expected<void, std::string> change_account_auth(const std::function<bool(json::Value& record)>& change) {
  auto held = hold_record();
  if (!held) return std::unexpected(std::move(held.error()));
  std::optional<json::Value> read = load_account_auth();
  json::Value record = read ? std::move(*read) : json::Value::object();
  if (!change(record)) return {};
  if (!read) {
    if (auto kept = keep_aside_unless_readable(); !kept) return kept;
  }
  return save_locked(record);
}

namespace {

// The kept address of a signed-in record.
std::optional<std::string> email_of(const std::optional<json::Value>& record) {
  if (!record) return std::nullopt;
  const auto token = record->find("token");
  if (token == record->end() || !token->is_string()) return std::nullopt;
  const auto email = record->find("email");
  return email != record->end() && email->is_string() ? email->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> signed_in_email() {
  return email_of(load_account_auth());
}

json::Value account_state_json() {
  const auto record = load_account_auth();
  const auto email = email_of(record);
  std::string provider;
  if (email) {
    const auto it = record->find("provider");
    provider = it != record->end() && it->is_string() ? it->get<std::string>() : std::string("email");
  }
  json::Value state = json::Value::object();
  state["email"] = email.value_or(std::string());
  state["provider"] = provider;
  state["signed_in"] = email.has_value();
  return state;
}

std::optional<std::int64_t> token_expiry(std::string_view token) {
  const std::size_t dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view middle = token.substr(dot + 1);
  middle = middle.substr(0, middle.find('.'));
  const auto bytes = decode_base64url(middle);
  if (!bytes) return std::nullopt;
  const auto claims = parsed_object(*bytes);
  if (!claims || !claims->is_object()) return std::nullopt;
  const auto exp = claims->find("exp");
  if (exp == claims->end()) return std::nullopt;
  if (exp->is_number_integer() && !exp->is_number_unsigned()) return exp->get<std::int64_t>();
  if (exp->is_number_unsigned()) {
    const auto value = exp->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

}  // namespace quorvel::connectors
