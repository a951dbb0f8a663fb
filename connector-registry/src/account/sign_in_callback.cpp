/*
 * Catches the browser's redirect on a loopback port, checks its state value and trades the
 * identity token for a kept account record. bind_account_sign_in_listeners comes first, because
 * the system picks the port there. wait_for_account_sign_in_callback then gives the listeners
 * turns and passes each accepted socket to judge, which answers wrong requests itself and hands
 * back only a matching one. That callback still holds its open socket, on which
 * write_account_sign_in_result can put the outcome. Accepts and head reads are timed by within,
 * and network errors arrive as values through kTuple, not as exceptions.
 */
#include "sign_in_callback.hpp"

#include <atomic>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "quorvel/connectors/account_record.hpp"
#include "quorvel/connectors/account_sign_in.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

namespace asio = boost::asio;
namespace json = core::json;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadChunkBytes = 2048;
// The limit is tested before a read, not after: at 16383 bytes one more chunk of up to 2048 is
// still taken, so a head can reach 18431 bytes.
constexpr std::size_t kMaxHeadBytes = 16383;
constexpr std::string_view kNotFoundAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Gathers the differences of all byte pairs before deciding, so for equal lengths the number of
// steps does not show where the first mismatch lies: "ab" against "ac" leaves 0x62 ^ 0x63 = 1 in
// diff, hence false. Different lengths end at once.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void close_quietly(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
}

// Runs `op` with a time limit: when it is up, `cancel` is called (unless op
// has finished by then).
template <class Op, class Cancel>
auto within(std::chrono::milliseconds limit, Op op, Cancel cancel) -> decltype(op()) {
  auto executor = co_await asio::this_coro::executor;
  // Shared with the timer's handler, which can run after this coroutine has ended. A plain bool is
  // enough only as long as both run on one strand.
  auto live = std::make_shared<bool>(true);
  asio::steady_timer timer(executor);
  timer.expires_after(limit);
  timer.async_wait([live, cancel](const boost::system::error_code& ec) {
    if (!ec && *live) cancel();
  });
  auto task = op();
  // After a timeout this still waits for op itself: cancel makes it complete with an error, so the
  // caller learns of the time limit through op's own result.
  auto result = co_await std::move(task);
  *live = false;
  // Cancelling does not recall a handler already queued with success, which is why live is cleared
  // first; otherwise a late handler could cancel the next operation on the same socket or
  // acceptor.
  timer.cancel();
  co_return result;
}

// The request head as it arrived: reads until the blank line, past the
// size limit, or a read that brings nothing, fails or takes too long.
asio::awaitable<std::string> read_head(std::shared_ptr<tcp::socket> socket) {
  const auto read_limit = account_timings().head_read;
  std::string head;
  std::string chunk(kReadChunkBytes, '\0');
  // Searches the whole head each time, so a blank line split between two chunks is found as well.
  // The time limit starts anew for each read.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() <= kMaxHeadBytes) {
    auto reading = within(
        read_limit, [&] { return socket->async_read_some(asio::buffer(chunk), kTuple); },
        [socket] {
          boost::system::error_code ignored;
          socket->cancel(ignored);
        });
    auto [ec, n] = co_await std::move(reading);
    if (ec || n == 0) break;
    head.append(chunk.data(), n);
  }
  co_return core::unicode::lossy_utf8(head);
}

// The target of the request line: after its first space, up to the next
// space or the line's end.
std::string_view request_target(std::string_view head) {
  // "GET /?state=a HTTP/1.1" gives "/?state=a"; a line without a space gives an empty target,
  // which judge answers with 404. The result is a view into head and must not outlive it.
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return {};
  std::string_view target = line.substr(space + 1);
  return target.substr(0, target.find(' '));
}

// One connection's request: the callback when it is the expected return.
asio::awaitable<std::optional<AccountSignInCallback>> judge(std::shared_ptr<tcp::socket> socket,
                                                            const std::string& expected_state) {
  auto reading = read_head(socket);
  const std::string head = co_await std::move(reading);
  const std::string_view target = request_target(head);
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  if (path != "/") {
    auto writing = asio::async_write(*socket, asio::buffer(kNotFoundAnswer), kTuple);
    auto [ec, n] = co_await std::move(writing);
    (void)ec;
    (void)n;
    close_quietly(*socket);
    co_return std::nullopt;
  }
  std::map<std::string, std::string> values = parse_redirect_query(query);
  const auto state = values.find("state");
  if (state == values.end() || !same_text(state->second, expected_state)) {
    auto writing = write_sign_in_page(*socket, "Sign-in did not match", "Start again from Quorvel.");
    co_await std::move(writing);
    close_quietly(*socket);
    co_return std::nullopt;
  }
  // The socket stays open here, unlike on the other two ways out, because the result page is still
  // to be written to it.
  co_return AccountSignInCallback{std::move(values), std::move(socket)};
}

}  // namespace

asio::awaitable<std::expected<AccountSignInListeners, std::string>> bind_account_sign_in_listeners(bool with_v6) {
  using Out = std::expected<AccountSignInListeners, std::string>;
  auto executor = co_await asio::this_coro::executor;
  AccountSignInListeners listeners;
  listeners.v4 = std::make_unique<tcp::acceptor>(executor);
  boost::system::error_code ec;
  listeners.v4->open(tcp::v4(), ec);
  // Port 0 lets the system choose a free port, which local_endpoint reads back below. Each step
  // runs only if ec is still clear, so the first failure's text is the one returned.
  if (!ec) listeners.v4->bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), ec);
  if (!ec) listeners.v4->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) co_return Out(std::unexpected(ec.message()));
  const tcp::endpoint bound = listeners.v4->local_endpoint(ec);
  if (ec) co_return Out(std::unexpected(ec.message()));
  listeners.port = bound.port();
  if (with_v6) {
    // Without ::1 the browser still finds 127.0.0.1 under "localhost".
    auto v6 = std::make_unique<tcp::acceptor>(executor);
    boost::system::error_code v6_ec;
    v6->open(tcp::v6(), v6_ec);
    // Has to be set before bind; it keeps this socket to IPv6, so it does not compete with the
    // IPv4 listener for the same port.
    if (!v6_ec) v6->set_option(asio::ip::v6_only(true), v6_ec);
    if (!v6_ec) v6->bind(tcp::endpoint(asio::ip::make_address_v6("::1"), listeners.port), v6_ec);
    if (!v6_ec) v6->listen(asio::socket_base::max_listen_connections, v6_ec);
    if (!v6_ec) listeners.v6 = std::move(v6);
  }
  co_return listeners;
}

asio::awaitable<std::expected<AccountSignInCallback, std::string>> wait_for_account_sign_in_callback(
    AccountSignInListeners& listeners, std::string expected_state, std::uint64_t generation) {
  using Out = std::expected<AccountSignInCallback, std::string>;
  const AccountTimings timings = account_timings();
  const auto deadline = std::chrono::steady_clock::now() + timings.callback_wait;
  auto executor = co_await asio::this_coro::executor;
  tcp::acceptor* order[] = {listeners.v4.get(), listeners.v6.get()};
  for (;;) {
    // Looked at once per round, so a cancelled or expired wait ends only after the running turns
    // and a request in hand are done.
    if (sign_in_generation().load() != generation || std::chrono::steady_clock::now() >= deadline)
      co_return Out(std::unexpected(std::string(kSignInCancelledText)));
    for (tcp::acceptor* acceptor : order) {
      if (acceptor == nullptr) continue;
      auto socket = std::make_shared<tcp::socket>(executor);
      auto accepting = within(
          timings.accept_turn, [&] { return acceptor->async_accept(*socket, kTuple); },
          [acceptor] {
            boost::system::error_code ignored;
            acceptor->cancel(ignored);
          });
      auto [ec] = co_await std::move(accepting);
      // A turn that ran out of time also lands here, as its accept was cancelled; the next
      // listener then gets its turn.
      if (ec) continue;
      auto judging = judge(std::move(socket), expected_state);
      auto judged = co_await std::move(judging);
      if (judged) co_return std::move(*judged);
    }
  }
}

asio::awaitable<void> write_sign_in_page(tcp::socket& connection, std::string_view title, std::string_view message) {
  std::string page =
      "<!doctype html><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"light dark\"><title>";
  page += title;
  page +=
      "</title><body style=\"font:16px/1.5 system-ui,'Segoe UI',sans-serif;display:grid;place-items:center;"
      "min-height:90vh;margin:0\"><div style=\"max-width:28rem;text-align:center\"><h1 "
      "style=\"font-weight:600;font-size:1.6rem\">";
  page += title;
  page += "</h1><p>";
  page += message;
  page += "</p></div>";
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // Content-Length counts bytes, as size() does, so the page must be complete before this header
  // is written.
  answer += std::to_string(page.size());
  answer += "\r\nConnection: close\r\n\r\n";
  answer += page;
  auto writing = asio::async_write(connection, asio::buffer(answer), kTuple);
  auto [ec, n] = co_await std::move(writing);
  (void)ec;
  (void)n;
  boost::system::error_code ignored;
  connection.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> write_account_sign_in_result(tcp::socket& connection, bool signed_in) {
  auto writing = signed_in
                     ? write_sign_in_page(connection, "Signed in", "You can close this tab and go back to Quorvel.")
                     : write_sign_in_page(connection, "Not signed in", "Go back to Quorvel to try again.");
  co_await std::move(writing);
}

asio::awaitable<AccountResult<void>> finish_account_sign_in(std::string id_token, std::string provider,
                                                            TextPairs extra) {
  using Out = AccountResult<void>;
  auto key = device_key();
  if (!key) co_return Out(std::unexpected(AccountError::message(std::move(key.error()))));
  auto address = account_address("/v1/app/signin");
  if (!address) co_return Out(std::unexpected(std::move(address.error())));
  json::Value body = {{"app", "quorvel"},
                      {"id_token", id_token},
                      {"name", device_name()},
                      {"platform", kAccountPlatform},
                      {"pub", key->public_text()}};
  // An extra pair named like one of the fixed fields replaces it, as it is assigned after them.
  for (auto& [name, value] : extra) body[name] = std::move(value);
  auto task = account_post_json(std::move(*address), std::nullopt, std::move(body));
  AccountResult<ServiceAnswer> answer = co_await std::move(task);
  if (!answer) co_return Out(std::unexpected(std::move(answer.error())));
  if (!answer->ok())
    co_return Out(std::unexpected(AccountError::message(account_error_text(answer->status, answer->body))));
  // The record is kept only after an accepted answer. id_token was copied into body, not moved,
  // because its e-mail is still read here.
  if (auto kept = keep_account_sign_in(id_token_email(id_token), provider, answer->body); !kept)
    co_return Out(std::unexpected(AccountError::message(std::move(kept.error()))));
  co_return Out();
}

}  // namespace quorvel::connectors
