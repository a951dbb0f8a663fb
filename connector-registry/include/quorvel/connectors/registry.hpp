#pragma once
// The registry of every connector of a run, by id, and its loading at
// start-up: the built-in connectors first, then the web connections the
// program ships, then the connections of the person's library files. A
// library file added while the program runs brings its connections at once;
// nothing is removed before the next start.

#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/connectors/connector_service.hpp"

namespace quorvel::factory {
class EphemeralFactory;
}

namespace quorvel::connectors {

// Connector id (compared byte for byte) to its shared connector.
struct ConnectorRegistry {
  std::unordered_map<std::string, SharedConnector> connectors;
};

// The registry behind its read-write lock; the application state and the
// program runtime hold handles to the same holder. The write side is taken
// only while connectors are filed: at start, and when a library file brings
// connections.
struct SharedConnectorRegistry {
  mutable std::shared_mutex lock;
  ConnectorRegistry registry;
  // The ids of the built-in and shipped connectors and connections, which
  // no library file may take; set while the registry loads, read-only after.
  std::vector<std::string> reserved_ids;
};

// Files the connector under the id its descriptor gives (asked before the
// lock is taken); a connector filed under that id before is replaced.
void register_connector(SharedConnectorRegistry& registry, SharedConnector connector);
// A handle to the connector filed under exactly `id`, or NotFound
// "Connector '<id>' is not registered". The lock is released before the
// caller uses it.
[[nodiscard]] core::Result<SharedConnector> get_connector(const SharedConnectorRegistry& registry, std::string_view id);
// Every connector's descriptor, sorted by id in byte order.
std::vector<core::ConnectorDescriptor> list_registered_connectors(const SharedConnectorRegistry& registry);
// The same, each description followed by one space and the planner note
// when the connector has one.
std::vector<core::ConnectorDescriptor> list_connectors_for_planner(const SharedConnectorRegistry& registry);

bool str_list_contains(std::span<const std::string> list, std::string_view text);

// One connector run for a tool's page (the command tool_use_service and the
// bridge's "use"): looked up by id and run once with the settings. Only a
// connector that calls an outside service may be run this way, since each
// of its calls needs the level the person granted its connection in the
// desktop window; the built-in ones run only as steps of a task the person
// approved.
ConnectorTask use_connector_for_tool(std::shared_ptr<SharedConnectorRegistry> registry, std::string connector_id,
                                     core::json::Value settings);
inline constexpr std::string_view kOnlyInTasksText =
    "Quorvel runs this only as a step of a task that you approved, not from a tool's button.";

// ---- loading ------------------------------------------------------------

// The folder of the person's library files: QUORVEL_LIBRARY_DIR when set and
// not empty, else "library" in the data folder (the parts library's folder).
std::filesystem::path connector_library_dir();

struct LibraryConnections {
  std::vector<SharedConnector> connectors;
  std::vector<std::string> problems;
};

// The connectors of the .json files of `folder` (one level, any letter case
// of the extension, in byte order of their names). Files that cannot be
// read, are not UTF-8 or are not connector documents are passed over without
// a word; a refused connection adds "<file name>: <its message>". A later
// connection with an id replaces an earlier one of the same id whole. A
// connection may not take an id in `reserved` (the shipped connections'):
// it is refused with the message for ids that belong to the program.
LibraryConnections read_library_connections(const std::filesystem::path& folder,
                                            std::span<const std::string> reserved = {});

// Builds the registry once at start: the eight built-in connectors (the
// row-adding one holding the factory), then the shipped web connections of
// services.json, then the library files' connections. Problems become
// warning diagnostics ("shipped sources: ...", "connections from library
// files: ..."); it never fails. A library connection cannot take the place
// of a built-in or shipped connector.
std::shared_ptr<SharedConnectorRegistry> load_connector_registry(std::shared_ptr<factory::EphemeralFactory> factory);

// The connections of the library folder's files as they are now, filed in
// the registry (a connection of the same id replaced whole): what a file
// added since the start brings is there at once. Connections of files taken
// out stay until the next start. Problems become warning diagnostics, as
// at start.
void load_library_connections(SharedConnectorRegistry& registry);

// The compiled-in document of the shipped web connections.
std::string_view shipped_services_document();

}  // namespace quorvel::connectors
