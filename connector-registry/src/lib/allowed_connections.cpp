#include "quorvel/connectors/allowed_connections.hpp"

#include <fstream>
#include <iterator>

#include "connection_files.hpp"
#include "kept_aside.hpp"
#include "quorvel/connectors/connection_checks.hpp"
#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/private_files.hpp"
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

std::mutex& connection_files_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace detail

std::string_view connection_level_text(ConnectionLevel level) {
  switch (level) {
    case ConnectionLevel::read: return "read";
    case ConnectionLevel::change: return "change";
    case ConnectionLevel::none: break;
  }
  return "none";
}

ConnectionLevel parse_connection_level(std::string_view text) {
  if (text == "read") return ConnectionLevel::read;
  if (text == "change") return ConnectionLevel::change;
  return ConnectionLevel::none;
}

namespace {

// The entries of the file, and whether a file is there that does not read
// as levels at all (its entries then read as none, and a change keeps it
// aside before it writes the file anew).
struct ReadLevels {
  std::map<std::string, AllowedEntry> entries;
  bool damaged = false;
};

ReadLevels read_levels() {
  ReadLevels out;
  const fs::path file = detail::allowed_connections_file();
  const auto text = core::read_whole_file(file);
  if (!text) {
    std::error_code ec;
    out.damaged = fs::exists(fs::symlink_status(file, ec));
    return out;
  }
  auto parsed = json::parse(*text);
  if (!parsed || !(parsed->is_object() || parsed->is_array())) {
    out.damaged = true;
    return out;
  }
  if (parsed->is_object()) {
    for (const auto& [id, value] : parsed->items()) {
      if (!value.is_object()) continue;
      const auto level = value.find("level");
      if (level == value.end() || !level->is_string()) continue;
      const ConnectionLevel parsed_level = parse_connection_level(level->get_ref<const std::string&>());
      if (parsed_level == ConnectionLevel::none) continue;
      AllowedEntry entry{parsed_level, std::nullopt};
      if (const auto host = value.find("host"); host != value.end() && host->is_string())
        entry.host = host->get<std::string>();
      out.entries[id] = std::move(entry);
    }
  } else {
    for (const auto& item : *parsed) {
      if (item.is_string()) out.entries[item.get<std::string>()] = AllowedEntry{ConnectionLevel::read, std::nullopt};
    }
  }
  return out;
}

}  // namespace

std::map<std::string, AllowedEntry> read_allowed_entries() {
  return read_levels().entries;
}

AllowedConnections load_allowed_connections() {
  AllowedConnections out;
  for (auto& [id, entry] : read_allowed_entries()) {
    const auto now = connection_host(id);
    if (!now) continue;
    const bool holds = entry.host ? *entry.host == now->host : now->shipped;
    if (holds) out[id] = entry.level;
  }
  return out;
}

core::Result<void> store_connection_access(std::string_view connection_id, ConnectionLevel level) {
  std::lock_guard lock(detail::connection_files_mutex());
  ReadLevels read = read_levels();
  std::map<std::string, AllowedEntry>& entries = read.entries;
  const std::string id(connection_id);
  entries.erase(id);
  if (level != ConnectionLevel::none) {
    const auto now = connection_host(id);
    entries[id] = AllowedEntry{level, now ? now->host : std::string()};
  }
  json::Value file = json::Value::object();
  for (const auto& [key, entry] : entries) {
    json::Value value = json::Value::object();
    value["level"] = std::string(connection_level_text(entry.level));
    if (entry.host) value["host"] = *entry.host;
    file[key] = std::move(value);
  }
  auto text = json::to_text(file, json::Style::Pretty);
  const fs::path target = detail::allowed_connections_file();
  if (read.damaged) {
    if (auto kept = detail::keep_file_aside(target, "allowed_connections.json"); !kept)
      return std::unexpected(core::CoreError::storage(
          "allowed_connections.json could not be read, nor kept aside before it was written again: " +
          kept.error()));
  }
  (void)core::make_private_folders(target.parent_path());
  return core::write_file_atomic(target, text ? *text : std::string("{}"));
}

core::Result<void> set_connector_allowed(std::string_view connection_id, bool allowed) {
  return store_connection_access(connection_id, allowed ? ConnectionLevel::read : ConnectionLevel::none);
}

}  // namespace quorvel::connectors
