#pragma once
// The bridge's page routes: the phone capture page (/companion), the front
// end's files (/assets/*path), the front end opened for a shared tool
// (/shared) and the sandboxed pages of extension parts (/ext/:part_id).

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/bridge/server.hpp"

namespace quorvel::bridge {

inline constexpr std::string_view kNoSuchPartText = "No such part.";
inline constexpr std::string_view kHouseFontsMarker = "/*HOUSE-FONTS*/";
// The refusal page's one style sheet (its policy names it by its hash).
inline constexpr std::string_view kRefusalPageStyle =
    "body{margin:0;padding:3rem 1.25rem;font:1.0625rem/1.5 system-ui,sans-serif;color:#1f2430;background:#f6f7f9}"
    "main{max-width:30rem;margin:0 auto}h1{font-size:1.25rem;margin:0 0 .75rem}";

// The page around a tool's page in a browser: its style sheet (its policy
// names it by its hash) and its frame's sandbox, with neither pop-ups nor
// top navigation.
inline constexpr std::string_view kToolFramePageStyle =
    "html,body{margin:0;height:100%}iframe{display:block;border:0;width:100%;height:100%}";
inline constexpr std::string_view kToolFrameSandbox = "allow-scripts allow-forms allow-modals allow-downloads";

// The three @font-face rules (Figtree 400 and 600, Poppins 600) with the
// fonts inline as base64 data URLs, joined by line breaks.
std::string house_font_faces();
// The phone capture page with its fonts in place of the marker.
std::string companion_page();

// The policies the pages are served under; `host` is the bridge as the page
// reached it (bridge_host_of), none when the request named it in no usable
// form (the page then reaches the bridge as 'self' alone).
// The phone capture page: its own inline script and style (by their
// hashes), fonts and pictures as data, connections to the bridge only; it
// is not framed.
std::string companion_page_csp(const std::optional<std::string>& host);
// The front end's page opened for a shared tool, and any page the asset
// route answers: its files from the bridge, the map's tiles and place
// search, connections to the bridge; it is not framed.
std::string front_end_page_csp(const std::optional<std::string>& host);
// The refusal page's: its own inline style (by its hash) and nothing else.
std::string refusal_page_csp();
// The page around a tool's page: its own inline style (by its hash) and a
// frame of the bridge as the page reached it; no script, no other frame,
// and it is not framed itself.
std::string tool_frame_page_csp();
// Puts a page's policy on an answer, with "Referrer-Policy: no-referrer"
// (a page's address may hold a token).
void add_page_policy(BridgeResponse& response, std::string policy);

// An asset of the front end through the shell's asset hook: 200 with its
// bytes, its MIME type, nosniff and no-cache; 404 with an empty body for a
// path holding "..", "\" or ":", when no hook is installed, or when the hook
// has nothing.
BridgeResponse serve_front_end_asset(std::string_view path);
// The token as the /shared cookie carries it: ASCII letters, digits and
// hyphens only, at most 80 of them.
std::string cookie_token(std::string_view token);
// The path the /shared cookie is sent back to: the routes of the tool the
// page opens ("/api/apps/<id>", the id percent-encoded), or of the tools
// when it names none, so that a cookie left from one shared tool never
// stands in for the token of another page.
std::string shared_cookie_path(std::string_view toolwindow);

// Whether a person opens the route in a browser as a page (the phone
// capture page, a shared tool, a tool's own page, an extension part's
// page): its refusals are pages too.
bool is_page_request(std::string_view method, std::string_view path);
// A refusal said as a small page (the status, the sentence, a policy that
// runs nothing), for the requests is_page_request names.
BridgeResponse refusal_page(unsigned status, std::string_view sentence);

boost::asio::awaitable<BridgeResponse> companion_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> shared_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> assets_route(const SyncBridge& bridge, BridgeRequest& request);
boost::asio::awaitable<BridgeResponse> part_page_route(const SyncBridge& bridge, BridgeRequest& request);

}  // namespace quorvel::bridge
