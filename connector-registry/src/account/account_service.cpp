// The account service's address, client and requests, and the account
// token with its renewal.

#include "quorvel/connectors/account_service.hpp"

#include <cstdlib>
#include <mutex>

#include "lib/service_exchange.hpp"
#include "quorvel/connectors/account_record.hpp"
#include "quorvel/core/brand.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

namespace asio = boost::asio;
namespace http = core::http;
namespace json = core::json;

namespace {

// The head of the text a device signs to renew its token; the account
// service checks signatures against the same head.
constexpr std::string_view kRenewalTag = "quorvel-renew";
// The head is joined to the challenge with no separator, so its exact bytes are part of what is
// signed. The build stops here when an edit changes its length; a change of letters alone passes.
static_assert(kRenewalTag.size() == 13);
// The most of an account answer that is read.
constexpr std::size_t kMaxAccountAnswerBytes = 1024 * 1024;
// A token is renewed once it has this little time left.
constexpr std::int64_t kRenewWithinSeconds = 300;

// One lock guards both the timings and the test clock below. It cannot be taken twice by one
// thread, so code that holds it must not call account_timings(), now_seconds() or the two setters.
// The statics sit inside functions so that each is built at its first use, whatever the start-up
// order of other static objects.
std::mutex& seams_mutex() {
  static std::mutex mutex;
  return mutex;
}

AccountTimings& timings() {
  static AccountTimings t;
  return t;
}

std::function<std::int64_t()>& clock_for_tests() {
  static std::function<std::int64_t()> now;
  return now;
}

// The test clock is copied under the lock but called after the lock is released. A clock that
// itself sets a new clock or reads the timings therefore does not deadlock.
std::int64_t now_seconds() {
  std::function<std::int64_t()> now;
  {
    std::lock_guard lock(seams_mutex());
    now = clock_for_tests();
  }
  if (now) return now();
  const std::int64_t seconds = core::unix_seconds(std::chrono::system_clock::now());
  // A system clock set before 1970 would give a negative count; it is taken as 0.
  return seconds < 0 ? 0 : seconds;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !json::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool starts_with_host(std::string_view address, std::string_view prefix) {
  if (!address.starts_with(prefix)) return false;
  const std::string_view rest = address.substr(prefix.size());
  return rest.empty() || rest.front() == ':' || rest.front() == '/';
}

// A value that is not an object, a missing key and a member that is not text all give nullopt.
// Callers can therefore pass the null body that account_send() leaves for an unreadable answer,
// and need only one test. Empty text counts as present.
std::optional<std::string> text_of(const json::Value& record, const char* key) {
  if (!record.is_object()) return std::nullopt;
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The challenge and the new token; the record keeps the new token only while
// it still names the device that asked for it.
asio::awaitable<AccountResult<std::string>> renew_token(std::string device) {
  using Out = AccountResult<std::string>;
  // This reads the kept seed, or makes and stores a new one when the record holds no usable seed,
  // so even this first step can change the account record.
  auto key = device_key();
  if (!key) co_return Out(std::unexpected(AccountError::message(std::move(key.error()))));
  auto challenge_address = account_address("/v1/app/token/challenge");
  if (!challenge_address) co_return Out(std::unexpected(std::move(challenge_address.error())));

  // Neither of the two requests carries the old token, which may already have run out. The
  // signature over the challenge is the proof instead.
  auto asked = account_post_json(std::move(*challenge_address), std::nullopt, json::Value{{"dev", device}});
  AccountResult<ServiceAnswer> challenge_answer = co_await std::move(asked);
  if (!challenge_answer) co_return Out(std::unexpected(std::move(challenge_answer.error())));
  // These two answers ask the user to sign in again; other failures show the service's own error
  // text where there is one.
  if (challenge_answer->status == 401 || challenge_answer->status == 404)
    co_return Out(std::unexpected(AccountError::not_signed_in()));
  if (!challenge_answer->ok())
    co_return Out(
        std::unexpected(AccountError::message(account_error_text(challenge_answer->status, challenge_answer->body))));
  const std::string challenge = detail::text_member(challenge_answer->body, "challenge");

  // The signed text is the head directly followed by the challenge as received: for the challenge
  // "abc" it is "quorvel-renewabc". Only the signature is base64url encoded for sending, not the
  // signed text.
  const auto signature = key->sign(std::string(kRenewalTag) + challenge);
  if (!signature) co_return Out(std::unexpected(AccountError::message(std::string(kKeptKeyUnreadableText))));
  auto token_address = account_address("/v1/app/token");
  if (!token_address) co_return Out(std::unexpected(std::move(token_address.error())));
  json::Value body = {{"challenge", challenge}, {"dev", device}, {"sig", encode_base64url(*signature)}};
  auto renewing = account_post_json(std::move(*token_address), std::nullopt, std::move(body));
  AccountResult<ServiceAnswer> renewed = co_await std::move(renewing);
  if (!renewed) co_return Out(std::unexpected(std::move(renewed.error())));
  if (renewed->status == 401) co_return Out(std::unexpected(AccountError::not_signed_in()));
  if (!renewed->ok())
    co_return Out(std::unexpected(AccountError::message(account_error_text(renewed->status, renewed->body))));
  // A successful answer with no text under "token" ends as not signed in, before the record is
  // touched, so the token kept there stays as it was.
  const auto token = text_of(renewed->body, "token");
  if (!token) co_return Out(std::unexpected(AccountError::not_signed_in()));

  // Two exchanges with the service have passed since current_account_token() loaded the record, so
  // the change is made on the record as it is now and not on that earlier copy. The returned bool
  // tells whether the record was altered.
  auto kept = change_account_auth([&](json::Value& record) {
    // Signed out (or in as another device) meanwhile: that wins.
    if (text_of(record, "device") != device || !text_of(record, "token")) return false;
    record["token"] = *token;
    return true;
  });
  if (!kept) co_return Out(std::unexpected(AccountError::message(std::move(kept.error()))));
  co_return *token;
}

}  // namespace

// Only the Message kind uses its own stored text; the other two have fixed wording. The switch has
// no default, so compilers that warn about unhandled enum values can point here when a kind is
// added.
std::string AccountError::text() const {
  switch (kind_) {
    case Kind::NotSignedIn: return std::string(kSignInFirstText);
    case Kind::Offline: return std::string(kOfflineText);
    case Kind::Message: break;
  }
  return text_;
}

bool is_service_address(std::string_view address) {
  return address.starts_with("https://") || starts_with_host(address, "http://127.0.0.1") ||
         starts_with_host(address, "http://localhost");
}

std::optional<std::string> account_service_base() {
  std::optional<std::string> base;
  // A blank setting counts as not set and falls through to the brand's domain. A setting that is
  // not blank but fails the address check below gives nullopt and does not fall back. The text is
  // trimmed only for the blank test, so it is used with its spaces, and a trailing slash is kept
  // too.
  if (auto set = env_text("QUORVEL_ACCOUNT_SERVICE"); set && !core::unicode::trim(*set).empty()) {
    base = std::move(set);
  } else if (const auto& domain = core::brand().domain) {
    base = "https://account." + *domain;
  }
  // The token, the password's pre-hash and the device's proof never go over
  // plain http to another computer.
  if (!base || !is_service_address(*base)) return std::nullopt;
  return base;
}

// The path is appended as it stands, so it must begin with a slash.
AccountResult<std::string> account_address(std::string_view path) {
  auto base = account_service_base();
  if (!base) return std::unexpected(AccountError::message(std::string(kAccountNotSetUpText)));
  return *base + std::string(path);
}

std::optional<std::string> sign_in_providers_base() {
  const auto set = env_text("QUORVEL_SIGN_IN_PROVIDERS");
  if (!set) return std::nullopt;
  std::string_view value = core::unicode::trim(*set);
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (value.empty() || !is_service_address(value)) return std::nullopt;
  return std::string(value);
}

http::Request AccountHttpClient::request(http::Method method, std::string url) const {
  return detail::service_request(method, std::move(url), timeout, kMakerUserAgent);
}

std::expected<AccountHttpClient, std::string> account_http_client() {
  return AccountHttpClient{account_timings().request};
}

// An error from here means only that no answer came. An HTTP failure status is still a result, so
// callers must check the status themselves.
asio::awaitable<AccountResult<ServiceAnswer>> account_send(http::Request request) {
  using Out = AccountResult<ServiceAnswer>;
  // The exchange blocks its thread, so it runs apart from the coroutine. The request is moved into
  // the task, which thus does not depend on the caller's copy; the lambda is mutable so that it
  // can move the request on.
  auto task = core::spawn_blocking([request = std::move(request)]() mutable {
    return detail::exchange(std::move(request), kMaxAccountAnswerBytes);
  });
  const detail::Exchange got = co_await std::move(task);
  if (!got.answered) co_return Out(std::unexpected(AccountError::offline()));
  ServiceAnswer answer;
  answer.status = static_cast<std::uint16_t>(got.status);
  // The body stays null when reading failed, the size limit was hit, the text is not UTF-8 or it
  // is not JSON. The status is still handed on, so a 401 with an HTML page is seen as a 401.
  answer.body = nullptr;
  if (!got.body_failed && !got.capped && json::is_valid_utf8(got.body)) {
    if (auto parsed = json::parse(got.body)) answer.body = std::move(*parsed);
  }
  co_return answer;
}

asio::awaitable<AccountResult<ServiceAnswer>> account_post_json(std::string address, std::optional<std::string> token,
                                                                json::Value body) {
  using Out = AccountResult<ServiceAnswer>;
  auto client = account_http_client();
  if (!client) co_return Out(std::unexpected(AccountError::message(std::move(client.error()))));
  auto text = json::to_text(body);
  if (!text) co_return Out(std::unexpected(AccountError::message(text.error().message())));
  http::Request request = client->request(http::Method::Post, std::move(address));
  request.headers.add("Content-Type", "application/json");
  // The token is optional because renewal posts without one.
  if (token) request.headers.add("Authorization", "Bearer " + *token);
  request.body = std::move(*text);
  auto task = account_send(std::move(request));
  co_return co_await std::move(task);
}

// The token is fetched first, and that may itself run a whole renewal with two posts. A user who
// is not signed in gets that error before any address is built.
asio::awaitable<AccountResult<ServiceAnswer>> account_get(std::string path) {
  using Out = AccountResult<ServiceAnswer>;
  auto token_task = current_account_token();
  AccountResult<std::string> token = co_await std::move(token_task);
  if (!token) co_return Out(std::unexpected(std::move(token.error())));
  auto address = account_address(path);
  if (!address) co_return Out(std::unexpected(std::move(address.error())));
  auto client = account_http_client();
  if (!client) co_return Out(std::unexpected(AccountError::message(std::move(client.error()))));
  http::Request request = client->request(http::Method::Get, std::move(*address));
  request.headers.add("Authorization", "Bearer " + *token);
  auto task = account_send(std::move(request));
  co_return co_await std::move(task);
}

// The kept token is returned without network use while it has enough time left; otherwise the
// device named in the record renews it. A record without a token is signed out, even if it still
// names a device.
asio::awaitable<AccountResult<std::string>> current_account_token() {
  using Out = AccountResult<std::string>;
  const auto record = load_account_auth();
  if (!record) co_return Out(std::unexpected(AccountError::not_signed_in()));
  const auto token = text_of(*record, "token");
  if (!token) co_return Out(std::unexpected(AccountError::not_signed_in()));
  const auto expiry = token_expiry(*token);
  // The comparison is strict: at time 1000 a token that expires at 1301 is used, and one that
  // expires at 1300 is renewed. A token whose expiry cannot be read is renewed too.
  if (expiry && *expiry > now_seconds() + kRenewWithinSeconds) co_return *token;
  const auto device = text_of(*record, "device");
  if (!device) co_return Out(std::unexpected(AccountError::not_signed_in()));
  auto task = renew_token(*device);
  co_return co_await std::move(task);
}

// The service's own "error" text wins when it is there. A null or different body gives the general
// sentence with the status, such as "The account service answered 503."
std::string account_error_text(std::uint16_t status, const json::Value& answer) {
  if (const auto error = text_of(answer, "error")) return *error;
  return "The account service answered " + std::to_string(status) + ".";
}

void set_account_timings_for_tests(AccountTimings t) {
  std::lock_guard lock(seams_mutex());
  timings() = t;
}

AccountTimings account_timings() {
  std::lock_guard lock(seams_mutex());
  return timings();
}

// An empty function brings the system clock back, since now_seconds() tests for one.
void set_account_clock_for_tests(std::function<std::int64_t()> now) {
  std::lock_guard lock(seams_mutex());
  clock_for_tests() = std::move(now);
}

}  // namespace quorvel::connectors
