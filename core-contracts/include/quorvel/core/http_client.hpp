#pragma once
// The one HTTP client every part of the program uses: model downloads, update
// lists, the local model server, catalogue and account calls. It speaks only
// http and https (redirects included), always verifies certificates, bounds
// every exchange in time and size, and can hand the body over chunk by chunk.
// Calls block; run them on the blocking pool. Any thread may call at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::core::http {

enum class Method { Get, Post, Put, Patch, Delete, Head };

struct Header {
  std::string name;
  std::string value;
};

// Header fields in the order they were added; names compare without regard
// to ASCII case.
class Headers {
public:
  void add(std::string name, std::string value);
  // Drops every field of that name, then adds this one.
  void set(std::string name, std::string value);
  // The first field of that name.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Header>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

private:
  std::vector<Header> entries_;
};

// Stops a transfer that stays below `bytes_per_second` for `period` on end.
struct LowSpeedLimit {
  std::uint64_t bytes_per_second = 0;
  std::chrono::seconds period{0};  // at least one second
};

// How many redirects a request that follows them may take.
inline constexpr int kMaxRedirects = 5;
// Response header fields together may not pass this many bytes.
inline constexpr std::uint64_t kMaxHeaderBytes = 256 * 1024;

struct Response;

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  // Sent with POST, PUT, PATCH and DELETE; GET and HEAD must leave it empty.
  std::string body;

  // The whole exchange, from connecting to the last body byte; zero: no limit.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // Connecting, TLS handshake included; zero: only `timeout` applies.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::optional<LowSpeedLimit> low_speed;
  // The answer's body may hold at most this many bytes (of this answer, so
  // after `range_from`).
  std::optional<std::uint64_t> max_body_bytes;
  // Asks for the body from this byte offset on (`Range: bytes=N-`).
  std::optional<std::uint64_t> range_from;
  // Follows up to kMaxRedirects redirects, only to http and https.
  bool follow_redirects = false;

  // Called once with the final answer's status and headers (body still
  // empty) before any body byte is handed on; false cancels the transfer.
  std::function<bool(const Response& head)> on_head;
  // When set, receives the body chunk by chunk instead of Response::body;
  // false cancels the transfer.
  std::function<bool(std::string_view chunk)> on_chunk;
  // When set, asked every few tens of milliseconds while the exchange runs,
  // also while it waits for the answer; true ends it as Cancelled and closes
  // its connection.
  std::function<bool()> stop_requested;
};

struct Response {
  int status = 0;
  // From our own table of standard phrases (not the server's); empty for
  // codes it does not know.
  std::string_view reason;
  Headers headers;
  // Empty when the request streamed its body through on_chunk.
  std::string body;
  // The server answered 206 Partial Content.
  bool partial = false;
};

enum class ErrorKind {
  InvalidUrl,         // the URL does not parse
  UnsupportedScheme,  // a scheme other than http/https, given or redirected to
  InvalidRequest,     // a bad header, a body on GET/HEAD, a negative limit
  Connect,            // no connection: refused, unreachable, name not found
  ConnectTimeout,     // no connection within connect_timeout
  Timeout,            // the whole exchange passed timeout
  TooSlow,            // below the low-speed floor for its whole period
  TooLarge,           // the body (or its announced length) passed the cap
  Cancelled,          // on_head or on_chunk said stop (or threw)
  Tls,                // handshake or certificate failure
  Transfer,           // anything else that broke the exchange
};

// A plain message fit for a log; it never holds a request body, a header
// value or the URL's path and query.
struct Error {
  ErrorKind kind = ErrorKind::Transfer;
  std::string message;

  bool operator==(const Error&) const = default;
};

// The kind's name as written above, e.g. "TooLarge".
std::string_view error_kind_name(ErrorKind kind);

// The standard reason phrase of a status code ("OK", "Not Found",
// "Range Not Satisfiable"); empty for codes outside the table.
std::string_view reason_phrase(int status);

// Runs one exchange. HTTP error statuses are answers, not errors; nothing
// throws.
std::expected<Response, Error> send(const Request& request) noexcept;

}  // namespace quorvel::core::http
