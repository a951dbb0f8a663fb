#pragma once
// Signing a connection in on its service's own page: the OAuth 2.0
// authorization code grant with PKCE (S256) over a redirect to a listener on
// 127.0.0.1. Beginning binds the listener and opens the page in the browser;
// finishing waits for the browser's return, trades the code for a pass and
// keeps it as the connection's sign-in. Also the encoding rules that the
// action calls and the account sign-in share.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/connectors/connector_file.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::connectors {

// The connection's page sign-in as the checks remembered it; none when it
// has none.
std::optional<SignIn> find_sign_in(std::string_view connection_id);

// 64 lower-case hexadecimal characters: two random UUIDs without hyphens.
std::string random_sign_in_value();
// Base64url (no padding) of the SHA-256 of the verifier: 43 characters.
std::string pkce_challenge(std::string_view verifier);
// The text after the first "://" up to the first "/" or "?"; empty without
// "://".
std::string url_host(std::string_view address);

// The whole HTTP answer (status line, headers, one-line page) the browser is
// shown on the loopback port.
std::string sign_in_result_page(std::string_view message);

// Builds the kept page record "page:{pass,renew,until}" from a token answer
// (expires_in: a 64-bit integer or a text of digits with one sign, else
// 3600; refresh_token when given, else the previous one, else empty) and
// keeps it with store_page_sign_in.
[[nodiscard]] core::Result<void> parse_token_response(std::string_view connection_id, const core::json::Value& answer,
                                                      const std::optional<std::string>& previous_refresh, bool keep);

struct PageSignInBegun {
  std::string wait_id;
  // The host of the sign-in page.
  std::string at;
  // The sign-in page's whole address, as the browser was sent it: a link for
  // the person when no browser opens.
  std::string would_open;
};

// The beginning: binds the listener and opens the page. A connection without
// a page sign-in is a Validation error; the opener's error is passed on as it
// is, and then nothing of the sign-in is kept.
[[nodiscard]] core::Result<PageSignInBegun> begin_connection_page_sign_in(std::string_view connection_id);
// The finish: waits (300 seconds) for the browser, trades the code, keeps
// the pass, then shows the browser how it ended. A begun sign-in can be
// finished once.
boost::asio::awaitable<core::Result<void>> finish_connection_page_sign_in(std::string wait_id, bool keep);

// One begun sign-in's listener (see page_sign_in.cpp).
struct SignInListener;
// Serves the loopback requests one at a time until the service's answer
// comes: the code, or the error the service sent. The connection that
// brought a code is left unanswered, as the listener's current one: the
// browser is told "signed in" only once the code was traded for a pass.
boost::asio::awaitable<core::Result<std::string>> page_sign_in_listener(SignInListener& listener,
                                                                        std::string expected_state);

// ---- the shared encoding rules -------------------------------------------

// Letters, digits and "-._~" stay; every other byte is "%" and two
// upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);
std::string percent_encode_iter(std::string_view text);
void percent_encode_rest(std::string& out, std::string_view rest);
// "+" is a space, "%hh" its byte (a "%" without two digits stays), then the
// bytes read as UTF-8 with replacement.
std::string form_decode(std::string_view value);
// The decoded value of the first "name=" piece of a query; the name is
// compared undecoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);
using TextPairs = std::vector<std::pair<std::string, std::string>>;
// "name=" + percent_encode(value) for each pair; the caller joins them.
std::vector<std::string> encode_query_pairs(const TextPairs& pairs);
// Both name and value percent-encoded.
std::vector<std::string> encode_form_pairs(const TextPairs& pairs);
// Pieces already cut at "&": name=value decoded, a later name winning.
std::map<std::string, std::string> parse_form_pairs(const std::vector<std::string_view>& pieces);

// ---- test seams -------------------------------------------------------------

struct PageSignInTimings {
  // The whole wait of a finish for the browser.
  std::chrono::milliseconds finish_wait = std::chrono::seconds(300);
  // Reading one loopback request.
  std::chrono::milliseconds request_read = std::chrono::seconds(5);
  // The token request.
  std::chrono::milliseconds token_exchange = std::chrono::seconds(20);
  // A begun sign-in that no finish takes up is dropped, its port closed.
  std::chrono::milliseconds unclaimed = std::chrono::seconds(300);
};
void set_page_sign_in_timings_for_tests(PageSignInTimings timings);
PageSignInTimings page_sign_in_timings();

// Opens the sign-in page (platform::open_address_outside as shipped, whose
// errors are Worded sentences); its error is what the beginning answers.
using SignInPageOpener = std::function<core::Result<void>(std::string_view address)>;
void set_sign_in_page_opener_for_tests(SignInPageOpener opener);

}  // namespace quorvel::connectors
