#pragma once
// Who may reach which route of the bridge. Programs on this computer present
// this run's pairing token, which never leaves the computer; a paired phone
// presents the phone's token made from it; a browser opening a tool shared
// on the network presents that tool's share code. The decision is
// pure: it reads the request's head, the peer's address and, for a shared
// tool, its blueprint through a check the caller supplies.

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "quorvel/core/url.hpp"

namespace quorvel::bridge {

inline constexpr std::string_view kNotAdmittedText = "Scan the code in Quorvel's Phone capture page to connect.";
inline constexpr std::string_view kNotOpenText = "That is done on the computer that keeps this tool.";
// A shared tool's page that the link no longer opens.
inline constexpr std::string_view kShareClosedText =
    "This link does not open a tool now: the tool is no longer shared, or the link is not whole. Ask for the link "
    "again.";

// The front end's origins in the desktop window; a development build (the
// CMake option QUORVEL_DEV_ORIGINS) also accepts its development server's.
#ifdef QUORVEL_DEV_ORIGINS
inline constexpr bool kAcceptsDevelopmentOrigins = true;
#else
inline constexpr bool kAcceptsDevelopmentOrigins = false;
#endif
std::span<const std::string_view> front_end_origins();

struct RequestHead {
  std::string method;  // "GET", "POST", "OPTIONS", "HEAD", ...
  std::string target;  // path and query as sent

  RequestHead() = default;
  RequestHead(std::string method, std::string target,
              std::initializer_list<std::pair<std::string_view, std::string_view>> headers = {});

  // The value of the header of that name, in any case; a repeated header
  // gives its first value. Null when the head has none.
  const std::string* header(std::string_view name) const;
  // Adds a header as the request sent it (its name in any case).
  void add_header(std::string_view name, std::string_view value);
  // Forgets the headers but keeps their room, for the next request of a
  // connection (a connection's requests then make no header strings).
  void clear_headers() { count_ = 0; }
  // Each header in the order the request sent them, its name in lower case.
  template <class Take>
  void each_header(Take&& take) const {
    for (std::size_t i = 0; i < count_; ++i) take(std::string_view(fields_[i].first), std::string_view(fields_[i].second));
  }

 private:
  // Names in lower case; only the first `count_` are the head's.
  std::vector<std::pair<std::string, std::string>> fields_;
  std::size_t count_ = 0;
};

enum class GateDecision { Admit, NotAdmitted, NotOpen };

// Whose request it is, for what the route hands out (the event stream).
enum class CallerScope {
  Open,      // no credential looked at: OPTIONS, assets, the instance API
  Computer,  // this computer with the pairing token: everything
  Phone,     // a paired phone with the phone's token: its capture page, the tools to send to, its own items
  Tool,      // a tool's page on this computer: that tool's routes only
  Share,     // a share code: one shared tool
};

struct GateResult {
  GateDecision decision = GateDecision::NotAdmitted;
  CallerScope scope = CallerScope::Open;
  std::string tool;  // the tool of a Tool scope, or of a Share scope's event stream
};

// Tab and the visible ASCII characters only.
bool is_visible_ascii(std::string_view text);
// The same length and bytes, in time that does not depend on where they differ.
bool tokens_equal(std::string_view a, std::string_view b);
bool is_loopback(const boost::asio::ip::address& address);

// "%41" and its kind decoded; a "%" without two hex digits stays as it is.
using core::percent_decode;

// The token a tool's page is given (in its address): it opens that tool's
// data, ingest and page routes and an event stream of that tool's events,
// from this computer only. Made from the pairing token, so it lasts one run.
// Empty when its MAC could not be made; an empty token opens nothing.
std::string tool_page_token(std::string_view pairing_token, std::string_view app_id);
// The token the phone is given (in the companion address and its QR code):
// it opens the phone's routes only (paired_phone_route_allowed), from a
// device on the network or from this computer. Made from the pairing token
// as a tool page's is, so it lasts one run; empty when its MAC could not be
// made.
std::string phone_token(std::string_view pairing_token);
// The MAC a page token is made with (HMAC-SHA-256 of `message` under `key`
// into `out`; false when it failed). Tests put a failing one in place; null
// puts the real one back.
using PageTokenMac = bool (*)(std::string_view key, std::string_view message, unsigned char (&out)[32]);
void set_page_token_mac_for_test(PageTokenMac mac);
// The tool whose page route, data or ingest route the path names (decoded),
// when the method fits: GET html, GET or POST data, POST ingest.
std::optional<std::string> tool_page_route(std::string_view method, std::string_view path);

// The target's path without its query ("/" for an empty one) and the query.
std::string_view target_path(std::string_view target);
std::optional<std::string_view> target_query(std::string_view target);
// The value of the first query pair with exactly that name, unchanged.
std::optional<std::string> query_value(std::string_view target, std::string_view name);

// The token the request offers: the x-quorvel-token header, else the token
// query parameter, else the quorvel_token cookie; a view into the head.
std::optional<std::string_view> require_bridge_token(const RequestHead& head);
bool is_allowed_origin(std::string_view origin);
// One of the app's own pages: a front-end origin, or the bridge as this
// request reached it ("http://" and its Host).
bool is_own_origin(std::string_view origin, const RequestHead& head);
bool cors_origin_allowed(std::string_view origin);
bool is_local_host_request(const boost::asio::ip::address& peer, const RequestHead& head, bool offers_credential);
// The Host the bridge was reached at, as a page's policy names the bridge:
// "localhost" or an IP address (no zone), and a port of digits when there
// is one; none for any other Host.
std::optional<std::string> bridge_host_of(const RequestHead& head);

// Whether a tool is shared and this caller may open it.
using SharedToolCheck = std::function<bool(std::string_view app_id)>;
// The routes open to a local-network caller: the phone's, and the per-tool
// data and blueprint routes of a tool the check accepts (a shared tool, for
// its share code).
bool phone_route_allowed(std::string_view method, std::string_view path, const SharedToolCheck& shared_tool_allowed);
// What a paired phone reaches with the phone's token: its capture page, the
// tools it may send to, its own items in the outbox (listing and sending)
// and word of them on /ws. Shared tools it opens with their share link.
bool paired_phone_route_allowed(std::string_view method, std::string_view path);

// What the shared-tool check needs of a tool: whether it is shared on the
// network and its share code; none when the tool cannot be loaded.
struct ToolSharing {
  bool shared_on_network = false;
  std::string share_code;
};
using ToolSharingLookup = std::function<std::optional<ToolSharing>(std::string_view app_id)>;
bool shared_tool_allowed(const ToolSharingLookup& lookup, std::string_view app_id, bool paired,
                         std::optional<std::string_view> offered);

// The gate's decision for one request. Loopback callers need the pairing
// token too: any page in a browser on this computer can reach 127.0.0.1, so
// only OPTIONS, GET /assets/* and the instance API (which checks its own
// instance token) are open without it, and a tool's page token opens only
// its tool's routes. A page of another site is refused whatever token it
// holds: an Origin that is not the app's own, or the browser's word that
// the request comes from another site (Sec-Fetch-Site) with no own Origin.
GateResult bridge_request_admission(std::string_view pairing_token, const boost::asio::ip::address& peer,
                                    const RequestHead& head, const ToolSharingLookup& lookup);
GateDecision bridge_request_gate(std::string_view pairing_token, const boost::asio::ip::address& peer,
                                 const RequestHead& head, const ToolSharingLookup& lookup);

}  // namespace quorvel::bridge
