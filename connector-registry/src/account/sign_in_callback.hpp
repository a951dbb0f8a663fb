#pragma once
// The provider sign-in's side on this computer: the loopback listeners the
// browser comes back to, the wait for its return, the pages it is shown and
// the final request to the account service. All of it runs on one strand:
// the flow's.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "quorvel/connectors/account_service.hpp"
#include "quorvel/connectors/page_sign_in.hpp"

namespace quorvel::connectors {

// The listener on 127.0.0.1 and, when asked for and it could be opened, the
// one on ::1 at the same port.
struct AccountSignInListeners {
  std::unique_ptr<boost::asio::ip::tcp::acceptor> v4;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> v6;
  std::uint16_t port = 0;
};

// The browser's return: its query and the open connection that carries the
// result page.
struct AccountSignInCallback {
  std::map<std::string, std::string> query;
  std::shared_ptr<boost::asio::ip::tcp::socket> connection;
};

// On the calling coroutine's executor; the failure is the system's text for
// the IPv4 listener.
boost::asio::awaitable<std::expected<AccountSignInListeners, std::string>> bind_account_sign_in_listeners(bool with_v6);

// Serves the listeners in turns until a request for "/" brings the expected
// state; kSignInCancelledText once the generation moves on or the wait's
// time is up. Other paths get a 404, a wrong state the "did not match" page.
boost::asio::awaitable<std::expected<AccountSignInCallback, std::string>> wait_for_account_sign_in_callback(
    AccountSignInListeners& listeners, std::string expected_state, std::uint64_t generation);

// One whole HTTP answer carrying a small page, then the sending side shut;
// failures are ignored. The texts are the program's own, written as they are.
boost::asio::awaitable<void> write_sign_in_page(boost::asio::ip::tcp::socket& connection, std::string_view title,
                                                std::string_view message);
boost::asio::awaitable<void> write_account_sign_in_result(boost::asio::ip::tcp::socket& connection, bool signed_in);

// POST /v1/app/signin with the identity token and the device key; keeps the
// answer in the record with the token's e-mail and the provider's name.
boost::asio::awaitable<AccountResult<void>> finish_account_sign_in(std::string id_token, std::string provider,
                                                                   TextPairs extra);

}  // namespace quorvel::connectors
