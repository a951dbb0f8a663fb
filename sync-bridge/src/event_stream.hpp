#pragma once
// One /ws session: the events its caller may see, written as they come, and
// a reader beside the writer that keeps the WebSocket protocol (pongs, the
// closing handshake, refusals of bad frames) and ends the session as soon
// as its client is gone or stops answering.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "quorvel/bridge/server.hpp"
#include "quorvel/core/events.hpp"

namespace quorvel::bridge {

using EventSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// Sets the session's limits on a stream that has not been accepted yet: the
// opening and closing handshakes' time, the idle time after which a silent
// client is pinged and, still silent, dropped, and the largest message a
// client may send.
void prepare_event_socket(EventSocket& ws, const ServerLimits& limits);

// Serves an accepted stream until the client closes it, goes away, breaks
// the protocol or falls too far behind; `receiver` was subscribed before the
// opening handshake, so the client sees every event after it.
boost::asio::awaitable<void> serve_event_session(EventSocket& ws, core::EventReceiver& receiver,
                                                 const SyncBridge& bridge, const EventScope& scope);

}  // namespace quorvel::bridge
