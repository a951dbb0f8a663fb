#include "event_stream.hpp"

#include <optional>
#include <string>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "await_token.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"

namespace quorvel::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = core::json;

namespace {

using detail::kAwait;

// The events a session may see: everything on this computer; for a tool's
// page its own tool's; for a browser with a share code its tool's data and
// blueprint changes while the tool stays shared; for a paired phone word of
// the items phones sent, without the data of the tool an item went into.
std::optional<core::SystemEvent> event_for(const core::SystemEvent& event, const EventScope& scope,
                                           const SyncBridge& bridge, const ToolSharingLookup& sharing) {
  if (scope.scope == CallerScope::Computer) return event;
  const auto* processed = std::get_if<core::events::OutboxItemProcessed>(&event);
  if (scope.scope == CallerScope::Phone) {
    if (processed == nullptr || !bridge.outbox) return std::nullopt;
    const auto from_phone = outbox_sent_from_phone(*bridge.outbox, processed->item_id);
    if (!from_phone || !*from_phone) return std::nullopt;
    core::events::OutboxItemProcessed told = *processed;
    if (told.status == "completed") told.extracted = json::Value();
    return core::SystemEvent(std::move(told));
  }
  const std::string* app_id = nullptr;
  if (processed != nullptr) app_id = &processed->target_app_id;
  if (const auto* e = std::get_if<core::events::MiniAppStateMutated>(&event)) app_id = &e->app_id;
  if (const auto* e = std::get_if<core::events::BlueprintUpdated>(&event)) app_id = &e->app_id;
  if (const auto* e = std::get_if<core::events::BuildProgress>(&event)) app_id = &e->app_id;
  if (app_id == nullptr || *app_id != scope.tool) return std::nullopt;
  if (scope.scope == CallerScope::Tool) return event;
  if (scope.scope != CallerScope::Share) return std::nullopt;
  const bool data = std::holds_alternative<core::events::MiniAppStateMutated>(event) ||
                    std::holds_alternative<core::events::BlueprintUpdated>(event);
  if (!data) return std::nullopt;
  // A tool no longer shared tells its old visitors nothing more.
  const std::optional<ToolSharing> shared = sharing ? sharing(*app_id) : std::nullopt;
  if (shared && shared->shared_on_network) return event;
  return std::nullopt;
}

// Writes the caller's events until a write fails, the bus closes or the
// session falls more than the bus holds behind (it is then closed without a
// closing frame: what it missed cannot be told).
asio::awaitable<void> write_events(EventSocket& ws, core::EventReceiver& receiver, const EventScope& scope,
                                   const SyncBridge& bridge, const ToolSharingLookup& sharing) {
  while (true) {
    auto waiting = receiver.async_next_event();
    core::NextEvent next = co_await std::move(waiting);
    const auto* event = std::get_if<core::SystemEvent>(&next);
    if (event == nullptr) co_return;
    std::optional<core::SystemEvent> shown = event_for(*event, scope, bridge, sharing);
    if (!shown) continue;
    // Written once for all the sessions that show it (a save's event
    // carries the tool's whole data).
    auto text = core::system_event_text(*shown);
    if (!text) continue;
    auto [ec, n] = co_await ws.async_write(asio::buffer(**text), kAwait);
    (void)n;
    if (ec) co_return;
  }
}

// Reads what the client sends. The stream answers pings and closing frames
// itself while a read is pending, and refuses a bad frame (1002), a text
// that is not UTF-8 (1007) or a message over the limit (1009) with a
// closing frame; what the client says is not used. Ends when the stream
// does: closed, gone, refused or timed out.
asio::awaitable<void> read_client(EventSocket& ws) {
  beast::flat_buffer buffer;
  while (true) {
    auto [ec, n] = co_await ws.async_read(buffer, kAwait);
    (void)n;
    if (ec) co_return;
    buffer.consume(buffer.size());
  }
}

}  // namespace

void prepare_event_socket(EventSocket& ws, const ServerLimits& limits) {
  // The stream keeps its own time from here on.
  beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout timeouts;
  timeouts.handshake_timeout = limits.request_head;
  timeouts.idle_timeout = limits.event_stream_idle;
  timeouts.keep_alive_pings = true;
  ws.set_option(timeouts);
  ws.read_message_max(limits.event_stream_message_bytes);
  ws.text(true);
}

asio::awaitable<void> serve_event_session(EventSocket& ws, core::EventReceiver& receiver, const SyncBridge& bridge,
                                          const EventScope& scope) {
  using namespace asio::experimental::awaitable_operators;
  const ToolSharingLookup sharing = factory_sharing_lookup(bridge);
  // Whichever side ends first ends the other: a client that is gone stops
  // the writer at once, and a writer that stops closes the stream.
  try {
    auto reading = read_client(ws);
    auto writing = write_events(ws, receiver, scope, bridge, sharing);
    auto both = std::move(reading) || std::move(writing);
    co_await std::move(both);
  } catch (const boost::system::system_error&) {
    // A cancelled wait of the side that lost the race.
  }
  boost::system::error_code ignored;
  beast::get_lowest_layer(ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws).socket().close(ignored);
}

}  // namespace quorvel::bridge
