#pragma once
// The bridge's HTTP and WebSocket server: the route table, the layers every
// request passes (cross-origin policy, request gate, body limit) and the
// serving of connections, one task each on the shared runtime.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/input_limits.hpp"

namespace quorvel::bridge {

inline constexpr std::uint64_t kMaxBodyBytes = core::kBodyBytes;

struct BridgeRequest {
  RequestHead head;
  std::string body;
  boost::asio::ip::address peer;
  // Whom the gate admitted: a route answers a paired phone with the phone's
  // share of what it holds.
  CallerScope caller = CallerScope::Computer;
  // ":name" and "*name" parts of the route's path, by name.
  std::map<std::string, std::string> params;
};

// An answer's content type (none when empty). The types the bridge's own
// answers have are kept where they are written once, so that an answer
// makes no string for them (a JSON answer's type is longer than a string
// holds in place); any other is a text of its own.
class ContentType {
 public:
  ContentType() = default;
  ContentType(const char* text) : ContentType(std::string_view(text)) {}
  ContentType(std::string text) {
    fixed_ = fixed(text);
    if (fixed_.empty()) owned_ = std::move(text);
  }
  std::string_view view() const { return fixed_.empty() ? std::string_view(owned_) : fixed_; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  bool empty() const { return view().empty(); }
  bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
  friend bool operator==(const ContentType& a, std::string_view b) { return a.view() == b; }

 private:
  explicit ContentType(std::string_view text) : fixed_(fixed(text)) {
    if (fixed_.empty()) owned_ = std::string(text);
  }
  // The kept text equal to `text`, or an empty view.
  static std::string_view fixed(std::string_view text);
  std::string_view fixed_;
  std::string owned_;
};

struct BridgeResponse {
  unsigned status = 200;
  ContentType content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // An answer kept for many requests, sent from where it is kept instead of
  // `body` (which stays empty), never copied.
  std::shared_ptr<const std::string> kept_body = nullptr;

  std::string_view body_text() const { return kept_body ? std::string_view(*kept_body) : std::string_view(body); }
};

// A JSON answer: the value's compact text as application/json.
BridgeResponse json_response(unsigned status, const core::json::Value& value);
// {"error": text} with the given status.
BridgeResponse error_response(unsigned status, std::string_view text);
// The text as text/plain (no content type for an empty text).
BridgeResponse plain(unsigned status, std::string text);
// The answer of a route that needs the tools where the bridge has none.
BridgeResponse no_factory();

using RouteHandler = std::function<boost::asio::awaitable<BridgeResponse>(const SyncBridge&, BridgeRequest&)>;

class BridgeRouter {
 public:
  // Registers a handler for one method ("GET" also answers HEAD) and a
  // pattern such as "/api/apps/:app_id/data" or "/assets/*path".
  void add(std::string method, std::string pattern, RouteHandler handler);
  // The event stream's route: a WebSocket upgrade.
  void add_event_stream(std::string pattern);

  struct Match {
    const RouteHandler* handler = nullptr;  // null for the event stream
    bool event_stream = false;
    std::map<std::string, std::string> params;
  };
  enum class Lookup { Found, NoPath, NoMethod };
  Lookup find(std::string_view method, std::string_view path, Match& match) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> pieces;
    RouteHandler handler;
    bool event_stream = false;
    // Whether the last piece takes the rest of the path ("*name").
    bool open_ended = false;
    // Whether the last piece is plain text, which a path's last piece must
    // be for the route to fit (the quickest test of a pattern).
    bool ends_plain = false;
  };
  void add_route(std::string method, std::string pattern, RouteHandler handler, bool event_stream);
  std::vector<Route> routes_;
};

// The router with the routes this build serves, in the order of the table.
BridgeRouter build_bridge_router(const SyncBridge& bridge);

// Whose event stream a session is: what the gate admitted it as.
struct EventScope {
  CallerScope scope = CallerScope::Computer;
  std::string tool;
};

// How a tool's sharing is looked up for the gate (the factory's blueprint).
ToolSharingLookup factory_sharing_lookup(const SyncBridge& bridge);

// How the server sees a connection's peer; tests make a second loopback
// address (127.0.0.2) stand for a device on the local network. Set before
// any server runs.
using PeerView = std::function<boost::asio::ip::address(const boost::asio::ip::address& peer)>;
void set_peer_view_for_test(PeerView view);

// What keeps the bridge serving when clients misbehave or the process runs
// short of descriptors.
struct ServerLimits {
  // The time a new connection has to send the first byte of its request;
  // then it is closed: a caller that says nothing holds no place for long.
  std::chrono::milliseconds request_first_byte{5'000};
  // The time a connection has to send the head of its next request (the
  // first of a new connection, counted from its start, the next of a kept
  // one); then it is closed. A head is a few hundred bytes: one that takes
  // longer is a caller that holds its connection, not a slow network.
  std::chrono::milliseconds request_head{10'000};
  // The time to send a request's body once its head is in.
  std::chrono::milliseconds request_body{120'000};
  // Connections from this computer served at once, and, apart from them,
  // from other devices; one more is answered 503 and closed. The shipped
  // value is 256, or a quarter of the process's descriptor limit when that
  // is lower, so that both together leave half of the descriptors to the
  // process's files, databases and children.
  std::size_t max_connections = 256;
  // Of the other devices' places, the most one address holds at once: an
  // address that has shown the pairing token or a share code this run, and
  // one that has not (those hold half of the places at most, together).
  std::size_t connections_per_paired_address = 32;
  std::size_t connections_per_unpaired_address = 8;
  // The wait before accepting again when the process is out of
  // descriptors, buffers or memory.
  std::chrono::milliseconds accept_retry{250};
  // An event stream whose client has said nothing (not even a pong) for
  // half of this is pinged, and dropped when it stays silent this long.
  std::chrono::milliseconds event_stream_idle{60'000};
  // The largest message a client may send on an event stream (it has
  // nothing to say: a larger one is refused with 1009).
  std::size_t event_stream_message_bytes = 4096;
};
// The limits in force.
ServerLimits server_limits();
// Tests shorten them; the next connection and accept use them.
void set_server_limits_for_test(ServerLimits limits);
// Tests hear each time accepting pauses for want of resources (the reason's
// text); none: no one is told.
void set_accept_pause_hook_for_test(std::function<void(std::string_view reason)> hook);
// Connections being served now (event streams included).
std::size_t open_bridge_connections();

// An answer being made, counted while it lives: from the route's call until
// its answer is written or its connection is gone. The development bridge
// counts its own answers the same way.
class AnswerUnderWay {
 public:
  AnswerUnderWay();
  ~AnswerUnderWay();
  AnswerUnderWay(const AnswerUnderWay&) = delete;
  AnswerUnderWay& operator=(const AnswerUnderWay&) = delete;
};
// For the program's end, once the model's requests and the builds have been
// stopped (which ends most answers at once, with that stop): waits at most
// `within` until no answer is under way, so that every caller is answered
// before the runtime stops. False when some still were.
bool wait_for_answers_under_way(std::chrono::milliseconds within);

// Serves connections on a bound listener until the listener is closed;
// running out of descriptors or memory only pauses accepting.
class BridgeListener;
boost::asio::awaitable<void> serve_bridge(std::shared_ptr<BridgeListener> listener, std::shared_ptr<BridgeRouter> router,
                                          SyncBridge bridge);

struct ServerStart {
  // Called with the bound port just before serving begins, after
  // bridge_port.txt is written (the shell writes instance.json there with
  // its instance token).
  std::function<void(std::uint16_t)> on_bound;
  // Where bridge_port.txt is kept; none: it is not written.
  std::optional<std::filesystem::path> shell_state_folder;
  // The addresses tried in turn (port 0: any free port); none: 0.0.0.0 at
  // the bridge's port, 0.0.0.0 at any port, 127.0.0.1 at any port.
  std::optional<std::vector<std::pair<boost::asio::ip::address, std::uint16_t>>> listen_on;
};

// Binds 0.0.0.0 at the bridge's port, else 0.0.0.0 at any port, else
// 127.0.0.1 at any port; stores the bound port, tells the factory, keeps
// the port, calls on_bound and starts serving. Nothing binds: the reason is
// logged and kept in the bridge's server status, and the task ends.
boost::asio::awaitable<void> start_companion_server(SyncBridge bridge, ServerStart start);

}  // namespace quorvel::bridge
