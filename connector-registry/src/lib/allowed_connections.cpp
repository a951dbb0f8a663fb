/*
 * Keeps the access level granted to each outside connection in one JSON file of the data folder,
 * and works out which of those grants still hold. A change reads the file, alters one entry and
 * replaces the whole file, all under the hold on the connection files. Reading for use takes no
 * hold and then compares each grant with the host its connection has now, so a grant does not
 * follow a connection that has moved elsewhere. Contents that cannot be understood are reported by
 * a flag, and a change moves such a file aside before writing.
 */
#include "quorvel/connectors/allowed_connections.hpp"

#include <fstream>
#include <iterator>
#include <memory>

#include <spdlog/spdlog.h>
#include "connection_files.hpp"
#include "quorvel/connectors/connection_checks.hpp"

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/kept_aside.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/store_lock.hpp"
#include "quorvel/core/whole_file.hpp"

namespace quorvel::connectors {

namespace json = core::json;
namespace fs = std::filesystem;

namespace detail {

fs::path allowed_connections_file() {
  return core::data_dir() / "allowed_connections.json";
}
fs::path connection_sign_ins_file() {
  return core::data_dir() / "connection_sign_ins.json";
}

// A function-local static is made once, on the first call, even when threads race for it, so all
// callers queue on the same mutex.
std::mutex& connection_files_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The mutex is taken before the folder lock. If the folder lock is refused, the return destroys
// `held` and frees the mutex again. On release the members go in reverse order: the folder lock
// first, then the mutex.
core::Result<ConnectionFilesHeld> hold_connection_files(std::string_view what) {
  ConnectionFilesHeld held{std::unique_lock(connection_files_mutex()), {}};
  auto locked = core::lock_store_folder(core::data_dir(), what);
  if (!locked) return std::unexpected(std::move(locked.error()));
  held.across = std::move(*locked);
  return held;
}

// Must be called before the new contents are written and while the hold is kept. An error here has
// to end the caller's change, as the old contents are then still in place and not saved elsewhere.
core::Result<void> keep_unread_connection_file(const fs::path& file) {
  auto kept = core::keep_file_aside(file, "unreadable");
  if (!kept) {
    return std::unexpected(core::CoreError::storage(file.filename().string() +
                                                    " could not be read whole, nor kept aside (" + kept.error().text() +
                                                    "), so it was not written over. Nothing was changed.")
                               .marked(core::CoreError::Mark::Worded));
  }
  if (*kept) {
    static const std::shared_ptr<spdlog::logger> log = spdlog::default_logger()->clone("connector_registry::files");
    log->warn("{} could not be read whole; it was kept as {} before it was written anew", file.filename().string(),
              (*kept)->filename().string());
  }
  return {};
}

}  // namespace detail

namespace {

// The entries the file holds, and whether anything there was passed over
// (not JSON, another layout, an entry of another kind or level): a write
// drops that, so it keeps the file aside first. No file: nothing passed over.
std::map<std::string, AllowedEntry> read_allowed_file(bool& passed_over) {
  std::map<std::string, AllowedEntry> out;
  const fs::path file = detail::allowed_connections_file();
  std::error_code ec;
  // Assume the worst as soon as anything is at the path, a dangling link included. The early
  // returns below then report an unreadable or unparsable file as passed over; only an object or
  // an array at the top clears the flag.
  passed_over = fs::exists(fs::symlink_status(file, ec));
  const auto text = core::read_whole_file(file);
  if (!text) return out;
  auto parsed = json::parse(*text);
  if (!parsed) return out;
  if (parsed->is_object()) {
    passed_over = false;
    for (const auto& [id, value] : parsed->items()) {
      const auto level = value.is_object() ? value.find("level") : value.end();
      const ConnectionLevel parsed_level = level != value.end() && level->is_string()
                                               ? parse_connection_level(level->get_ref<const std::string&>())
                                               : ConnectionLevel::none;
      // An unknown level, a missing one and the stored text "none" all end here. A change never
      // writes "none", since it removes the entry instead.
      if (parsed_level == ConnectionLevel::none) {
        passed_over = true;
        continue;
      }
      AllowedEntry entry{parsed_level, std::nullopt};
      // A host of another kind is read as none (the grant then holds only
      // for a connection the program ships).
      if (const auto host = value.find("host"); host != value.end()) {
        if (host->is_string())
          entry.host = host->get<std::string>();
        else
          passed_over = true;
      }
      out[id] = std::move(entry);
    }
  } else if (parsed->is_array()) {
    passed_over = false;
    for (const auto& item : *parsed) {
      // The array form holds bare ids, which count as read access with no host. Such a grant later
      // holds only for a shipped connection.
      if (item.is_string()) out[item.get<std::string>()] = AllowedEntry{ConnectionLevel::read, std::nullopt};
      else
        passed_over = true;
    }
  }
  return out;
}

}  // namespace

std::string_view connection_level_text(ConnectionLevel level) {
  switch (level) {
    case ConnectionLevel::read: return "read";
    case ConnectionLevel::change: return "change";
    case ConnectionLevel::none: break;
  }
  return "none";
}

// The match is exact, so "Read" or an empty text gives none, which grants nothing.
ConnectionLevel parse_connection_level(std::string_view text) {
  if (text == "read") return ConnectionLevel::read;
  if (text == "change") return ConnectionLevel::change;
  return ConnectionLevel::none;
}

std::map<std::string, AllowedEntry> read_allowed_entries() {
  bool passed_over = false;
  return read_allowed_file(passed_over);
}

AllowedConnections load_allowed_connections() {
  AllowedConnections out;
  for (auto& [id, entry] : read_allowed_entries()) {
    const auto now = connection_host(id);
    // A connection that is not known now is left out of the answer but stays in the file, so its
    // grant counts again once the connection is back with the same host.
    if (!now) continue;
    // A grant stored for "a.example" stops holding when the connection names "b.example".
    const bool holds = entry.host ? *entry.host == now->host : now->shipped;
    if (holds) out[id] = entry.level;
  }
  return out;
}

core::Result<void> store_connection_access(std::string_view connection_id, ConnectionLevel level) {
  auto held = detail::hold_connection_files("the allowed connections");
  if (!held) return std::unexpected(std::move(held.error()));
  bool passed_over = false;
  std::map<std::string, AllowedEntry> entries = read_allowed_file(passed_over);
  if (passed_over) {
    // This comes before any write: if the old file cannot be kept, the change ends with nothing
    // replaced.
    if (auto kept = detail::keep_unread_connection_file(detail::allowed_connections_file()); !kept) return kept;
  }
  const std::string id(connection_id);
  // Erasing first makes a level of none a plain removal, and any other level a fresh entry with
  // the present host.
  entries.erase(id);
  if (level != ConnectionLevel::none) {
    const auto now = connection_host(id);
    // An unknown connection gets an empty host, not a missing one. A missing host would let the
    // grant hold for any shipped connection under this id.
    entries[id] = AllowedEntry{level, now ? now->host : std::string()};
  }
  json::Value file = json::Value::object();
  for (const auto& [key, entry] : entries) {
    json::Value value = json::Value::object();
    value["level"] = std::string(connection_level_text(entry.level));
    // Entries that had no host are written back without one, so changing one connection does not
    // alter how the others are judged.
    if (entry.host) value["host"] = *entry.host;
    file[key] = std::move(value);
  }
  auto text = json::to_text(file, json::Style::Pretty);
  const fs::path target = detail::allowed_connections_file();
  (void)core::make_private_folders(target.parent_path());
  return core::write_file_atomic(target, text ? *text : std::string("{}"));
}

// Allowing grants read access only, so calling this with true on a connection that has change
// access lowers it to read.
core::Result<void> set_connector_allowed(std::string_view connection_id, bool allowed) {
  return store_connection_access(connection_id, allowed ? ConnectionLevel::read : ConnectionLevel::none);
}

}  // namespace quorvel::connectors
