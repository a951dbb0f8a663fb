#include "quorvel/bridge/server.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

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

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = core::unicode::sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The pieces of a request's path, borrowed from it.
std::vector<std::string_view> split_path_view(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

std::vector<std::string> split_path(std::string_view path) {
  const std::vector<std::string_view> pieces = split_path_view(path);
  return {pieces.begin(), pieces.end()};
}

// Whether the path fits the pattern; its parameters go to `params` when
// given (only for the route that is taken, so that trying the others
// allocates nothing).
bool pieces_match(const std::vector<std::string>& pattern, const std::vector<std::string_view>& path,
                  std::map<std::string, std::string>* params) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string& want = pattern[i];
    if (!want.empty() && want.front() == '*') {
      if (i >= path.size()) return false;
      std::string rest;
      for (std::size_t j = i; j < path.size(); ++j) {
        if (j != i) rest += '/';
        rest += path[j];
      }
      if (rest.empty()) return false;
      if (params != nullptr) (*params)[want.substr(1)] = percent_decode(rest);
      return true;
    }
    if (i >= path.size()) return false;
    if (!want.empty() && want.front() == ':') {
      if (path[i].empty()) return false;
      if (params != nullptr) (*params)[want.substr(1)] = percent_decode(path[i]);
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

// A tool's page runs sandboxed, so its requests come from the origin
// "null"; they are let read their answers when the page's token admitted
// them (the token, not the origin, is what is trusted).
void add_cors(const RequestHead& head, BridgeResponse& response, bool tool_page) {
  const std::string* origin = head.header("origin");
  if (origin != nullptr && (cors_origin_allowed(*origin) || (tool_page && *origin == "null")))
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
  if (head_only) serializer.split(true);
  const auto done = [&] { return head_only ? serializer.is_header_done() : serializer.is_done(); };
  // An answer usually fits in the socket's send buffer: written at once (the
  // socket does not block), it needs no trip through the runtime's queue;
  // what the socket does not take now is written as it drains.
  boost::system::error_code ec;
  while (!done() && !ec) http::write_some(stream, serializer, ec);
  if (!ec) co_return true;
  if (ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
  if (head_only) {
    auto [wait_ec, n] = co_await http::async_write_header(stream, serializer, kAwait);
    (void)n;
    co_return !wait_ec;
  }
  auto [wait_ec, n] = co_await http::async_write(stream, serializer, kAwait);
  (void)n;
  co_return !wait_ec;
}

// The events a session may see: everything on this computer; for a tool's
// page its own tool's; for a paired phone those of shared tools and word of
// every outbox item (the outbox is the phone's), without the data of a
// tool that is not shared.
std::optional<core::SystemEvent> event_for(const core::SystemEvent& event, const EventScope& scope,
                                           const ToolSharingLookup& sharing) {
  if (scope.scope == CallerScope::Computer) return event;
  const std::string* app_id = nullptr;
  const auto* processed = std::get_if<core::events::OutboxItemProcessed>(&event);
  if (processed != nullptr) app_id = &processed->target_app_id;
  if (const auto* e = std::get_if<core::events::MiniAppStateMutated>(&event)) app_id = &e->app_id;
  if (const auto* e = std::get_if<core::events::BlueprintUpdated>(&event)) app_id = &e->app_id;
  if (const auto* e = std::get_if<core::events::BuildProgress>(&event)) app_id = &e->app_id;
  if (app_id == nullptr) return std::nullopt;
  if (scope.scope == CallerScope::Tool) {
    if (*app_id == scope.tool) return event;
    return std::nullopt;
  }
  if (scope.scope != CallerScope::Phone) return std::nullopt;
  const std::optional<ToolSharing> shared = sharing ? sharing(*app_id) : std::nullopt;
  if (shared && shared->shared_on_network) return event;
  if (processed == nullptr) return std::nullopt;
  core::events::OutboxItemProcessed told = *processed;
  if (told.status == "completed") told.extracted = json::Value();
  return core::SystemEvent(std::move(told));
}

asio::awaitable<void> serve_event_session(websocket::stream<beast::tcp_stream> ws, SyncBridge bridge,
                                          EventScope scope) {
  core::EventReceiver receiver = core::subscribe_events(bridge.events);
  const ToolSharingLookup sharing = factory_sharing_lookup(bridge);
  ws.text(true);
  while (true) {
    core::NextEvent next = co_await receiver.async_next_event();
    const auto* event = std::get_if<core::SystemEvent>(&next);
    if (event == nullptr) break;
    std::optional<core::SystemEvent> shown = event_for(*event, scope, sharing);
    if (!shown) continue;
    auto text = core::system_event_to_json(*shown);
    if (!text) continue;
    auto [ec, n] = co_await ws.async_write(asio::buffer(*text), kAwait);
    (void)n;
    if (ec) break;
  }
}

PeerView& peer_view() {
  static PeerView view;
  return view;
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<BridgeRouter> router, SyncBridge bridge) {
  boost::system::error_code peer_ec;
  asio::ip::address peer = socket.remote_endpoint(peer_ec).address();
  if (peer_ec) co_return;
  if (peer_view()) peer = peer_view()(peer);
  // Answers are written whole, so nothing is gained by holding back small
  // segments; the socket does not block, so that an answer can be written at
  // once when it fits (waiting is left to the asynchronous operations).
  socket.set_option(tcp::no_delay(true), peer_ec);
  socket.non_blocking(true, peer_ec);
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
      const std::string* asked = head.header("access-control-request-method");
      add_cors(head, preflight, tool_page_route(*asked, target_path(head.target)).has_value());
      preflight.headers.emplace_back("access-control-allow-methods", "GET,POST");
      preflight.headers.emplace_back("access-control-allow-headers", "content-type,x-quorvel-token");
      auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, kAwait);
      (void)body_n;
      if (body_ec) co_return;
      const bool ok = co_await write_response(stream, head, std::move(preflight), version, true);
      if (!ok) co_return;
      continue;
    }

    const GateResult admission = bridge_request_admission(bridge.pairing_token, peer, head, sharing);
    const GateDecision decision = admission.decision;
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
    if (!handled && parser.is_done()) {
      // No body (most GETs): nothing more to read.
    } else if (!handled) {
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
          // A named value: g++ 12 destroys a braced temporary argument of a
          // coroutine twice.
          EventScope scope;
          scope.scope = admission.scope;
          scope.tool = admission.tool;
          co_await serve_event_session(std::move(ws), std::move(bridge), scope);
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
    add_cors(head, response, admission.scope == CallerScope::Tool);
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

spdlog::logger& server_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("sync_bridge::server");
  return *logger;
}

// The connections' own event loops, one thread each. On the shared
// runtime every request hands its connection from thread to thread through
// one queue, and at a steady stream of requests that hand-over (a lock and a
// wake-up each time) costs more than the request itself; a connection kept
// on one loop is read, answered and read again on the same thread. Route
// work that waits for the runtime still runs there and comes back.
class ConnectionLanes {
 public:
  ConnectionLanes() {
    const unsigned count = lane_count();
    for (unsigned i = 0; i < count; ++i) {
      auto lane = std::make_unique<Lane>();
      Lane& ref = *lane;
      lane->thread = std::thread([&ref, i] {
        const std::string name = "quorvel-net-" + std::to_string(i);
        pthread_setname_np(pthread_self(), name.c_str());
        run_until_stopped(ref.io);
      });
      lanes_.push_back(std::move(lane));
    }
  }

  asio::io_context& next() { return lanes_[turn_.fetch_add(1, std::memory_order_relaxed) % lanes_.size()]->io; }

  void stop() {
    std::lock_guard lock(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
    const auto self = std::this_thread::get_id();
    for (auto& lane : lanes_) {
      lane->keep_running.reset();
      lane->io.stop();
    }
    for (auto& lane : lanes_) {
      if (lane->thread.get_id() == self) {
        lane->thread.detach();
      } else if (lane->thread.joinable()) {
        lane->thread.join();
      }
    }
  }

 private:
  // A connection that lets an exception escape ends; its lane carries on.
  static void run_until_stopped(asio::io_context& io) {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        server_log().error("a connection ended with an exception: {}", e.what());
      } catch (...) {
        server_log().error("a connection ended with an exception");
      }
    }
  }

  // One a core this process may run on (idle, a lane only waits for its
  // sockets), at most eight: more cores than that are not the bridge's to
  // fill.
  static unsigned lane_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned cores = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
  }

  struct Lane {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
    std::thread thread;
  };
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<std::size_t> turn_{0};
  std::mutex stop_mutex_;
  bool stopped_ = false;
};

ConnectionLanes& connection_lanes() {
  // Never destroyed, as the runtime: a connection may still be running at
  // exit. The lanes stop when the runtime does.
  static ConnectionLanes* const lanes = [] {
    auto* made = new ConnectionLanes();
    core::at_runtime_shutdown([made] { made->stop(); });
    return made;
  }();
  return *lanes;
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

}  // namespace

void set_peer_view_for_test(PeerView view) { peer_view() = std::move(view); }

BridgeResponse json_response(unsigned status, const json::Value& value) {
  auto text = json::to_text(value);
  if (!text) return BridgeResponse{500, "application/json", R"({"error":"The answer could not be written."})", {}};
  return BridgeResponse{status, "application/json", std::move(*text), {}};
}

BridgeResponse plain(unsigned status, std::string text) {
  return BridgeResponse{status, text.empty() ? std::string() : "text/plain; charset=utf-8", std::move(text), {}};
}

BridgeResponse no_factory() { return error_response(500, "The tools are not available here."); }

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
  const std::vector<std::string_view> pieces = split_path_view(path);
  bool path_known = false;
  for (const Route& route : routes_) {
    if (!pieces_match(route.pieces, pieces, nullptr)) continue;
    path_known = true;
    if (route.method != method) continue;
    match.handler = route.event_stream ? nullptr : &route.handler;
    match.event_stream = route.event_stream;
    match.params.clear();
    pieces_match(route.pieces, pieces, &match.params);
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
  ConnectionLanes& lanes = connection_lanes();
  while (true) {
    asio::io_context& lane = lanes.next();
    auto [ec, socket] = co_await listener->acceptor.async_accept(lane, kAwait);
    if (ec) {
      // A connection that failed before it was accepted does not stop the
      // server; running out of descriptors or a closed listener does.
      if (ec == asio::error::connection_aborted) continue;
      co_return;
    }
    asio::co_spawn(lane, serve_connection(std::move(socket), router, bridge), asio::detached);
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

  auto router = std::make_shared<BridgeRouter>(build_bridge_router(bridge));
  auto listener = std::make_shared<BridgeListener>(std::move(*acceptor));
  asio::co_spawn(core::runtime(), serve_bridge(listener, router, bridge), asio::detached);

  if (bridge.factory) bridge.factory->set_bridge_port(bound);
  if (start.on_bound) start.on_bound(bound);
  if (start.shell_state_folder) write_bridge_port_file(*start.shell_state_folder, bound);
}

}  // namespace quorvel::bridge
