/*
 * Signs a connection in through the service's own page in the browser, using a code flow with a
 * PKCE challenge. Beginning opens a local port, sends the browser to the service and leaves a
 * pending entry under a wait id. Finishing takes that entry, listens until the browser comes back
 * with the code, trades the code for a pass and hands the pass to the sign-in store. Each pending
 * sign-in has one strand for its port, sockets and timers, while the table of entries is guarded
 * by a mutex. Finish has to be called with the id that begin returned, before the unclaimed timer
 * drops the entry.
 */
#include "quorvel/connectors/page_sign_in.hpp"

#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "lib/service_exchange.hpp"
#include "quorvel/connectors/connection_checks.hpp"
#include "quorvel/connectors/library_action.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/platform/open_outside.hpp"

namespace quorvel::connectors {

namespace asio = boost::asio;
namespace json = core::json;
namespace http = core::http;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;
using detail::text_member;

// Makes the awaited socket calls hand back their error code as a value instead of throwing, so
// each caller has to look at it.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The acceptor and the connection being served live on one strand, with the
// timers that close them.
struct SignInListener {
  explicit SignInListener(Strand strand) : acceptor(strand) {}
  tcp::acceptor acceptor;
  // The connection accepted last. It is shared because the listener, the coroutine that reads and
  // the read timer may each need it after another has let go.
  std::shared_ptr<tcp::socket> current;
  bool timed_out = false;

  // Closing is also how a wait is ended: a pending accept or read then completes with an error and
  // its coroutine goes on. Closing twice does no harm, as the errors are ignored.
  void close() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (current) current->close(ignored);
  }
};

namespace {

constexpr std::string_view kNotPageText = "This connection does not sign in on a page.";
constexpr std::string_view kNotUnderWayText = "That sign-in is not under way.";
constexpr std::string_view kTooLateText = "The sign-in was not finished in time. Press Sign in to start again.";
constexpr std::string_view kWrongSignInPage = "This is not the sign-in Quorvel is waiting for.";
constexpr std::string_view kNotFinishedPage = "The sign-in was not finished.";
constexpr std::string_view kSignedInPage = "You are signed in.";
constexpr std::size_t kMaxCodeBytes = 2000;
constexpr std::uint64_t kMaxTokenAnswerBytes = 1024 * 1024;

std::mutex& timings_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Hold timings_mutex() while using this reference. page_sign_in_timings() hands out a copy, so its
// callers need no lock.
PageSignInTimings& timings() {
  static PageSignInTimings t;
  return t;
}

std::mutex& opener_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The default asks the platform to open the address; tests put their own function here. Use it
// under opener_mutex().
SignInPageOpener& opener() {
  static SignInPageOpener open = [](std::string_view address) { return platform::open_address_outside(address); };
  return open;
}

// What begin must hand over to finish. The redirect goes into the token request exactly as it
// stood in the page's address. The verifier is held back here while the address carries only its
// challenge, and state is what the browser's request must bring back.
struct PendingPageSignIn {
  std::shared_ptr<SignInListener> listener;
  std::string connection_id;
  std::string redirect;
  std::string verifier;
  std::string state;
  std::shared_ptr<asio::steady_timer> unclaimed;
};

// Keyed by wait id. Finish and the unclaimed timer both remove entries under the mutex, so
// whichever comes first owns the sign-in and the other finds nothing.
struct PendingTable {
  std::mutex mutex;
  std::unordered_map<std::string, PendingPageSignIn> waits;
};

PendingTable& pending_page_sign_ins() {
  static PendingTable table;
  return table;
}

// Looks at every byte even after a difference, so the time taken does not tell how much of the
// text was right. Only a differing length returns early.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The service's error value as shown: ASCII letters, digits, "_" and
// spaces, at most 60 of them.
std::string cleaned_error(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ' ';
    if (!kept) continue;
    out += c;
    // Counts the characters that were kept, not those read. A value like "access_denied<b>" comes
    // out as "access_deniedb".
    if (out.size() == 60) break;
  }
  return out;
}

// The text is taken by value so that it lives in the coroutine's frame until the write is done. A
// failed write is passed over: the browser may already be gone, and that does not change the
// outcome of the sign-in.
asio::awaitable<void> answer(tcp::socket& socket, std::string text) {
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(text), kTuple);
  (void)ec;
  (void)n;
}

// Shutting down the sending side marks the end of the answer while the socket itself stays open;
// the other case drops the connection altogether.
void close_socket(tcp::socket& socket, bool sending_side_only) {
  boost::system::error_code ignored;
  if (sending_side_only) {
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  } else {
    socket.close(ignored);
  }
}

// Runs on the listener's strand: the listener until the limit, then closes
// it. The browser's connection that brought a code stays open: it hears how
// the sign-in ended once the code has been traded.
asio::awaitable<core::Result<std::string>> listen_until(std::shared_ptr<SignInListener> listener, std::string state,
                                                        std::chrono::milliseconds limit) {
  // This deadline spans the whole wait, however many requests come in. The limit inside
  // page_sign_in_listener() covers a single read.
  asio::steady_timer deadline(co_await asio::this_coro::executor);
  deadline.expires_after(limit);
  // The handler holds the listener by shared_ptr, so it is still there if the handler runs late.
  // An error code here means the timer was cancelled.
  deadline.async_wait([listener](const boost::system::error_code& ec) {
    if (ec) return;
    listener->timed_out = true;
    listener->close();
  });
  auto task = page_sign_in_listener(*listener, std::move(state));
  core::Result<std::string> got = co_await std::move(task);
  deadline.cancel();
  // A wait ended by the deadline reaches the coroutine as a plain accept error. This flag is what
  // turns it into the message about being too late.
  const bool timed_out = listener->timed_out;
  // With a code in hand only the port is closed. Calling listener->close() here would also close
  // current, and tell_browser() would have no connection to answer on.
  if (got && !timed_out) {
    boost::system::error_code ignored;
    listener->acceptor.close(ignored);
  } else {
    listener->close();
  }
  if (timed_out) co_return std::unexpected(core::CoreError::validation(std::string(kTooLateText)));
  co_return got;
}

// Runs on the listener's strand: the page of the outcome on the connection
// that brought the code, then the listener closed.
asio::awaitable<void> tell_browser(std::shared_ptr<SignInListener> listener, std::string_view message) {
  // The message is a view, so it has to outlive this coroutine; finish passes constants.
  if (listener->current) {
    co_await answer(*listener->current, sign_in_result_page(message));
    close_socket(*listener->current, true);
  }
  listener->close();
}

// Reads a whole number with an optional sign. An empty text, a lone sign, any other character or a
// number outside 64 bits gives nothing.
std::optional<std::int64_t> signed_digits(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so value * 10 plus the digit cannot wrap around.
    if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(c - '0')) / 10) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // The negative side reaches one further than the positive: 2^63 is allowed with a minus sign
  // only.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX);
  if (value > limit) return std::nullopt;
  // 2^63 does not fit the signed type before it is negated, so the smallest number is returned by
  // name.
  if (negative) return value == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(value);
  return static_cast<std::int64_t>(value);
}

// The lifetime in seconds from "expires_in", which may be a number or a text such as "3600". A
// missing, fractional, unreadable or too large value counts as one hour. Negative whole numbers
// pass as they are and give an end that already lies in the past.
std::int64_t lifetime_of(const json::Value& answer) {
  if (!answer.is_object()) return 3600;
  const auto it = answer.find("expires_in");
  if (it == answer.end()) return 3600;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v) : 3600;
  }
  if (it->is_string()) return signed_digits(it->get_ref<const std::string&>()).value_or(3600);
  return 3600;
}

}  // namespace

void set_page_sign_in_timings_for_tests(PageSignInTimings t) {
  std::lock_guard lock(timings_mutex());
  timings() = t;
}

PageSignInTimings page_sign_in_timings() {
  std::lock_guard lock(timings_mutex());
  return timings();
}

void set_sign_in_page_opener_for_tests(SignInPageOpener open) {
  std::lock_guard lock(opener_mutex());
  opener() = std::move(open);
}

// Builds a whole HTTP answer, head and page. The message goes into the HTML as it is, so pass
// fixed plain text, as the callers here do. Content-Length is the page's size in bytes, so take it
// after the page is complete.
std::string sign_in_result_page(std::string_view message) {
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quorvel</title></head><body "
      "style=\"font-family:system-ui,sans-serif;max-width:32rem;margin:4rem auto;padding:0 1rem;color:#111827\"><h1 "
      "style=\"font-size:1.3rem\">" +
      std::string(message) + "</h1><p>You can close this page and go back to Quorvel.</p></body></html>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
         "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + page;
}

// Turns the token answer into the record that store_page_sign_in() keeps. It does not check that
// an access token is there; trade_code() does so before calling.
core::Result<void> parse_token_response(std::string_view connection_id, const json::Value& answer,
                                        const std::optional<std::string>& previous_refresh, bool keep) {
  const std::int64_t lifetime = lifetime_of(answer);
  std::string renew = text_member(answer, "refresh_token");
  // A service may leave out the refresh token when a pass is renewed. The former one then stays in
  // use; without this the record would lose it.
  if (renew.empty() && previous_refresh) renew = *previous_refresh;
  const std::string pass = text_member(answer, "access_token");
  const std::int64_t now = core::unix_seconds(std::chrono::system_clock::now());
  std::int64_t until = 0;
  // The end is stored as a point in time: 1000000000 plus 3600 gives 1000003600. If the sum does
  // not fit, it is held at the largest or smallest number, depending on the lifetime's sign.
  if (__builtin_add_overflow(now, lifetime, &until))
    until = lifetime > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  // The prefix marks a page sign-in's record, and store_page_sign_in() refuses a text without it.
  // The JSON is written behind it into the same string.
  std::string record = "page:";
  json::Writer w(record);
  w.begin_object();
  w.key("pass");
  w.string(pass);
  w.key("renew");
  w.string(renew);
  w.key("until");
  w.number(until);
  w.end_object();
  if (w.failed()) return std::unexpected(core::CoreError::validation(std::string(kNotAKeyText)));
  return store_page_sign_in(connection_id, record, keep);
}

// Returns as soon as the page is opened, without waiting for the user. The caller gets the wait id
// for finish, and the host and address of the page.
core::Result<PageSignInBegun> begin_connection_page_sign_in(std::string_view connection_id) {
  const auto refused = [](core::CoreError error) { return core::Result<PageSignInBegun>(std::unexpected(std::move(error))); };
  const std::optional<SignIn> sign_in = find_sign_in(connection_id);
  // The checks let only https (or this computer's own http) addresses in;
  // the addresses are tested again before anything is sent to them.
  if (!sign_in || sign_in->kind != "page" || !service_host(sign_in->authorize) || !service_host(sign_in->token))
    return refused(core::CoreError::validation(std::string(kNotPageText)));

  auto listener = std::make_shared<SignInListener>(asio::make_strand(core::runtime()));
  boost::system::error_code ec;
  listener->acceptor.open(tcp::v4(), ec);
  // Bound to the loopback address, so only this computer can reach it. Port 0 lets the system pick
  // a free port, which is why the real one is read back below before the redirect is built.
  if (!ec) listener->acceptor.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), ec);
  if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return refused(core::CoreError::storage("A port for the answer could not be opened: " + ec.message()));
  const tcp::endpoint bound = listener->acceptor.local_endpoint(ec);
  if (ec) return refused(core::CoreError::storage(ec.message()));

  PendingPageSignIn wait;
  wait.listener = listener;
  wait.connection_id = std::string(connection_id);
  // The path must match the one page_sign_in_listener() accepts.
  wait.redirect = "http://127.0.0.1:" + std::to_string(bound.port()) + "/signed-in";
  wait.verifier = random_sign_in_value();
  wait.state = random_sign_in_value();
  const std::string wait_id = core::new_uuid_v4_simple();

  std::string address = sign_in->authorize;
  // An authorize address that already has a query is continued with "&"; otherwise "?" starts one.
  address += sign_in->authorize.find('?') != std::string::npos ? "&" : "?";
  address += "response_type=code&client_id=" + percent_encode(sign_in->client_id) +
             "&redirect_uri=" + percent_encode(wait.redirect) + "&state=" + wait.state +
             "&code_challenge=" + pkce_challenge(wait.verifier) + "&code_challenge_method=S256";
  // Scopes travel as one value with blanks between them: "a" and "b" go out as "a%20b". With no
  // scopes the parameter is left out.
  if (!sign_in->scopes.empty()) {
    std::string joined;
    for (const std::string& scope : sign_in->scopes) {
      if (!joined.empty()) joined += ' ';
      joined += scope;
    }
    address += "&scope=" + percent_encode(joined);
  }
  PageSignInBegun begun{wait_id, url_host(sign_in->authorize), address};

  // The page is opened before the sign-in is kept: when no browser opens,
  // nothing waits for it and its port closes at once. A browser quicker than
  // the finish waits in the listener's queue.
  SignInPageOpener open;
  {
    // The opener is copied under the lock and called after it, so a slow browser start does not
    // hold up others who need the mutex.
    std::lock_guard lock(opener_mutex());
    open = opener();
  }
  if (auto opened = open(address); !opened) {
    listener->close();
    return refused(std::move(opened.error()));
  }

  // A begun sign-in that no finish takes up is dropped with its port.
  wait.unclaimed = std::make_shared<asio::steady_timer>(listener->acceptor.get_executor());
  // Armed before the entry goes into the table, because finish may take the entry at once and
  // expects its timer to be there.
  wait.unclaimed->expires_after(page_sign_in_timings().unclaimed);
  // The handler holds the listener weakly, so the timer alone does not keep the port open once
  // finish is done with it.
  wait.unclaimed->async_wait(
      [wait_id, weak = std::weak_ptr<SignInListener>(listener)](const boost::system::error_code& timer_ec) {
        if (timer_ec) return;
        auto live = weak.lock();
        if (!live) return;
        PendingTable& table = pending_page_sign_ins();
        std::lock_guard lock(table.mutex);
        const auto it = table.waits.find(wait_id);
        // No entry means that finish has taken the sign-in, and its port must then stay open.
        if (it == table.waits.end() || it->second.listener != live) return;
        live->close();
        table.waits.erase(it);
      });
  {
    PendingTable& table = pending_page_sign_ins();
    std::lock_guard lock(table.mutex);
    table.waits.insert_or_assign(wait_id, std::move(wait));
  }
  return begun;
}

// Serves one request at a time until one decides the sign-in, and returns its code. Wrong paths,
// wrong states and failed reads are answered or dropped and the loop goes on, so a stray request
// cannot end the wait. Run it on the listener's strand, and keep the listener alive until it
// returns, since it is held by reference.
asio::awaitable<core::Result<std::string>> page_sign_in_listener(SignInListener& listener, std::string expected_state) {
  const auto fail = [](core::CoreError e) { return core::Result<std::string>(std::unexpected(std::move(e))); };
  const std::chrono::milliseconds read_limit = page_sign_in_timings().request_read;
  for (;;) {
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_shared<tcp::socket>(executor);
    auto [accept_ec] = co_await listener.acceptor.async_accept(*socket, kTuple);
    // Also the way out when the deadline or close() has closed the acceptor.
    if (accept_ec) co_return fail(core::CoreError::storage(accept_ec.message()));
    // Set before the read, so that closing the listener also ends a read that is under way.
    listener.current = socket;

    auto read_timed_out = std::make_shared<bool>(false);
    asio::steady_timer limit(executor);
    limit.expires_after(read_limit);
    // A client that connects and sends nothing would otherwise hold the loop, and the browser's
    // real answer would wait behind it.
    limit.async_wait([socket, read_timed_out](const boost::system::error_code& ec) {
      if (ec) return;
      *read_timed_out = true;
      boost::system::error_code ignored;
      socket->close(ignored);
    });
    std::string buffer(8192, '\0');
    // Only what this one read brings, at most 8192 bytes, is looked at. The request line is all
    // that matters; headers and body are not used.
    auto [read_ec, n] = co_await socket->async_read_some(asio::buffer(buffer), kTuple);
    limit.cancel();
    if (read_ec || *read_timed_out) {
      close_socket(*socket, false);
      continue;
    }
    const std::string request = core::unicode::lossy_utf8(std::string_view(buffer.data(), n));
    std::string_view line = request;
    // From "GET /signed-in?state=s&code=c HTTP/1.1" the target is the middle part, the path is
    // "/signed-in" and the query is "state=s&code=c".
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The second part of the request line, split at white space.
    std::string_view target;
    {
      std::size_t pos = line.find_first_not_of(" \t");
      pos = pos == std::string_view::npos ? line.size() : line.find_first_of(" \t", pos);
      pos = pos == std::string_view::npos ? line.size() : line.find_first_not_of(" \t", pos);
      if (pos != std::string_view::npos && pos < line.size()) {
        const std::size_t end = line.find_first_of(" \t", pos);
        target = line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      }
    }
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    // Browsers also ask for other things, such as an icon. These get a 404 and the wait goes on.
    if (path != "/signed-in") {
      co_await answer(*socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      close_socket(*socket, false);
      continue;
    }
    const auto state = query_value(query, "state");
    // Tested before error and code, so a request without the expected state can neither fail the
    // sign-in nor bring in a code.
    if (!state || !same_text(*state, expected_state)) {
      co_await answer(*socket, sign_in_result_page(kWrongSignInPage));
      close_socket(*socket, false);
      continue;
    }
    // A refusal by the service is final: the browser is told at once, and the caller gets the
    // error value in its cleaned form.
    if (const auto error = query_value(query, "error")) {
      co_await answer(*socket, sign_in_result_page(kNotFinishedPage));
      close_socket(*socket, true);
      co_return fail(core::CoreError::validation("The service did not sign you in (" + cleaned_error(*error) + ")."));
    }
    const auto code = query_value(query, "code");
    // Not answered yet: whether the browser may say "signed in" depends on
    // the trade of the code, which the finish does next.
    if (code && !code->empty() && code->size() <= kMaxCodeBytes) co_return *code;
    // The state was right but the code was missing, empty or over kMaxCodeBytes. The page says so,
    // and listening goes on until the deadline.
    co_await answer(*socket, sign_in_result_page(kNotFinishedPage));
    close_socket(*socket, false);
  }
}

namespace {

// The code traded for a pass at the token address, and the pass kept.
asio::awaitable<core::Result<void>> trade_code(const SignIn& sign_in, const PendingPageSignIn& wait,
                                               const std::string& code, bool keep) {
  core::http::Request request;
  request.method = http::Method::Post;
  request.url = sign_in.token;
  request.timeout = page_sign_in_timings().token_exchange;
  // The code, the verifier and any client secret are in the body, so the request stays with the
  // token address that was checked and does not go on to another.
  request.follow_redirects = false;
  request.max_body_bytes = kMaxTokenAnswerBytes;
  request.headers.add("User-Agent", std::string(kConnectionUserAgent));
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.headers.add("Accept", "application/json");
  std::string form;
  // The names are plain words, so leaving them unescaped is fine here. The redirect and client id
  // repeat what the page's address carried, and the verifier is the text behind its challenge.
  for (const std::string& pair : encode_query_pairs({{"grant_type", "authorization_code"},
                                                     {"code", code},
                                                     {"redirect_uri", wait.redirect},
                                                     {"client_id", sign_in.client_id},
                                                     {"code_verifier", wait.verifier}})) {
    if (!form.empty()) form += '&';
    form += pair;
  }
  if (!sign_in.client_word.empty()) form += "&client_secret=" + percent_encode(sign_in.client_word);
  request.body = std::move(form);

  const std::string token_host = url_host(sign_in.token);
  // http::send() blocks until it is done, so it runs on a blocking thread and the coroutine waits
  // without holding up the runtime. The request is moved in, which is why token_host is a string
  // of its own.
  auto exchange = core::spawn_blocking([request = std::move(request)] { return http::send(request); });
  auto response = co_await std::move(exchange);
  if (!response)
    co_return core::Result<void>(std::unexpected(core::CoreError::validation(token_host + " did not answer.")));
  json::Value body = nullptr;
  // A body that is not JSON leaves this null, and the answer is then judged by the test below like
  // any other.
  if (auto parsed = json::parse(response->body)) body = std::move(*parsed);
  // A good status alone is not enough: the answer must also bring an access token that is not
  // empty.
  const bool ok = response->status >= 200 && response->status <= 299 && !text_member(body, "access_token").empty();
  if (!ok) {
    co_return core::Result<void>(std::unexpected(
        core::CoreError::validation(token_host + " did not give a pass (" + std::to_string(response->status) + ").")));
  }
  // A first sign-in has no earlier refresh token to fall back on.
  co_return parse_token_response(wait.connection_id, body, std::nullopt, keep);
}

}  // namespace

// Waits for the browser, trades the code, tells the browser the outcome and returns it. The wait
// id is good for one call: whatever the result, trying again means beginning anew.
asio::awaitable<core::Result<void>> finish_connection_page_sign_in(std::string wait_id, bool keep) {
  using Void = core::Result<void>;
  PendingPageSignIn wait;
  {
    PendingTable& table = pending_page_sign_ins();
    std::lock_guard lock(table.mutex);
    const auto it = table.waits.find(wait_id);
    if (it == table.waits.end())
      co_return Void(std::unexpected(core::CoreError::validation(std::string(kNotUnderWayText))));
    // Moved out and erased under one lock, so a second finish with the same id hears that nothing
    // is under way, and the unclaimed timer finds no entry to close.
    wait = std::move(it->second);
    table.waits.erase(it);
  }
  // Timers and sockets are not made for use from several threads at once, so the cancel is posted
  // to the strand they live on.
  asio::post(wait.listener->acceptor.get_executor(), [timer = wait.unclaimed] { timer->cancel(); });
  // Looked up afresh, because the connection may have been changed or removed since begin. If it
  // no longer fits, the port is closed here, as nothing else would do it now that the entry is
  // gone.
  const std::optional<SignIn> sign_in = find_sign_in(wait.connection_id);
  if (!sign_in || !service_host(sign_in->token)) {
    asio::post(wait.listener->acceptor.get_executor(), [listener = wait.listener] { listener->close(); });
    co_return Void(std::unexpected(core::CoreError::validation(std::string(kNotPageText))));
  }

  const std::chrono::milliseconds wait_limit = page_sign_in_timings().finish_wait;
  auto strand = wait.listener->acceptor.get_executor();
  // Listening runs on the listener's strand while this coroutine waits on its own executor. The
  // strand and the shared listener keep the sockets usable between this step and tell_browser().
  auto listening = asio::co_spawn(strand, listen_until(wait.listener, wait.state, wait_limit), asio::use_awaitable);
  core::Result<std::string> code = co_await std::move(listening);
  if (!code) co_return Void(std::unexpected(std::move(code.error())));

  auto trading = trade_code(*sign_in, wait, *code, keep);
  core::Result<void> traded = co_await std::move(trading);
  // The page follows the trade's real outcome, so the browser says "signed in" only once the pass
  // has been stored. This step also closes the listener, so it has to run after a failed trade as
  // well.
  auto telling = asio::co_spawn(strand, tell_browser(wait.listener, traded ? kSignedInPage : kNotFinishedPage),
                                asio::use_awaitable);
  co_await std::move(telling);
  co_return traded;
}

}  // namespace quorvel::connectors
