#include "quorvel/bridge/server.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/bridge/service_routes.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = core::json;
using tcp = asio::ip::tcp;

class BridgeListener {
 public:
  explicit BridgeListener(tcp::acceptor acceptor) : acceptor(std::move(acceptor)) {}
  tcp::acceptor acceptor;
};

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxDrainBytes = 64u * 1024u * 1024u;

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> pieces;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    pieces.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" and its kind decoded; a "%" without two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = core::unicode::sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool pieces_match(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
                  std::map<std::string, std::string>& params) {
  params.clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string& want = pattern[i];
    if (!want.empty() && want.front() == '*') {
      if (i >= path.size()) return false;
      std::string rest;
      for (std::size_t j = i; j < path.size(); ++j) rest += (j == i ? "" : "/") + path[j];
      if (rest.empty()) return false;
      params[want.substr(1)] = percent_decoded(rest);
      return true;
    }
    if (i >= path.size()) return false;
    if (!want.empty() && want.front() == ':') {
      if (path[i].empty()) return false;
      params[want.substr(1)] = percent_decoded(path[i]);
    } else if (want != path[i]) {
      return false;
    }
  }
  return pattern.size() == path.size();
}

RequestHead head_of(const http::request<http::string_body>& request) {
  RequestHead head;
  head.method = std::string(request.method_string());
  head.target = std::string(request.target());
  for (const auto& field : request) {
    std::string name(field.name_string());
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    head.headers.emplace(std::move(name), std::string(field.value()));
  }
  return head;
}

bool header_lists(const RequestHead& head, std::string_view name, std::string_view token) {
  const std::string* value = head.header(name);
  if (value == nullptr) return false;
  std::string lower = *value;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view rest = lower;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    if (piece == token) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

BridgeResponse plain(unsigned status, std::string text) {
  return BridgeResponse{status, text.empty() ? std::string() : "text/plain; charset=utf-8", std::move(text), {}};
}

// Why a WebSocket opening request is refused, or none when it is valid.
std::optional<BridgeResponse> handshake_problem(const RequestHead& head) {
  if (head.method != "GET") return plain(405, "Request method must be `GET`");
  if (!header_lists(head, "connection", "upgrade")) return plain(400, "Connection header did not include 'upgrade'");
  if (!header_lists(head, "upgrade", "websocket"))
    return plain(400, "`Upgrade` header did not include 'websocket'");
  const std::string* version = head.header("sec-websocket-version");
  if (version == nullptr || *version != "13")
    return plain(400, "`Sec-WebSocket-Version` header did not include '13'");
  if (head.header("sec-websocket-key") == nullptr) return plain(400, "`Sec-WebSocket-Key` header missing");
  return std::nullopt;
}

void add_cors(const RequestHead& head, BridgeResponse& response) {
  const std::string* origin = head.header("origin");
  if (origin != nullptr && cors_origin_allowed(*origin))
    response.headers.emplace_back("access-control-allow-origin", *origin);
  response.headers.emplace_back("vary", "origin, access-control-request-method, access-control-request-headers");
}

asio::awaitable<bool> write_response(beast::tcp_stream& stream, const RequestHead& head, BridgeResponse response,
                                     unsigned version, bool keep_alive) {
  http::response<http::string_body> out{static_cast<http::status>(response.status), version};
  if (!response.content_type.empty()) out.set(http::field::content_type, response.content_type);
  for (auto& [name, value] : response.headers) out.insert(name, value);
  const bool head_only = head.method == "HEAD";
  const std::size_t length = response.body.size();
  if (!head_only) out.body() = std::move(response.body);
  out.content_length(length);
  out.keep_alive(keep_alive);
  http::response_serializer<http::string_body> serializer(out);
  if (head_only) {
    auto [ec, n] = co_await http::async_write_header(stream, serializer, kAwait);
    (void)n;
    co_return !ec;
  }
  auto [ec, n] = co_await http::async_write(stream, serializer, kAwait);
  (void)n;
  co_return !ec;
}

asio::awaitable<void> serve_event_session(websocket::stream<beast::tcp_stream> ws, SyncBridge bridge) {
  core::EventReceiver receiver = core::subscribe_events(bridge.events);
  ws.text(true);
  while (true) {
    core::NextEvent next = co_await receiver.async_next_event();
    const auto* event = std::get_if<core::SystemEvent>(&next);
    if (event == nullptr) break;
    auto text = core::system_event_to_json(*event);
    if (!text) continue;
    auto [ec, n] = co_await ws.async_write(asio::buffer(*text), kAwait);
    (void)n;
    if (ec) break;
  }
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<BridgeRouter> router, SyncBridge bridge) {
  boost::system::error_code peer_ec;
  const asio::ip::address peer = socket.remote_endpoint(peer_ec).address();
  if (peer_ec) co_return;
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  const ToolSharingLookup sharing = factory_sharing_lookup(bridge);

  while (true) {
    http::request_parser<http::string_body> parser;
    // The declared length is judged once the head is in, so that an
    // over-long body can be answered 413 after the gate rather than cut off.
    parser.body_limit(boost::none);
    auto [read_ec, read_n] = co_await http::async_read_header(stream, buffer, parser, kAwait);
    (void)read_n;
    if (read_ec) co_return;
    const auto declared = parser.content_length();
    const bool too_large = declared && *declared > kMaxBodyBytes;
    parser.body_limit(kMaxBodyBytes);
    BridgeRequest request;
    request.head = head_of(parser.get());
    request.peer = peer;
    const unsigned version = parser.get().version();
    const RequestHead& head = request.head;

    // Pre-flight requests are answered by the cross-origin layer alone.
    if (!too_large && head.method == "OPTIONS" && head.header("origin") != nullptr &&
        head.header("access-control-request-method") != nullptr) {
      BridgeResponse preflight = plain(200, "");
      add_cors(head, preflight);
      preflight.headers.emplace_back("access-control-allow-methods", "GET,POST");
      preflight.headers.emplace_back("access-control-allow-headers", "content-type,x-quorvel-token");
      auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, kAwait);
      (void)body_n;
      if (body_ec) co_return;
      const bool ok = co_await write_response(stream, head, std::move(preflight), version, true);
      if (!ok) co_return;
      continue;
    }

    const GateDecision decision = bridge_request_gate(bridge.pairing_token, peer, head, sharing);
    BridgeResponse response;
    bool keep_alive = parser.get().keep_alive();
    bool handled = false;
    if (decision != GateDecision::Admit) {
      response = error_response(403, decision == GateDecision::NotAdmitted ? kNotAdmittedText : kNotOpenText);
      handled = true;
    }

    if (!handled && too_large) {
      response = plain(413, "Payload Too Large");
      keep_alive = false;
      handled = true;
    }
    // The body, unless the request is refused already.
    if (!handled) {
      if (parser.get()[http::field::expect] == "100-continue") {
        http::response<http::empty_body> go_on{http::status::continue_, version};
        auto [cont_ec, cont_n] = co_await http::async_write(stream, go_on, kAwait);
        (void)cont_n;
        if (cont_ec) co_return;
      }
      auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, kAwait);
      (void)body_n;
      if (body_ec == http::error::body_limit) {
        response = plain(413, "Payload Too Large");
        keep_alive = false;
        handled = true;
      } else if (body_ec) {
        co_return;
      } else {
        request.body = std::move(parser.get().body());
      }
    } else {
      // A refused request's body is not read; the connection cannot be kept.
      keep_alive = keep_alive && parser.is_done();
    }

    if (!handled) {
      BridgeRouter::Match match;
      const std::string_view lookup_method = head.method == "HEAD" ? std::string_view("GET") : head.method;
      const auto found = router->find(lookup_method, target_path(head.target), match);
      if (found == BridgeRouter::Lookup::NoPath) {
        response = plain(404, "");
      } else if (found == BridgeRouter::Lookup::NoMethod) {
        response = plain(405, "");
      } else if (match.event_stream) {
        if (auto problem = handshake_problem(head)) {
          response = std::move(*problem);
        } else {
          websocket::stream<beast::tcp_stream> ws(std::move(stream));
          auto [ws_ec] = co_await ws.async_accept(parser.get(), kAwait);
          if (ws_ec) co_return;
          co_await serve_event_session(std::move(ws), std::move(bridge));
          co_return;
        }
      } else {
        bool readable = true;
        for (const auto& [name, value] : match.params) readable = readable && valid_utf8(value);
        if (!readable) {
          response = plain(400, "Invalid URL: a path parameter is not valid UTF-8 once percent-decoded");
        } else {
          request.params = std::move(match.params);
          response = co_await (*match.handler)(bridge, request);
        }
      }
    }
    add_cors(head, response);
    const bool written = co_await write_response(stream, head, std::move(response), version, keep_alive);
    if (!written || !keep_alive) {
      boost::system::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      // Read what the client is still sending (a body we refused) for a
      // while, so that closing does not reset the connection before the
      // client has read the answer.
      stream.expires_after(std::chrono::seconds(5));
      std::size_t drained = 0;
      static char sink[16384];
      while (drained < kMaxDrainBytes) {
        auto [drain_ec, n] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
        if (drain_ec) break;
        drained += n;
      }
      co_return;
    }
  }
}

std::optional<tcp::acceptor> try_bind(const asio::ip::address& address, std::uint16_t port) {
  tcp::acceptor acceptor(core::runtime());
  boost::system::error_code ec;
  acceptor.open(address.is_v4() ? tcp::v4() : tcp::v6(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(address, port), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  return acceptor;
}

}  // namespace

BridgeResponse json_response(unsigned status, const json::Value& value) {
  auto text = json::to_text(value);
  if (!text) return BridgeResponse{500, "application/json", R"({"error":"The answer could not be written."})", {}};
  return BridgeResponse{status, "application/json", std::move(*text), {}};
}

BridgeResponse error_response(unsigned status, std::string_view text) {
  return json_response(status, json::Value::object({{"error", std::string(text)}}));
}

void BridgeRouter::add(std::string method, std::string pattern, RouteHandler handler) {
  routes_.push_back(Route{std::move(method), split_path(pattern), std::move(handler), false});
}

void BridgeRouter::add_event_stream(std::string pattern) {
  routes_.push_back(Route{"GET", split_path(pattern), nullptr, true});
}

BridgeRouter::Lookup BridgeRouter::find(std::string_view method, std::string_view path, Match& match) const {
  const std::vector<std::string> pieces = split_path(path);
  bool path_known = false;
  for (const Route& route : routes_) {
    std::map<std::string, std::string> params;
    if (!pieces_match(route.pieces, pieces, params)) continue;
    path_known = true;
    if (route.method != method) continue;
    match.handler = route.event_stream ? nullptr : &route.handler;
    match.event_stream = route.event_stream;
    match.params = std::move(params);
    return Lookup::Found;
  }
  return path_known ? Lookup::NoMethod : Lookup::NoPath;
}

BridgeRouter build_bridge_router(const SyncBridge&) {
  // In the order of the route table.
  BridgeRouter router;
  router.add("GET", "/companion", companion_route);
  router.add("GET", "/shared", shared_route);
  router.add("GET", "/shared/", shared_route);
  router.add("GET", "/assets/*path", assets_route);
  router.add("GET", "/ext/:part_id", part_page_route);
  router.add("POST", "/api/instance/:what", instance_route);
  router.add("GET", "/api/apps", apps_list_route);
  router.add("GET", "/api/apps/:app_id/html", app_html_route);
  router.add("GET", "/api/apps/:app_id/blueprint", app_blueprint_route);
  router.add("POST", "/api/apps/:app_id/blueprint", app_blueprint_save_route);
  router.add("POST", "/api/apps/:app_id/mode", app_mode_route);
  router.add("POST", "/api/apps/:app_id/patch", app_patch_route);
  router.add("POST", "/api/model/small-job", small_job_route);
  router.add("POST", "/api/service/:what", service_route);
  router.add("GET", "/api/apps/:app_id/data", app_data_route);
  router.add("POST", "/api/apps/:app_id/data", app_data_save_route);
  router.add("POST", "/api/apps/:app_id/ingest", ingest_route);
  router.add("POST", "/api/nolk/extract", nolk_extract_route);
  router.add("GET", "/api/outbox", outbox_list_route);
  router.add("POST", "/api/outbox", outbox_enqueue_route);
  router.add("POST", "/api/outbox/flush", outbox_flush_route);
  router.add_event_stream("/ws");
  return router;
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
  while (true) {
    auto [ec, socket] = co_await listener->acceptor.async_accept(kAwait);
    if (ec) {
      // A connection that failed before it was accepted does not stop the
      // server; running out of descriptors or a closed listener does.
      if (ec == asio::error::connection_aborted) continue;
      co_return;
    }
    asio::co_spawn(core::runtime(), serve_connection(std::move(socket), router, bridge), asio::detached);
  }
}

asio::awaitable<void> start_companion_server(SyncBridge bridge, ServerStart start) {
  const std::uint16_t wanted = bridge_port(bridge);
  std::optional<tcp::acceptor> acceptor = try_bind(asio::ip::address_v4::any(), wanted);
  if (!acceptor) acceptor = try_bind(asio::ip::address_v4::any(), 0);
  if (!acceptor) acceptor = try_bind(asio::ip::address_v4::loopback(), 0);
  if (!acceptor) co_return;
  boost::system::error_code ec;
  const tcp::endpoint local = acceptor->local_endpoint(ec);
  if (ec) co_return;
  const std::uint16_t bound = local.port();
  if (bridge.port) bridge.port->exchange(bound);

  auto router = std::make_shared<BridgeRouter>(build_bridge_router(bridge));
  auto listener = std::make_shared<BridgeListener>(std::move(*acceptor));
  asio::co_spawn(core::runtime(), serve_bridge(listener, router, bridge), asio::detached);

  if (bridge.factory) bridge.factory->set_bridge_port(bound);
  if (start.on_bound) start.on_bound(bound);
  if (start.shell_state_folder) write_bridge_port_file(*start.shell_state_folder, bound);
}

}  // namespace quorvel::bridge
