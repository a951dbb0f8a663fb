#pragma once
// One accepted connection, served request after request on its lane until
// the caller goes, says nothing in time, or upgrades to the event stream.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "quorvel/bridge/peer_book.hpp"
#include "quorvel/bridge/server.hpp"

namespace quorvel::bridge::detail {

// How a connection that waits for its caller is ended when its place is
// given to a new connection from this computer: on its own lane (the one
// thread that runs it), if it is still there.
struct ConnectionEnding {
  std::function<void()> now;
};

// Whether an answer's head is written without the serializer: an answer to
// an HTTP/1.1 request whose route left its length and its connection to the
// server. Then write_plain_head gives it byte for byte as the serializer
// would.
// `added`, when given, are written after the route's headers.
struct EveryAnswerHeaders;
bool plain_head(const BridgeResponse& response, unsigned version);
void write_plain_head(std::string& out, const BridgeResponse& response, std::size_t length, bool keep_alive,
                      const EveryAnswerHeaders* added = nullptr);

PeerPlace::Closer closer_on(const std::shared_ptr<ConnectionEnding>& ending, boost::asio::io_context& lane);

boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, boost::asio::ip::address peer,
                                              PeerPlace place, std::shared_ptr<ConnectionEnding> ending,
                                              PeerPlace::Closer closer, std::shared_ptr<BridgeRouter> router,
                                              SyncBridge bridge);

}  // namespace quorvel::bridge::detail
