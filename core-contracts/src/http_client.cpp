/*
 * Runs one HTTP exchange through libcurl and returns either a Response or an Error with a kind.
 * send wraps run, which checks the request and the URL, builds the header list, sets the options
 * on an easy handle and gives it to perform. While the transfer runs, curl calls back into one
 * Transfer object that collects headers and body, keeps the size limits and records why it
 * stopped. run looks at that record before curl's own result code, because a callback that refuses
 * data shows up in curl only as a general failure. global_init comes first in run, ahead of
 * everything that goes through curl().
 */
#include "quorvel/core/ascii.hpp"
#include "quorvel/core/http_client.hpp"

#include <cstdlib>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "curl_library.hpp"

namespace quorvel::core::http {

// ---------------------------------------------------------------- Headers

void Headers::add(std::string name, std::string value) { entries_.push_back({std::move(name), std::move(value)}); }

// Drops every field of that name, whatever its ASCII case, and appends the new one, so it moves to
// the end: setting "accept" on Accept, Host, Accept leaves Host, accept.
void Headers::set(std::string name, std::string value) {
  // The erase has to come before the moves below, as the lambda reads name by reference.
  std::erase_if(entries_, [&](const Header& h) { return ascii_iequal(h.name, name); });
  add(std::move(name), std::move(value));
}

// Gives the first match. The view points into entries_, so it must not be used after the headers
// change. An empty value is still a value; only a missing field gives nullopt.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const Header& h : entries_)
    if (ascii_iequal(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

// Keeps the order in which the fields were added, for names that may repeat such as Set-Cookie.
// The views have the same short life as the one from get.
std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Header& h : entries_)
    if (ascii_iequal(h.name, name)) out.emplace_back(h.value);
  return out;
}

// ---------------------------------------------------------------- names

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidUrl: return "InvalidUrl";
    case ErrorKind::UnsupportedScheme: return "UnsupportedScheme";
    case ErrorKind::InvalidRequest: return "InvalidRequest";
    case ErrorKind::Connect: return "Connect";
    case ErrorKind::ConnectTimeout: return "ConnectTimeout";
    case ErrorKind::Timeout: return "Timeout";
    case ErrorKind::TooSlow: return "TooSlow";
    case ErrorKind::TooLarge: return "TooLarge";
    case ErrorKind::Cancelled: return "Cancelled";
    case ErrorKind::Tls: return "Tls";
    case ErrorKind::Transfer: return "Transfer";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler can warn when a new kind is not listed.
  return "Transfer";
}

// Binary search over a fixed table, so a new row must go in at its place in the order. The views
// refer to string literals and stay valid for the whole run of the program.
std::string_view reason_phrase(int status) {
  struct Entry {
    int status;
    std::string_view phrase;
  };
  // Sorted by code.
  static constexpr std::array<Entry, 61> kTable{{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {511, "Network Authentication Required"},
  }};
  // lower_bound finds the first row whose code is not below the status, which need not be equal:
  // 306 lands on the row for 307, and 599 on the end. Both give an empty phrase.
  auto it =
      std::lower_bound(kTable.begin(), kTable.end(), status, [](const Entry& e, int code) { return e.status < code; });
  return (it != kTable.end() && it->status == status) ? it->phrase : std::string_view{};
}

// ---------------------------------------------------------------- the exchange

namespace {

constexpr const char* kAllowedProtocols = "http,https";

using detail::curl;

// curl_library returns null when it fails and leaves the cause in why, which becomes part of the
// error text.
std::expected<void, Error> global_init() {
  std::string why;
  if (detail::curl_library(why) == nullptr)
    return std::unexpected(Error{ErrorKind::Transfer, "the HTTP library did not start: " + why});
  return {};
}

// These deleters free the curl objects on every early return below; unique_ptr does not call them
// for a null pointer.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
// Frees the whole chain from its first node, so a ListPtr must always hold the head of the list.
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
// Strings that curl's URL functions hand out have to go back to curl's own free.
struct CurlStringDeleter {
  void operator()(char* text) const { curl().free(text); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl().multi_cleanup(multi); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;

Error error(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

// URL schemes are case-insensitive, so HTTP passes as http does.
bool allowed_scheme(std::string_view scheme) { return ascii_iequal(scheme, "http") || ascii_iequal(scheme, "https"); }

// The URL handle curl will use, or why the URL cannot be used. Nothing of
// the URL goes into the message: its query may carry a key.
std::expected<UrlPtr, Error> parse_url(const std::string& text) {
  UrlPtr url(curl().url());
  if (!url) return std::unexpected(error(ErrorKind::Transfer, "out of memory"));
  // With no flags curl neither guesses nor fills in a scheme, so a bare "example.com" is refused
  // here instead of being taken as http.
  CURLUcode rc = curl().url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc == CURLUE_UNSUPPORTED_SCHEME)
    return std::unexpected(error(ErrorKind::UnsupportedScheme, "only http and https URLs are allowed"));
  if (rc != CURLUE_OK)
    return std::unexpected(error(ErrorKind::InvalidUrl, std::string("the URL is not valid: ") + curl().url_strerror(rc)));
  char* raw = nullptr;
  rc = curl().url_get(url.get(), CURLUPART_SCHEME, &raw, 0);
  CurlString scheme(raw);
  if (rc != CURLUE_OK || !scheme) return std::unexpected(error(ErrorKind::InvalidUrl, "the URL has no scheme"));
  // curl can be built with more schemes, such as ftp, which pass the parsing above. This check
  // holds the first URL to http and https before any handle exists.
  if (!allowed_scheme(scheme.get()))
    return std::unexpected(error(ErrorKind::UnsupportedScheme, std::string("the scheme `") + scheme.get() +
                                                                   "` is not allowed (only http and https)"));
  return url;
}

// The characters HTTP allows in a token, which is what a field name must be. Space and colon are
// not among them, so a name cannot end early or run into its value.
bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Header names and values are checked so that no value can smuggle in a
// field or a second request. Messages name the field, never its value.
std::expected<void, Error> check_request(const Request& request) {
  for (const Header& h : request.headers.entries()) {
    // all_of is true for an empty string, so emptiness needs its own test.
    if (h.name.empty() ||
        !std::all_of(h.name.begin(), h.name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
      return std::unexpected(error(ErrorKind::InvalidRequest, "a header name is not a valid token"));
    // The length 3 is given because the literal itself holds a NUL, where a plain C string would
    // end and leave only the two line break characters to be searched for.
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return std::unexpected(
          error(ErrorKind::InvalidRequest, "the value of header `" + h.name + "` holds a line break or NUL"));
  }
  // run passes no body on for these two methods, so without this check the caller's bytes would be
  // dropped silently.
  if ((request.method == Method::Get || request.method == Method::Head) && !request.body.empty())
    return std::unexpected(error(ErrorKind::InvalidRequest, "GET and HEAD requests carry no body"));
  // Zero passes: curl then sets no limit on the whole exchange and uses its own default for
  // connecting.
  if (request.timeout.count() < 0 || request.connect_timeout.count() < 0)
    return std::unexpected(error(ErrorKind::InvalidRequest, "a time limit is negative"));
  // curl counts the period in whole seconds and takes a zero in either setting as "off", so a zero
  // here would quietly drop the limit the caller asked for.
  if (request.low_speed) {
    if (request.low_speed->period < std::chrono::seconds(1))
      return std::unexpected(error(ErrorKind::InvalidRequest, "the low-speed period must be at least one second"));
    if (request.low_speed->bytes_per_second == 0)
      return std::unexpected(error(ErrorKind::InvalidRequest, "the low-speed floor must be at least 1 byte/s"));
  }
  return {};
}

// curl takes these settings as long, which has only 32 bits on some platforms; larger values
// become LONG_MAX instead of wrapping round.
long clamp_long(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(value);
}
// Has no lower bound, because check_request has already refused negative time limits.
long clamp_long(std::int64_t value) { return value > LONG_MAX ? LONG_MAX : static_cast<long>(value); }

// Accepts digits only, over the whole text: "12" gives 12, while "", "+5" and "12, 12" give
// nullopt.
std::optional<std::uint64_t> parse_uint(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size()) return std::nullopt;
  // from_chars moves past all the digits even when the number does not fit, so the test above lets
  // such text through. The largest value is returned so that an enormous announced length still
  // counts as too large.
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Strips only space and tab, the blanks HTTP allows around a field value. The result is a view
// into the caller's text.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// What the callbacks share with the call that runs the transfer.
struct Transfer {
  // Set by a callback or by perform when it ends the transfer, and read by run to choose the kind
  // of the error.
  enum class Stop { None, TooLarge, Cancelled };

  // Only a reference, so the request has to outlive the transfer; run ensures this by keeping the
  // Transfer as a local.
  const Request& request;
  Response response;
  // The current answer's fields as they come; obsolete folded lines still
  // join the field before them.
  std::vector<Header> fields;
  // Grows only after a chunk has passed the limit, so it never exceeds max_body_bytes. The
  // subtraction in on_body relies on that.
  std::uint64_t body_bytes = 0;
  // Not reset between answers, so the limit covers the heads of 1xx answers and redirects together
  // with the final one.
  std::uint64_t header_bytes = 0;
  bool head_delivered = false;
  bool connected = false;  // the current connection is up (TLS included)
  Stop stop = Stop::None;
  std::string stop_message;

  explicit Transfer(const Request& r) : request(r) {}

  // Returns false so that a caller can record the reason and refuse the data in one statement.
  bool halt(Stop why, std::string message) {
    stop = why;
    stop_message = std::move(message);
    return false;
  }

  // Hands the final answer's head to on_head once; false stops.
  bool deliver_head() {
    if (head_delivered) return true;
    // Set before the receiver is called, so on_head runs at most once, even when it throws or
    // refuses.
    head_delivered = true;
    response.reason = reason_phrase(response.status);
    response.partial = response.status == 206;
    if (!request.on_head) return true;
    // An exception must not travel through curl's C code, so it is turned into a recorded stop
    // here.
    try {
      if (!request.on_head(response)) return halt(Stop::Cancelled, "the receiver stopped the transfer");
    } catch (const std::exception& e) {
      return halt(Stop::Cancelled, std::string("the receiver failed: ") + e.what());
    } catch (...) {
      return halt(Stop::Cancelled, "the receiver failed");
    }
    return true;
  }

  // At the blank line that ends an answer's head: refuses the body at once
  // when its announced length passes the cap.
  void publish_fields() {
    // Built anew each time: run publishes again after the transfer to pick up trailers, and adding
    // to the old list would double every field.
    response.headers = Headers{};
    for (const Header& h : fields) response.headers.add(h.name, h.value);
  }

  // Does not call on_head. That waits for the first body bytes or for the end of the transfer, so
  // the receiver is not shown an interim answer or a redirect that is being followed.
  bool end_of_head() {
    publish_fields();
    const int status = response.status;
    // An answer to HEAD may announce a length for a body it does not send, so the announcement
    // says nothing about what will arrive.
    if (!request.max_body_bytes || request.method == Method::Head) return true;
    // Informational answers, 204 and 304 have no body to limit.
    if (status < 200 || status == 204 || status == 304) return true;
    // A redirect curl is about to follow has its body skipped.
    if (request.follow_redirects && status / 100 == 3 && response.headers.contains("Location")) return true;
    auto length = response.headers.get("Content-Length");
    if (!length) return true;
    // With a limit of 1000, an announced 1000 goes on and 1001 stops before any body is read. A
    // length that is not a plain number passes here, and on_body still counts what really arrives.
    auto announced = parse_uint(trim(*length));
    if (announced && *announced > *request.max_body_bytes)
      return halt(Stop::TooLarge, "the answer announces " + std::to_string(*announced) +
                                      " bytes, more than the limit of " + std::to_string(*request.max_body_bytes));
    return true;
  }

  bool on_header_line(std::string_view line) {
    // Counts the line with its line end, and before anything is stored, so the line that passes
    // the limit is not kept.
    header_bytes += line.size();
    if (header_bytes > kMaxHeaderBytes)
      return halt(Stop::TooLarge, "the answer's headers pass " + std::to_string(kMaxHeaderBytes) + " bytes");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
      // A new answer (after a 1xx or a redirect): its head replaces the last.
      fields.clear();
      response.headers = Headers{};
      response.status = 0;
      // The code is the three characters after the first space. In "HTTP/2 200" the space is at 6,
      // so the line needs at least 10 characters and the code is at 7 to 9. A shorter line, or one
      // with "20x" there, leaves the status at 0.
      auto space = line.find(' ');
      if (space != std::string_view::npos && line.size() >= space + 4) {
        int code = 0;
        auto digits = line.substr(space + 1, 3);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        if (ec == std::errc() && end == digits.data() + digits.size()) response.status = code;
      }
      return true;
    }
    if (line.empty()) return end_of_head();
    if (line.front() == ' ' || line.front() == '\t') {
      // An obsolete folded continuation of the previous field.
      if (!fields.empty()) {
        // The fold becomes a single space: "X: a" followed by an indented "b" gives the value "a
        // b". A continuation with no field before it is dropped.
        fields.back().value += ' ';
        fields.back().value += trim(line);
      }
      return true;
    }
    auto colon = line.find(':');
    // A line with no colon or no name is skipped; it does not fail the transfer.
    if (colon == std::string_view::npos || colon == 0) return true;
    // Splits at the first colon only, so a value such as a URL in Location keeps its own colons.
    fields.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    return true;
  }

  bool on_body(std::string_view chunk) {
    // The head goes out before the first chunk, so a receiver can judge the status before it gets
    // any data.
    if (!deliver_head()) return false;
    // Compares with the room left instead of adding, which could overflow. With a limit of 10 and
    // 8 bytes received, a chunk of 2 passes and one of 3 stops the transfer, with none of that
    // chunk handed on.
    if (request.max_body_bytes && chunk.size() > *request.max_body_bytes - body_bytes)
      return halt(Stop::TooLarge,
                  "the answer passes the limit of " + std::to_string(*request.max_body_bytes) + " bytes");
    body_bytes += chunk.size();
    // When the caller takes chunks itself, response.body stays empty.
    if (!request.on_chunk) {
      response.body.append(chunk);
      return true;
    }
    try {
      if (!request.on_chunk(chunk)) return halt(Stop::Cancelled, "the receiver stopped the transfer");
    } catch (const std::exception& e) {
      return halt(Stop::Cancelled, std::string("the receiver failed: ") + e.what());
    } catch (...) {
      return halt(Stop::Cancelled, "the receiver failed");
    }
    return true;
  }
};

// curl takes a returned count other than the one it passed as an order to abort, so 0 stops the
// transfer. The catch is for our own allocations, whose exceptions must not reach curl.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    return t->on_header_line(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    t->halt(Transfer::Stop::Cancelled, "out of memory while reading the answer's headers");
    return 0;
  }
}

// Works as header_callback does, for body data.
size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    return t->on_body(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    t->halt(Transfer::Stop::Cancelled, "out of memory while reading the answer");
    return 0;
  }
}

// A new socket: the connection it leads to is not up yet.
int sockopt_callback(void* user, curl_socket_t, curlsocktype) {
  // A redirect to another host opens a new socket, so a time limit that strikes there counts as a
  // connect problem again.
  static_cast<Transfer*>(user)->connected = false;
  return CURL_SOCKOPT_OK;
}

// Connected (TLS done), the request is about to go out.
int prereq_callback(void* user, char*, char*, int, int) {
  // Also called when a connection is reused and no new socket was made.
  static_cast<Transfer*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

// curl's buffer usually says more than the general text for the code, but not every failure fills
// it; run clears it first so that empty means no message.
std::string curl_text(CURLcode code, const char* errbuf) {
  return (errbuf && errbuf[0] != '\0') ? std::string(errbuf) : std::string(curl().easy_strerror(code));
}

// A code missing from this list is reported as a general Transfer error by map_curl_error.
bool is_tls_error(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED: return true;
    default: return false;
  }
}

// Where the transfer ended up, by scheme: after a refused redirect it is
// the redirect's target.
bool effective_scheme_allowed(CURL* easy) {
  // Belongs to the easy handle, so unlike the scheme below it is not freed here.
  char* effective = nullptr;
  if (curl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) return true;
  UrlPtr url(curl().url());
  // The flag lets curl parse a scheme it does not support, which is the very case being looked
  // for. Whenever the scheme cannot be found out the answer is true, so no redirect is blamed
  // without evidence.
  if (!url || curl().url_set(url.get(), CURLUPART_URL, effective, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return true;
  char* raw = nullptr;
  if (curl().url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return true;
  CurlString scheme(raw);
  return !scheme || allowed_scheme(scheme.get());
}

// Called only when no stop was recorded, so the failures seen here come from curl or the network
// and not from a receiver or a size limit.
Error map_curl_error(CURLcode code, const char* errbuf, CURL* easy, const Transfer& t,
                     std::chrono::steady_clock::duration elapsed) {
  const Request& r = t.request;
  switch (code) {
    // curl uses this code both for a scheme outside the allowed list and for an answer without an
    // HTTP status line, so the address it ended at decides between them.
    case CURLE_UNSUPPORTED_PROTOCOL:
      if (!effective_scheme_allowed(easy))
        return error(ErrorKind::UnsupportedScheme, "a redirect led to a scheme other than http or https");
      return error(ErrorKind::Transfer, "the answer is not HTTP: " + curl_text(code, errbuf));
    case CURLE_URL_MALFORMAT: return error(ErrorKind::InvalidUrl, "the URL is not valid: " + curl_text(code, errbuf));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return error(ErrorKind::Connect, "could not connect: " + curl_text(code, errbuf));
    case CURLE_OPERATION_TIMEDOUT: {
      // curl reports every time limit with the same code; tell them apart by
      // the phase the transfer was in and by the time it took.
      const bool whole_passed = r.timeout.count() > 0 && elapsed >= r.timeout;
      // With 5000 ms to connect and 30000 ms in all, a stop after 5 s without a connection is
      // ConnectTimeout; one after 30 s is Timeout even if still unconnected.
      if (!t.connected && !whole_passed)
        return error(ErrorKind::ConnectTimeout,
                     "no connection within " + std::to_string(r.connect_timeout.count()) + " ms");
      // The low-speed abort cannot fire before its period has passed; curl's
      // whole-exchange timer may fire a hair before our own clock says so.
      const bool slow_possible = r.low_speed && elapsed >= r.low_speed->period;
      // With a period of 10 s and a limit of 60000 ms, a stop after 12 s on a live connection is
      // TooSlow. With a limit of 5000 ms, a stop at 4.999 s comes before the period has passed and
      // is a Timeout.
      if (t.connected && !whole_passed && slow_possible)
        return error(ErrorKind::TooSlow, "the transfer stayed below " + std::to_string(r.low_speed->bytes_per_second) +
                                             " bytes/s for " + std::to_string(r.low_speed->period.count()) + " s");
      return error(ErrorKind::Timeout, "no complete answer within " + std::to_string(r.timeout.count()) + " ms");
    }
    case CURLE_TOO_MANY_REDIRECTS:
      return error(ErrorKind::Transfer, "more than " + std::to_string(kMaxRedirects) + " redirects");
    case CURLE_OUT_OF_MEMORY: return error(ErrorKind::Transfer, "out of memory");
    default: break;
  }
  // Comes after the switch, so the codes named there keep their own kinds.
  if (is_tls_error(code)) return error(ErrorKind::Tls, "TLS failed: " + curl_text(code, errbuf));
  return error(ErrorKind::Transfer, "the transfer failed: " + curl_text(code, errbuf));
}

// Collects setopt failures so one check after the set-up covers them all:
// a request that could not be limited as asked must not run.
class Options {
public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <class T>
  void set(CURLoption option, T value) {
    // Once one option fails the later ones are skipped, so the first cause is kept. curl reads the
    // value as a variadic argument, so callers must pass exactly the type the option expects,
    // hence 1L and the casts in run.
    if (first_failure_ == CURLE_OK) first_failure_ = curl().easy_setopt(easy_, option, value);
  }
  CURLcode result() const { return first_failure_; }

private:
  CURL* easy_;
  CURLcode first_failure_ = CURLE_OK;
};

// An empty header value takes curl's special form; the two fields curl would add by itself are
// switched off unless the caller set them.
std::expected<ListPtr, Error> build_header_list(const Request& request) {
  ListPtr list;
  auto append = [&](const std::string& line) {
    // curl copies the text, so a temporary line is enough. On failure it returns null and leaves
    // the old list whole, still owned by list.
    curl_slist* next = curl().slist_append(list.get(), line.c_str());
    if (!next) return false;
    // For a list that is not empty, next is the same head node as before. Without the release,
    // reset would free the chain it is about to hold.
    list.release();
    list.reset(next);
    return true;
  };
  for (const Header& h : request.headers.entries()) {
    // "Name;" is curl's form for a field with an empty value ("Name:" would
    // remove the field).
    if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return std::unexpected(error(ErrorKind::Transfer, "out of memory"));
  }
  // Bodies go out at once: waiting for "100 Continue" only costs a second.
  if (!request.headers.contains("Expect") && !append("Expect:"))
    return std::unexpected(error(ErrorKind::Transfer, "out of memory"));
  // curl would label any body a form; without the caller's type there is none.
  const bool sends_body = request.method == Method::Post || request.method == Method::Put ||
                          request.method == Method::Patch ||
                          (request.method == Method::Delete && !request.body.empty());
  // A name with a colon and nothing after it tells curl to leave out the field it would add.
  if (sends_body && !request.headers.contains("Content-Type") && !append("Content-Type:"))
    return std::unexpected(error(ErrorKind::Transfer, "out of memory"));
  return list;
}

// The environment's no-proxy list with the loopback names added; setting the
// option replaces curl's own reading of the environment.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      list += ',';
      list += value;
      break;
    }
  }
  return list;
}

// How often a transfer that its caller may stop asks whether it should.
constexpr int kStopCheckMs = 50;

// curl_easy_perform, or, for a request its caller may stop, the same steps
// with a look at the caller between them, so that the exchange ends within
// kStopCheckMs of the stop also while it waits for the server.
CURLcode perform(CURL* easy, Transfer& transfer) {
  const Request& request = transfer.request;
  // Without a stop function there is nothing to ask, so curl can block until the exchange ends.
  if (!request.stop_requested) return curl().easy_perform(easy);
  MultiPtr multi(curl().multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl().multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (;;) {
    // Looked at first, so that an exchange stopped before it began is never
    // sent.
    if (request.stop_requested()) {
      transfer.halt(Transfer::Stop::Cancelled, "the caller stopped the transfer");
      // run sees the recorded stop first, so this code only marks the transfer as not completed.
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    // Moves the transfer on as far as it can without waiting. There is only one handle, so a
    // running count of 0 means the exchange is over.
    if (curl().multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      // The message belongs to the multi handle and is gone once the easy handle is removed, so
      // its result is copied out here.
      const CURLMsg* message = curl().multi_info_read(multi.get(), &left);
      result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result : CURLE_OK;
      break;
    }
    // Returns early when a socket has something to do; otherwise the time limit brings the loop
    // back to the stop check.
    if (curl().multi_poll(multi.get(), nullptr, 0, kStopCheckMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // Taking the handle out closes a connection it left half-way.
  curl().multi_remove_handle(multi.get(), easy);
  return result;
}

// Everything that can be refused without the network is refused first, so an invalid request never
// opens a connection.
std::expected<Response, Error> run(const Request& request) {
  if (auto ok = global_init(); !ok) return std::unexpected(ok.error());
  if (auto ok = check_request(request); !ok) return std::unexpected(ok.error());
  auto url = parse_url(request.url);
  if (!url) return std::unexpected(url.error());
  auto header_list = build_header_list(request);
  if (!header_list) return std::unexpected(header_list.error());

  // curl only borrows the URL handle and the header list; both are declared before easy and so are
  // destroyed after it.
  EasyPtr easy(curl().easy_init());
  if (!easy) return std::unexpected(error(ErrorKind::Transfer, "the HTTP library could not make a handle"));

  Transfer transfer(request);
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string range;

  Options o(easy.get());
  o.set(CURLOPT_ERRORBUFFER, errbuf);
  // Keeps curl from using signals for its timeouts, which does not go well with several threads.
  o.set(CURLOPT_NOSIGNAL, 1L);
  o.set(CURLOPT_CURLU, url->get());
  // The same list binds the first request and every redirect, so a server cannot lead the transfer
  // to another protocol.
  o.set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  o.set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  o.set(CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  o.set(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  // Certificates are checked against the trusted authorities and, with the value 2, against the
  // host name; the same holds for an HTTPS proxy.
  o.set(CURLOPT_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_SSL_VERIFYHOST, 2L);
  o.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // Otherwise curl could take bytes without a status line as the body of an HTTP/0.9 answer.
  o.set(CURLOPT_HTTP09_ALLOWED, 0L);
  // The local model server and the app's own bridge live on loopback; a
  // user's proxy must never see those exchanges (they carry the run's key).
  const std::string no_proxy = no_proxy_list();
  o.set(CURLOPT_NOPROXY, no_proxy.c_str());
  o.set(CURLOPT_TIMEOUT_MS, clamp_long(static_cast<std::int64_t>(request.timeout.count())));
  o.set(CURLOPT_CONNECTTIMEOUT_MS, clamp_long(static_cast<std::int64_t>(request.connect_timeout.count())));
  if (request.low_speed) {
    o.set(CURLOPT_LOW_SPEED_LIMIT, clamp_long(request.low_speed->bytes_per_second));
    o.set(CURLOPT_LOW_SPEED_TIME, clamp_long(static_cast<std::int64_t>(request.low_speed->period.count())));
  }
  if (request.range_from) {
    // CURLOPT_RANGE rather than RESUME_FROM: curl would turn a server's full
    // 200 answer into an error, and the caller needs that answer to restart.
    range = std::to_string(*request.range_from) + "-";
    // A range_from of 500 sends "500-", everything after the first 500 bytes. The server may
    // answer 206 or a full 200, and response.partial tells the caller which it was.
    o.set(CURLOPT_RANGE, range.c_str());
  }
  o.set(CURLOPT_HTTPHEADER, header_list->get());
  o.set(CURLOPT_HEADERFUNCTION, &header_callback);
  o.set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  o.set(CURLOPT_WRITEFUNCTION, &write_callback);
  o.set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  // This callback and the prereq one keep Transfer::connected, which map_curl_error needs to tell
  // the time limits apart.
  o.set(CURLOPT_SOCKOPTFUNCTION, &sockopt_callback);
  o.set(CURLOPT_SOCKOPTDATA, static_cast<void*>(&transfer));
  o.set(CURLOPT_PREREQFUNCTION, &prereq_callback);
  o.set(CURLOPT_PREREQDATA, static_cast<void*>(&transfer));

  // The size is given because a body may hold NUL bytes, where curl would otherwise stop counting.
  // curl does not copy these bytes, so request.body must stay unchanged until perform returns.
  auto send_body = [&] {
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    o.set(CURLOPT_POSTFIELDS, request.body.data());
  };
  switch (request.method) {
    case Method::Get: o.set(CURLOPT_HTTPGET, 1L); break;
    case Method::Head: o.set(CURLOPT_NOBODY, 1L); break;
    case Method::Post: send_body(); break;
    // Setting the post fields makes this a POST to curl; the custom name then changes only the
    // method word that is sent.
    case Method::Put:
      send_body();
      o.set(CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case Method::Patch:
      send_body();
      o.set(CURLOPT_CUSTOMREQUEST, "PATCH");
      break;
    // An empty body is not sent at all, so a plain DELETE carries neither a body nor its length.
    case Method::Delete:
      if (!request.body.empty()) send_body();
      o.set(CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }
  if (o.result() != CURLE_OK)
    return std::unexpected(
        error(ErrorKind::Transfer, std::string("the request could not be set up: ") + curl().easy_strerror(o.result())));

  // A steady clock, so a change of the system time cannot turn one kind of timeout into another.
  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = perform(easy.get(), transfer);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  // Checked before the code: a refusing callback makes curl report a write error, which would hide
  // the real reason.
  if (transfer.stop == Transfer::Stop::TooLarge)
    return std::unexpected(error(ErrorKind::TooLarge, std::move(transfer.stop_message)));
  if (transfer.stop == Transfer::Stop::Cancelled)
    return std::unexpected(error(ErrorKind::Cancelled, std::move(transfer.stop_message)));
  if (code != CURLE_OK) return std::unexpected(map_curl_error(code, errbuf, easy.get(), transfer, elapsed));

  // Trailer fields of a chunked body arrive after the head.
  transfer.publish_fields();
  // curl's own record of the last status replaces the one parsed from the status line, unless curl
  // has none.
  long status = 0;
  if (curl().easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0)
    transfer.response.status = static_cast<int>(status);
  // An answer without a body still shows its head to the receiver.
  if (!transfer.deliver_head()) return std::unexpected(error(ErrorKind::Cancelled, std::move(transfer.stop_message)));
  // Set again because deliver_head may have run during the transfer, before the status was read
  // from curl.
  transfer.response.reason = reason_phrase(transfer.response.status);
  transfer.response.partial = transfer.response.status == 206;
  return std::move(transfer.response);
}

}  // namespace

// The boundary for exceptions: whatever run throws, such as a failed allocation, comes back as a
// Transfer error, so callers have only the expected value to check.
std::expected<Response, Error> send(const Request& request) noexcept {
  try {
    return run(request);
  } catch (const std::exception& e) {
    return std::unexpected(Error{ErrorKind::Transfer, std::string("the transfer failed: ") + e.what()});
  } catch (...) {
    return std::unexpected(Error{ErrorKind::Transfer, "the transfer failed"});
  }
}

}  // namespace quorvel::core::http
