// The account sign-in through Google, Microsoft or Sign in with Apple.

#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quorvel/connectors/account_record.hpp"
#include "quorvel/connectors/account_sign_in.hpp"
#include "quorvel/core/runtime.hpp"
#include "sign_in_callback.hpp"

#ifndef QUORVEL_GOOGLE_CLIENT_ID
// A build may define the client ids. Where it does not and the environment names none either, the
// id stays empty, and the flow ends with not_set_up_text() before a listener or the browser is
// opened.
#define QUORVEL_GOOGLE_CLIENT_ID ""
#endif
#ifndef QUORVEL_MICROSOFT_CLIENT_ID
#define QUORVEL_MICROSOFT_CLIENT_ID ""
#endif
#ifndef QUORVEL_APPLE_CLIENT_ID
#define QUORVEL_APPLE_CLIENT_ID ""
#endif

namespace quorvel::connectors {

namespace asio = boost::asio;
namespace http = core::http;
namespace json = core::json;

namespace {

using Outcome = AccountResult<void>;

Outcome failed(std::string text) {
  return std::unexpected(AccountError::message(std::move(text)));
}

// A setting from the environment when set and not empty, else the value
// fixed at build time (empty unless the build named one).
std::string configured(const char* name, std::string_view built_in) {
  // An empty variable counts as not set, so it cannot blank out a built-in id. The same goes for
  // text that is not UTF-8.
  const char* value = std::getenv(name);
  if (value != nullptr && *value != '\0' && json::is_valid_utf8(value)) return value;
  return std::string(built_in);
}

std::string not_set_up_text(std::string_view shown_name) {
  return "Signing in with " + std::string(shown_name) + " is not set up in this copy of Quorvel.";
}

// A missing parameter and an empty one look the same to the caller, so this suits only values for
// which both mean absent.
std::string value_or_empty(const std::map<std::string, std::string>& query, const char* name) {
  const auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

// The identity token answers this flow's request only when it carries this
// flow's nonce.
bool carries_nonce(std::string_view id_token, std::string_view nonce) {
  // A token that cannot be read, or has no nonce, gives an empty claim. That never equals the
  // flow's nonce, which is 43 characters long.
  return id_token_claim(id_token, "nonce") == nonce;
}

// The result page on the browser's connection, then the outcome.
asio::awaitable<Outcome> answer_browser(AccountSignInCallback& callback, Outcome outcome) {
  // The page shows only success or failure; the error text itself goes back to the caller in the
  // outcome. The callback is held by reference, so the calling flow must keep it alive until this
  // is awaited, as both flows do.
  auto writing = write_account_sign_in_result(*callback.connection, outcome.has_value());
  co_await std::move(writing);
  co_return outcome;
}

// Google and Microsoft: the code comes back to this computer and is traded
// for the identity token with PKCE.
asio::awaitable<Outcome> code_flow(std::string name, std::uint64_t generation, std::string nonce) {
  const auto provider = account_sign_in_provider(name);
  if (!provider) co_return failed(std::string(kChooseProviderText));
  const std::string shown = name == "google" ? "Google" : "Microsoft";
  if (provider->client_id.empty()) co_return failed(not_set_up_text(shown));

  // The listeners come before the address because the port they got is part of the redirect
  // address.
  auto binding = bind_account_sign_in_listeners(provider->loopback_by_name);
  auto listeners = co_await std::move(binding);
  if (!listeners) co_return failed(std::string(kSignInNotStartedLead) + listeners.error());
  const std::string redirect = std::string("http://") + (provider->loopback_by_name ? "localhost" : "127.0.0.1") + ":" +
                               std::to_string(listeners->port) + "/";
  // The state ties the browser's return to this request, and the verifier ties the code to this
  // flow. 24 bytes give 32 characters; 48 give 64, within the 43 to 128 that PKCE allows.
  auto state = random_url_text(24);
  if (!state) co_return failed(std::move(state.error()));
  auto verifier = random_url_text(48);
  if (!verifier) co_return failed(std::move(verifier.error()));

  const std::string address = provider->authorize + "?" +
                              encode_form({{"client_id", provider->client_id},
                                           {"response_type", "code"},
                                           {"redirect_uri", redirect},
                                           {"scope", provider->scope},
                                           {"state", *state},
                                           {"nonce", nonce},
                                           {"code_challenge", account_pkce_challenge(*verifier)},
                                           {"code_challenge_method", "S256"},
                                           {"prompt", "select_account"}});
  if (auto opened = open_sign_in_page(address); !opened) co_return failed(std::move(opened.error()));

  auto waiting = wait_for_account_sign_in_callback(*listeners, *state, generation);
  auto callback = co_await std::move(waiting);
  // Up to here no browser connection is waiting, so errors simply return. Past this point each
  // exit goes through answer_browser(), so that the browser gets a result page; a new exit must do
  // the same.
  if (!callback) co_return failed(std::move(callback.error()));

  const auto& query = callback->query;
  if (const auto error = query.find("error"); error != query.end()) {
    // The user's refusal at the provider is shown as a cancelled sign-in. Other errors show the
    // provider's description, or its error code when there is none.
    if (error->second == "access_denied") {
      auto answering = answer_browser(*callback, failed(std::string(kSignInCancelledText)));
      co_return co_await std::move(answering);
    }
    const auto description = query.find("error_description");
    auto answering =
        answer_browser(*callback, failed(description != query.end() ? description->second : error->second));
    co_return co_await std::move(answering);
  }

  auto client = account_http_client();
  if (!client) {
    auto answering = answer_browser(*callback, failed(std::move(client.error())));
    co_return co_await std::move(answering);
  }
  TextPairs form = {{"grant_type", "authorization_code"},
                    {"code", value_or_empty(query, "code")},
                    {"redirect_uri", redirect},
                    {"client_id", provider->client_id},
                    {"code_verifier", *verifier}};
  // Only Google's entry can have a secret, taken from the environment; an empty one is left out of
  // the form altogether.
  if (!provider->client_secret.empty()) form.emplace_back("client_secret", provider->client_secret);
  http::Request request = client->request(http::Method::Post, provider->token);
  request.headers.add("content-type", "application/x-www-form-urlencoded");
  request.body = encode_form(form);
  auto trading = account_send(std::move(request));
  AccountResult<ServiceAnswer> traded = co_await std::move(trading);
  if (!traded) {
    auto answering = answer_browser(*callback, Outcome(std::unexpected(std::move(traded.error()))));
    co_return co_await std::move(answering);
  }
  // The body is null when the answer was not readable JSON, so it is searched only when it is an
  // object. The test below relies on its order: object, found and text must hold before the token
  // is read as a string.
  const auto id_token = traded->body.is_object() ? traded->body.find("id_token") : traded->body.end();
  if (traded->status != 200 || !traded->body.is_object() || id_token == traded->body.end() || !id_token->is_string() ||
      !carries_nonce(id_token->get_ref<const std::string&>(), nonce)) {
    auto answering = answer_browser(*callback, failed(std::string(kSignInDidNotWorkText)));
    co_return co_await std::move(answering);
  }
  // The page is written only after this step, so the browser shows success only if the whole
  // sign-in succeeded, not just the provider's part.
  auto finishing = finish_account_sign_in(id_token->get<std::string>(), name, {});
  Outcome outcome = co_await std::move(finishing);
  auto answering = answer_browser(*callback, std::move(outcome));
  co_return co_await std::move(answering);
}

// Apple posts its answer to the account service, whose page brings the
// browser back here with the identity token in the query.
asio::awaitable<Outcome> apple_flow(std::uint64_t generation, std::string nonce) {
  // Unlike code_flow() this trades no code here: the identity token arrives in the callback, and
  // the code is passed along with it as "apple_code".
  const AppleSignIn apple = apple_sign_in();
  if (apple.client_id.empty()) co_return failed(not_set_up_text("Apple"));
  // Apple returns to the account service and not to this computer, so the flow cannot start
  // without that address.
  auto return_address = account_address("/v1/app/apple/return");
  if (!return_address) co_return Outcome(std::unexpected(std::move(return_address.error())));

  auto binding = bind_account_sign_in_listeners(false);
  auto listeners = co_await std::move(binding);
  if (!listeners) co_return failed(std::string(kSignInNotStartedLead) + listeners.error());
  auto random = random_url_text(24);
  if (!random) co_return failed(std::move(random.error()));
  // The redirect address names no local port, so the state carries it in front of the dot, as in
  // "49152." followed by 32 random characters. The wait below compares against this whole text,
  // port included.
  const std::string state = std::to_string(listeners->port) + "." + *random;

  // Apple requires the form_post response mode when a name or email is asked for, which is why the
  // answer cannot come straight back as a query.
  const std::string address = apple.authorize + "?" +
                              encode_form({{"client_id", apple.client_id},
                                           {"redirect_uri", *return_address},
                                           {"response_type", "code id_token"},
                                           {"response_mode", "form_post"},
                                           {"scope", "name email"},
                                           {"state", state},
                                           {"nonce", nonce}});
  if (auto opened = open_sign_in_page(address); !opened) co_return failed(std::move(opened.error()));

  auto waiting = wait_for_account_sign_in_callback(*listeners, state, generation);
  auto callback = co_await std::move(waiting);
  if (!callback) co_return failed(std::move(callback.error()));

  const auto& query = callback->query;
  Outcome outcome;
  if (const auto error = query.find("error"); error != query.end()) {
    // Any error code that contains "cancel" counts as the user's own choice, for example
    // "user_cancelled_authorize".
    outcome =
        failed(error->second.find("cancel") != std::string::npos ? std::string(kSignInCancelledText) : error->second);
  } else if (const std::string id_token = value_or_empty(query, "id_token");
             !id_token.empty() && carries_nonce(id_token, nonce)) {
    auto finishing = finish_account_sign_in(
        id_token, "apple", {{"apple_code", value_or_empty(query, "code")}, {"apple_redirect", "browser"}});
    outcome = co_await std::move(finishing);
  } else {
    outcome = failed(std::string(kSignInDidNotWorkText));
  }
  // The branches above only set the outcome, so this one place answers the browser for all of
  // them.
  auto answering = answer_browser(*callback, std::move(outcome));
  co_return co_await std::move(answering);
}

}  // namespace

// An unknown name gives nullopt. "apple" is unknown here too, since its flow has no token address
// and uses apple_sign_in() instead.
std::optional<AccountSignInProvider> account_sign_in_provider(std::string_view name) {
  AccountSignInProvider provider;
  if (name == "google") {
    provider = {"https://accounts.google.com/o/oauth2/v2/auth",
                "https://oauth2.googleapis.com/token",
                configured("QUORVEL_GOOGLE_CLIENT_ID", QUORVEL_GOOGLE_CLIENT_ID),
                configured("QUORVEL_GOOGLE_CLIENT_SECRET", ""),
                "openid email",
                false};
  } else if (name == "microsoft") {
    provider = {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
                "https://login.microsoftonline.com/common/oauth2/v2.0/token",
                configured("QUORVEL_MICROSOFT_CLIENT_ID", QUORVEL_MICROSOFT_CLIENT_ID),
                "",
                "openid profile email",
                true};
  } else {
    return std::nullopt;
  }
  // The override replaces both addresses, for Google and Microsoft alike, but leaves client ids,
  // scopes and the loopback form as they were. The base has no trailing slash, so the paths join
  // cleanly.
  if (const auto base = sign_in_providers_base()) {
    provider.authorize = *base + "/authorize";
    provider.token = *base + "/token";
  }
  return provider;
}

AppleSignIn apple_sign_in() {
  AppleSignIn apple{"https://appleid.apple.com/auth/authorize",
                    configured("QUORVEL_APPLE_CLIENT_ID", QUORVEL_APPLE_CLIENT_ID)};
  if (const auto base = sign_in_providers_base()) apple.authorize = *base + "/authorize";
  return apple;
}

// The counter is shared by the whole process and is atomic, so flows started at the same time on
// different threads still get different numbers.
std::atomic<std::uint64_t>& sign_in_generation() {
  static std::atomic<std::uint64_t> account_sign_in_generation{0};
  return account_sign_in_generation;
}

// n counts random bytes, not characters; the text is about a third longer, so 32 bytes give 43
// characters. The base64url alphabet needs no escaping in an address or a form.
std::expected<std::string, std::string> random_url_text(std::size_t n) {
  std::string bytes(n, '\0');
  if (!random_bytes(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())))
    return std::unexpected(std::string(kNoKeyText));
  return encode_base64url(bytes);
}

std::string account_pkce_challenge(std::string_view bytes) {
  return pkce_challenge(bytes);
}

// The '&' goes only between pairs, so an empty list gives an empty string.
std::string encode_form(const TextPairs& pairs) {
  std::string out;
  for (const std::string& pair : encode_form_pairs(pairs)) {
    if (!out.empty()) out += '&';
    out += pair;
  }
  return out;
}

// The query is cut at each '&' and empty pieces are dropped, so "a=1&&b=2" gives two pieces. The
// pieces are views into the caller's text and are parsed before this returns.
std::map<std::string, std::string> parse_redirect_query(std::string_view query) {
  std::vector<std::string_view> pieces;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) pieces.push_back(piece);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parse_form_pairs(pieces);
}

// The claims are the middle of the token's dot-separated parts, base64url encoded JSON. Every
// failure gives an empty string, and so does a claim that is not text, such as a number. Callers
// therefore cannot tell a missing claim from an empty one.
std::string id_token_claim(std::string_view id_token, std::string_view claim) {
  const std::size_t dot = id_token.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view middle = id_token.substr(dot + 1);
  // Without a second dot, find() gives npos and substr() keeps all the rest, so a token of two
  // parts is read as well.
  middle = middle.substr(0, middle.find('.'));
  const auto bytes = decode_base64url(middle);
  if (!bytes || !json::is_valid_utf8(*bytes)) return {};
  const auto claims = json::parse(*bytes);
  if (!claims || !claims->is_object()) return {};
  const auto it = claims->find(claim);
  return it != claims->end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string id_token_email(std::string_view id_token) {
  return id_token_claim(id_token, "email");
}

asio::awaitable<AccountResult<void>> account_oauth_flow(std::string provider) {
  // Nothing is made or kept for a service that is not set up.
  if (!account_service_base()) co_return failed(std::string(kAccountNotSetUpText));
  // fetch_add returns the old value, so one is added to get this flow's own number; the first flow
  // gets 1. The number is used up even if the flow fails further down.
  const std::uint64_t generation = sign_in_generation().fetch_add(1) + 1;
  // The key is not used here. The call makes sure that the record holds one, and reports a failure
  // before the user is sent to the browser.
  auto key = device_key();
  if (!key) co_return failed(std::move(key.error()));
  // A fresh nonce for every flow, so that an identity token made for an
  // earlier sign-in is never taken for this one.
  auto nonce = random_url_text(32);
  if (!nonce) co_return failed(std::move(nonce.error()));
  // This test guards the choice below, where everything that is not "apple" goes to code_flow().
  if (provider != "google" && provider != "microsoft" && provider != "apple")
    co_return failed(std::string(kChooseProviderText));

  // The listeners, the connection and the timers of the flow live on one
  // strand.
  auto strand = asio::make_strand(core::runtime());
  if (provider == "apple") {
    // co_spawn runs the flow on the strand, while this coroutine waits and then resumes on its own
    // executor. The nonce is moved in, so the flow owns its copy for as long as it runs.
    auto flow = asio::co_spawn(strand, apple_flow(generation, std::move(*nonce)), asio::use_awaitable);
    co_return co_await std::move(flow);
  }
  auto flow =
      asio::co_spawn(strand, code_flow(std::move(provider), generation, std::move(*nonce)), asio::use_awaitable);
  co_return co_await std::move(flow);
}

}  // namespace quorvel::connectors
