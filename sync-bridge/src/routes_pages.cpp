// The page routes. Each reads what the shell lends through its hook cell on
// every request, so a hook installed later is used from then on.

#include <string>
#include <utility>

#include "embedded_assets.hpp"
#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/entry_pages.hpp"
#include "quorvel/core/html_text.hpp"
#include "quorvel/core/url.hpp"
#include "quorvel/factory/tool_page.hpp"

namespace quorvel::bridge {

namespace {

// The font bytes go into the rule itself as a base64 data URL, so a page using it makes no further
// request for the font.
std::string font_face(std::string_view family, int weight, std::string_view woff2) {
  return "@font-face { font-family: \"" + std::string(family) + "\"; font-weight: " + std::to_string(weight) +
         "; font-style: normal; font-display: swap; src: url(data:font/woff2;base64," + core::encode_base64(woff2) +
         ") format(\"woff2\"); }";
}

BridgeResponse empty_404() { return BridgeResponse{404, "", "", {}}; }

}  // namespace

std::string house_font_faces() {
  return font_face("Figtree", 400, detail::figtree_400_woff2()) + "\n" +
         font_face("Figtree", 600, detail::figtree_600_woff2()) + "\n" +
         font_face("Poppins", 600, detail::poppins_600_woff2());
}

// Copies the template piece by piece and puts the font rules in place of each marker. A template
// without a marker comes out unchanged.
std::string companion_page() {
  const std::string faces = house_font_faces();
  const std::string_view page = detail::companion_page_template();
  std::string out;
  // Enough for one marker; with more of them the string simply grows.
  out.reserve(page.size() + faces.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t at = page.find(kHouseFontsMarker, from);
    if (at == std::string_view::npos) break;
    out.append(page.substr(from, at - from));
    out += faces;
    // Continues after the marker in the template, so the inserted rules are never searched
    // themselves.
    from = at + kHouseFontsMarker.size();
  }
  out.append(page.substr(from));
  return out;
}

// A refused path, a missing hook and an unknown asset all give the same empty 404, so a caller
// cannot tell them apart.
BridgeResponse serve_front_end_asset(std::string_view path) {
  // These are matched anywhere in the path, so a plain name such as "a..b.js" is refused as well.
  // The hook never sees such a path.
  if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos ||
      path.find(':') != std::string_view::npos)
    return empty_404();
  const AssetHook* hook = asset_hook();
  if (hook == nullptr) return empty_404();
  std::optional<Asset> asset = (*hook)(path);
  if (!asset) return empty_404();
  return BridgeResponse{200,
                        std::move(asset->mime_type),
                        std::move(asset->bytes),
                        {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}}};
}

// Characters outside letters, digits and the hyphen are skipped, not treated as an end: "ab;c d"
// becomes "abcd". A semicolon kept here would end the cookie's value and start an attribute. At
// most 80 characters are kept.
std::string cookie_token(std::string_view token) {
  std::string out;
  for (char c : token) {
    if (out.size() == 80) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
  }
  return out;
}

// Decoding first keeps an already encoded id from being encoded twice: "a%20b" becomes "a b" and
// then "a%20b" again, not "a%2520b". Without an id the path covers all apps.
std::string shared_cookie_path(std::string_view toolwindow) {
  if (toolwindow.empty()) return "/api/apps";
  return "/api/apps/" + core::percent_encode_component(percent_decode(toolwindow));
}

bool is_page_request(std::string_view method, std::string_view path) {
  if (method != "GET" && method != "HEAD") return false;
  if (path == "/companion" || path == "/shared" || path == "/shared/") return true;
  // "/ext/" is 5 characters long, so this asks for at least one character of a part id after it.
  if (path.starts_with("/ext/") && path.size() > 5) return true;
  // The lookup is given GET even for a HEAD request, so both methods get the same verdict.
  return tool_page_route("GET", path).has_value() && path.ends_with("/html");
}

// The style is written into the page, so a refusal needs neither the asset hook nor another
// request.
BridgeResponse refusal_page(unsigned status, std::string_view sentence) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Quorvel</title><style>";
  page += kRefusalPageStyle;
  page += "</style></head><body><main><h1>Quorvel</h1><p>";
  // The sentences are the bridge's own; escaped all the same.
  page += core::html_text(sentence);
  page += "</p></main></body></html>\n";
  BridgeResponse response{status, "text/html; charset=utf-8", std::move(page), {{"Cache-Control", "no-store"}}};
  add_page_policy(response, refusal_page_csp());
  return response;
}

namespace {

// Matches by prefix because the type may carry a charset after it.
bool is_page(const BridgeResponse& response) { return response.content_type.starts_with("text/html"); }

}  // namespace

boost::asio::awaitable<BridgeResponse> companion_route(const SyncBridge&, BridgeRequest& request) {
  BridgeResponse page{200, "text/html; charset=utf-8", companion_page(), {{"X-Content-Type-Options", "nosniff"}}};
  add_page_policy(page, companion_page_csp(bridge_host_of(request.head)));
  co_return page;
}

boost::asio::awaitable<BridgeResponse> shared_route(const SyncBridge&, BridgeRequest& request) {
  // The entry page in the form for a browser that the address opens; a
  // front end built without that form keeps its one entry page.
  const std::string_view entry = core::entry_page_for(request.head.target, core::EntryWindow::browser);
  BridgeResponse response = serve_front_end_asset(entry);
  // The second try is skipped when the first already asked for the plain entry page.
  if (response.status != 200 && entry != core::kEntryPage) response = serve_front_end_asset(core::kEntryPage);
  // Leaves before the cookie is made, so a failed page sets none.
  if (response.status != 200) co_return response;
  // The front end's later requests carry the token as this cookie, which
  // the gate reads as theirs; the page itself must not be cached with it.
  const std::string value = cookie_token(require_bridge_token(request.head).value_or(""));
  // Overwrites the "no-cache" that serve_front_end_asset put there; appending would send two
  // Cache-Control headers that disagree.
  for (auto& [name, header_value] : response.headers)
    if (name == "Cache-Control") header_value = "no-store";
  add_page_policy(response, front_end_page_csp(bridge_host_of(request.head)));
  const std::string path = shared_cookie_path(query_value(request.head.target, "toolwindow").value_or(""));
  // The path limits the cookie to one tool's API: toolwindow=notes gives /api/apps/notes. HttpOnly
  // hides it from scripts, and Max-Age is 30 days in seconds (30 * 86400).
  response.headers.emplace_back("Set-Cookie", "quorvel_token=" + value + "; Path=" + path +
                                                  "; SameSite=Strict; HttpOnly; Max-Age=2592000");
  co_return response;
}

boost::asio::awaitable<BridgeResponse> assets_route(const SyncBridge&, BridgeRequest& request) {
  BridgeResponse asset = serve_front_end_asset("assets/" + request.params["path"]);
  // A name the front end does not have is answered with its page.
  if (asset.status == 200 && is_page(asset)) add_page_policy(asset, front_end_page_csp(bridge_host_of(request.head)));
  co_return asset;
}

boost::asio::awaitable<BridgeResponse> part_page_route(const SyncBridge&, BridgeRequest& request) {
  // One answer serves three cases: no hook installed, no page for the id, and an empty page.
  const BridgeResponse missing{404, "text/plain; charset=utf-8", std::string(kNoSuchPartText), {}};
  const PartPageHook* hook = part_page_hook();
  if (hook == nullptr) co_return missing;
  std::optional<std::string> page = (*hook)(request.params["part_id"]);
  if (!page || page->empty()) co_return missing;
  co_return BridgeResponse{200,
                           "text/html; charset=utf-8",
                           std::move(*page),
                           {{"Content-Security-Policy", std::string(factory::extension_frame_csp())},
                            {"X-Content-Type-Options", "nosniff"},
                            {"Cache-Control", "no-store"},
                            {"Referrer-Policy", "no-referrer"}}};
}

}  // namespace quorvel::bridge
