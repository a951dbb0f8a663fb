#pragma once
// Who may reach which route of the bridge. Programs on this computer and a
// paired phone present this run's pairing token; a browser opening a tool
// shared on the network presents that tool's share code. The decision is
// pure: it reads the request's head, the peer's address and, for a shared
// tool, its blueprint through a check the caller supplies.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace quorvel::bridge {

inline constexpr std::string_view kNotAdmittedText = "Scan the code in Quorvel's Phone capture page to connect.";
inline constexpr std::string_view kNotOpenText = "That is done on the computer that keeps this tool.";

// The front end's origins in the desktop window and its development server.
inline constexpr std::string_view kFrontEndOrigins[] = {"quorvel://localhost", "http://localhost:1420",
                                                        "http://127.0.0.1:1420", "http://quorvel.localhost",
                                                        "https://quorvel.localhost"};

struct RequestHead {
  std::string method;  // "GET", "POST", "OPTIONS", "HEAD", ...
  std::string target;  // path and query as sent
  // Header names in lower case; a repeated header keeps its first value.
  std::map<std::string, std::string> headers;

  const std::string* header(std::string_view name) const;
};

enum class GateDecision { Admit, NotAdmitted, NotOpen };

// Tab and the visible ASCII characters only.
bool is_visible_ascii(std::string_view text);
// The same length and bytes, in time that does not depend on where they differ.
bool tokens_equal(std::string_view a, std::string_view b);
bool is_loopback(const boost::asio::ip::address& address);

// The target's path without its query ("/" for an empty one) and the query.
std::string_view target_path(std::string_view target);
std::optional<std::string_view> target_query(std::string_view target);
// The value of the first query pair with exactly that name, unchanged.
std::optional<std::string> query_value(std::string_view target, std::string_view name);

// The token the request offers: the x-quorvel-token header, else the
// quorvel_token cookie, else the token query parameter.
std::optional<std::string> require_bridge_token(const RequestHead& head);
bool is_allowed_origin(std::string_view origin);
bool cors_origin_allowed(std::string_view origin);
bool is_local_host_request(const boost::asio::ip::address& peer, const RequestHead& head, bool offers_credential);

// Whether a tool is shared and this caller may open it.
using SharedToolCheck = std::function<bool(std::string_view app_id)>;
bool phone_route_allowed(std::string_view method, std::string_view path, const SharedToolCheck& shared_tool_allowed);

// What the shared-tool check needs of a tool: whether it is shared on the
// network and its share code; none when the tool cannot be loaded.
struct ToolSharing {
  bool shared_on_network = false;
  std::string share_code;
};
using ToolSharingLookup = std::function<std::optional<ToolSharing>(std::string_view app_id)>;
bool shared_tool_allowed(const ToolSharingLookup& lookup, std::string_view app_id, bool paired,
                         const std::optional<std::string>& offered);

// The gate's decision for one request. Loopback callers need the pairing
// token too: any page in a browser on this computer can reach 127.0.0.1, so
// only OPTIONS, GET /assets/* and the instance API (which checks its own
// instance token) are open without it.
GateDecision bridge_request_gate(std::string_view pairing_token, const boost::asio::ip::address& peer,
                                 const RequestHead& head, const ToolSharingLookup& lookup);

}  // namespace quorvel::bridge
