// Opening a provider's sign-in page: in the browser, or (QUORVEL_SIGN_IN_OPENER
// set to "fetch") by requesting it once in the background, following its
// redirects, which lets a test stand in for the browser.

#include <cstdlib>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "lib/service_exchange.hpp"
#include "quorvel/connectors/account_record.hpp"
#include "quorvel/connectors/account_service.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/platform/open_outside.hpp"

namespace quorvel::connectors {

namespace asio = boost::asio;
namespace http = core::http;

namespace {

std::mutex& opener_mutex() {
  static std::mutex mutex;
  return mutex;
}

// To be used only with opener_mutex held. It is empty until one is set, and setting an empty one
// brings the platform's way of opening back.
AccountPageOpener& opener_for_tests() {
  static AccountPageOpener opener;
  return opener;
}

bool fetch_instead() {
  const char* value = std::getenv("QUORVEL_SIGN_IN_OPENER");
  return value != nullptr && std::string_view(value) == "fetch";
}

// Reports nothing: without a client it just ends, and the exchange's result is dropped. address is
// taken by value because the coroutine can go on after open_sign_in_page has returned.
asio::awaitable<void> fetch_once(std::string address) {
  auto client = account_http_client();
  if (!client) co_return;
  http::Request request = client->request(http::Method::Get, std::move(address));
  request.follow_redirects = true;
  auto task = core::spawn_blocking(
      [request = std::move(request)]() mutable { return detail::exchange(std::move(request), 64 * 1024); });
  (void)co_await std::move(task);
}

}  // namespace

void set_account_page_opener_for_tests(AccountPageOpener opener) {
  std::lock_guard lock(opener_mutex());
  opener_for_tests() = std::move(opener);
}

// The environment variable wins over a test's opener, and that one over the platform. In fetch
// mode success means only that the request was started, not that it worked.
std::expected<void, std::string> open_sign_in_page(std::string_view address) {
  if (fetch_instead()) {
    asio::co_spawn(core::runtime(), fetch_once(std::string(address)), asio::detached);
    return {};
  }
  // Copied under the lock but called outside it, so an opener that itself calls
  // set_account_page_opener_for_tests does not block on the mutex.
  AccountPageOpener opener;
  {
    std::lock_guard lock(opener_mutex());
    opener = opener_for_tests();
  }
  if (opener) return opener(address);
  if (!platform::open_address_outside(address)) return std::unexpected(std::string(kBrowserNotOpenedText));
  return {};
}

}  // namespace quorvel::connectors
