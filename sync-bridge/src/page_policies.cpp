// The content security policies of the pages the bridge serves. Each allows
// what its page uses and nothing more: the page's own code, the bridge that
// served it and, for a page with a map, the two map services the build
// names (core/map_services.hpp); the pages that are not meant to be framed
// refuse to be.

#include <openssl/sha.h>

#include <string>
#include <vector>

#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/map_services.hpp"

namespace quorvel::bridge {

namespace {

// " 'sha256-…'" for the text of each element of that tag in the page, so
// that the page's own inline script and style run and nothing put in later.
std::string inline_hashes(std::string_view page, std::string_view tag) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  std::string sources;
  for (std::size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at)) {
    const std::size_t start = page.find('>', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = page.find(close, start);
    if (end == std::string_view::npos) break;
    const std::string_view text = page.substr(start + 1, end - start - 1);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    sources += " 'sha256-" +
               core::encode_base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) + "'";
    at = end + close.size();
  }
  return sources;
}

std::string stream_source(const std::optional<std::string>& host) {
  return host ? " ws://" + *host : std::string();
}

}  // namespace

std::string companion_page_csp(const std::optional<std::string>& host) {
  // The page is the same for the whole run (its fonts are compiled in).
  static const std::pair<std::string, std::string> own = [] {
    const std::string page = companion_page();
    return std::make_pair(inline_hashes(page, "script"), inline_hashes(page, "style"));
  }();
  return "default-src 'none'; script-src" + own.first + "; style-src" + own.second +
         "; img-src data:; font-src data:; connect-src 'self'" + stream_source(host) +
         "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::string front_end_page_csp(const std::optional<std::string>& host) {
  return "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: " +
         std::string(core::map_tile_origin()) + "; font-src 'self' data:; media-src 'self' data: blob:; " +
         "connect-src 'self'" + stream_source(host) + " " + std::string(core::map_search_origin()) +
         "; frame-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
}

std::string refusal_page_csp() {
  static const std::string policy = "default-src 'none'; style-src" +
                                    inline_hashes("<style>" + std::string(kRefusalPageStyle) + "</style>", "style") +
                                    "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return policy;
}

std::string tool_frame_page_csp() {
  static const std::string policy = "default-src 'none'; style-src" +
                                    inline_hashes("<style>" + std::string(kToolFramePageStyle) + "</style>", "style") +
                                    "; frame-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return policy;
}

void add_page_policy(BridgeResponse& response, std::string policy) {
  response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
}

}  // namespace quorvel::bridge
