#include "quorvel/bridge/request_gate.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "quorvel/core/ascii.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::bridge {

namespace ip = boost::asio::ip;

RequestHead::RequestHead(std::string method_, std::string target_,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> headers)
    : method(std::move(method_)), target(std::move(target_)) {
  for (const auto& [name, value] : headers) add_header(name, value);
}

const std::string* RequestHead::header(std::string_view name) const {
  // A head has a handful of headers: a walk over them is quicker than any
  // index, and finds the first of a repeated name.
  // The kept names are in lower case already.
  for (std::size_t i = 0; i < count_; ++i) {
    const std::string& kept = fields_[i].first;
    if (kept.size() != name.size()) continue;
    std::size_t at = 0;
    while (at < name.size() && kept[at] == core::ascii_lower(name[at])) ++at;
    if (at == name.size()) return &fields_[i].second;
  }
  return nullptr;
}

void RequestHead::add_header(std::string_view name, std::string_view value) {
  if (count_ == fields_.size()) fields_.emplace_back();
  auto& [kept_name, kept_value] = fields_[count_++];
  // Assigned into the strings already there: their room is used again.
  kept_name.assign(name);
  for (char& c : kept_name) c = core::ascii_lower(c);
  kept_value.assign(value);
}

bool is_visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
}

bool tokens_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at whatever the others hold, eight at a time.
  std::uint64_t diff = 0;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    diff |= x ^ y;
  }
  for (; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool is_loopback(const ip::address& address) {
  if (address.is_v4()) return (address.to_v4().to_uint() >> 24) == 127;
  const ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) return (ip::make_address_v4(ip::v4_mapped, v6).to_uint() >> 24) == 127;
  return v6.is_loopback();
}

std::string_view target_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  return path.empty() ? std::string_view("/") : path;
}

std::optional<std::string_view> target_query(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  return target.substr(mark + 1);
}

namespace {

// The value of the first query pair with exactly that name, in the target.
std::optional<std::string_view> query_view(std::string_view target, std::string_view name) {
  auto query = target_query(target);
  if (!query) return std::nullopt;
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> query_value(std::string_view target, std::string_view name) {
  if (auto value = query_view(target, name)) return std::string(*value);
  return std::nullopt;
}

std::optional<std::string_view> require_bridge_token(const RequestHead& head) {
  if (const std::string* token = head.header("x-quorvel-token"); token != nullptr && is_visible_ascii(*token))
    return std::string_view(*token);
  // A token in the address is the one the caller means now; a cookie may be
  // left from an earlier visit (another tool shared, another run).
  if (auto in_address = query_view(head.target, "token")) return in_address;
  if (const std::string* cookie = head.header("cookie"); cookie != nullptr && is_visible_ascii(*cookie)) {
    std::string_view rest = *cookie;
    while (true) {
      const std::size_t semi = rest.find(';');
      std::string_view piece = core::unicode::trim(rest.substr(0, semi));
      const std::size_t eq = piece.find('=');
      if (eq != std::string_view::npos && piece.substr(0, eq) == "quorvel_token") return piece.substr(eq + 1);
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

std::span<const std::string_view> front_end_origins() {
  static constexpr std::string_view kOrigins[] = {
      "quorvel://localhost", "http://quorvel.localhost", "https://quorvel.localhost",
#ifdef QUORVEL_DEV_ORIGINS
      "http://localhost:1420", "http://127.0.0.1:1420",
#endif
  };
  return kOrigins;
}

namespace {

constexpr std::size_t kPageTokenMacBytes = 32;

bool hmac_sha256(std::string_view key, std::string_view message, unsigned char (&out)[32]) {
  if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  unsigned int size = 0;
  const unsigned char* made = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &size);
  return made != nullptr && size == kPageTokenMacBytes;
}

PageTokenMac& page_token_mac() {
  static PageTokenMac mac = &hmac_sha256;
  return mac;
}

}  // namespace

void set_page_token_mac_for_test(PageTokenMac mac) {
  page_token_mac() = mac != nullptr ? mac : &hmac_sha256;
}

namespace {

// A token made from the pairing token: `prefix` and the hexadecimal MAC of
// `message` under it. Without its MAC a token would be the bare prefix,
// which anyone can send: no token at all is made then, and none is accepted.
std::string derived_token(std::string_view pairing_token, std::string_view message, std::string_view prefix) {
  unsigned char digest[kPageTokenMacBytes] = {};
  if (!page_token_mac()(pairing_token, message, digest)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token(prefix);
  for (const unsigned char byte : digest) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xF];
  }
  return token;
}

}  // namespace

std::string tool_page_token(std::string_view pairing_token, std::string_view app_id) {
  std::string message = "quorvel tool page";
  message += '\0';
  message += app_id;
  return derived_token(pairing_token, message, "tool-");
}

std::string phone_token(std::string_view pairing_token) {
  std::string message = "quorvel phone";
  message += '\0';
  return derived_token(pairing_token, message, "phone-");
}

std::optional<std::string> tool_page_route(std::string_view method, std::string_view path) {
  constexpr std::string_view kApps = "/api/apps/";
  if (!path.starts_with(kApps)) return std::nullopt;
  const std::string_view rest = path.substr(kApps.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view what = rest.substr(slash + 1);
  const bool fits = (what == "html" && method == "GET") || (what == "data" && (method == "GET" || method == "POST")) ||
                    (what == "ingest" && method == "POST");
  if (!fits) return std::nullopt;
  return percent_decode(rest.substr(0, slash));
}

bool is_allowed_origin(std::string_view origin) {
  for (std::string_view allowed : front_end_origins())
    if (allowed.size() == origin.size() && allowed == origin) return true;
  return false;
}

bool cors_origin_allowed(std::string_view origin) { return is_visible_ascii(origin) && is_allowed_origin(origin); }

namespace {

// The longest IPv6 address written out with an IPv4 tail, without a zone.
constexpr std::size_t kLongestAddress = 45;

std::string_view after_last_scheme(std::string_view text) {
  const std::size_t at = text.rfind("://");
  return at == std::string_view::npos ? text : text.substr(at + 3);
}

// The Host header's value (empty when missing or not visible ASCII), the
// part of it after the last "://", and the host name in that.
struct HostParts {
  std::string_view value;
  std::string_view host;
  std::string_view name;
  std::string_view rest;  // what follows the name: ":port", or nothing
};

HostParts host_parts(const RequestHead& head) {
  HostParts parts;
  const std::string* host_header = head.header("host");
  parts.value =
      host_header != nullptr && is_visible_ascii(*host_header) ? std::string_view(*host_header) : std::string_view();
  parts.host = after_last_scheme(parts.value);
  if (!parts.host.empty() && parts.host.front() == '[') {
    const std::size_t close = parts.host.find(']', 1);
    parts.name = parts.host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    parts.rest = close == std::string_view::npos ? std::string_view() : parts.host.substr(close + 1);
  } else {
    const std::size_t colon = parts.host.find(':');
    parts.name = parts.host.substr(0, colon);
    parts.rest = colon == std::string_view::npos ? std::string_view() : parts.host.substr(colon);
  }
  return parts;
}

bool names_this_computer(std::string_view name) {
  if (core::ascii_iequal(name, "localhost")) return true;
  if (name.empty()) return false;
  // A connection's callers name the bridge the same way request after
  // request: the last address this thread read is known to be one.
  thread_local std::string last_address;
  if (name == last_address) return true;
  // Only an IPv6 address has a colon, and an IPv4 address none: each is
  // read only as what it can be.
  boost::system::error_code ec;
  if (name.find(':') == std::string_view::npos) {
    (void)ip::make_address_v4(name, ec);
  } else {
    (void)ip::make_address_v6(name, ec);
  }
  if (ec) return false;
  if (name.size() <= kLongestAddress && name.find('%') == std::string_view::npos) last_address.assign(name);
  return true;
}

}  // namespace

std::optional<std::string> bridge_host_of(const RequestHead& head) {
  const HostParts parts = host_parts(head);
  if (parts.host != parts.value || !names_this_computer(parts.name)) return std::nullopt;
  // An address or "localhost" and a port only, since the text goes into
  // policies: an IPv6 address's zone could hold anything.
  if (parts.name.find('%') != std::string_view::npos) return std::nullopt;
  if (!parts.rest.empty()) {
    const std::string_view port = parts.rest.substr(1);
    if (parts.rest.front() != ':' || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
  }
  return std::string(parts.host);
}

bool is_local_host_request(const ip::address& peer, const RequestHead& head, bool offers_credential) {
  const HostParts parts = host_parts(head);
  const std::string_view host_value = parts.value;
  if (!names_this_computer(parts.name)) return false;
  if (!is_loopback(peer)) return offers_credential;
  if (offers_credential) return true;
  const std::string* origin = head.header("origin");
  if (origin == nullptr || !is_visible_ascii(*origin)) return true;
  if (is_allowed_origin(*origin)) return true;
  return after_last_scheme(*origin) == host_value;
}

bool phone_route_allowed(std::string_view method, std::string_view path, const SharedToolCheck& shared_tool_allowed) {
  const bool get = method == "GET";
  const bool post = method == "POST";
  if (path == "/ws" || path == "/shared" || path == "/shared/" || path == "/api/apps" || path == "/companion")
    return get;
  if (path == "/api/outbox") return get || post;
  if (path == "/api/outbox/flush") return post;
  if (path.starts_with("/ext/") && path.size() >= 5) return get;
  constexpr std::string_view kApps = "/api/apps/";
  if (!path.starts_with(kApps)) return false;
  std::string_view rest = path.substr(kApps.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view app_id = rest.substr(0, slash);
  const std::string_view what = rest.substr(slash + 1);
  if (what.find('/') != std::string_view::npos) return false;
  const bool fits = (what == "data" && (get || post)) || (what == "blueprint" && get);
  return fits && shared_tool_allowed && shared_tool_allowed(app_id);
}

bool paired_phone_route_allowed(std::string_view method, std::string_view path) {
  if (path == "/companion" || path == "/api/apps" || path == "/ws") return method == "GET";
  if (path == "/api/outbox") return method == "GET" || method == "POST";
  return false;
}

bool shared_tool_allowed(const ToolSharingLookup& lookup, std::string_view app_id, bool paired,
                         std::optional<std::string_view> offered) {
  if (!lookup) return false;
  const std::optional<ToolSharing> sharing = lookup(app_id);
  if (!sharing || !sharing->shared_on_network) return false;
  if (paired) return true;
  return !sharing->share_code.empty() && offered && tokens_equal(*offered, sharing->share_code);
}

namespace {

// The tool whose page token the request offers, for a route of that tool
// or an event stream named for it ("/ws?tool=<id>&token=...").
std::optional<std::string> tool_scope(std::string_view pairing_token, const RequestHead& head,
                                      std::optional<std::string_view> offered) {
  if (!offered || !offered->starts_with("tool-")) return std::nullopt;
  const std::string_view path = target_path(head.target);
  std::optional<std::string> tool;
  if (path == "/ws" && head.method == "GET") {
    if (auto named = query_value(head.target, "tool")) tool = percent_decode(*named);
  } else {
    tool = tool_page_route(head.method, path);
  }
  if (!tool) return std::nullopt;
  const std::string expected = tool_page_token(pairing_token, *tool);
  if (expected.empty() || !tokens_equal(*offered, expected)) return std::nullopt;
  return tool;
}

}  // namespace

bool is_own_origin(std::string_view origin, const RequestHead& head) {
  if (!is_visible_ascii(origin)) return false;
  if (is_allowed_origin(origin)) return true;
  // The bridge itself, as the request reached it.
  const std::string* host = head.header("host");
  if (host == nullptr || host->empty() || !is_visible_ascii(*host)) return false;
  constexpr std::string_view kHttp = "http://";
  return origin.size() == kHttp.size() + host->size() && origin.starts_with(kHttp) && origin.ends_with(*host);
}

namespace {

// A tool's page runs sandboxed: what it sends names the origin "null".
constexpr std::string_view kSandboxOrigin = "null";

// The one request of another site that the front end in the desktop window
// makes with the pairing token: the frame it opens on a tool's own page,
// which is answered only by the hand-on to the page's own address (the page
// itself is then a tool's page, which refuses frames of other sites).
bool hands_on_a_tool_frame(const RequestHead& head, std::string_view path) {
  if (head.method != "GET" || !tool_page_route("GET", path) || !path.ends_with("/html")) return false;
  const std::string* mode = head.header("sec-fetch-mode");
  const std::string* dest = head.header("sec-fetch-dest");
  return mode != nullptr && *mode == "navigate" && dest != nullptr && (*dest == "iframe" || *dest == "frame");
}

// Whether an admitted request comes from a page of another site, which
// may hold a token but never acts with it: an Origin that is not one of the
// app's own (a tool's page's "null" for its own token), or, for the
// callers that are not a tool's page, the browser's word that the request
// comes from another site (or another port of it) while no own Origin is
// named.
bool from_another_site(const RequestHead& head, CallerScope scope, std::string_view path) {
  const std::string* origin = head.header("origin");
  const bool own = origin != nullptr && is_own_origin(*origin, head);
  if (origin != nullptr && !own && !(scope == CallerScope::Tool && *origin == kSandboxOrigin)) return true;
  if (own || scope == CallerScope::Tool) return false;
  const std::string* site = head.header("sec-fetch-site");
  if (site == nullptr || *site == "same-origin" || *site == "none") return false;
  return !(scope == CallerScope::Computer && hands_on_a_tool_frame(head, path));
}

GateResult admission_by_token(std::string_view pairing_token, const ip::address& peer, const RequestHead& head,
                              const ToolSharingLookup& lookup) {
  const GateResult open{GateDecision::Admit, CallerScope::Open, {}};
  const GateResult not_admitted{GateDecision::NotAdmitted, CallerScope::Open, {}};
  const GateResult not_open{GateDecision::NotOpen, CallerScope::Open, {}};
  // Compared as a view: no length of a literal is counted a request.
  const std::string_view method = head.method;
  if (method == "OPTIONS") return open;
  const std::optional<std::string_view> offered = require_bridge_token(head);
  const bool loopback = is_loopback(peer);
  // The pairing token never leaves this computer: offered from elsewhere it
  // is no credential at all.
  const bool pairing_offered = offered && tokens_equal(*offered, pairing_token);
  const bool paired = loopback && pairing_offered;
  // The phone's token: made from the pairing token once a run; it opens the
  // phone's routes only.
  const bool phone = !paired && offered && offered->starts_with("phone-") && [&] {
    const std::string expected = phone_token(pairing_token);
    return !expected.empty() && tokens_equal(*offered, expected);
  }();
  // A tool's page runs in a sandbox (its origin is "null"), so its token is
  // its credential on this computer.
  const std::optional<std::string> tool = loopback && !paired ? tool_scope(pairing_token, head, offered) : std::nullopt;
  const bool offers_credential =
      paired || phone || tool || (!loopback && !pairing_offered && offered && offered->size() >= 16);
  const std::string_view path = target_path(head.target);
  if (method == "GET" && path.starts_with("/assets/")) return open;
  if (!is_local_host_request(peer, head, offers_credential)) return not_admitted;
  const GateResult phone_result = paired_phone_route_allowed(head.method, path)
                                      ? GateResult{GateDecision::Admit, CallerScope::Phone, {}}
                                      : not_open;
  if (phone) return phone_result;
  if (loopback) {
    if (paired) return {GateDecision::Admit, CallerScope::Computer, {}};
    if (tool) return {GateDecision::Admit, CallerScope::Tool, *tool};
    // The instance API answers a second start of the program, which knows
    // the instance token from instance.json, not this run's pairing token.
    if (method == "POST" && path.starts_with("/api/instance/")) return open;
    return not_admitted;
  }
  const SharedToolCheck check = [&](std::string_view app_id) {
    return shared_tool_allowed(lookup, app_id, paired, offered);
  };
  const GateResult share{GateDecision::Admit, CallerScope::Share, {}};
  const std::string toolwindow = query_value(head.target, "toolwindow").value_or("");
  if (method == "GET" && (path == "/shared" || path == "/shared/")) return check(toolwindow) ? share : not_open;
  // The shared tool's page hears of its own tool's changes, and of nothing
  // else ("/ws?tool=<id>").
  if (method == "GET" && path == "/ws") {
    const std::string tool = percent_decode(query_value(head.target, "tool").value_or(""));
    return !tool.empty() && check(tool) ? GateResult{GateDecision::Admit, CallerScope::Share, tool} : not_open;
  }
  if (path.starts_with("/api/apps/") && path.size() > 10)
    return phone_route_allowed(head.method, path, check) ? share : not_open;
  return not_open;
}

}  // namespace

GateResult bridge_request_admission(std::string_view pairing_token, const ip::address& peer, const RequestHead& head,
                                    const ToolSharingLookup& lookup) {
  GateResult result = admission_by_token(pairing_token, peer, head, lookup);
  if (result.decision == GateDecision::Admit && result.scope != CallerScope::Open &&
      from_another_site(head, result.scope, target_path(head.target)))
    return {GateDecision::NotAdmitted, CallerScope::Open, {}};
  return result;
}

GateDecision bridge_request_gate(std::string_view pairing_token, const ip::address& peer, const RequestHead& head,
                                 const ToolSharingLookup& lookup) {
  return bridge_request_admission(pairing_token, peer, head, lookup).decision;
}

}  // namespace quorvel::bridge
