#pragma once
// Sharing a tool with phones on the local network: the share switch kept in
// the tool's blueprint (shared_on_network and a 64-digit share code) and the
// address under which the bridge serves the shared tool.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/url.hpp"

namespace quorvel::factory {
class EphemeralFactory;
}

namespace quorvel::bridge {

// The computer's own address on its local network: the source address the
// system picks to reach the internet (found with a connected UDP socket,
// which sends nothing); else 127.0.0.1 with on_network false. Looked up
// afresh on each call.
struct LocalAddress {
  std::string host = "127.0.0.1";
  bool on_network = false;
};
LocalAddress local_network_address();

// Every byte but the unreserved ones as %XX, so that a value can never end
// its query parameter or add another.
using core::percent_encode_component;

// "http://<host>:<port>/shared?toolwindow=<app id>&title=<title>&token=<code>":
// each value percent-encoded whole, so that the page shows the title with
// every character it has.
std::string shared_tool_url(std::string_view host, std::uint16_t port, std::string_view app_id,
                            std::string_view title, std::string_view share_code);

// Two random version-4 identifiers as 32 lower-case hex digits each.
std::string new_share_code();
// shared_on_network set and a share code held.
bool is_tool_shared(const core::AppBlueprint& blueprint);

// The share information of a blueprint: {"shared":false} for a tool that is
// not shared, else {on_network, qr_svg, shared: true, url} (keys in byte
// order).
core::json::Value share_info(const core::AppBlueprint& blueprint, std::string_view app_id, std::uint16_t port,
                             const LocalAddress& address);

// The share information of an app (the factory's bridge port, the address
// found now); {"shared":false} when its blueprint cannot be read. Never
// fails.
core::json::Value tool_share_link(const factory::EphemeralFactory& factory, std::string_view app_id);

// Switches sharing: on keeps an existing code or makes one, off forgets
// it; the blueprint is saved (publishing BlueprintUpdated) and the share
// information after the change answered. The read's or the save's error
// otherwise.
boost::asio::awaitable<core::Result<core::json::Value>> set_tool_shared_state(factory::EphemeralFactory& factory,
                                                                             std::string_view app_id, bool on);

// ---- pairing

// What the Phone capture page shows: the addresses a phone uses, with the
// phone's token (phone_token), and the QR code of its capture page; and,
// for the front end on this computer alone, the bridge's loopback address
// and this run's pairing token.
struct CompanionInfo {
  std::string server_url;     // "http://127.0.0.1:{port}"
  std::string companion_url;  // "http://{ip}:{port}/companion?token={phone token}"
  std::string ws_url;         // "ws://{ip}:{port}/ws?token={phone token}"
  std::string qr_payload;     // the same text as companion_url
  std::string pairing_token;
  std::string qr_svg;  // render_qr_svg of companion_url
  std::uint16_t port = 0;
};

// The port from the bridge's port cell and the network address found now.
// Never fails.
CompanionInfo companion_info(const SyncBridge& bridge);
// Writes the seven members, in their order, into an object the caller has
// begun (so that an answer may carry more members after them).
void write_companion_info_members(core::json::Writer& writer, const CompanionInfo& info);
// The whole object as compact JSON text, keys in the record's order.
core::Result<std::string> companion_info_to_json(const CompanionInfo& info);

}  // namespace quorvel::bridge
