/*
 * Holds the connectors by id behind a reader-writer lock, and lists, finds and runs them.
 * Registering takes the lock alone, while lookups and lists share it. A lookup hands out a shared
 * connector, so running one happens after the lock is released. The default methods of
 * ConnectorService let a connector implement only the plain forms of its schema and its execution.
 */
#include "quorvel/connectors/registry.hpp"

#include <algorithm>
#include <mutex>

#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

// The goal is ignored by default; a connector whose schema depends on the goal overrides this.
core::json::Value ConnectorService::schema_for_goal(std::string_view) const {
  return input_schema();
}

std::optional<std::string> ConnectorService::planner_note() const {
  return default_planner_note();
}

// Drops the task step's origin and runs the plain form.
ConnectorTask ConnectorService::execute_for_task(core::json::Value settings, TaskStepOrigin) const {
  return execute(std::move(settings));
}

std::optional<std::string> ConnectorService::example_notice() const {
  return std::nullopt;
}

std::optional<std::string> default_planner_note() {
  return std::nullopt;
}

core::CoreError connector_error(std::string_view connector_id, std::string_view message) {
  return core::CoreError::connector(std::string(connector_id), std::string(message));
}

namespace {

core::CoreError no_such_connector(std::string_view id) {
  if (id.empty()) return core::CoreError::not_found("No connector was named.");
  return core::CoreError::not_found("There is no connector " + core::unicode::clip_input(id) + " in Quorvel.");
}

}  // namespace

// A null connector is ignored. One with an id already present replaces the earlier one, so the
// order of registration decides which stays.
void register_connector(SharedConnectorRegistry& registry, SharedConnector connector) {
  if (!connector) return;
  // The id is copied out first because the connector itself is moved into the map below.
  std::string id = connector->descriptor().connector_id;
  std::unique_lock lock(registry.lock);
  registry.registry.connectors.insert_or_assign(std::move(id), std::move(connector));
}

core::Result<SharedConnector> get_connector(const SharedConnectorRegistry& registry, std::string_view id) {
  std::shared_lock lock(registry.lock);
  const auto it = registry.registry.connectors.find(std::string(id));
  if (it == registry.registry.connectors.end()) return std::unexpected(no_such_connector(id));
  // The copy is made while the lock is held, so a replacement registered afterwards does not end
  // the connector the caller got.
  return it->second;
}

namespace {

std::vector<core::ConnectorDescriptor> listed(const SharedConnectorRegistry& registry, bool with_notes) {
  std::vector<core::ConnectorDescriptor> out;
  {
    std::shared_lock lock(registry.lock);
    out.reserve(registry.registry.connectors.size());
    for (const auto& [id, connector] : registry.registry.connectors) {
      // The connector's own methods run under the shared lock here. They must not register a
      // connector, which would wait for this same lock.
      core::ConnectorDescriptor d = connector->descriptor();
      if (with_notes) {
        if (auto note = connector->planner_note()) d.description += " " + *note;
      }
      out.push_back(std::move(d));
    }
  }
  // Ids are unique in the map, so any sort gives the one order.
  std::sort(out.begin(), out.end(), [](const core::ConnectorDescriptor& a, const core::ConnectorDescriptor& b) {
    return a.connector_id < b.connector_id;
  });
  return out;
}

}  // namespace

std::vector<core::ConnectorDescriptor> list_registered_connectors(const SharedConnectorRegistry& registry) {
  return listed(registry, false);
}

std::vector<core::ConnectorDescriptor> list_connectors_for_planner(const SharedConnectorRegistry& registry) {
  return listed(registry, true);
}

// The arguments are taken by value because the coroutine may run on after its caller's own
// variables are gone.
ConnectorTask use_connector_for_tool(std::shared_ptr<SharedConnectorRegistry> registry, std::string connector_id,
                                     core::json::Value settings) {
  if (!registry)
    co_return core::Result<core::json::Value>(std::unexpected(no_such_connector(connector_id)));
  core::Result<SharedConnector> found = get_connector(*registry, connector_id);
  if (!found) co_return core::Result<core::json::Value>(std::unexpected(std::move(found.error())));
  SharedConnector connector = std::move(*found);
  // Only a connector that describes an outside service may be run by a tool; others are refused
  // before anything is executed.
  if (!connector->descriptor().outside)
    co_return core::Result<core::json::Value>(std::unexpected(connector_error(connector_id, kOnlyInTasksText)));
  // The local `connector` keeps the object alive until the awaited task has ended.
  auto task = connector->execute(std::move(settings));
  core::Result<core::json::Value> answer = co_await std::move(task);
  co_return answer;
}

bool str_list_contains(std::span<const std::string> list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace quorvel::connectors
