/*
 * Connects the companion bridge to the shell's services: requests made by tools, part pages and
 * front-end assets. A request arrives as a word and a JSON body; tool_service_request compares the
 * word with the ones it knows and answers with a JSON value or a CoreError. The hook made here
 * holds a share of the connector registry and hands it to each request, while the page and asset
 * functions keep nothing between calls.
 */
#include "quorvel/shell/bridge_hooks.hpp"

#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/registry.hpp"
#include "quorvel/connectors/summaries.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/platform/open_outside.hpp"
#include "quorvel/shell/app_state.hpp"

namespace quorvel::shell {

namespace json = core::json;

namespace {

// A body that is not an object, a missing key and a value of another type all become an empty
// string, so the callers below cannot tell these cases apart.
std::string text_member(const json::Value& body, const char* key) {
  if (!body.is_object()) return {};
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The parameters are taken by value because a coroutine can outlive the call that started it:
// references could dangle once it suspends at co_await.
boost::asio::awaitable<bridge::ServiceAnswer> tool_service_request(
    std::shared_ptr<connectors::SharedConnectorRegistry> registry, std::string what, json::Value body) {
  if (what == "use") {
    json::Value settings = body.is_object() && body.contains("settings") ? body["settings"] : json::Value(nullptr);
    auto task = connectors::use_connector_for_tool(registry, text_member(body, "connectorId"), std::move(settings));
    core::Result<json::Value> answer = co_await std::move(task);
    co_return std::move(answer);
  }
  if (what == "list") {
    // Without a registry the answer is still a list, an empty one, not an error.
    co_return registry ? connectors::connector_summaries_for_tools(*registry) : json::Value::array();
  }
  if (what == "open") {
    auto opened = platform::open_address_outside(text_member(body, "address"));
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    co_return json::Value(nullptr);
  }
  if (what == "allow") {
    // The bridge lets only Quorvel's own front end ask for this (the person
    // allowing a connection in the desktop window).
    const connectors::ConnectionLevel level = connectors::parse_connection_level(text_member(body, "level"));
    auto stored = connectors::store_connection_access(text_member(body, "connectionId"), level);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    co_return json::Value(nullptr);
  }
  co_return std::unexpected(
      core::CoreError::validation(std::string(kNotAToolRequestText)).marked(core::CoreError::Mark::Worded));
}

bridge::ServiceHook make_tool_service_future(std::shared_ptr<connectors::SharedConnectorRegistry> registry) {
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
