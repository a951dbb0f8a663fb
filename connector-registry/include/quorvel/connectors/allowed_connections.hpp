#pragma once
// The access level the person granted each connection, kept in
// allowed_connections.json in the data folder:
//   {"<connection id>": {"host": "<host>", "level": "read" | "change"}, ...}
// A grant holds for the host the connection reached when it was given: a
// connection that now names another host is at none until it is allowed
// again. Entries without a host (older files, and the plain form, a list of
// ids each at read) hold only for the connections the program ships, whose
// hosts are its own. A file that does not read as levels at all grants
// nothing, and the next change keeps it aside as it is
// ("allowed_connections.json.unreadable-<ms>") before writing the file anew.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::connectors {

enum class ConnectionLevel { none = 0, read = 1, change = 2 };

// "none", "read", "change".
std::string_view connection_level_text(ConnectionLevel level);
// Exactly "read" or "change"; every other text is none.
ConnectionLevel parse_connection_level(std::string_view text);

// What the file holds for one connection.
struct AllowedEntry {
  ConnectionLevel level = ConnectionLevel::none;
  std::optional<std::string> host;
};

// Connection id to the level in force now (the file read afresh; never
// cached). Absent: none. Never fails.
using AllowedConnections = std::map<std::string, ConnectionLevel>;
AllowedConnections load_allowed_connections();
// The entries as the file holds them, whatever host they name.
std::map<std::string, AllowedEntry> read_allowed_entries();

// Sets one connection's level (none removes its entry) for the host the
// connection reaches now, and rewrites the file whole (a new file put in
// place of the old, under the one lock of the connection files). Storage
// with the system's text on failure.
[[nodiscard]] core::Result<void> store_connection_access(std::string_view connection_id, ConnectionLevel level);
// true: read; false: none.
[[nodiscard]] core::Result<void> set_connector_allowed(std::string_view connection_id, bool allowed);

}  // namespace quorvel::connectors
