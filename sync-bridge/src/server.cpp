#include "quorvel/bridge/server.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <spdlog/spdlog.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "await_token.hpp"
#include "event_stream.hpp"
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

using detail::kAwait;

constexpr std::size_t kMaxDrainBytes = 64u * 1024u * 1024u;
constexpr std::size_t kFirstReadBytes = 16u * 1024u;
constexpr std::size_t kMostConnections = 256;
constexpr std::size_t kFewestConnections = 16;
constexpr std::string_view kTooManyConnectionsText =
    "Quorvel is serving too many connections at once. Try again in a moment.";

// The shipped limits: the connection caps (one for this computer, one for
// other devices) leave half of the process's descriptors to its files,
// databases and children.
ServerLimits shipped_limits() {
  ServerLimits limits;
  struct ::rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const auto quarter = static_cast<std::size_t>(files.rlim_cur / 4);
    limits.max_connections = std::clamp(quarter, kFewestConnections, kMostConnections);
  }
  return limits;
}

PeerShares peer_shares(const ServerLimits& limits) {
  PeerShares shares;
  shares.connections = limits.max_connections;
  shares.per_paired_address = limits.connections_per_paired_address;
  shares.per_unpaired_address = limits.connections_per_unpaired_address;
  return shares;
}

struct LimitsState {
  std::mutex mutex;
  ServerLimits limits = shipped_limits();
  std::function<void(std::string_view)> on_accept_pause;
};

LimitsState& limits_state() {
  static LimitsState state;
  return state;
}

std::atomic<std::size_t>& open_connections() {
  static std::atomic<std::size_t> count{0};
  return count;
}

// A connection's place among those served; taken by the accept loop, given
// back when the connection's task ends.
struct ConnectionRelease {
  ConnectionRelease() = default;
  ConnectionRelease(const ConnectionRelease&) = delete;
  ConnectionRelease& operator=(const ConnectionRelease&) = delete;
  ~ConnectionRelease() { open_connections().fetch_sub(1, std::memory_order_acq_rel); }
};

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
  if (!header_lists(head, "upgrade", "websocket")) return plain(400, "`Upgrade` header did not include 'websocket'");
  const std::string* version = head.header("sec-websocket-version");
  if (version == nullptr || *version != "13") return plain(400, "`Sec-WebSocket-Version` header did not include '13'");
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

// Every answer is read as the type it names, never as what its bytes look
// like: a JSON error or an empty 404 is never run as a page or a script.
// A route that names it already (in whatever case) keeps its one copy.
void add_nosniff(BridgeResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (beast::iequals(name, "X-Content-Type-Options")) return;
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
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

// Ends a connection whose last answer is written: what the client is still
// sending (a body we refused) is read for a while, so that closing does not
// reset the connection before the client has read the answer.
asio::awaitable<void> close_after_answer(beast::tcp_stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(std::chrono::seconds(5));
  std::size_t drained = 0;
  static char sink[16384];
  while (drained < kMaxDrainBytes) {
    auto [drain_ec, n] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
    if (drain_ec) break;
    drained += n;
  }
}

PeerView& peer_view() {
  static PeerView view;
  return view;
}

// How a connection that waits for its caller is ended when its place is
// given to a new connection from this computer: on its own lane (the one
// thread that runs it), if it is still there.
struct ConnectionEnding {
  std::function<void()> now;
};

PeerPlace::Closer closer_on(const std::shared_ptr<ConnectionEnding>& ending, asio::io_context& lane) {
  return [ending, executor = lane.get_executor()] {
    asio::post(executor, [ending] {
      if (ending->now) ending->now();
    });
  };
}

asio::awaitable<void> serve_connection(tcp::socket socket, asio::ip::address peer, PeerPlace place,
                                       std::shared_ptr<ConnectionEnding> ending, PeerPlace::Closer closer,
                                       std::shared_ptr<BridgeRouter> router, SyncBridge bridge) {
  boost::system::error_code peer_ec;
  const ConnectionRelease release;
  // Answers are written whole, so nothing is gained by holding back small
  // segments; the socket does not block, so that an answer can be written at
  // once when it fits (waiting is left to the asynchronous operations).
  socket.set_option(tcp::no_delay(true), peer_ec);
  socket.non_blocking(true, peer_ec);
  if (peer_ec) co_return;
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  const ToolSharingLookup sharing = factory_sharing_lookup(bridge);
  const ServerLimits limits = server_limits();
  const auto started = std::chrono::steady_clock::now();

  // While the connection waits for its caller, its place may be given to a
  // new connection from this computer (it has waited so since its accept).
  // The closer runs on this lane after this start, so the stream is there.
  ending->now = [&stream] { stream.close(); };
  const struct EndingCleared {
    std::shared_ptr<ConnectionEnding> ending;
    ~EndingCleared() { ending->now = nullptr; }
  } cleared{ending};

  // A new connection that says nothing is closed soon, so that idle ones
  // cannot hold the places of callers who would say something.
  stream.expires_after(std::min(limits.request_first_byte, limits.request_head));
  {
    auto [first_ec, first_n] = co_await stream.async_read_some(buffer.prepare(kFirstReadBytes), kAwait);
    if (first_ec || !place.serving()) co_return;
    buffer.commit(first_n);
  }
  bool first_request = true;

  while (true) {
    // A connection that does not send a whole request in time is closed:
    // idle and half-sent ones would otherwise hold their descriptors. The
    // first request's time runs from the connection's start.
    if (first_request) {
      stream.expires_at(started + limits.request_head);
      first_request = false;
    } else {
      stream.expires_after(limits.request_head);
      place.waiting(closer);
    }
    http::request_parser<http::string_body> parser;
    // The declared length is judged once the head is in, so that an
    // over-long body can be answered 413 after the gate rather than cut off.
    parser.body_limit(boost::none);
    auto [read_ec, read_n] = co_await http::async_read_header(stream, buffer, parser, kAwait);
    (void)read_n;
    if (read_ec == http::error::header_limit && place.serving()) {
      // A head too big to take in is answered, not cut off.
      const RequestHead no_head;
      BridgeResponse too_big = plain(431, "Request Header Fields Too Large");
      const unsigned said_version = parser.get().version() ? parser.get().version() : 11;
      auto saying = write_response(stream, no_head, std::move(too_big), said_version, false);
      const bool said = co_await std::move(saying);
      if (!said) co_return;
      auto closing = close_after_answer(stream);
      co_await std::move(closing);
      co_return;
    }
    if (read_ec || !place.serving()) co_return;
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
      stream.expires_after(limits.request_body);
      auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, kAwait);
      (void)body_n;
      if (body_ec) co_return;
      stream.expires_never();
      const bool ok = co_await write_response(stream, head, std::move(preflight), version, true);
      if (!ok) co_return;
      continue;
    }

    const GateResult admission = bridge_request_admission(bridge.pairing_token, peer, head, sharing);
    const GateDecision decision = admission.decision;
    request.caller = admission.scope;
    // A device that showed the pairing token or a share code has paired:
    // its address has the larger share of places from now on.
    if (decision == GateDecision::Admit &&
        (admission.scope == CallerScope::Phone || admission.scope == CallerScope::Share))
      place.paired();
    BridgeResponse response;
    bool keep_alive = parser.get().keep_alive();
    bool handled = false;
    if (decision != GateDecision::Admit) {
      const std::string_view path = target_path(head.target);
      const std::string_view said = decision == GateDecision::NotAdmitted ? kNotAdmittedText : kNotOpenText;
      // A person who opened a page reads the refusal as a page.
      if (is_page_request(head.method, path))
        response = refusal_page(403, path.starts_with("/shared") ? kShareClosedText : said);
      else
        response = error_response(403, said);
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
      stream.expires_after(limits.request_body);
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
    // The request is in: answering it takes the time it takes.
    stream.expires_never();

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
          EventSocket ws(std::move(stream));
          ending->now = [&ws] {
            boost::system::error_code ignored;
            beast::get_lowest_layer(ws).socket().close(ignored);
          };
          prepare_event_socket(ws, limits);
          // Subscribed before the opening handshake: a client sees every
          // event published once its handshake is done.
          core::EventReceiver receiver = core::subscribe_events(bridge.events);
          auto [ws_ec] = co_await ws.async_accept(parser.get(), kAwait);
          if (ws_ec) co_return;
          // An event stream waits for as long as it lasts.
          place.waiting(closer, true);
          // A named value: g++ 12 destroys a braced temporary argument of a
          // coroutine twice.
          EventScope scope;
          scope.scope = admission.scope;
          scope.tool = admission.tool;
          auto session = serve_event_session(ws, receiver, bridge, scope);
          co_await std::move(session);
          co_return;
        }
      } else {
        bool readable = true;
        for (const auto& [name, value] : match.params) readable = readable && valid_utf8(value);
        const auto tool = match.params.find("app_id");
        if (!readable) {
          response = plain(400, "Invalid URL: a path parameter is not valid UTF-8 once percent-decoded");
        } else if (tool != match.params.end() && !could_be_tool_id(tool->second)) {
          // An id no tool's folder can be named by is the caller's mistake.
          response = plain(400, "Invalid URL: a tool id has at most 255 bytes and no control character or slash");
        } else {
          request.params = std::move(match.params);
          response = co_await (*match.handler)(bridge, request);
        }
      }
    }
    add_cors(head, response, admission.scope == CallerScope::Tool);
    add_nosniff(response);
    const bool written = co_await write_response(stream, head, std::move(response), version, keep_alive);
    if (!written || !keep_alive) {
      auto closing = close_after_answer(stream);
      co_await std::move(closing);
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
      // A loop opens its wake-up and timer descriptors the first time a
      // socket or timer uses it; open them now, so that accepting a
      // connection onto a fresh lane cannot fail for want of them later.
      { asio::steady_timer ready(lane->io); }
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
  static unsigned lane_count() { return std::clamp(core::usable_cores(), 1u, 8u); }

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

void accept_paused(std::string_view reason) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(limits_state().mutex);
    hook = limits_state().on_accept_pause;
  }
  if (hook) hook(reason);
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
  static char sink[4096];
  for (int i = 0; i < 16 && !ec; ++i) socket.read_some(asio::buffer(sink), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

}  // namespace

void set_peer_view_for_test(PeerView view) {
  peer_view() = std::move(view);
}

ServerLimits server_limits() {
  std::lock_guard lock(limits_state().mutex);
  return limits_state().limits;
}

void set_server_limits_for_test(ServerLimits limits) {
  std::lock_guard lock(limits_state().mutex);
  limits_state().limits = limits;
}

void set_accept_pause_hook_for_test(std::function<void(std::string_view reason)> hook) {
  std::lock_guard lock(limits_state().mutex);
  limits_state().on_accept_pause = std::move(hook);
}

std::size_t open_bridge_connections() {
  return open_connections().load(std::memory_order_acquire);
}

BridgeResponse json_response(unsigned status, const json::Value& value) {
  auto text = json::to_text(value);
  if (!text) return BridgeResponse{500, "application/json", R"({"error":"The answer could not be written."})", {}};
  return BridgeResponse{status, "application/json", std::move(*text), {}};
}

BridgeResponse plain(unsigned status, std::string text) {
  return BridgeResponse{status, text.empty() ? std::string() : "text/plain; charset=utf-8", std::move(text), {}};
}

BridgeResponse no_factory() {
  return error_response(500, "The tools are not available here.");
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
  const std::shared_ptr<PeerBook> peers = bridge.peers ? bridge.peers : std::make_shared<PeerBook>();
  bool paused = false;
  while (true) {
    asio::io_context& lane = lanes.next();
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
      accept_paused(ec.message());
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
    PeerPlace place = peers->take(peer, peer_shares(limits));
    if (!place) {
      refuse_excess_connection(socket);
      continue;
    }
    open_connections().fetch_add(1, std::memory_order_acq_rel);
    // From its accept on, a connection waits for its caller: a burst of
    // connections from this computer finds the places of those accepted
    // just before it to take, though their lanes have not started them yet.
    auto ending = std::make_shared<ConnectionEnding>();
    PeerPlace::Closer closer = closer_on(ending, lane);
    place.waiting(closer);
    asio::co_spawn(lane,
                   serve_connection(std::move(socket), peer, std::move(place), std::move(ending), std::move(closer),
                                    router, bridge),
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
