#include "quorvel/shell/bridge_hooks.hpp"

#include <mutex>
#include <shared_mutex>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/platform/open_outside.hpp"
#include "quorvel/shell/app_state.hpp"

namespace quorvel::shell {

namespace json = core::json;

namespace {

std::string text_member(const json::Value& body, const char* key) {
  if (!body.is_object()) return {};
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json::Value connector_summary_value(const core::ConnectorDescriptor& descriptor) {
  json::Value summary = json::Value::object();
  summary["connector_id"] = descriptor.connector_id;
  summary["display_name"] = descriptor.display_name;
  summary["description"] = descriptor.description;
  summary["permissions_required"] = descriptor.permissions_required;
  summary["sample_only"] = descriptor.sample_only;
  // The outside-service block comes with the connector registry; this
  // build's connectors describe none.
  summary["outside"] = nullptr;
  return summary;
}

bridge::ServiceAnswer failed(const core::CoreError& error) {
  return std::unexpected(core::format_core_error(error));
}

}  // namespace

json::Value connector_entries_json(const std::vector<core::ConnectorDescriptor>& descriptors) {
  json::Value out = json::Value::array();
  for (const auto& descriptor : descriptors) {
    json::Value entry = json::Value::object();
    entry["summary"] = connector_summary_value(descriptor);
    entry["parameter_schema"] = json::Value::object();
    entry["gbnf_grammar"] = "";
    out.push_back(std::move(entry));
  }
  return out;
}

boost::asio::awaitable<bridge::ServiceAnswer> tool_service_request(std::shared_ptr<SharedConnectorRegistry> registry,
                                                                   std::string what, json::Value body) {
  if (what == "use") {
    const std::string id = text_member(body, "connectorId");
    bool known = false;
    if (registry) {
      std::shared_lock lock(registry->lock);
      for (const auto& connector : registry->registry.connectors) known = known || connector.connector_id == id;
    }
    if (!known)
      co_return failed(
          core::CoreError::not_found("Connector '" + core::unicode::clip_input(id) + "' is not registered"));
    // This build's registry lists connectors but holds none that can run.
    co_return failed(core::CoreError::connector(id, "This connector cannot run in this build."));
  }
  if (what == "list") {
    co_return connector_entries_json(registry ? list_registered_connectors(*registry)
                                              : std::vector<core::ConnectorDescriptor>{});
  }
  if (what == "open") {
    auto opened = platform::open_address_outside(text_member(body, "address"));
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    co_return json::Value(nullptr);
  }
  if (what == "allow") {
    // Keeping access levels is the connector registry's, which this build
    // does not have yet; nothing is stored.
    co_return failed(core::CoreError::storage("Connection access cannot be kept in this build."));
  }
  co_return std::unexpected(std::string(kNotAToolRequestText));
}

bridge::ServiceHook make_tool_service_future(std::shared_ptr<SharedConnectorRegistry> registry) {
  return [registry](std::string what, json::Value body) {
    return tool_service_request(registry, std::move(what), std::move(body));
  };
}

std::optional<std::string> render_part_page(std::string_view part_id) {
  return library::part_page_text(library::parts_library(), part_id);
}

std::optional<bridge::Asset> render_front_end_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  auto asset = resolve_asset(assets, path);
  if (!asset) return std::nullopt;
  return bridge::Asset{std::move(asset->bytes), std::move(asset->mime_type)};
}

}  // namespace quorvel::shell
