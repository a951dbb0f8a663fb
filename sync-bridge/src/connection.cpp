// One connection of the bridge: its requests read one after the other, each
// passed through the cross-origin layer, the gate and the body limit, routed
// and answered; an event stream's upgrade hands the connection to its
// session.

#include "connection.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "answers.hpp"
#include "await_token.hpp"
#include "connection_limits.hpp"
#include "event_stream.hpp"
#include "request_reader.hpp"
#include "socket_read.hpp"
#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/system_event.hpp"

namespace quorvel::bridge::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Whether the answer's head can be written as the serializer would write it
// without it: an answer to an HTTP/1.1 request whose route left its length
// and its connection to the server.
bool plain_head(const BridgeResponse& response, unsigned version) {
  if (version != 11) return false;
  for (const auto& [name, value] : response.headers) {
    if (beast::iequals(name, "content-length") || beast::iequals(name, "connection") ||
        beast::iequals(name, "transfer-encoding"))
      return false;
  }
  return true;
}

namespace {

void append_header(std::string& out, std::string_view name, std::string_view value) {
  using namespace std::string_view_literals;
  out += name;
  out += ": "sv;
  out += value;
  out += "\r\n"sv;
}

}  // namespace

// The head byte for byte as the serializer writes it: the status line, the
// content type, the route's headers in their order, the ones every answer
// gets, the length, and "Connection: close" when the connection ends after
// it.
void write_plain_head(std::string& out, const BridgeResponse& response, std::size_t length, bool keep_alive,
                      const EveryAnswerHeaders* added) {
  using namespace std::string_view_literals;
  // The lines that are the same in most answers, whole.
  static const std::string vary_line = std::string(kVaryName) + ": " + std::string(kVaryText) + "\r\n";
  static const std::string nosniff_line = std::string(kNosniffName) + ": " + std::string(kNosniffText) + "\r\n";
  out.clear();
  char digits[24];
  if (response.status == 200) {
    out += "HTTP/1.1 200 OK\r\n"sv;
  } else {
    out += "HTTP/1.1 "sv;
    out.append(digits, std::to_chars(digits, digits + sizeof digits, response.status).ptr);
    out += ' ';
    const beast::string_view reason = http::obsolete_reason(static_cast<http::status>(response.status));
    out.append(reason.data(), reason.size());
    out += "\r\n"sv;
  }
  if (!response.content_type.empty()) append_header(out, "Content-Type"sv, response.content_type);
  for (const auto& [name, value] : response.headers) append_header(out, name, value);
  if (added != nullptr) {
    if (added->allow_origin) append_header(out, kAllowOriginName, *added->allow_origin);
    out += vary_line;
    if (added->nosniff) out += nosniff_line;
  }
  out += "Content-Length: "sv;
  out.append(digits, std::to_chars(digits, digits + sizeof digits, length).ptr);
  out += keep_alive ? "\r\n\r\n"sv : "\r\nConnection: close\r\n\r\n"sv;
}

namespace {

constexpr std::size_t kMaxDrainBytes = 64u * 1024u * 1024u;
constexpr std::size_t kFirstReadBytes = 16u * 1024u;

// The opening request of an event stream as the WebSocket layer reads it.
http::request<http::empty_body> upgrade_request(const RequestHead& head, unsigned version) {
  http::request<http::empty_body> request;
  request.method_string(head.method);
  request.target(head.target);
  request.version(version);
  head.each_header([&](std::string_view name, std::string_view value) { request.insert(name, value); });
  return request;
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

// Writes the head and the body, the body from where it is kept (never
// copied); `head_text` is the connection's own, kept for its next answer.
asio::awaitable<bool> write_plain(beast::tcp_stream& stream, const BridgeResponse& response, bool head_only,
                                  bool keep_alive, std::string& head_text, const EveryAnswerHeaders* added) {
  const std::string_view body = response.body_text();
  write_plain_head(head_text, response, body.size(), keep_alive, added);
  std::array<asio::const_buffer, 2> whole{asio::buffer(head_text), asio::buffer(body.data(), head_only ? 0 : body.size())};
  beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(whole);
  // An answer usually fits in the socket's send buffer: written at once (the
  // socket does not block), it needs no trip through the runtime's queue;
  // what the socket does not take now is written as it drains.
  boost::system::error_code ec;
  while (beast::buffer_bytes(rest) > 0) {
    const std::size_t n = stream.socket().write_some(rest, ec);
    if (ec) break;
    rest.consume(n);
  }
  if (!ec) co_return true;
  if (ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
  auto [wait_ec, n] = co_await asio::async_write(stream, rest, kAwait);
  (void)n;
  co_return !wait_ec;
}

// The answer through the HTTP serializer (another version, or a route that
// names the length or the connection itself); a task of its own, so that
// the answers written plainly carry none of its state.
asio::awaitable<bool> write_serialized(beast::tcp_stream& stream, BridgeResponse& response, bool head_only,
                                       unsigned version, bool keep_alive, const EveryAnswerHeaders* added) {
  if (added != nullptr) add_every_answer_headers(*added, response);
  http::response<http::string_body> out{static_cast<http::status>(response.status), version};
  if (!response.content_type.empty()) out.set(http::field::content_type, response.content_type.view());
  for (auto& [name, value] : response.headers) out.insert(name, value);
  const std::size_t length = response.body_text().size();
  if (!head_only) out.body() = response.kept_body ? std::string(*response.kept_body) : std::move(response.body);
  out.content_length(length);
  out.keep_alive(keep_alive);
  http::response_serializer<http::string_body> serializer(out);
  if (head_only) serializer.split(true);
  const auto done = [&] { return head_only ? serializer.is_header_done() : serializer.is_done(); };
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

// `added`: the headers every answer gets, when this one gets them.
asio::awaitable<bool> write_response(beast::tcp_stream& stream, const RequestHead& head, BridgeResponse response,
                                     unsigned version, bool keep_alive, std::string& head_text,
                                     const EveryAnswerHeaders* added = nullptr) {
  const bool head_only = std::string_view(head.method) == "HEAD";
  if (plain_head(response, version)) {
    auto plain_write = write_plain(stream, response, head_only, keep_alive, head_text, added);
    co_return co_await std::move(plain_write);
  }
  auto serialized = write_serialized(stream, response, head_only, version, keep_alive, added);
  co_return co_await std::move(serialized);
}

// The time a connection has to send the head of its next request, kept by
// one timer that is moved on only when it rings: a request costs a reading
// of the clock, not a timer set and cancelled. When the time is up before
// the head is in, the socket is closed, which ends the read.
class HeadDeadline : public std::enable_shared_from_this<HeadDeadline> {
 public:
  using Clock = std::chrono::steady_clock;
  HeadDeadline(const asio::any_io_executor& executor, tcp::socket& socket) : timer_(executor), socket_(&socket) {}

  // The head must be in by `due`.
  void set(Clock::time_point due) {
    due_ = due;
    if (!armed_ || due < timer_.expiry()) arm(due);
  }
  // The head is in: no time runs until the next set().
  void clear() { due_ = Clock::time_point::max(); }
  // The connection ends or is handed on: the timer lets go of its socket.
  void stop() {
    socket_ = nullptr;
    armed_ = false;
    timer_.cancel();
  }

 private:
  void arm(Clock::time_point at) {
    armed_ = true;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), at](boost::system::error_code ec) { self->rang(ec, at); });
  }
  // A wait that was cancelled, or replaced by a sooner one, does nothing.
  void rang(boost::system::error_code ec, Clock::time_point at) {
    if (ec || socket_ == nullptr || at != timer_.expiry()) return;
    armed_ = false;
    if (due_ == Clock::time_point::max()) return;
    if (Clock::now() < due_) {
      arm(due_);
      return;
    }
    boost::system::error_code ignored;
    socket_->close(ignored);
  }

  asio::steady_timer timer_;
  tcp::socket* socket_;
  Clock::time_point due_ = Clock::time_point::max();
  bool armed_ = false;
};

// Reads until the parser has a request's head, as the HTTP reader does
// (what the buffer holds is parsed first, more is read while the parser
// needs it), straight from the socket, whose deadline is the connection's.
asio::awaitable<boost::system::error_code> read_head(RequestSocketReader& socket, beast::flat_buffer& buffer,
                                                     RequestReader& parser) {
  boost::system::error_code ec;
  while (!parser.is_header_done()) {
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      // The head is parsed in one piece, once all of it is in.
      if (parser.is_header_done() &&
          parser.refuses_folds(std::string_view(static_cast<const char*>(buffer.data().data()), used)))
        co_return http::error::bad_value;
      buffer.consume(used);
      if (ec && ec != http::error::need_more) co_return ec;
      if (!ec) continue;
      ec = {};
    }
    const std::size_t size = beast::read_size(buffer, 65536);
    if (size == 0) co_return http::error::buffer_overflow;
    auto [read_ec, n] = co_await socket.read_some(buffer.prepare(size), kAwait);
    buffer.commit(n);
    if (read_ec == asio::error::eof) {
      if (!parser.got_some()) co_return http::error::end_of_stream;
      parser.put_eof(ec);
      if (!ec && !parser.is_header_done()) ec = http::error::partial_message;
      co_return ec;
    }
    if (read_ec) co_return read_ec;
  }
  co_return ec;
}

// Whether `text` begins with a request line in its form: a method, a
// target of anything but line ends and "HTTP/1." and a digit. Its target may
// hold what a path must not (a NUL): that is a request all the same.
bool begins_request_line(std::string_view text) {
  const std::size_t end = text.find("\r\n");
  if (end == std::string_view::npos) return false;
  const std::string_view line = text.substr(0, end);
  const std::size_t method_end = line.find(' ');
  if (method_end == 0 || method_end == std::string_view::npos) return false;
  for (const char c : line.substr(0, method_end))
    if (c <= ' ' || c > '~') return false;
  const std::size_t version_at = line.rfind(' ');
  if (version_at == method_end) return false;
  const std::string_view version = line.substr(version_at + 1);
  if (version.size() != 8 || !version.starts_with("HTTP/1.") || version[7] < '0' || version[7] > '9') return false;
  const std::string_view target = line.substr(method_end + 1, version_at - method_end - 1);
  return !target.empty() && target.find('\n') == std::string_view::npos && target.find('\r') == std::string_view::npos;
}

// The answer to a request whose head could not be read as HTTP, or none
// when it is not HTTP at all (then the connection just ends). `line_read`:
// the request line was read before the failure.
std::optional<BridgeResponse> malformed_head_answer(const boost::system::error_code& ec, bool line_read,
                                                    std::string_view unread) {
  if (ec.category() != http::make_error_code(http::error::bad_target).category()) return std::nullopt;
  if (ec == http::error::need_more || ec == http::error::end_of_stream || ec == http::error::partial_message ||
      ec == http::error::header_limit || ec == http::error::body_limit || ec == http::error::buffer_overflow)
    return std::nullopt;
  if (!line_read && !begins_request_line(unread)) return std::nullopt;
  if (ec == http::error::bad_target) return plain(400, "Bad Request: the path holds a character that is not allowed");
  if (ec == http::error::bad_field || ec == http::error::bad_value)
    return plain(400, "Bad Request: a header holds a character that is not allowed");
  if (ec == http::error::bad_content_length || ec == http::error::multiple_content_length ||
      ec == http::error::bad_transfer_encoding)
    return plain(400,
                 "Bad Request: a body's length is given once, as one Content-Length of digits or as "
                 "Transfer-Encoding: chunked, never both");
  return plain(400, "Bad Request: the request's head is not HTTP/1.1");
}

// The answer to a head the reader refused itself.
BridgeResponse head_problem_answer(const RequestReader& parser) {
  switch (parser.problem()) {
    case HeadProblem::UnknownCoding:
      return plain(501, "Not Implemented: a body is read here only as sent, or as Transfer-Encoding: chunked alone");
    case HeadProblem::DoubledField:
      return plain(400, "Bad Request: the " + std::string(parser.doubled()) + " header is given more than once");
    case HeadProblem::FoldedField: return plain(400, "Bad Request: a header's value goes on over a line end");
    case HeadProblem::BadCoding:
    case HeadProblem::None: break;
  }
  return *malformed_head_answer(http::error::bad_transfer_encoding, true, {});
}

// Reads what the client is still sending (a body we refused) for a while,
// so that closing does not reset the connection before the client has read
// the answer. The buffer is this connection's own: lanes drain at once.
asio::awaitable<void> drain_before_close(beast::tcp_stream& stream) {
  stream.expires_after(std::chrono::seconds(5));
  std::array<char, 16384> sink;
  std::size_t drained = 0;
  while (drained < kMaxDrainBytes) {
    auto [drain_ec, n] = co_await stream.async_read_some(asio::buffer(sink), kAwait);
    if (drain_ec) break;
    drained += n;
  }
}

}  // namespace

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
  RequestSocketReader reader(stream.socket());
  const auto deadline = std::make_shared<HeadDeadline>(stream.get_executor(), stream.socket());
  const struct DeadlineStopped {
    std::shared_ptr<HeadDeadline> deadline;
    ~DeadlineStopped() { deadline->stop(); }
  } deadline_stopped{deadline};
  beast::flat_buffer buffer;
  // The text of each answer's head, written in the same place every time.
  std::string head_text;
  const ToolSharingLookup sharing = factory_sharing_lookup(bridge);
  const ServerLimits limits = server_limits();
  const auto started = std::chrono::steady_clock::now();

  // While the connection waits for its caller, its place may be given to a
  // new connection from this computer (it has waited so since its accept):
  // until its request's head is in, and for a caller that shows no
  // credential of this computer until its body is in as well, so that
  // sockets that send the start of a request and stop hold no place that
  // the program's own requests need. The closer runs on this lane after this
  // start, so the stream is there.
  ending->now = [&stream] { stream.close(); };
  const struct EndingCleared {
    std::shared_ptr<ConnectionEnding> ending;
    ~EndingCleared() { ending->now = nullptr; }
  } cleared{ending};

  // A new connection that says nothing is closed soon, so that idle ones
  // cannot hold the places of callers who would say something.
  deadline->set(started + std::min(limits.request_first_byte, limits.request_head));
  {
    auto [first_ec, first_n] = co_await reader.read_some(buffer.prepare(kFirstReadBytes), kAwait);
    if (first_ec) co_return;
    buffer.commit(first_n);
  }
  bool first_request = true;
  // One request's head and body at a time, their room kept from one request
  // to the next.
  BridgeRequest request;
  // The route's match, whose parameters' room a request leaves to the next.
  BridgeRouter::Match match;

  while (true) {
    // A connection that does not send a whole request in time is closed:
    // idle and half-sent ones would otherwise hold their descriptors. The
    // first request's time runs from the connection's start.
    if (first_request) {
      deadline->set(started + limits.request_head);
      first_request = false;
    } else {
      deadline->set(HeadDeadline::Clock::now() + limits.request_head);
      place.waiting(closer);
    }
    request.body.clear();
    request.caller = CallerScope::Computer;
    RequestReader parser(request.head, request.body);
    // The declared length is judged once the head is in, so that an
    // over-long body can be answered 413 after the gate rather than cut off.
    parser.body_limit(boost::none);
    auto reading = read_head(reader, buffer, parser);
    const boost::system::error_code read_ec = co_await std::move(reading);
    deadline->clear();
    // A head too big to take in, or one that is HTTP but breaks its rules
    // (a NUL in the path or a header, a length given twice or two ways, a
    // body coded otherwise than chunked alone, a header the gate decides by
    // given twice, a folded line), is answered, not cut off; what is no HTTP
    // at all only ends.
    std::optional<BridgeResponse> refusal;
    if (read_ec == http::error::header_limit) {
      refusal = plain(431, "Request Header Fields Too Large");
    } else if (read_ec && parser.problem() != HeadProblem::None) {
      refusal = head_problem_answer(parser);
    } else if (read_ec) {
      const auto unread = buffer.data();
      refusal = malformed_head_answer(read_ec, parser.version() != 0,
                                      std::string_view(static_cast<const char*>(unread.data()), unread.size()));
    } else if (request.head.header("transfer-encoding") != nullptr && !parser.chunked()) {
      refusal = malformed_head_answer(http::error::bad_transfer_encoding, true, {});
    }
    if (refusal && place.serving()) {
      const RequestHead no_head;
      const unsigned said_version = parser.version() ? parser.version() : 11;
      auto saying = write_response(stream, no_head, std::move(*refusal), said_version, false, head_text);
      const bool said = co_await std::move(saying);
      if (!said) co_return;
      boost::system::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      auto drain = drain_before_close(stream);
      co_await std::move(drain);
      co_return;
    }
    if (read_ec || refusal) co_return;
    const auto declared = parser.content_length();
    const bool too_large = declared && *declared > kMaxBodyBytes;
    parser.body_limit(kMaxBodyBytes);
    request.peer = peer;
    const unsigned version = parser.version();
    const RequestHead& head = request.head;

    // Pre-flight requests are answered by the cross-origin layer alone.
    if (!too_large && std::string_view(head.method) == "OPTIONS" && head.header("origin") != nullptr &&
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
      const bool ok = co_await write_response(stream, head, std::move(preflight), version, true, head_text);
      if (!ok) co_return;
      continue;
    }

    const GateResult admission = bridge_request_admission(bridge.pairing_token, peer, head, sharing);
    const GateDecision decision = admission.decision;
    request.caller = admission.scope;
    // This computer's caller that showed the pairing token or a tool's own
    // is served from here; its place was given away meanwhile if not.
    const bool credited = decision == GateDecision::Admit &&
                          (admission.scope == CallerScope::Computer || admission.scope == CallerScope::Tool);
    if (credited && !place.serving()) co_return;
    // A device that showed the pairing token or a share code has paired:
    // its address has the larger share of places from now on.
    if (decision == GateDecision::Admit &&
        (admission.scope == CallerScope::Phone || admission.scope == CallerScope::Share))
      place.paired();
    BridgeResponse response;
    bool keep_alive = parser.keep_alive();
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
      response = body_too_large(head.method, target_path(head.target));
      keep_alive = false;
      handled = true;
    }
    // The body, unless the request is refused already.
    if (!handled && parser.is_done()) {
      // No body (most GETs): nothing more to read.
    } else if (!handled) {
      stream.expires_after(limits.request_body);
      if (const std::string* expect = head.header("expect"); expect != nullptr && *expect == "100-continue") {
        http::response<http::empty_body> go_on{http::status::continue_, version};
        auto [cont_ec, cont_n] = co_await http::async_write(stream, go_on, kAwait);
        (void)cont_n;
        if (cont_ec) co_return;
      }
      auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, kAwait);
      (void)body_n;
      if (body_ec == http::error::body_limit) {
        response = body_too_large(head.method, target_path(head.target));
        keep_alive = false;
        handled = true;
      } else if (body_ec) {
        co_return;
      }
      // The request is in: answering it takes the time it takes.
      stream.expires_never();
    } else {
      // A refused request's body is not read; the connection cannot be kept.
      keep_alive = keep_alive && parser.is_done();
    }

    // Another admitted request (the instance API, an asset) is served once
    // its body is in too.
    if (!handled && !credited && !place.serving()) co_return;
    std::optional<AnswerUnderWay> answering;
    if (!handled) {
      const std::string_view lookup_method =
          std::string_view(head.method) == "HEAD" ? std::string_view("GET") : std::string_view(head.method);
      const auto found = router->find(lookup_method, target_path(head.target), match);
      if (found == BridgeRouter::Lookup::NoPath) {
        response = plain(404, "");
      } else if (found == BridgeRouter::Lookup::NoMethod) {
        response = plain(405, "");
      } else if (match.event_stream) {
        if (auto problem = handshake_problem(head)) {
          response = std::move(*problem);
        } else {
          // The stream's own timers keep the event stream from here.
          deadline->stop();
          EventSocket ws(std::move(stream));
          ending->now = [&ws] {
            boost::system::error_code ignored;
            beast::get_lowest_layer(ws).socket().close(ignored);
          };
          prepare_event_socket(ws, limits);
          // Subscribed before the opening handshake: a client sees every
          // event published once its handshake is done.
          core::EventReceiver receiver = core::subscribe_events(bridge.events);
          const auto opening = upgrade_request(head, version);
          auto [ws_ec] = co_await ws.async_accept(opening, kAwait);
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
        for (const auto& [name, value] : match.params) readable = readable && core::json::is_valid_utf8(value);
        const auto tool = match.params.find("app_id");
        if (!readable) {
          response = plain(400, "Invalid URL: a path parameter is not valid UTF-8 once percent-decoded");
        } else if (tool != match.params.end() && !could_be_tool_id(tool->second)) {
          // An id no tool's folder can be named by is the caller's mistake.
          response = plain(400, "Invalid URL: a tool id has at most 255 bytes and no control character or slash");
        } else {
          // What the handler gets is this route's parameters alone; the map
          // it leaves is filled again by the next match.
          request.params.swap(match.params);
          // Counted until its answer is written, for the program's end.
          answering.emplace();
          response = co_await (*match.handler)(bridge, request);
        }
      }
    }
    const EveryAnswerHeaders added = every_answer_headers(head, response, admission.scope == CallerScope::Tool);
    auto writing = write_response(stream, head, std::move(response), version, keep_alive, head_text, &added);
    const bool written = co_await std::move(writing);
    answering.reset();
    if (!written || !keep_alive) {
      boost::system::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      auto drain = drain_before_close(stream);
      co_await std::move(drain);
      co_return;
    }
  }
}

}  // namespace quorvel::bridge::detail
