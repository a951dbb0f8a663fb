#pragma once
// A real bridge server over the factory of bridge_test::World, and a client
// that can speak from a second loopback address, which the server is told
// to see as a device on the local network (192.0.2.20).

#include <map>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge_test_support.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/share.hpp"
#include "quorvel/core/runtime.hpp"

namespace bridge_test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ip = boost::asio::ip;
using tcp = ip::tcp;

inline constexpr const char* kLocal = "127.0.0.1";
inline constexpr const char* kLan = "127.0.0.2";  // seen as 192.0.2.20

// World's tool "app-exp" (not shared) and "app-shared" (shared, with a
// share code), served by a started bridge.
struct LiveBridge {
  World world;
  bridge::SyncBridge state;
  std::uint16_t port = 0;
  std::string share_code;

  LiveBridge() : state(make(world)) {
    bridge::set_peer_view_for_test([](const ip::address& peer) {
      return peer == ip::make_address(kLan) ? ip::make_address("192.0.2.20") : peer;
    });
    factory::MiniAppDraft draft;
    draft.title = "Shared list";
    draft.html = "<html><body><p>shared</p></body></html>";
    draft.data = json::Value::object({{"rows", json::Value::array()}});
    EXPECT_TRUE(world.tools->create_app("app-shared", core::LifespanTier::Project, draft).has_value());
    EXPECT_TRUE(core::block_on(bridge::set_tool_shared_state(*world.tools, "app-shared", true)).has_value());
    share_code = world.tools->load_blueprint("app-shared").value().share_code;
    core::block_on(bridge::start_companion_server(state, bridge::ServerStart{}));
    port = bridge::bridge_port(state);
  }

  static bridge::SyncBridge make(World& world) {
    auto made = bridge::start_companion_bridge_at(world.dir.path() / "bridge", world.tools, {}, world.events, 0);
    EXPECT_TRUE(made.has_value());
    return *made;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string lan_host() const { return "192.0.2.10:" + std::to_string(port); }
};

struct Answer {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

inline tcp::socket connect_from(boost::asio::io_context& io, const char* from, std::uint16_t port) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(ip::make_address(from), 0));
  socket.connect(tcp::endpoint(ip::make_address(kLocal), port));
  return socket;
}

// One request on its own connection; the Host header is given by the caller
// (none: not sent).
inline Answer send_from(const char* from, std::uint16_t port, http::verb method, const std::string& target,
                        const std::map<std::string, std::string>& headers, std::string body = "") {
  boost::asio::io_context io;
  tcp::socket socket = connect_from(io, from, port);
  http::request<http::string_body> request{method, target, 11};
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = std::move(body);
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  if (method == http::verb::head) parser.skip(true);
  boost::system::error_code ec;
  http::read(socket, buffer, parser, ec);
  Answer answer;
  if (ec) return answer;
  answer.status = parser.get().result_int();
  answer.body = parser.get().body();
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers[name] = std::string(field.value());
  }
  return answer;
}

// Puts the shipped limits back when a test ends.
struct LimitsGuard {
  bridge::ServerLimits saved = bridge::server_limits();
  ~LimitsGuard() { bridge::set_server_limits_for_test(saved); }
};

// An event stream opened from `from` with that Host and target.
inline void open_stream(websocket::stream<tcp::socket>& ws, const char* from, std::uint16_t port,
                        const std::string& host, const std::string& target) {
  ws.next_layer().open(tcp::v4());
  ws.next_layer().bind(tcp::endpoint(ip::make_address(from), 0));
  ws.next_layer().connect(tcp::endpoint(ip::make_address(kLocal), port));
  ws.handshake(host, target);
}

}  // namespace bridge_test
