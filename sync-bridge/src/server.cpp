// The bridge's listener: binding it, then accepting connections onto the
// lanes, each with its place among those served, until it is closed.

#include "quorvel/bridge/server.hpp"

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "await_token.hpp"
#include "connection.hpp"
#include "connection_lanes.hpp"
#include "connection_limits.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/factory.hpp"
#include "server_log.hpp"

namespace quorvel::bridge {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class BridgeListener {
 public:
  explicit BridgeListener(tcp::acceptor acceptor) : acceptor(std::move(acceptor)) {}
  tcp::acceptor acceptor;
};

namespace {

using detail::kAwait;
using detail::server_log;

constexpr std::string_view kTooManyConnectionsText =
    "Quorvel is serving too many connections at once. Try again in a moment.";

PeerView& peer_view() {
  static PeerView view;
  return view;
}

std::optional<tcp::acceptor> try_bind(const asio::ip::address& address, std::uint16_t port,
                                      boost::system::error_code& ec) {
  tcp::acceptor acceptor(core::runtime());
  acceptor.open(address.is_v4() ? tcp::v4() : tcp::v6(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(address, port), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  return acceptor;
}

// One connection more than the bridge serves: told so in a few bytes that
// fit the socket's buffer, then closed, so that it holds nothing.
template <class Socket>
void refuse_excess_connection(Socket& socket) {
  static const std::string answer = [] {
    const BridgeResponse busy = error_response(503, kTooManyConnectionsText);
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nX-Content-Type-Options: "
           "nosniff\r\nContent-Length: " +
           std::to_string(busy.body.size()) + "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + busy.body;
  }();
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  if (!ec) asio::write(socket, asio::buffer(answer), ec);
  // What the client sent already is read, so that closing does not reset
  // the connection before it has read the answer.
  char sink[4096];
  for (int i = 0; i < 16 && !ec; ++i) socket.read_some(asio::buffer(sink), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

}  // namespace

void set_peer_view_for_test(PeerView view) {
  peer_view() = std::move(view);
}

ToolSharingLookup factory_sharing_lookup(const SyncBridge& bridge) {
  std::shared_ptr<factory::EphemeralFactory> factory = bridge.factory;
  return [factory](std::string_view app_id) -> std::optional<ToolSharing> {
    if (!factory) return std::nullopt;
    auto blueprint = factory->load_blueprint(app_id);
    if (!blueprint) return std::nullopt;
    return ToolSharing{blueprint->shared_on_network, blueprint->share_code};
  };
}

asio::awaitable<void> serve_bridge(std::shared_ptr<BridgeListener> listener, std::shared_ptr<BridgeRouter> router,
                                   SyncBridge bridge) {
  const std::shared_ptr<PeerBook> peers = bridge.peers ? bridge.peers : std::make_shared<PeerBook>();
  bool paused = false;
  while (true) {
    asio::io_context& lane = detail::next_connection_lane();
    boost::system::error_code ec;
    tcp::socket socket(lane);
    try {
      auto accepted = listener->acceptor.async_accept(lane, kAwait);
      std::tie(ec, socket) = co_await std::move(accepted);
    } catch (const boost::system::system_error& e) {
      // Asio throws rather than answers when it cannot set up what the
      // accept needs (out of descriptors itself): waited out as any other.
      ec = e.code();
    }
    const ServerLimits limits = server_limits();
    if (ec) {
      // Only a closed listener ends the server. Running out of descriptors
      // or memory is waited out (the connection stays queued meanwhile);
      // a connection that failed before it was accepted is passed over.
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
        server_log().info("the listener was closed: {}", ec.message());
        co_return;
      }
      if (ec == asio::error::connection_aborted) continue;
      if (!paused) {
        server_log().warn("accepting connections paused: {}; trying again every {} ms", ec.message(),
                          limits.accept_retry.count());
        paused = true;
      }
      detail::accept_paused(ec.message());
      asio::steady_timer wait(co_await asio::this_coro::executor, limits.accept_retry);
      auto [wait_ec] = co_await wait.async_wait(kAwait);
      (void)wait_ec;
      continue;
    }
    if (paused) {
      server_log().info("accepting connections again");
      paused = false;
    }
    boost::system::error_code peer_ec;
    asio::ip::address peer = socket.remote_endpoint(peer_ec).address();
    if (peer_ec) continue;
    if (peer_view()) peer = peer_view()(peer);
    // Each address has its share of the places; one more is told so and
    // closed at once, so that it holds nothing.
    PeerPlace place = peers->take(peer, detail::peer_shares(limits));
    if (!place) {
      refuse_excess_connection(socket);
      continue;
    }
    detail::open_connections().fetch_add(1, std::memory_order_acq_rel);
    // From its accept on, a connection waits for its caller: a burst of
    // connections from this computer finds the places of those accepted
    // just before it to take, though their lanes have not started them yet.
    auto ending = std::make_shared<detail::ConnectionEnding>();
    PeerPlace::Closer closer = detail::closer_on(ending, lane);
    place.waiting(closer);
    asio::co_spawn(lane,
                   detail::serve_connection(std::move(socket), peer, std::move(place), std::move(ending),
                                            std::move(closer), router, bridge),
                   asio::detached);
  }
}

asio::awaitable<void> start_companion_server(SyncBridge bridge, ServerStart start) {
  const std::uint16_t wanted = bridge_port(bridge);
  // Any free port serves, so a listener on this computer at least.
  const std::vector<std::pair<asio::ip::address, std::uint16_t>> tries = start.listen_on.value_or(
      std::vector<std::pair<asio::ip::address, std::uint16_t>>{{asio::ip::address_v4::any(), wanted},
                                                               {asio::ip::address_v4::any(), 0},
                                                               {asio::ip::address_v4::loopback(), 0}});
  std::optional<tcp::acceptor> acceptor;
  std::string failures;
  for (const auto& [address, port] : tries) {
    boost::system::error_code ec;
    acceptor = try_bind(address, port, ec);
    if (acceptor) break;
    if (!failures.empty()) failures += "; ";
    failures += address.to_string() + ":" + std::to_string(port) + ": " + ec.message();
  }
  // Not being able to listen leaves the phone, shared tools and the local
  // API without a server: say so in the log and to the front end.
  auto give_up = [&bridge](std::string text) {
    server_log().error("{}", text);
    if (bridge.server) bridge.server->set_failure(std::move(text));
  };
  if (!acceptor) {
    give_up("The companion bridge could not listen on any address (" + failures + ").");
    co_return;
  }
  boost::system::error_code ec;
  const tcp::endpoint local = acceptor->local_endpoint(ec);
  if (ec) {
    give_up("Failed to read bound port: " + ec.message());
    co_return;
  }
  const std::uint16_t bound = local.port();
  if (bridge.port) bridge.port->exchange(bound);
  if (bound != wanted && wanted != 0) server_log().warn("port {} was taken; listening on {}", wanted, bound);

  // Where the bridge is, written before it answers anyone: whoever it
  // answers can read it, and an end that follows an answer finds the files
  // to take away.
  if (bridge.factory) bridge.factory->set_bridge_port(bound);
  if (start.shell_state_folder) write_bridge_port_file(*start.shell_state_folder, bound);
  if (start.on_bound) start.on_bound(bound);

  auto router = std::make_shared<BridgeRouter>(build_bridge_router(bridge));
  auto listener = std::make_shared<BridgeListener>(std::move(*acceptor));
  asio::co_spawn(core::runtime(), serve_bridge(listener, router, bridge), asio::detached);
}

}  // namespace quorvel::bridge
