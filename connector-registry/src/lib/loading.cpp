// Filling the registry at start: the built-in connectors, the shipped web
// connections, then the connections of the person's library files, which
// are read again when a library file is added.

#include <algorithm>
#include <fstream>
#include <iterator>

#include <spdlog/spdlog.h>

#include "quorvel/connectors/builtin.hpp"
#include "quorvel/connectors/connection_checks.hpp"
#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/whole_file.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::connectors {

namespace fs = std::filesystem;

namespace {

// A library file bigger than the library takes in is not read whole at
// start.
constexpr std::uintmax_t kMostLibraryFileBytes = 4'000'000;

spdlog::logger& registry_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("connector_registry");
  return *logger;
}

bool has_json_extension(const fs::path& path) {
  const std::string ext = path.extension().native();
  if (ext.size() != 5 || ext.front() != '.') return false;
  std::string lower;
  for (const char c : ext) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == ".json";
}

std::optional<std::string> read_text_file(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kMostLibraryFileBytes) return std::nullopt;
  auto text = core::read_whole_file(file);
  if (!text || !core::json::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace

fs::path connector_library_dir() {
  return library::library_dir();
}

LibraryConnections read_library_connections(const fs::path& folder, std::span<const std::string> reserved) {
  LibraryConnections out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  std::vector<fs::path> files;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (has_json_extension(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });

  std::vector<LibraryActionConnector> collected;
  for (const fs::path& file : files) {
    const std::string name = core::unicode::lossy_utf8(file.filename().native());
    const auto text = read_text_file(file);
    if (!text) continue;
    auto document = parse_connector_file(*text);
    if (!document) continue;
    for (const ConnectorFileEntry& entry : document->connectors) {
      // The program's own connections and connectors keep their ids: a file
      // cannot stand in for them and so inherit what was granted or kept
      // for them. Tested before the checks, which would remember the
      // connection's page sign-in under that id.
      const bool takes_reserved = str_list_contains(reserved, entry.id) ||
                                  std::any_of(entry.actions.begin(), entry.actions.end(), [&](const ActionEntry& a) {
                                    return str_list_contains(reserved, entry.id + "." + a.id);
                                  });
      if (takes_reserved) {
        out.problems.push_back(name + ": \"" + entry.id + "\": " + std::string(kShippedIdText));
        continue;
      }
      auto checked = check_connector_entry(entry);
      if (!checked) {
        out.problems.push_back(name + ": " + checked.error());
        continue;
      }
      std::erase_if(collected, [&](const LibraryActionConnector& c) { return c.connection.id == entry.id; });
      for (LibraryActionConnector& c : *checked) collected.push_back(std::move(c));
    }
  }
  for (LibraryActionConnector& c : collected) {
    remember_connection_host(c.connection.id, c.host, false);
    // The page sign-in is the one of the connection kept under the id: a
    // later file's connection that took its place signs in as it says.
    if (c.connection.sign_in && c.connection.sign_in->kind == "page") {
      remember_page_sign_in(c.connection.id, *c.connection.sign_in);
    } else {
      forget_page_sign_in(c.connection.id);
    }
    out.connectors.push_back(std::make_shared<LibraryActionConnector>(std::move(c)));
  }
  return out;
}

std::shared_ptr<SharedConnectorRegistry> load_connector_registry(std::shared_ptr<factory::EphemeralFactory> factory) {
  auto holder = std::make_shared<SharedConnectorRegistry>();
  std::vector<std::string> reserved;
  for (SharedConnector& c : builtin_connectors(std::move(factory))) {
    reserved.push_back(c->descriptor().connector_id);
    register_connector(*holder, std::move(c));
  }

  CheckedFile shipped = check_connector_file(shipped_services_document(), "services.json");
  for (const std::string& problem : shipped.messages) registry_log().warn("shipped sources: {}", problem);
  for (LibraryActionConnector& c : shipped.connectors) {
    remember_connection_host(c.connection.id, c.host, true);
    if (!str_list_contains(reserved, c.connection.id)) reserved.push_back(c.connection.id);
    reserved.push_back(c.connector_id());
    register_connector(*holder, std::make_shared<LibraryActionConnector>(std::move(c)));
  }

  holder->reserved_ids = std::move(reserved);
  load_library_connections(*holder);
  return holder;
}

void load_library_connections(SharedConnectorRegistry& registry) {
  LibraryConnections library = read_library_connections(connector_library_dir(), registry.reserved_ids);
  for (const std::string& problem : library.problems)
    registry_log().warn("connections from library files: {}", problem);
  for (SharedConnector& c : library.connectors) register_connector(registry, std::move(c));
}

}  // namespace quorvel::connectors
