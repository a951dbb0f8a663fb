#pragma once
// What the shell lends the companion bridge: tool service requests (POST
// /api/service/:what), front-end assets (GET /assets/*path and /shared) and
// part pages (GET /ext/:part_id). The instance hook's handler is
// on_instance_message (app_shell.hpp).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/shell/embedded_assets.hpp"

namespace quorvel::connectors {
struct SharedConnectorRegistry;
}

namespace quorvel::shell {

inline constexpr std::string_view kNotAToolRequestText = "That is not something a tool can ask for.";

// The service actions: "use" runs a connector that reaches an outside
// service, "list" lists them all (without schemas), "open" opens an address
// outside, "allow" keeps a connection's access level (the bridge lets only
// Quorvel's own front end ask for it).
// Compared exactly; anything else is kNotAToolRequestText.
boost::asio::awaitable<bridge::ServiceAnswer> tool_service_request(
    std::shared_ptr<connectors::SharedConnectorRegistry> registry, std::string what, core::json::Value body);
// The service hook over the registry: each call packages one request.
bridge::ServiceHook make_tool_service_future(std::shared_ptr<connectors::SharedConnectorRegistry> registry);

// The part's page text from the parts library, or none when the part is
// unknown or has no page.
std::optional<std::string> render_part_page(std::string_view part_id);

// An asset of the table for the bridge; none when even the entry page is
// missing.
std::optional<bridge::Asset> render_front_end_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

}  // namespace quorvel::shell
