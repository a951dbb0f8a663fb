#pragma once
// The maker's account service: its base address, the HTTP client, the
// requests (JSON in, status and JSON out), the current account token with
// its renewal through a signed device challenge, the account error, and the
// requests the account commands make, each path with what it sends and
// what it keeps.
//
// The address comes from QUORVEL_ACCOUNT_SERVICE, else from the brand's
// domain ("https://account.<domain>"); it must be https, or plain http on
// this computer (127.0.0.1 or localhost). Without one, every request fails
// with kAccountNotSetUpText and nothing is kept.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::connectors {

inline constexpr std::string_view kSignInFirstText = "Sign in first.";
inline constexpr std::string_view kOfflineText = "No connection. Try again when you're online.";
inline constexpr std::string_view kAccountNotSetUpText = "The account service is not set up in this copy of Quorvel.";
inline constexpr std::string_view kEmailsNotOpenText = "Emails about Quorvel updates are not open yet.";
// The user agent of every request to the maker's services.
inline constexpr std::string_view kMakerUserAgent = "Quorvel/0.5.1";
// What this build tells the service it runs on.
inline constexpr std::string_view kAccountPlatform = "linux";

class AccountError {
 public:
  enum class Kind { NotSignedIn, Offline, Message };
  static AccountError not_signed_in() { return AccountError(Kind::NotSignedIn, {}); }
  static AccountError offline() { return AccountError(Kind::Offline, {}); }
  static AccountError message(std::string text) { return AccountError(Kind::Message, std::move(text)); }

  Kind kind() const { return kind_; }
  // "Sign in first.", the offline sentence, or the message itself.
  std::string text() const;

 private:
  AccountError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using AccountResult = std::expected<T, AccountError>;

// What a request that reached the service gave back: the status, and the
// body as JSON (null when empty, unreadable or not JSON).
struct ServiceAnswer {
  std::uint16_t status = 0;
  core::json::Value body;
  bool ok() const { return status >= 200 && status <= 299; }
};

// ---- addresses and the client ------------------------------------------------

// The base address (no check of a final "/"), or none when it is not set up
// or not an address the account may be reached at.
std::optional<std::string> account_service_base();
// The base address followed directly by `path`; kAccountNotSetUpText
// without one.
AccountResult<std::string> account_address(std::string_view path);
// QUORVEL_SIGN_IN_PROVIDERS trimmed of white space and of every final "/";
// none when unset, empty, or neither https nor http on this computer.
std::optional<std::string> sign_in_providers_base();
// "https://…" or "http://127.0.0.1…"/"http://localhost…" where the name
// ends at the end, a ":" or a "/": the addresses the maker's services may be
// reached at.
bool is_service_address(std::string_view address);

// The request settings of every account request: the whole exchange within
// 30 seconds, user agent kMakerUserAgent, no redirects (a token is never
// carried elsewhere), certificates checked.
struct AccountHttpClient {
  std::chrono::milliseconds timeout;
  core::http::Request request(core::http::Method method, std::string url) const;
};
std::expected<AccountHttpClient, std::string> account_http_client();

// A request's answer read as the account requests read them: no answer is
// Offline; an unreadable body counts as empty.
boost::asio::awaitable<AccountResult<ServiceAnswer>> account_send(core::http::Request request);
// POST `body` as JSON to `address`, with the bearer token when given.
boost::asio::awaitable<AccountResult<ServiceAnswer>> account_post_json(std::string address,
                                                                       std::optional<std::string> token,
                                                                       core::json::Value body);
// GET base + `path` with the current token.
boost::asio::awaitable<AccountResult<ServiceAnswer>> account_get(std::string path);
// A usable token: the kept one while it has more than 300 seconds to run,
// else one renewed through the device challenge (and kept).
boost::asio::awaitable<AccountResult<std::string>> current_account_token();

// The answer's "error" text, else "The account service answered {status}.".
std::string account_error_text(std::uint16_t status, const core::json::Value& answer);

// ---- the account commands' requests ------------------------------------------------

// POST /v1/app/email/code {email}; answers null.
boost::asio::awaitable<AccountResult<core::json::Value>> send_account_code(std::string email);
// POST /v1/app/email/signin with the mailed code; keeps the sign-in and
// answers the account state.
boost::asio::awaitable<AccountResult<core::json::Value>> sign_in_with_code(std::string email, std::string code);
// The same with the password's pre-hash (made on the blocking pool); the
// address is trimmed and lower-cased, the password used as given.
boost::asio::awaitable<AccountResult<core::json::Value>> sign_in_with_password(std::string email, std::string password);
// DELETE /v1/app/me; after success the sign-in is removed from the record.
boost::asio::awaitable<AccountResult<core::json::Value>> delete_account();
// DELETE /v1/app/device when a token can be had (its outcome ignored), then
// the sign-in is removed from the record.
boost::asio::awaitable<AccountResult<core::json::Value>> sign_out_account();
// GET /v1/app/emails: {address, level}.
boost::asio::awaitable<AccountResult<core::json::Value>> read_account_emails();
// POST /v1/app/emails {level, wording}: {address, level}. A level other
// than exactly "all" or "major" is sent as null.
boost::asio::awaitable<AccountResult<core::json::Value>> set_account_emails(std::optional<std::string> level,
                                                                            std::string wording);

// Keeps a sign-in that the service answered: "email" and "provider" as
// given, "account", "device" and "token" copied from the answer (null when
// missing); the record's other keys stay.
std::expected<void, std::string> keep_account_sign_in(std::string_view email, std::string_view provider,
                                                      const core::json::Value& answer);

// ---- test seams -------------------------------------------------------------------

struct AccountTimings {
  // The whole exchange of one account request.
  std::chrono::milliseconds request = std::chrono::seconds(30);
  // The provider sign-in's wait for the browser.
  std::chrono::milliseconds callback_wait = std::chrono::seconds(600);
  // One turn of a listener in that wait.
  std::chrono::milliseconds accept_turn = std::chrono::milliseconds(60);
  // One read of the browser's request head.
  std::chrono::milliseconds head_read = std::chrono::seconds(5);
};
void set_account_timings_for_tests(AccountTimings timings);
AccountTimings account_timings();
// Called on the thread that computes a password sign-in's pre-hash, just
// before it does (an empty function: nothing).
void set_password_hash_observer_for_tests(std::function<void()> observe);
// The clock the token's expiry is compared with (seconds since 1970);
// an empty function restores the system clock.
void set_account_clock_for_tests(std::function<std::int64_t()> now);

}  // namespace quorvel::connectors
