// The catalogue service's address, paths, client, answers and the request
// each catalogue command makes.

#include <atomic>
#include <cstdlib>

#include "lib/service_exchange.hpp"
#include "quorvel/connectors/catalogue.hpp"
#include "quorvel/core/brand.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

namespace asio = boost::asio;
namespace http = core::http;
namespace json = core::json;

namespace {

using core::CoreError;
using Text = core::Result<std::string>;

// The id the catalogue's own failures carry.
constexpr std::string_view kCatalogueId = "catalogue";

// Wraps a message as a connector error under the catalogue's id, ready to return from any function
// giving a core::Result.
std::unexpected<CoreError> catalogue_failure(std::string text) {
  return std::unexpected(CoreError::connector(std::string(kCatalogueId), std::move(text)));
}

// Holds the time limit, two minutes unless changed. It is atomic so that a change on one thread
// can be read on another, and being a local static it is set up on first use.
std::atomic<std::int64_t>& timeout_ms() {
  static std::atomic<std::int64_t> ms{120000};
  return ms;
}

// Plain ASCII only. Leaving out '?', '#' and '%' means a path can carry no query, fragment or
// escaped character.
bool path_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

std::optional<std::string> catalogue_base() {
  std::string chosen;
  const char* set = std::getenv("QUORVEL_CATALOGUE");
  // The environment's address wins only when it is valid UTF-8 and not blank; otherwise the
  // brand's address is tried.
  if (set != nullptr && json::is_valid_utf8(set) && !core::unicode::trim(set).empty()) {
    chosen = set;
  } else if (auto brand_address = core::expand_domain(core::brand())) {
    chosen = std::move(*brand_address);
  }
  std::string_view base = core::unicode::trim(chosen);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // A chosen address that fails this check gives none; a bad value in the environment does not
  // fall back to the brand's address. Closing slashes are already gone, since catalogue_request
  // appends a path that begins with one.
  if (base.empty() || !is_service_address(base)) return std::nullopt;
  return std::string(base);
}

// Accepts 4 to 200 bytes starting with "/v1/", so "/v1/" itself passes. Dots are allowed singly,
// but ".." is refused because it could climb out of that prefix.
bool is_catalogue_path(std::string_view path) {
  if (path.size() < 4 || path.size() > 200) return false;
  if (!path.starts_with("/v1/")) return false;
  if (path.find("..") != std::string_view::npos) return false;
  for (const char c : path)
    if (!path_character(c)) return false;
  return true;
}

std::string catalogue_account_error_text(const AccountError& error) {
  if (error.kind() == AccountError::Kind::NotSignedIn) return std::string(kCatalogueSignInText);
  return error.text();
}

http::Request CatalogueHttpClient::request(http::Method method, std::string url) const {
  return detail::service_request(method, std::move(url), timeout, kMakerUserAgent);
}

// The time limit is read when the client is made, so a later change leaves existing clients as
// they were.
core::Result<CatalogueHttpClient> catalogue_http_client() {
  return CatalogueHttpClient{std::chrono::milliseconds(timeout_ms().load())};
}

// Turns an exchange into its text or an error. A broken or oversized body fails first, even with a
// 200 status, because its text would be incomplete or over the limit.
Text read_catalogue_answer(const CatalogueExchange& answer) {
  if (answer.body_failed) return catalogue_failure(std::string(kCatalogueUnreadableText));
  if (answer.too_large || answer.body.size() > kMaxCatalogueAnswerBytes)
    return catalogue_failure(std::string(kCatalogueTooLargeText));
  std::string text = core::unicode::lossy_utf8(answer.body);
  if (answer.status >= 200 && answer.status <= 299) return text;
  // A failure's own message is used when the body is an object with a string under "error".
  // Anything else, such as a 503 with an HTML page, gets the general sentence with the status.
  if (auto parsed = json::parse(text); parsed && parsed->is_object()) {
    const auto error = parsed->find("error");
    if (error != parsed->end() && error->is_string()) return catalogue_failure(error->get<std::string>());
  }
  return catalogue_failure("The catalogue answered with an error (" + std::to_string(answer.status) + ").");
}

// Checks the address and the path before asking for a token, so a call that cannot be made never
// reaches the account. The body is used only by Send; every other kind of call is a GET.
asio::awaitable<Text> catalogue_request(CatalogueCall call, std::string path, json::Value body) {
  const auto base = catalogue_base();
  if (!base) co_return Text(std::unexpected(CoreError::not_found(std::string(kCatalogueNotOpenText))));
  if (!is_catalogue_path(path))
    co_return Text(std::unexpected(CoreError::validation(std::string(kNotCataloguePathText))));
  std::optional<std::string> token;
  // Every kind of call except Read carries the account's token, and a failure to get one ends the
  // call before any request is built.
  if (call != CatalogueCall::Read) {
    auto token_task = current_account_token();
    AccountResult<std::string> got = co_await std::move(token_task);
    if (!got) co_return Text(catalogue_failure(catalogue_account_error_text(got.error())));
    token = std::move(*got);
  }
  auto client = catalogue_http_client();
  if (!client) co_return Text(std::unexpected(std::move(client.error())));
  http::Request request =
      client->request(call == CatalogueCall::Send ? http::Method::Post : http::Method::Get, *base + path);
  if (token) request.headers.add("Authorization", "Bearer " + *token);
  if (call == CatalogueCall::Send) {
    auto text = json::to_text(body);
    if (!text) co_return Text(std::unexpected(std::move(text.error())));
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(*text);
  }
  // Reading stops one byte past the cap: that is enough to know the answer
  // is too large, and no more is ever held.
  auto task = core::spawn_blocking([request = std::move(request)]() mutable {
    // The exchange blocks, so it runs through spawn_blocking while this coroutine waits. The
    // request is moved in, as nothing here needs it afterwards.
    return detail::exchange(std::move(request), kMaxCatalogueAnswerBytes + 1);
  });
  detail::Exchange got = co_await std::move(task);
  // No answer at all is handled here, because read_catalogue_answer does not look at the answered
  // flag.
  if (!got.answered) co_return Text(catalogue_failure(std::string(kCatalogueNoAnswerText)));
  CatalogueExchange answer;
  answer.answered = true;
  answer.status = got.status;
  answer.body = std::move(got.body);
  answer.body_failed = got.body_failed;
  answer.too_large = got.capped;
  co_return read_catalogue_answer(answer);
}

// Applies to clients made after this call, for the whole process, until it is set again.
void set_catalogue_timeout_for_tests(std::chrono::milliseconds timeout) {
  timeout_ms().store(timeout.count());
}

}  // namespace quorvel::connectors
