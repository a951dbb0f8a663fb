/*
 * Serves the built front end, the program's commands and its event stream over HTTP and WebSocket
 * on 127.0.0.1. bind_loopback has to succeed first, because start_serving launches an accept loop
 * that uses the acceptor it stored. Each accepted socket then gets its own coroutine, which reads
 * one request at a time, picks a handler by method and path, and writes the Reply that the handler
 * returns. Commands go to the dispatcher, other known paths to the companion bridge's router, and
 * remaining GET requests to files under the dist folder, compressed where that pays. The
 * coroutines share one DevBridgeState through a shared_ptr, so it lives as long as any of them
 * runs.
 */
#include "dev_bridge.hpp"

#include <brotli/encode.h>

#include <fstream>
#include <optional>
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
#include "quorvel/core/entry_pages.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/engine/model_download.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/tool_page.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/shell/embedded_assets.hpp"

namespace quorvel::dev_bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = core::json;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

// Errors come back as the first element of the awaited tuple instead of being thrown, so each
// caller has to look at the code itself.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// 64 MiB, or 67,108,864 bytes. A larger body makes the parser stop with body_limit, which
// serve_connection answers with 413.
constexpr std::uint64_t kMaxBody = 64u * 1024u * 1024u;

// Holds the one acceptor, null until bind_loopback succeeds. It is reached through a function so
// that it is constructed on first use.
std::unique_ptr<tcp::acceptor>& listener() {
  static std::unique_ptr<tcp::acceptor> acceptor;
  return acceptor;
}

// Gives 0 to 15 for a hex digit in either case, or -1 for another character, which decoded_path
// takes as a broken escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a target, without query and fragment, percent-decoded; none
// when an escape is broken.
std::optional<std::string> decoded_path(std::string_view target) {
  // With no query or fragment, find_first_of gives npos and substr then keeps the whole target.
  const std::size_t end = target.find_first_of("?#");
  const std::string_view raw = target.substr(0, end);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    // Both digits must lie inside the text. For "%4" the size is 2 and i + 2 is 2, so it is
    // refused; for "%41" the size is 3 and the digits are read, giving 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= raw.size()) return std::nullopt;
    const int hi = hex_value(raw[i + 1]);
    const int lo = hex_value(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Steps over the two digits; the loop's own increment steps over the percent sign. Decoded
    // text is not scanned again, so "%2541" becomes "%41" and not "A".
    i += 2;
  }
  return out;
}

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// have to check for the file first.
std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A value that cannot be written as text becomes "null", so the reply body is still valid JSON.
std::string json_text(const json::Value& value) {
  auto text = json::to_text(value);
  return text ? *text : std::string("null");
}

using CommandReplyLocal = shell::CommandReply;

// What a handler hands back to serve_connection, which turns it into the HTTP response. An empty
// content_type means that no Content-Type header is sent, as in the answer to OPTIONS.
struct Reply {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};
};

// The text goes under "error", the key invoke_many looks for when it turns a failed call into an
// entry of its answer.
Reply error_reply(unsigned status, std::string_view text) {
  return {status, "application/json", json_text(json::Value{{"error", std::string(text)}})};
}

// Runs one command through the dispatcher and waits for its outcome. The body is held by reference
// and the coroutine does not start until it is awaited or spawned, so the caller must keep the
// string alive until then. An empty body counts as no arguments; anything else must parse to a
// JSON object.
asio::awaitable<Reply> invoke(std::shared_ptr<DevBridgeState> bridge, std::string command, const std::string& body) {
  json::Value args = json::Value::object();
  if (!body.empty()) {
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) co_return error_reply(400, "The body must be a JSON object of arguments.");
    args = std::move(*parsed);
  }
  const bool companion = command == "get_companion_info";
  // Where the dispatcher has no such command, the answer is built here from the port and token
  // alone.
  if (companion && !bridge->dispatcher->knows(command)) {
    co_return Reply{200, "application/json",
                    json_text(companion_info_here(nullptr, bridge->port, bridge->pairing_token))};
  }
  // g++ 12 mishandles temporaries handed to a coroutine inside a co_await
  // expression: the call's arguments and its task are locals first.
  shell::InvokePayload payload;
  payload.args = std::move(args);
  shell::CallingWindow window{"main", true};
  auto task = bridge->dispatcher->call_for_outcome(command, std::move(payload), std::move(window));
  shell::CallOutcome outcome = co_await std::move(task);
  CommandReplyLocal& reply = outcome.reply;
  // Arguments the command could not take are the caller's fault (400). A
  // command that refuses its work (a tool that is not there, a download the
  // catalogue has no checked digest for) answered all the same: 422, which
  // the page shows with its reason, apart from the bridge itself failing,
  // which a page would read as the connection being at fault.
  if (!reply) co_return error_reply(outcome.bad_arguments ? 400 : 422, core::shown_text(reply.error()));
  // The command's own answer is kept but its server address is replaced, so that a page is pointed
  // at this server. An answer that does not parse is passed on as null and the fields are filled
  // in from scratch.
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
  // Room for every body is taken up front because each task refers to its string. If push_back had
  // to reallocate, the strings would move and the references already handed out would dangle.
  bodies.reserve(parsed->size());
  for (const json::Value& call : *parsed) {
    if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
      // One malformed entry refuses the whole batch. Nothing has run by then, since the deferred
      // calls start only when the group is awaited.
      co_return error_reply(400, "Each call must be {command, args}.");
    }
    commands.push_back(call["command"].get<std::string>());
    bodies.push_back(call.contains("args") ? json::to_text(call["args"]).value_or("{}") : std::string("{}"));
    auto task = invoke(bridge, commands.back(), bodies.back());
    calls.push_back(asio::co_spawn(core::runtime(), std::move(task), asio::deferred));
  }
  json::Value answers = json::Value::array();
  // An empty batch skips the group and is answered with [].
  if (!calls.empty()) {
    auto group = asio::experimental::make_parallel_group(std::move(calls));
    auto waited = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    auto done = co_await std::move(waited);
    // The group's result is a tuple: the order of completion, then the exceptions, then the
    // replies. The last two are indexed by position in the request and not by who finished first,
    // which keeps the answers in the order of the calls.
    const auto& failures = std::get<1>(done);
    const auto& replies = std::get<2>(done);
    for (std::size_t i = 0; i < replies.size(); ++i) {
      auto answer = json::parse(replies[i].body);
      json::Value entry = json::Value::object();
      // A value needs three things: no exception, status 200 and a body that parses. A refusal
      // with an "error" text passes that text on, and what is left, such as a command that threw,
      // gets the general message with its name.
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

// Puts a BuildProgress event on the application's own event channel, from which serve_events
// passes it to connected pages. Missing fields take empty or zero defaults.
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
  // Indexing a mutable object adds a missing key as null, so a body without "hold" fails the
  // boolean test and gets the 400.
  if (!parsed || !parsed->is_object() || !(*parsed)["hold"].is_boolean()) {
    return error_reply(400, "The body must be {\"hold\": true or false}.");
  }
  bridge.engine->hold_builds.store((*parsed)["hold"].get<bool>());
  return {200, "application/json", R"({"ok":true})"};
}

Reply hold_steps(DevBridgeState& bridge, const std::string& body) {
  auto parsed = json::parse(body);
  // A body without "after" reads as null here and so lifts the hold, just as an explicit null
  // does.
  if (!parsed || !parsed->is_object() || !((*parsed)["after"].is_number_unsigned() || (*parsed)["after"].is_null())) {
    return error_reply(400, "The body must be {\"after\": a number of steps, or null}.");
  }
  // The count goes back to zero before the new limit is stored, so the new limit is not measured
  // against steps counted earlier.
  bridge.engine->steps_filled.store(0);
  const json::Value& after = (*parsed)["after"];
  // -1 stands for no limit. {"after": 3} stores 3, while {"after": 0} stores 0, which is a limit
  // and not the same as null.
  bridge.engine->steps_before_hold.store(after.is_null() ? -1 : static_cast<int>(after.get<std::uint64_t>()));
  return {200, "application/json", R"({"ok":true})"};
}

// An extension part's page: the parts library's page for the kind, under the
// same frame policy as the companion bridge's own /ext/ route.
Reply extension_page(std::string_view kind) {
  std::optional<std::string> page = library::part_page_text(library::parts_library(), kind);
  if (!page || page->empty()) return {404, "text/plain; charset=utf-8", std::string(bridge::kNoSuchPartText)};
  return {200, "text/html; charset=utf-8", std::move(*page)};
}

// A file of the built front end, its bytes in the reply: compressed when the
// browser takes brotli.
void compress_reply(const DevBridgeState& bridge, const fs::path& file, Reply& reply, bool takes_brotli) {
  if (!bridge.compressed) return;
  // The answer differs by what the browser takes, whichever it gets.
  reply.headers.emplace_back("Vary", "Accept-Encoding");
  if (!takes_brotli) return;
  // The reply's current body is handed over as the plain bytes, so it must hold the file's content
  // by now. When no compressed form comes back, the reply stays as it was, without a
  // Content-Encoding.
  if (auto form = bridge.compressed->brotli(file, reply.body)) {
    reply.body = *form->bytes;
    reply.headers.emplace_back("Content-Encoding", "br");
  }
}

// Type and bytes come from the file that dist_file_for settled on, which may be the entry page
// when the address names no file.
Reply static_file(const DevBridgeState& bridge, std::string_view target, bool takes_brotli) {
  auto file = dist_file_for(bridge.dist, target);
  if (!file) return {404, "text/plain; charset=utf-8", "Not found"};
  Reply reply{200, content_type_for(*file), read_whole(*file)};
  compress_reply(bridge, *file, reply, takes_brotli);
  return reply;
}

// Goes by the content type, so HTML, scripts, style sheets, SVG and JSON qualify. WOFF2 fonts are
// left out because that format is already compressed with Brotli.
bool worth_compressing(const fs::path& file) {
  const std::string type = content_type_for(file);
  return type.starts_with("text/") || type == "image/svg+xml" || type == "application/json";
}

// Quality 5: a small part of the build's time (it takes 11) for most of the
// gain, so a file the build has no copy of is answered at once.
std::optional<std::string> compress_here(const std::string& bytes) {
  // size goes in as the room available and comes back as the bytes written, which is why out is
  // cut to it afterwards. The bound is 0 when the input is too large for one to be computed.
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) return std::nullopt;
  std::string out(size, '\0');
  if (BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// The companion bridge's route for a request, when it has one this server
// does not answer itself (its event stream and extension pages are this
// server's own).
std::optional<bridge::BridgeRouter::Match> bridge_route_for(const DevBridgeState& bridge, std::string_view method,
                                                            std::string_view path) {
  // Without a router no route matches, and the request falls through to the static files.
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
  // Headers are copied one field at a time, so a name sent more than once is added more than once.
  for (const auto& field : request) routed.head.add_header(field.name_string(), field.value());
  routed.body = request.body();
  routed.peer = peer.address();
  routed.params = std::move(match.params);
  // routed is a local of this coroutine, so it stays in place while the handler is suspended. The
  // request, which the caller owns, has to last until the fields have been copied out of it.
  auto task = (*match.handler)(bridge->state->bridge, routed);
  bridge::BridgeResponse answer = co_await std::move(task);
  // A kept answer is sent from where the route keeps it.
  std::string body = answer.kept_body ? std::string(*answer.kept_body) : std::move(answer.body);
  co_return Reply{answer.status, std::move(answer.content_type), std::move(body), std::move(answer.headers)};
}

// Sends events to one page as text messages until the event channel closes or a write fails. A
// result that is not a SystemEvent, or an event with no text form, is passed over and the session
// goes on.
asio::awaitable<void> serve_events(websocket::stream<beast::tcp_stream> ws, std::shared_ptr<DevBridgeState> bridge) {
  core::EventReceiver receiver = core::subscribe_events(bridge->state->events);
  ws.text(true);
  while (true) {
    core::NextEvent next = co_await receiver.async_next_event();
    if (std::holds_alternative<core::EventsClosed>(next)) break;
    const auto* event = std::get_if<core::SystemEvent>(&next);
    if (event == nullptr) continue;
    auto text = core::system_event_text(*event);
    if (!text) continue;
    // The buffer only refers to the text, which the local keeps alive until the write is complete.
    // Awaiting each write also keeps two from overlapping, which a WebSocket stream does not
    // allow.
    auto [ec, n] = co_await ws.async_write(asio::buffer(**text), kAwait);
    (void)n;
    if (ec) break;
  }
}

// A tool's own page runs sandboxed (its origin is "null") and reaches its
// tool's routes under /api/apps/, as it does on the companion bridge.
void add_cors(const http::request<http::string_body>& request, http::response<http::string_body>& response,
              std::string_view path) {
  const auto origin = request[http::field::origin];
  const std::string_view from(origin.data(), origin.size());
  const bool tool_page = from == "null" && path.starts_with("/api/apps/");
  if (from.empty() || (!loopback_origin(from) && !tool_page)) return;
  response.set(http::field::access_control_allow_origin, origin);
  response.set(http::field::vary, "Origin");
  response.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
  response.set(http::field::access_control_allow_headers, "Content-Type, x-quorvel-token");
}

// Handles the requests of one connection in turn until the client closes, an error occurs or
// keep-alive ends. A WebSocket upgrade takes the connection over for good.
asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<DevBridgeState> bridge) {
  boost::system::error_code peer_ec;
  // Asked before the socket is moved into the stream. If it fails, the error is held in peer_ec
  // and the endpoint keeps its default value.
  const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
  beast::tcp_stream stream(std::move(socket));
  // Outlives the single request on purpose: bytes read past the end of one message belong to the
  // next and must still be there when the loop comes round. The parser, by contrast, serves one
  // message and is made anew.
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBody);
    auto [read_ec, read_n] = co_await http::async_read(stream, buffer, parser, kAwait);
    (void)read_n;
    // What is too big to take in is answered as the program's bridge answers
    // it, not cut off.
    if (read_ec == http::error::body_limit || read_ec == http::error::header_limit) {
      const bool head = read_ec == http::error::header_limit;
      http::response<http::string_body> refused{head ? http::status::request_header_fields_too_large
                                                     : http::status::payload_too_large,
                                                11};
      refused.set(http::field::content_type, "text/plain; charset=utf-8");
      refused.body() = head ? "Request Header Fields Too Large" : "Payload Too Large";
      // The unread part of the body still sits on the connection, so no further request could be
      // parsed from it; the client is told that it will close.
      refused.keep_alive(false);
      refused.prepare_payload();
      auto [write_ec, write_n] = co_await http::async_write(stream, refused, kAwait);
      (void)write_n;
      boost::system::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      // The rest of the body is read and dropped, so that closing does not
      // reset the connection before the client has read the answer.
      static char sink[16384];
      // One deadline for the whole drain, as it is not renewed inside the loop. A client that
      // keeps sending is cut off after five seconds.
      stream.expires_after(std::chrono::seconds(5));
      while (!write_ec) {
        auto [drain_ec, n] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
        (void)n;
        if (drain_ec) break;
      }
      co_return;
    }
    if (read_ec) co_return;
    // The request stays in this frame until its answer is written, because invoke, invoke_many and
    // bridge_reply take it or its body by reference.
    http::request<http::string_body> request = parser.release();
    const std::string target(request.target());
    const std::string method(request.method_string());

    if (websocket::is_upgrade(request)) {
      // The socket is closed without an HTTP answer when an upgrade asks for another path. The
      // query is not part of the comparison, so "/ws?token=x" matches.
      if (decoded_path(target).value_or("") != "/ws") co_return;
      // The stream is moved away here, so every way out of this block must leave the coroutine and
      // not return to the loop.
      websocket::stream<beast::tcp_stream> ws(std::move(stream));
      auto [ws_ec] = co_await ws.async_accept(request, kAwait);
      if (ws_ec) co_return;
      auto session = serve_events(std::move(ws), bridge);
      co_await std::move(session);
      co_return;
    }

    // Counted until its answer is written, as the companion bridge counts
    // its own, so that the end waits for it.
    std::optional<bridge::AnswerUnderWay> answering(std::in_place);
    Reply reply;
    bool frame_page = false;
    // A target with a broken escape becomes an empty path, which equals none of the paths named
    // below. As a GET that reaches static_file it is decoded again there and ends as a 404.
    const std::string path = decoded_path(target).value_or("");
    const auto accepted = request[http::field::accept_encoding];
    const bool takes_brotli = accepts_brotli(std::string_view(accepted.data(), accepted.size()));
    // The first match wins, so order matters. The static files stand behind the named routes
    // because they answer an unknown address with the entry page, which would hide any GET route
    // placed after them.
    if (method == "OPTIONS") {
      reply = {204, "", ""};
    } else if (method == "POST" && path == "/invoke") {
      auto task = invoke_many(bridge, request.body());
      reply = co_await std::move(task);
    } else if (method == "POST" && path.starts_with("/invoke/")) {
      // "/invoke/" is eight characters long, so "/invoke/get_companion_info" leaves
      // "get_companion_info".
      std::string command = path.substr(8);
      auto task = invoke(bridge, std::move(command), request.body());
      reply = co_await std::move(task);
    } else if (method == "POST" && path == "/dev/build-progress") {
      reply = publish_progress(*bridge, request.body());
    } else if (method == "POST" && path == "/dev/hold-builds") {
      reply = hold_builds(*bridge, request.body());
    } else if (method == "POST" && path == "/dev/hold-steps") {
      reply = hold_steps(*bridge, request.body());
    } else if ((method == "GET" || method == "HEAD") && path.starts_with("/ext/") && path.size() > 5) {
      // Five characters for "/ext/" come off, leaving the kind. A bare "/ext/" does not get here,
      // since the size test asks for more.
      reply = extension_page(std::string_view(path).substr(5));
      frame_page = reply.status == 200;
    } else if (auto route = bridge_route_for(*bridge, method, path)) {
      auto task = bridge_reply(bridge, request, std::move(*route), peer);
      reply = co_await std::move(task);
      // The front end's scripts and style sheet, which the companion
      // bridge's asset route reads from the built front end.
      if (reply.status == 200 && path.starts_with("/assets/")) {
        // The file is looked up again only to find its compressed form. The leading slash comes
        // off because dist_asset refuses absolute paths.
        if (auto file = dist_asset(bridge->dist, std::string_view(path).substr(1)))
          compress_reply(*bridge, *file, reply, takes_brotli);
      }
    } else if (method == "GET" || method == "HEAD") {
      reply = static_file(*bridge, target, takes_brotli);
    } else {
      reply = {405, "text/plain; charset=utf-8", "Method Not Allowed"};
    }

    http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
    if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
    // insert adds a field where set would replace one, so a route can send the same header name
    // more than once.
    for (const auto& [name, value] : reply.headers) response.insert(name, value);
    if (frame_page) response.set("Content-Security-Policy", factory::extension_frame_csp());
    response.set(http::field::cache_control, "no-store");
    add_cors(request, response, path);
    response.keep_alive(request.keep_alive());
    if (method != "HEAD") response.body() = std::move(reply.body);
    response.prepare_payload();
    auto [write_ec, write_n] = co_await http::async_write(stream, response, kAwait);
    (void)write_n;
    answering.reset();
    if (write_ec || !request.keep_alive()) {
      boost::system::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
  }
}

// Takes connections until the acceptor is closed or cancelled, which completes the wait with
// operation_aborted. Each connection runs in its own coroutine with its own share of the state, so
// a slow one does not hold up the next accept.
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

// Finds the file for an address, trying the path itself, then with ".html", then as a folder with
// index.html: "/notes/" tries notes, notes.html and notes/index.html. If none exists the entry
// page is the answer. None comes back for a broken escape, a backslash, a zero byte, a ".." step
// or a missing entry page.
std::optional<fs::path> dist_file_for(const fs::path& dist, std::string_view target) {
  auto decoded = decoded_path(target);
  if (!decoded) return std::nullopt;
  std::string path = *decoded;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  // Checked on the decoded path, so "%2e%2e" is caught as well. Leading slashes are already gone,
  // because joining an absolute path to dist would replace dist instead of extending it.
  for (const auto& piece : fs::path(path)) {
    if (piece == "..") return std::nullopt;
  }
  const auto is_file = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
  };
  const fs::path entry = dist / core::kEntryPage;
  if (!path.empty()) {
    for (const fs::path& candidate : {dist / path, dist / (path + ".html"), dist / path / "index.html"}) {
      // An address that names the entry page itself is not answered here, so that it also goes
      // through the choice of form below.
      if (candidate != entry && is_file(candidate)) return candidate;
    }
  }
  if (!is_file(entry)) return std::nullopt;
  // The entry page in the form for a browser that the address opens.
  const fs::path opened = dist / core::entry_page_for(target, core::EntryWindow::browser);
  // A build without a file for that form falls back to the plain entry page.
  return is_file(opened) ? opened : entry;
}

// The strict counterpart of dist_file_for: the path is taken as given, with no decoding, no
// guessed endings and no entry page in place of a missing file. An absolute path is refused, since
// joining it would leave dist.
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

// The extension is compared exactly, so ".HTML" counts as unknown and is sent as plain bytes.
// worth_compressing relies on these types, so a new text type added here may need a place there
// too.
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

// Gives the compressed form of a file, preferring the build's own copy over one made here. A
// result is kept by path and used again while size and modification time stay the same, so a
// rebuilt front end is picked up without a restart.
std::optional<CompressedFiles::Form> CompressedFiles::brotli(const fs::path& file, const std::string& bytes) {
  if (!worth_compressing(file)) return std::nullopt;
  std::error_code ec;
  const auto changed = fs::last_write_time(file, ec);
  // Guards the kept forms and also the digest table that build_copy fills, so build_copy must be
  // called with the lock held. It is held during compression too, so a second request for the same
  // file waits and then finds the result.
  const std::lock_guard lock(mutex_);
  const std::string key = file.string();
  // When the modification time cannot be read, a kept form is not used and the new one is not
  // stored, as there is nothing to tell a changed file by.
  if (auto it = kept_.find(key); it != kept_.end() && !ec && it->second.size == bytes.size() &&
                                  it->second.changed == changed) {
    return it->second.form;
  }
  Form form;
  if (auto copy = build_copy(file, bytes)) {
    form = {std::make_shared<const std::string>(std::move(*copy)), true};
  } else if (auto made = compress_here(bytes)) {
    form = {std::make_shared<const std::string>(std::move(*made)), false};
  } else {
    return std::nullopt;
  }
  if (!ec) kept_[key] = Kept{bytes.size(), changed, form};
  return form;
}

// Looks for a ready-made copy by content and not by name: the file's SHA-256 is matched against
// the digests stored beside the packed files.
std::optional<std::string> CompressedFiles::build_copy(const fs::path& file, const std::string& bytes) {
  if (!digests_read_) {
    // Set before the folder is read, so it is read once even if that fails. Copies added later are
    // not seen by this object.
    digests_read_ = true;
    std::error_code ec;
    for (fs::directory_iterator it(packed_, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".sha256") continue;
      std::string digest = read_whole(it->path());
      while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
      fs::path packed = it->path();
      // The packed file shares the digest file's name up to the last extension: "a.sha256" leads
      // to "a.br".
      by_digest_[digest] = packed.replace_extension(".br");
    }
  }
  if (by_digest_.empty()) return std::nullopt;
  auto digest = engine::sha256_file(file);
  if (!digest) return std::nullopt;
  const auto found = by_digest_.find(*digest);
  if (found == by_digest_.end()) return std::nullopt;
  std::string packed = read_whole(found->second);
  // A copy cut short or made of other bytes is never sent.
  auto unpacked = shell::brotli_decompress(packed, bytes.size());
  if (!unpacked || *unpacked != bytes) return std::nullopt;
  return packed;
}

bool accepts_brotli(std::string_view accept_encoding) {
  std::size_t start = 0;
  // Runs up to and including the end of the text. After the last item, end equals the size, start
  // becomes one more than that and the loop stops.
  while (start <= accept_encoding.size()) {
    const std::size_t end = std::min(accept_encoding.find(',', start), accept_encoding.size());
    std::string_view coding = accept_encoding.substr(start, end - start);
    start = end + 1;
    std::string_view weight;
    if (const std::size_t semi = coding.find(';'); semi != std::string_view::npos) {
      weight = coding.substr(semi + 1);
      coding = coding.substr(0, semi);
    }
    const auto trim = [](std::string_view text) {
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      return text;
    };
    // Only "br" by name counts; a "*" is passed over. The first "br" found decides, whatever
    // follows it.
    if (trim(coding) != "br") continue;
    weight = trim(weight);
    if (!weight.starts_with("q=")) return true;
    // q=0, 0.0, 0.00 or 0.000 refuses it.
    const std::string_view q = weight.substr(2);
    // Any character other than '0' and '.' means a weight above zero: for "gzip, br;q=0.5" the 5
    // is found and the answer is yes, for "br;q=0.0" nothing is found and it is no. An empty
    // weight counts as yes.
    return q.find_first_not_of("0.") != std::string_view::npos || q.empty();
  }
  return false;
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

// Starts from the command's answer when it is an object, else from an empty one. The server
// address is overwritten in either case, while the other fields are filled in only where they are
// missing, or, for the token, not a string.
json::Value companion_info_here(const json::Value* answered, std::uint16_t port, std::string_view token) {
  json::Value info = answered != nullptr && answered->is_object() ? *answered : json::Value::object();
  const std::string here = "http://127.0.0.1:" + std::to_string(port);
  info["server_url"] = here;
  if (!info.contains("pairing_token") || !info["pairing_token"].is_string()) info["pairing_token"] = std::string(token);
  if (!info.contains("companion_url")) info["companion_url"] = here + "/companion";
  if (!info.contains("qr_svg")) info["qr_svg"] = "";
  return info;
}

// Listens on the loopback address and returns the port in use. With port 0 the system picks a free
// one, which is why the number is read back from the socket. Each step runs only if the one before
// it succeeded.
std::optional<std::uint16_t> bind_loopback(std::uint16_t port) {
  auto acceptor = std::make_unique<tcp::acceptor>(core::runtime());
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor->open(endpoint.protocol(), ec);
  // Has to be set before bind to count. It lets a restarted server take the same port while old
  // connections are still in TIME_WAIT.
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  const std::uint16_t bound = acceptor->local_endpoint(ec).port();
  if (ec) return std::nullopt;
  // Stored only once everything has worked, so a failed call leaves the earlier acceptor, if there
  // is one, in place.
  listener() = std::move(acceptor);
  return bound;
}

// Needs a successful bind_loopback before it, as accept_loop dereferences the stored acceptor. It
// returns at once, and the serving goes on in the runtime.
void start_serving(std::shared_ptr<DevBridgeState> bridge) {
  if (!bridge->routes)
    bridge->routes = std::make_shared<bridge::BridgeRouter>(bridge::build_bridge_router(bridge->state->bridge));
  const fs::path dist = bridge->dist;
  // The hook keeps its own copy of the folder path, so it does not depend on the bridge state,
  // which is moved into the accept loop below.
  bridge::set_asset_hook([dist](std::string_view path) -> std::optional<bridge::Asset> {
    auto file = dist_asset(dist, path);
    if (!file) return std::nullopt;
    return bridge::Asset{read_whole(*file), content_type_for(*file)};
  });
  asio::co_spawn(core::runtime(), accept_loop(std::move(bridge)), asio::detached);
}

}  // namespace quorvel::dev_bridge
