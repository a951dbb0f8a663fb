#include "dev_bridge.hpp"

#include <fstream>
#include <sstream>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/tool_page.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::dev_bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = core::json;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::uint64_t kMaxBody = 64u * 1024u * 1024u;

std::unique_ptr<tcp::acceptor>& listener() {
  static std::unique_ptr<tcp::acceptor> acceptor;
  return acceptor;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a target, without query and fragment, percent-decoded; none
// when an escape is broken.
std::optional<std::string> decoded_path(std::string_view target) {
  const std::size_t end = target.find_first_of("?#");
  const std::string_view raw = target.substr(0, end);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return std::nullopt;
    const int hi = hex_value(raw[i + 1]);
    const int lo = hex_value(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string json_text(const json::Value& value) {
  auto text = json::to_text(value);
  return text ? *text : std::string("null");
}

using CommandReplyLocal = shell::CommandReply;

struct Reply {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};
};

Reply error_reply(unsigned status, std::string_view text) {
  return {status, "application/json", json_text(json::Value{{"error", std::string(text)}})};
}

asio::awaitable<Reply> invoke(std::shared_ptr<DevBridgeState> bridge, std::string command, const std::string& body) {
  json::Value args = json::Value::object();
  if (!body.empty()) {
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) co_return error_reply(400, "The body must be a JSON object of arguments.");
    args = std::move(*parsed);
  }
  const bool companion = command == "get_companion_info";
  if (companion && !bridge->dispatcher->knows(command)) {
    co_return Reply{200, "application/json",
                    json_text(companion_info_here(nullptr, bridge->port, bridge->pairing_token))};
  }
  // g++ 12 mishandles temporaries handed to a coroutine inside a co_await
  // expression: the call's arguments and its task are locals first.
  shell::InvokePayload payload;
  payload.args = std::move(args);
  shell::CallingWindow window{"main", true};
  auto task = bridge->dispatcher->call(command, std::move(payload), std::move(window));
  CommandReplyLocal reply = co_await std::move(task);
  if (!reply) co_return error_reply(500, reply.error());
  if (companion) {
    auto answered = json::parse(reply->json_text());
    co_return Reply{
        200, "application/json",
        json_text(companion_info_here(answered ? &*answered : nullptr, bridge->port, bridge->pairing_token))};
  }
  co_return Reply{200, "application/json", reply->take_json_text()};
}

// Several commands at once, [{command, args}, ...], run side by side; the
// answers in their order, [{value} or {error}, ...].
asio::awaitable<Reply> invoke_many(std::shared_ptr<DevBridgeState> bridge, const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_array()) co_return error_reply(400, "The body must be a JSON array of {command, args}.");
  using Call = decltype(asio::co_spawn(core::runtime(), std::declval<asio::awaitable<Reply>>(), asio::deferred));
  std::vector<Call> calls;
  std::vector<std::string> commands;
  // The calls read their bodies when they run: each stays here until then.
  std::vector<std::string> bodies;
  bodies.reserve(parsed->size());
  for (const json::Value& call : *parsed) {
    if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
      co_return error_reply(400, "Each call must be {command, args}.");
    }
    commands.push_back(call["command"].get<std::string>());
    bodies.push_back(call.contains("args") ? json::to_text(call["args"]).value_or("{}") : std::string("{}"));
    auto task = invoke(bridge, commands.back(), bodies.back());
    calls.push_back(asio::co_spawn(core::runtime(), std::move(task), asio::deferred));
  }
  json::Value answers = json::Value::array();
  if (!calls.empty()) {
    auto group = asio::experimental::make_parallel_group(std::move(calls));
    auto waited = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    auto done = co_await std::move(waited);
    const auto& failures = std::get<1>(done);
    const auto& replies = std::get<2>(done);
    for (std::size_t i = 0; i < replies.size(); ++i) {
      auto answer = json::parse(replies[i].body);
      json::Value entry = json::Value::object();
      if (!failures[i] && replies[i].status == 200 && answer) {
        entry["value"] = std::move(*answer);
      } else if (!failures[i] && answer && answer->is_object() && answer->contains("error")) {
        entry["error"] = (*answer)["error"];
      } else {
        entry["error"] = "Command failed: " + commands[i];
      }
      answers.push_back(std::move(entry));
    }
  }
  co_return Reply{200, "application/json", json_text(answers)};
}

Reply publish_progress(const DevBridgeState& bridge, const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return error_reply(400, "The body must be a JSON object.");
  const json::Value& v = *parsed;
  core::events::BuildProgress progress;
  progress.app_id = v.value("app_id", std::string());
  progress.done = v.value("done", 0u);
  progress.total = v.value("total", 0u);
  progress.label = v.value("label", std::string());
  core::publish_event(bridge.state->events, core::SystemEvent{std::move(progress)});
  return {200, "application/json", R"({"ok":true})"};
}

Reply hold_builds(DevBridgeState& bridge, const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object() || !(*parsed)["hold"].is_boolean()) {
    return error_reply(400, "The body must be {\"hold\": true or false}.");
  }
  bridge.engine->hold_builds.store((*parsed)["hold"].get<bool>());
  return {200, "application/json", R"({"ok":true})"};
}

// An extension part's page: the parts library's page for the kind, under the
// same frame policy as the companion bridge's own /ext/ route.
Reply extension_page(std::string_view kind) {
  std::optional<std::string> page = library::part_page_text(library::parts_library(), kind);
  if (!page || page->empty()) return {404, "text/plain; charset=utf-8", std::string(bridge::kNoSuchPartText)};
  return {200, "text/html; charset=utf-8", std::move(*page)};
}

Reply static_file(const DevBridgeState& bridge, std::string_view target) {
  auto file = dist_file_for(bridge.dist, target);
  if (!file) return {404, "text/plain; charset=utf-8", "Not found"};
  return {200, content_type_for(*file), read_whole(*file)};
}

// The companion bridge's route for a request, when it has one this server
// does not answer itself (its event stream and extension pages are this
// server's own).
std::optional<bridge::BridgeRouter::Match> bridge_route_for(const DevBridgeState& bridge, std::string_view method,
                                                            std::string_view path) {
  if (!bridge.routes || path.starts_with("/ext/")) return std::nullopt;
  bridge::BridgeRouter::Match match;
  if (bridge.routes->find(method, path, match) != bridge::BridgeRouter::Lookup::Found) return std::nullopt;
  if (match.event_stream || match.handler == nullptr) return std::nullopt;
  return match;
}

// The companion bridge's own answer: its route body over the state's bridge,
// as a phone, a shared tool's page or a tool's own window gets it. Its gate
// is left out: only pages on this computer reach this test server, and the
// routes' answers are what a test looks at.
asio::awaitable<Reply> bridge_reply(std::shared_ptr<DevBridgeState> bridge,
                                    const http::request<http::string_body>& request, bridge::BridgeRouter::Match match,
                                    const tcp::endpoint& peer) {
  bridge::BridgeRequest routed;
  routed.head.method = std::string(request.method_string());
  routed.head.target = std::string(request.target());
  for (const auto& field : request) {
    std::string name(field.name_string());
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    routed.head.headers.emplace(std::move(name), std::string(field.value()));
  }
  routed.body = request.body();
  routed.peer = peer.address();
  routed.params = std::move(match.params);
  auto task = (*match.handler)(bridge->state->bridge, routed);
  bridge::BridgeResponse answer = co_await std::move(task);
  co_return Reply{answer.status, std::move(answer.content_type), std::move(answer.body), std::move(answer.headers)};
}

asio::awaitable<void> serve_events(websocket::stream<beast::tcp_stream> ws, std::shared_ptr<DevBridgeState> bridge) {
  core::EventReceiver receiver = core::subscribe_events(bridge->state->events);
  ws.text(true);
  while (true) {
    core::NextEvent next = co_await receiver.async_next_event();
    if (std::holds_alternative<core::EventsClosed>(next)) break;
    const auto* event = std::get_if<core::SystemEvent>(&next);
    if (event == nullptr) continue;
    auto text = core::system_event_to_json(*event);
    if (!text) continue;
    auto [ec, n] = co_await ws.async_write(asio::buffer(*text), kAwait);
    (void)n;
    if (ec) break;
  }
}

void add_cors(const http::request<http::string_body>& request, http::response<http::string_body>& response) {
  const auto origin = request[http::field::origin];
  if (origin.empty() || !loopback_origin(std::string_view(origin.data(), origin.size()))) return;
  response.set(http::field::access_control_allow_origin, origin);
  response.set(http::field::vary, "Origin");
  response.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
  response.set(http::field::access_control_allow_headers, "Content-Type");
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<DevBridgeState> bridge) {
  boost::system::error_code peer_ec;
  const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBody);
    auto [read_ec, read_n] = co_await http::async_read(stream, buffer, parser, kAwait);
    (void)read_n;
    if (read_ec) co_return;
    http::request<http::string_body> request = parser.release();
    const std::string target(request.target());
    const std::string method(request.method_string());

    if (websocket::is_upgrade(request)) {
      if (decoded_path(target).value_or("") != "/ws") co_return;
      websocket::stream<beast::tcp_stream> ws(std::move(stream));
      auto [ws_ec] = co_await ws.async_accept(request, kAwait);
      if (ws_ec) co_return;
      auto session = serve_events(std::move(ws), bridge);
      co_await std::move(session);
      co_return;
    }

    Reply reply;
    bool frame_page = false;
    const std::string path = decoded_path(target).value_or("");
    if (method == "OPTIONS") {
      reply = {204, "", ""};
    } else if (method == "POST" && path == "/invoke") {
      auto task = invoke_many(bridge, request.body());
      reply = co_await std::move(task);
    } else if (method == "POST" && path.starts_with("/invoke/")) {
      std::string command = path.substr(8);
      auto task = invoke(bridge, std::move(command), request.body());
      reply = co_await std::move(task);
    } else if (method == "POST" && path == "/dev/build-progress") {
      reply = publish_progress(*bridge, request.body());
    } else if (method == "POST" && path == "/dev/hold-builds") {
      reply = hold_builds(*bridge, request.body());
    } else if ((method == "GET" || method == "HEAD") && path.starts_with("/ext/") && path.size() > 5) {
      reply = extension_page(std::string_view(path).substr(5));
      frame_page = reply.status == 200;
    } else if (auto route = bridge_route_for(*bridge, method, path)) {
      auto task = bridge_reply(bridge, request, std::move(*route), peer);
      reply = co_await std::move(task);
    } else if (method == "GET" || method == "HEAD") {
      reply = static_file(*bridge, target);
    } else {
      reply = {405, "text/plain; charset=utf-8", "Method Not Allowed"};
    }

    http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
    if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
    for (const auto& [name, value] : reply.headers) response.insert(name, value);
    if (frame_page) response.set("Content-Security-Policy", factory::extension_frame_csp());
    response.set(http::field::cache_control, "no-store");
    add_cors(request, response);
    response.keep_alive(request.keep_alive());
    if (method != "HEAD") response.body() = std::move(reply.body);
    response.prepare_payload();
    auto [write_ec, write_n] = co_await http::async_write(stream, response, kAwait);
    (void)write_n;
    if (write_ec || !request.keep_alive()) {
      boost::system::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
  }
}

asio::awaitable<void> accept_loop(std::shared_ptr<DevBridgeState> bridge) {
  auto& acceptor = *listener();
  while (true) {
    auto [ec, socket] = co_await acceptor.async_accept(kAwait);
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      continue;
    }
    asio::co_spawn(core::runtime(), serve_connection(std::move(socket), bridge), asio::detached);
  }
}

}  // namespace

std::optional<fs::path> dist_file_for(const fs::path& dist, std::string_view target) {
  auto decoded = decoded_path(target);
  if (!decoded) return std::nullopt;
  std::string path = *decoded;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  for (const auto& piece : fs::path(path)) {
    if (piece == "..") return std::nullopt;
  }
  const auto is_file = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
  };
  if (!path.empty()) {
    for (const fs::path& candidate : {dist / path, dist / (path + ".html"), dist / path / "index.html"}) {
      if (is_file(candidate)) return candidate;
    }
  }
  if (is_file(dist / "index.html")) return dist / "index.html";
  return std::nullopt;
}

std::optional<fs::path> dist_asset(const fs::path& dist, std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const fs::path relative(path);
  if (relative.is_absolute()) return std::nullopt;
  for (const auto& piece : relative) {
    if (piece == "..") return std::nullopt;
  }
  std::error_code ec;
  const fs::path file = dist / relative;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::string content_type_for(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

bool loopback_origin(std::string_view origin) {
  for (std::string_view host : {"http://127.0.0.1", "http://localhost"}) {
    if (!origin.starts_with(host)) continue;
    const std::string_view rest = origin.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() == 1) return false;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }
  return false;
}

json::Value companion_info_here(const json::Value* answered, std::uint16_t port, std::string_view token) {
  json::Value info = answered != nullptr && answered->is_object() ? *answered : json::Value::object();
  const std::string here = "http://127.0.0.1:" + std::to_string(port);
  info["server_url"] = here;
  if (!info.contains("pairing_token") || !info["pairing_token"].is_string()) info["pairing_token"] = std::string(token);
  if (!info.contains("companion_url")) info["companion_url"] = here + "/companion";
  if (!info.contains("qr_svg")) info["qr_svg"] = "";
  return info;
}

std::optional<std::uint16_t> bind_loopback(std::uint16_t port) {
  auto acceptor = std::make_unique<tcp::acceptor>(core::runtime());
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  const std::uint16_t bound = acceptor->local_endpoint(ec).port();
  if (ec) return std::nullopt;
  listener() = std::move(acceptor);
  return bound;
}

void start_serving(std::shared_ptr<DevBridgeState> bridge) {
  if (!bridge->routes)
    bridge->routes = std::make_shared<bridge::BridgeRouter>(bridge::build_bridge_router(bridge->state->bridge));
  const fs::path dist = bridge->dist;
  bridge::set_asset_hook([dist](std::string_view path) -> std::optional<bridge::Asset> {
    auto file = dist_asset(dist, path);
    if (!file) return std::nullopt;
    return bridge::Asset{read_whole(*file), content_type_for(*file)};
  });
  asio::co_spawn(core::runtime(), accept_loop(std::move(bridge)), asio::detached);
}

}  // namespace quorvel::dev_bridge
