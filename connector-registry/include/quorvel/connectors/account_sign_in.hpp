#pragma once
// Signing in to the account service through an identity provider (Google,
// Microsoft, Sign in with Apple): the provider's page opens in the browser,
// the browser comes back to a listener on this computer's loopback
// interface, the identity token (fetched with the authorization code and
// PKCE for Google and Microsoft, handed over in the query for Apple) goes
// to the account service with this computer's device key, and the answer is
// kept in the account record.
//
// Every flow makes its own state, PKCE verifier and nonce; the identity
// token must carry the nonce of the flow it comes back to. The providers'
// client ids and the one client secret come from the configuration, never
// from the program: QUORVEL_GOOGLE_CLIENT_ID, QUORVEL_GOOGLE_CLIENT_SECRET,
// QUORVEL_MICROSOFT_CLIENT_ID, QUORVEL_APPLE_CLIENT_ID (a client id may also
// be fixed at build time).

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/connectors/account_service.hpp"
#include "quorvel/connectors/page_sign_in.hpp"

namespace quorvel::connectors {

inline constexpr std::string_view kChooseProviderText = "Choose Google, Apple, Microsoft or email.";
inline constexpr std::string_view kSignInCancelledText = "Sign-in was cancelled.";
inline constexpr std::string_view kSignInDidNotWorkText = "That didn't work. Try again.";
inline constexpr std::string_view kSignInNotStartedLead = "The sign-in could not be started: ";

// The settings of a provider that redirects to this computer with a code.
struct AccountSignInProvider {
  std::string authorize;
  std::string token;
  std::string client_id;
  // Empty but for Google; from the configuration only.
  std::string client_secret;
  std::string scope;
  // The redirect names "localhost" (and ::1 is listened on too), else
  // "127.0.0.1".
  bool loopback_by_name = false;
};
// "google" or "microsoft" with the providers' override applied; none for
// any other name.
std::optional<AccountSignInProvider> account_sign_in_provider(std::string_view name);
// Sign in with Apple: its authorization address (the override's
// "/authorize" when set) and the services identifier.
struct AppleSignIn {
  std::string authorize;
  std::string client_id;
};
AppleSignIn apple_sign_in();

// The process-wide sign-in generation: every flow's start and every cancel
// add one; a flow waiting for the browser ends once it has moved on.
std::atomic<std::uint64_t>& sign_in_generation();

// The whole sign-in with "google", "microsoft" or "apple" (matched
// exactly); on success the record holds the new sign-in. Never NotSignedIn.
boost::asio::awaitable<AccountResult<void>> account_oauth_flow(std::string provider);

// n random bytes in base64url; kNoKeyText when the system gives none.
std::expected<std::string, std::string> random_url_text(std::size_t n);
// Base64url of the SHA-256 of `bytes` (43 characters).
std::string account_pkce_challenge(std::string_view bytes);
// name=value pairs, both percent-encoded, joined by "&".
std::string encode_form(const TextPairs& pairs);
// The query of the browser's return (no "?"): pieces at "&", empty ones
// skipped, "+" a space, "%hh" its byte, a later name winning.
std::map<std::string, std::string> parse_redirect_query(std::string_view query);
// A JSON text claim of the identity token's middle part; empty when there
// is none (the token is not checked: the account service does that).
std::string id_token_claim(std::string_view id_token, std::string_view claim);
// The "email" claim, or the empty text.
std::string id_token_email(std::string_view id_token);

}  // namespace quorvel::connectors
