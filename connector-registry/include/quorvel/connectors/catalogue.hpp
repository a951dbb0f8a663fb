#pragma once
// The catalogue service of shared packs: where it is, which paths may be
// asked for, the client, how an answer is read, and the one request that
// each catalogue command makes. Answers are not interpreted: a successful
// answer is handed on as text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/connectors/account_service.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::connectors {

inline constexpr std::string_view kCatalogueNotOpenText = "The catalogue is not open yet.";
inline constexpr std::string_view kNotCataloguePathText = "That is not an address in the catalogue.";
inline constexpr std::string_view kCatalogueSignInText = "Sign in to your Wexlan account first.";
inline constexpr std::string_view kCatalogueNoAnswerText = "The catalogue did not answer.";
inline constexpr std::string_view kCatalogueUnreadableText = "The catalogue's answer could not be read.";
inline constexpr std::string_view kCatalogueTooLargeText = "The catalogue's answer was larger than expected.";
// The longest answer handed on, in bytes.
inline constexpr std::size_t kMaxCatalogueAnswerBytes = 3000000;

// QUORVEL_CATALOGUE (when not blank), else the brand's catalogue address;
// trimmed, every final "/" removed; none when nothing is left or it is not
// a service address (is_service_address). A refused variable does not fall
// back to the brand's address.
std::optional<std::string> catalogue_base();

// 4 to 200 bytes, beginning "/v1/", no "..", only ASCII letters, digits and
// "/._-".
bool is_catalogue_path(std::string_view path);

// The account failure as the catalogue words it.
std::string catalogue_account_error_text(const AccountError& error);

// 120 seconds for the whole exchange, kMakerUserAgent, no redirects.
struct CatalogueHttpClient {
  std::chrono::milliseconds timeout;
  core::http::Request request(core::http::Method method, std::string url) const;
};
core::Result<CatalogueHttpClient> catalogue_http_client();

// What came back of one catalogue request.
struct CatalogueExchange {
  // A status line arrived.
  bool answered = false;
  int status = 0;
  // At most kMaxCatalogueAnswerBytes + 1 bytes: reading stops past the cap.
  std::string body;
  bool body_failed = false;
  bool too_large = false;
};
// The answer's text (invalid UTF-8 replaced) for a 2xx status; otherwise a
// Connector error ("catalogue") of the answer's JSON "error" text, else of
// "The catalogue answered with an error (N).".
core::Result<std::string> read_catalogue_answer(const CatalogueExchange& answer);

enum class CatalogueCall { Read, ReadMine, Send };
// The steps of catalogue_read, catalogue_read_mine and catalogue_send: the
// base, the path, the token (for the two that act as the account), the
// request, the answer. `body` is sent only by Send. No catalogue address is
// NotFound, a path refused Validation, and what the account or the catalogue
// answers a Connector error ("catalogue"); each message is the text the
// person sees.
boost::asio::awaitable<core::Result<std::string>> catalogue_request(CatalogueCall call, std::string path,
                                                                    core::json::Value body);

// Test seam: the whole exchange of one catalogue request.
void set_catalogue_timeout_for_tests(std::chrono::milliseconds timeout);

}  // namespace quorvel::connectors
