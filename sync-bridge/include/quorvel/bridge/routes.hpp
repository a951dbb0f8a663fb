#pragma once
// The bodies of the bridge's routes, each callable on its own so that tests
// and the router share one implementation.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/bridge/server.hpp"

namespace quorvel::bridge {

// ---- the JSON body reader of routes that take a record

// The body as JSON, or the answer that refuses it (415 without a JSON
// content type, 400 when it does not parse).
std::expected<core::json::Value, BridgeResponse> json_body(const BridgeRequest& request);
// A body refused before the route runs: 415 for a content type that is not
// JSON, 400 for text that is not JSON, 422 for JSON of another form.
std::optional<BridgeResponse> json_body_problem(const BridgeRequest& request);
bool is_json_content_type(std::string_view content_type);
// The answer to a body larger than the bridge's limit (413): POST
// /api/outbox reads its body with the JSON body reader, which says it could
// not buffer it; any other route answers the server's own words.
BridgeResponse body_too_large(std::string_view method, std::string_view path);

struct EnqueuePayload {
  std::string target_app_id;
  std::string media_type;
  std::string payload;
  std::optional<bool> auto_flush;
};
// The payload, or the 4xx answer that refuses the body.
std::expected<EnqueuePayload, BridgeResponse> read_enqueue_payload(const BridgeRequest& request);

// ---- what a paired phone is answered

// The tools a phone may send a note to: each one's app_id and title.
BridgeResponse phone_tool_list(const SyncBridge& bridge);
// Whether a phone may send a note to that tool: it is one of the tools here.
bool phone_may_send_to(const SyncBridge& bridge, std::string_view app_id);
inline constexpr std::string_view kNoSuchToolText = "There is no such tool on this computer.";

// ---- routes

boost::asio::awaitable<BridgeResponse> outbox_list_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> outbox_enqueue_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> outbox_flush_route(const SyncBridge& bridge, BridgeRequest& request);

// The tool routes under /api/apps: thin adapters over the factory.
// The payload of a POST: the member's value when the body is an object that
// has it, else the whole body.
core::json::Value route_payload(const core::json::Value& body, std::string_view member);
// Whether `id` (a path's percent-decoded :app_id) could name a tool: a
// folder's name, so at most 255 bytes, no control character and no slash.
// The server answers 400 for any other before a route runs.
bool could_be_tool_id(std::string_view id);
// The form of POST data's body: an object whose member "data" holds the
// tool's data, with the revision it was made from in "revision" (or in the
// data's own "__revision") and, as a tool page's script sends it, "appId"
// naming the tool of the path. Anything else is refused with the sentence
// of a 400 answer, and nothing is saved.
struct DataSaveBody {
  core::json::Value data;
  std::optional<std::string> revision;
};
std::expected<DataSaveBody, std::string> read_data_save_body(core::json::Value body, std::string_view app_id);
// Whether a mode route's body asks for Committed.
bool mode_asks_committed(const core::json::Value& body);
// The page with the colour report script before its last "</body>".
std::string page_with_colour_report(std::string page);
extern const std::string_view kColourReportScript;
// The policy a tool's page is served under: a sandbox (an origin of its
// own, so it reaches no other page's storage and the bridge only through
// its page token) that opens no window and moves no page above its own,
// scripts, styles and fonts inline or from the bridge at `port` (the
// libraries the program carries), pictures also from the map's tile
// server, connections to the bridge only, held in frames of the app's own
// pages only.
std::string tool_page_csp(std::uint16_t port);
// The page a browser is given when it opens a tool's page as a page of its
// own: the tool's page (at `address`, the request's own target) in a frame
// sandboxed as its policy is, under the policy of tool_frame_page_csp,
// which lets the frame go to the bridge alone.
std::string tool_frame_page(std::string_view title, std::string_view address);
// The address at which a window on this computer shows a tool's page:
// "http://127.0.0.1:<port>/api/apps/<id>/html?token=<the page's token>".
std::string tool_page_address(const SyncBridge& bridge, std::string_view app_id);

// GET data keeps its answer for a data.json left alone this long (one second);
// tests shorten it.
void set_data_answer_settle_for_test(std::chrono::milliseconds settle);
boost::asio::awaitable<BridgeResponse> apps_list_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> app_data_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> app_data_save_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> app_html_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> app_blueprint_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> app_blueprint_save_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> app_mode_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> app_patch_route(const SyncBridge& bridge, BridgeRequest& request);

// The instance API: a second start of the program or a tool viewer speaks
// to the running one, proven by the instance token of instance.json.
std::string body_text_field(const std::optional<core::json::Value>& body, std::string_view key);
BridgeResponse instance_api(const boost::asio::ip::address& peer, std::string_view what, const RequestHead& head,
                            const std::optional<core::json::Value>& body);
boost::asio::awaitable<BridgeResponse> instance_route(const SyncBridge& bridge, BridgeRequest& request);

}  // namespace quorvel::bridge
