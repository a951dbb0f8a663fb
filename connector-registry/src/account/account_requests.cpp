// The requests behind the account commands: the e-mail sign-ins, deleting
// the account, signing out and the e-mails about updates.

#include <mutex>

#include "lib/service_exchange.hpp"
#include "quorvel/connectors/account_record.hpp"
#include "quorvel/connectors/account_service.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

namespace asio = boost::asio;
namespace http = core::http;
namespace json = core::json;

namespace {

using Answer = AccountResult<json::Value>;

// Apart from sign-out, each request here stops at the first failure: no address, key or token,
// then a request that did not go through, then an answer that is not ok. The code and password
// sign-ins differ in the proof they send and meet in email_sign_in, which files the sign-in in the
// account record. Deletion and sign-out meet in forget_sign_in_locally, which takes it out again.
// Both changes go through change_account_auth, so they hold the record's lock and leave its other
// keys alone.
constexpr std::string_view kAppName = "quorvel";
// The keys a sign-in brings; signing out removes them and keeps the rest
// (the device key's seed above all).
constexpr const char* kSignInKeys[] = {"token", "email", "account", "device", "provider"};

std::mutex& observer_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a reference to the shared function, so observer_mutex() must be held while it is read
// or replaced. It is empty until a test sets it.
std::function<void()>& hash_observer() {
  static std::function<void()> observe;
  return observe;
}

Answer failed(AccountError error) {
  return std::unexpected(std::move(error));
}

Answer failed_with(const ServiceAnswer& answer) {
  return failed(AccountError::message(account_error_text(answer.status, answer.body)));
}

std::string trimmed(std::string_view text) {
  return std::string(core::unicode::trim(text));
}

// A missing member and a body that is not an object both read as null, so callers need not check
// the answer's shape first.
json::Value member_or_null(const json::Value& answer, const char* key) {
  if (!answer.is_object()) return nullptr;
  const auto it = answer.find(key);
  return it == answer.end() ? json::Value(nullptr) : *it;
}

// The e-mail sign-in's common part: the device key made first, the body
// sent, the sign-in kept.
asio::awaitable<Answer> email_sign_in(std::string address, std::string email, json::Value body, DeviceKey key) {
  // The body arrives holding just the proof, a code or a verifier; the fields both sign-ins share
  // are added here.
  body["app"] = kAppName;
  body["email"] = email;
  body["name"] = device_name();
  body["platform"] = kAccountPlatform;
  body["pub"] = key.public_text();
  auto task = account_post_json(std::move(address), std::nullopt, std::move(body));
  AccountResult<ServiceAnswer> answer = co_await std::move(task);
  if (!answer) co_return failed(std::move(answer.error()));
  if (!answer->ok()) co_return failed_with(*answer);
  // The sign-in must reach the disk to count: when the save fails, the caller gets an error
  // although the service accepted the sign-in.
  if (auto kept = keep_account_sign_in(email, "email", answer->body); !kept)
    co_return failed(AccountError::message(std::move(kept.error())));
  // The state is read back from the saved record, so an ok answer that brought no token text is
  // reported as not signed in.
  co_return account_state_json();
}

// Removes the sign-in from the record; NotSignedIn when there is none.
Answer forget_sign_in_locally() {
  // This asks for a readable record, not for a token in it: signing out a second time finds the
  // remaining record and succeeds again.
  if (!load_account_auth()) return failed(AccountError::not_signed_in());
  auto saved = change_account_auth([](json::Value& record) {
    for (const char* key : kSignInKeys) record.erase(key);
    // True has the changed record saved; false would leave the file as it was.
    return true;
  });
  if (!saved) return failed(AccountError::message(std::move(saved.error())));
  return account_state_json();
}

// The service's level wins, and the level sent stands in when the answer has none: after sending
// "major", an answer without "level" still gives "major".
json::Value emails_answer(const json::Value& answer, const json::Value& sent_level) {
  json::Value level = member_or_null(answer, "level");
  return json::Value{{"address", member_or_null(answer, "address")}, {"level", level.is_null() ? sent_level : level}};
}

}  // namespace

void set_password_hash_observer_for_tests(std::function<void()> observe) {
  std::lock_guard lock(observer_mutex());
  hash_observer() = std::move(observe);
}

// All five sign-in keys are overwritten, with null for what the answer lacks, so nothing of an
// earlier account stays mixed with the new one.
std::expected<void, std::string> keep_account_sign_in(std::string_view email, std::string_view provider,
                                                      const json::Value& answer) {
  return change_account_auth([&](json::Value& record) {
    record["email"] = std::string(email);
    record["provider"] = std::string(provider);
    record["account"] = member_or_null(answer, "account");
    record["device"] = member_or_null(answer, "device");
    record["token"] = member_or_null(answer, "token");
    return true;
  });
}

// Changes nothing on this computer; success is a null value, and the e-mailed code comes back
// through sign_in_with_code.
asio::awaitable<Answer> send_account_code(std::string email) {
  auto address = account_address("/v1/app/email/code");
  if (!address) co_return failed(std::move(address.error()));
  auto task = account_post_json(std::move(*address), std::nullopt, json::Value{{"email", trimmed(email)}});
  AccountResult<ServiceAnswer> answer = co_await std::move(task);
  if (!answer) co_return failed(std::move(answer.error()));
  if (!answer->ok()) co_return failed_with(*answer);
  co_return json::Value(nullptr);
}

asio::awaitable<Answer> sign_in_with_code(std::string email, std::string code) {
  auto address = account_address("/v1/app/email/signin");
  if (!address) co_return failed(std::move(address.error()));
  // The key comes before the request, so without one the code is never sent.
  auto key = device_key();
  if (!key) co_return failed(AccountError::message(std::move(key.error())));
  json::Value body = {{"code", trimmed(code)}};
  auto task = email_sign_in(std::move(*address), trimmed(email), std::move(body), std::move(*key));
  co_return co_await std::move(task);
}

asio::awaitable<Answer> sign_in_with_password(std::string email, std::string password) {
  auto address = account_address("/v1/app/email/signin");
  if (!address) co_return failed(std::move(address.error()));
  // One spelling of an address, one verifier.
  std::string lowered = core::unicode::to_lower(core::unicode::trim(email));
  auto key = device_key();
  if (!key) co_return failed(AccountError::message(std::move(key.error())));
  std::function<void()> observe;
  {
    // Copied out in a block of its own, so the mutex is released before the coroutine suspends and
    // may resume on another thread.
    std::lock_guard lock(observer_mutex());
    observe = hash_observer();
  }
  // 64 MiB and three passes: never on the runtime's own threads.
  auto hashing = core::spawn_blocking([lowered, password = std::move(password), observe = std::move(observe)] {
    if (observe) observe();
    return hash_account_password(lowered, password);
  });
  std::expected<std::string, std::string> verifier = co_await std::move(hashing);
  if (!verifier) co_return failed(AccountError::message(std::move(verifier.error())));
  json::Value body = {{"verifier", std::move(*verifier)}};
  auto task = email_sign_in(std::move(*address), std::move(lowered), std::move(body), std::move(*key));
  co_return co_await std::move(task);
}

// The local sign-in goes last, after the service's ok: a refused or failed deletion leaves the
// person signed in and able to try again.
asio::awaitable<Answer> delete_account() {
  auto token_task = current_account_token();
  AccountResult<std::string> token = co_await std::move(token_task);
  if (!token) co_return failed(std::move(token.error()));
  auto address = account_address("/v1/app/me");
  if (!address) co_return failed(std::move(address.error()));
  auto client = account_http_client();
  if (!client) co_return failed(AccountError::message(std::move(client.error())));
  http::Request request = client->request(http::Method::Delete, std::move(*address));
  request.headers.add("Authorization", "Bearer " + *token);
  auto task = account_send(std::move(request));
  AccountResult<ServiceAnswer> answer = co_await std::move(task);
  if (!answer) co_return failed(std::move(answer.error()));
  if (!answer->ok()) co_return failed_with(*answer);
  co_return forget_sign_in_locally();
}

// Errors of the token, address and client are not returned; any of them just skips the request,
// and the local record alone decides the result.
asio::awaitable<Answer> sign_out_account() {
  auto token_task = current_account_token();
  AccountResult<std::string> token = co_await std::move(token_task);
  auto address = account_address("/v1/app/device");
  auto client = account_http_client();
  // Telling the service is a courtesy: this computer signs out whatever it
  // answers, and also when it cannot be reached.
  if (token && address && client) {
    http::Request request = client->request(http::Method::Delete, std::move(*address));
    request.headers.add("Authorization", "Bearer " + *token);
    auto task = account_send(std::move(request));
    (void)co_await std::move(task);
  }
  co_return forget_sign_in_locally();
}

asio::awaitable<Answer> read_account_emails() {
  auto task = account_get("/v1/app/emails");
  AccountResult<ServiceAnswer> answer = co_await std::move(task);
  if (!answer) co_return failed(std::move(answer.error()));
  // No level was sent, so one missing from the answer stays null.
  if (answer->ok()) co_return emails_answer(answer->body, nullptr);
  // A 401 is reported as not signed in, but the record is not cleared here.
  if (answer->status == 401) co_return failed(AccountError::not_signed_in());
  co_return failed_with(*answer);
}

asio::awaitable<Answer> set_account_emails(std::optional<std::string> level, std::string wording) {
  // Any level but "all" or "major" is sent as an explicit null, the same as no level given.
  const json::Value sent_level =
      level && (*level == "all" || *level == "major") ? json::Value(*level) : json::Value(nullptr);
  auto token_task = current_account_token();
  AccountResult<std::string> token = co_await std::move(token_task);
  if (!token) co_return failed(std::move(token.error()));
  auto address = account_address("/v1/app/emails");
  if (!address) co_return failed(std::move(address.error()));
  json::Value body = {{"level", sent_level}, {"wording", std::move(wording)}};
  auto task = account_post_json(std::move(*address), std::move(*token), std::move(body));
  AccountResult<ServiceAnswer> answer = co_await std::move(task);
  if (!answer) co_return failed(std::move(answer.error()));
  if (answer->ok()) co_return emails_answer(answer->body, sent_level);
  // Tested before the status, so this error gets its own text even when it comes with a 401.
  if (detail::text_member(answer->body, "error") == "unknown app")
    co_return failed(AccountError::message(std::string(kEmailsNotOpenText)));
  if (answer->status == 401) co_return failed(AccountError::not_signed_in());
  co_return failed_with(*answer);
}

}  // namespace quorvel::connectors
