// The request gate as case tables: token sources, the Host and Origin rules,
// loopback callers with and without the pairing token, phones, shared tools.

#include "quorvel/bridge/request_gate.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

namespace bridge = quorvel::bridge;
namespace ip = boost::asio::ip;
using bridge::GateDecision;

// This is the pairing token that decide() hands to the gate. The length matters: the comparison
// test below cuts prefixes of up to 26 characters from its 36, so a shorter value would make the
// longer rounds repeat the same string.
const std::string kToken = "0f8c2d1e-5b7a-4c3d-9e2f-1a2b3c4d5e6f";
// At 21 characters it is longer than the 15-byte code that the phone table shows being turned away
// as NotAdmitted. A share code shorter than the gate's minimum would make the rows that expect
// Admit fail.
const std::string kShareCode = "share-code-0123456789";

// The target carries its query string with it. Because the headers come from a std::map, they are
// added in name order and each name occurs once, so "cookie" goes in before "x-quorvel-token"
// however a row writes them. A repeated header cannot be expressed through this helper.
bridge::RequestHead head(std::string method, std::string target, std::map<std::string, std::string> headers) {
  bridge::RequestHead made(std::move(method), std::move(target));
  for (const auto& [name, value] : headers) made.add_header(name, value);
  return made;
}

// This is the lookup the gate calls to learn how a tool is shared. The shared and the private tool
// have the same code on purpose: when that code is refused for "app-private", the flag is the
// reason and not a mismatch of codes. Other ids, such as "app-gone" or "app-a", give nullopt.
std::optional<bridge::ToolSharing> sharing(std::string_view app_id) {
  if (app_id == "app-shared") return bridge::ToolSharing{true, kShareCode};
  if (app_id == "app-private") return bridge::ToolSharing{false, kShareCode};
  return std::nullopt;
}

// The peer is the address the connection comes from and is independent of the Host header inside
// the request, so a row can combine a loopback caller with a foreign host. It has to be a numeric
// address, since make_address throws on anything else.
GateDecision decide(std::string_view peer, const bridge::RequestHead& request) {
  return bridge::bridge_request_gate(kToken, ip::make_address(std::string(peer)), request, sharing);
}

// require_bridge_token only finds the text a request offers and does not judge it, which is why
// none of these values needs to match kToken. The order that the rows fix is header, then query,
// then cookie.
TEST(RequestGate, TokenSources) {
  struct Case {
    std::map<std::string, std::string> headers;
    std::string target;
    // An empty string and nullopt are different answers: the first means that a token was offered
    // and was empty, the second that none was offered.
    std::optional<std::string> token;
  };
  // The third row falls through from a header holding a control byte to the cookie, where the pair
  // is split at its first "=" and the space before ";" is dropped, giving "c=d". In the fourth, a
  // cookie name without "=" counts as no token, the first of two query tokens is taken, and "%20"
  // stays undecoded. The parameter "tokens" is not mistaken for "token".
  const Case cases[] = {
      {{{"x-quorvel-token", "abc"}, {"cookie", "quorvel_token=right"}}, "/x?token=q", "abc"},
      {{{"x-quorvel-token", ""}}, "/x", ""},
      {{{"x-quorvel-token", "bad\x01"}, {"cookie", "a=1; quorvel_token=c=d ; x"}}, "/x", "c=d"},
      {{{"cookie", "quorvel_token"}}, "/x?a=1&token=t%20x&token=second", "t%20x"},
      // A cookie left from another visit does not hide the address's token.
      {{{"cookie", "quorvel_token=left-from-a-shared-tool"}}, "/companion?token=right", "right"},
      {{{"cookie", "other=1"}}, "/x?tokens=1", std::nullopt},
      {{}, "/x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge::require_bridge_token(head("GET", c.target, c.headers)), c.token) << c.target;
  }
}

TEST(RequestGate, OriginsAndConstantTimeCompare) {
  EXPECT_TRUE(bridge::cors_origin_allowed("quorvel://localhost"));
  // The development server only in a development build.
  EXPECT_EQ(bridge::cors_origin_allowed("http://127.0.0.1:1420"), bridge::kAcceptsDevelopmentOrigins);
  // The expected value is the build's own constant, so this check holds in a development build and
  // in a release build alike.
  EXPECT_EQ(bridge::cors_origin_allowed("http://localhost:1420"), bridge::kAcceptsDevelopmentOrigins);
  EXPECT_TRUE(bridge::cors_origin_allowed("https://quorvel.localhost"));
  // The list of allowed origins does not contain "null", although the gate admits that origin for
  // a tool's page with its own token. That exception is therefore decided apart from this
  // function, and adding "null" here would widen it to other callers.
  EXPECT_FALSE(bridge::cors_origin_allowed("null"));
  EXPECT_FALSE(bridge::cors_origin_allowed("http://127.0.0.1:1421"));
  // In a development build the same text without its last byte is allowed, so this shows that the
  // whole origin is compared and a trailing control byte is not ignored.
  EXPECT_FALSE(bridge::cors_origin_allowed("http://localhost:1420\x7f"));
  EXPECT_TRUE(bridge::tokens_equal("abc", "abc"));
  EXPECT_FALSE(bridge::tokens_equal("abc", "abd"));
  // A token that is a prefix of the other is unequal, so the lengths count as well as the shared
  // bytes.
  EXPECT_FALSE(bridge::tokens_equal("abc", "abcd"));
  // Tokens of every length around the eight bytes compared at a time, each
  // told from one that differs in any one byte, in any bit of it.
  for (std::size_t size = 0; size <= 26; ++size) {
    // Sizes 0 to 26 cover no, one and two full groups of eight bytes with each possible remainder,
    // and three groups with up to two bytes over (26 = 3 * 8 + 2). Size 0 compares two empty
    // tokens, which are equal; callers must therefore rule out an empty token themselves.
    const std::string token = kToken.substr(0, size);
    // The copy puts the second operand in storage of its own, so equality has to come from the
    // bytes and not from a shared address.
    EXPECT_TRUE(bridge::tokens_equal(token, std::string(token))) << size;
    for (std::size_t at = 0; at < size; ++at) {
      // The lowest and the highest bit are flipped in turn. The highest takes an ASCII character
      // out of the ASCII range, which would expose a comparison that drops or sign-extends that
      // bit.
      for (const unsigned char bit : {0x01, 0x80}) {
        std::string other = token;
        // The XOR works on the unsigned value, because char may be signed. For the first
        // character, "0" (0x30), the two rounds give 0x31 and 0xB0.
        other[at] = static_cast<char>(static_cast<unsigned char>(other[at]) ^ bit);
        EXPECT_FALSE(bridge::tokens_equal(token, other)) << size << " " << at;
      }
    }
  }
  EXPECT_TRUE(bridge::is_loopback(ip::make_address("127.9.9.9")));
  EXPECT_TRUE(bridge::is_loopback(ip::make_address("::1")));
  // An IPv6 socket that also accepts IPv4 reports such callers in this mapped form, so without
  // this rule a local program could be treated as a device on the network.
  EXPECT_TRUE(bridge::is_loopback(ip::make_address("::ffff:127.0.0.1")));
  EXPECT_FALSE(bridge::is_loopback(ip::make_address("192.168.1.20")));
}

// Being on this computer does not admit a caller by itself: apart from the routes that need no
// pairing, the token, the Host and the Origin must all pass.
TEST(RequestGate, CallersOnThisComputer) {
  const std::string token_q = "?token=" + kToken;
  struct Case {
    const char* what;
    bridge::RequestHead request;
    GateDecision decision;
  };
  // Some rows fix the order of the checks. OPTIONS passes with no Host at all, and GET of an asset
  // passes with a foreign one, so both are settled before the Host is read; the asset exemption
  // does not extend to HEAD. A wrong token in the header is final: the right cookie beside it is
  // not tried. The instance API needs no token but still refuses a foreign Origin.
  const Case cases[] = {
      {"paired, no origin", head("GET", "/api/apps" + token_q, {{"host", "127.0.0.1:8123"}}), GateDecision::Admit},
      {"paired in header, front-end origin",
       head("POST", "/api/apps/a/patch", {{"host", "localhost:8123"}, {"origin", "quorvel://localhost"},
                                           {"x-quorvel-token", kToken}}),
       GateDecision::Admit},
      {"no token", head("GET", "/api/apps", {{"host", "127.0.0.1:8123"}}), GateDecision::NotAdmitted},
      {"wrong token", head("GET", "/api/apps?token=nope", {{"host", "127.0.0.1:8123"}}), GateDecision::NotAdmitted},
      {"header wins over right cookie",
       head("GET", "/api/apps",
            {{"host", "127.0.0.1:8123"}, {"x-quorvel-token", "nope"}, {"cookie", "quorvel_token=" + kToken}}),
       GateDecision::NotAdmitted},
      {"host that is a name", head("GET", "/api/apps" + token_q, {{"host", "evil.example:8123"}}),
       GateDecision::NotAdmitted},
      {"unrelated origin without token",
       head("GET", "/api/apps", {{"host", "127.0.0.1:8123"}, {"origin", "https://evil.example"}}),
       GateDecision::NotAdmitted},
      {"assets need nothing", head("GET", "/assets/app.js", {{"host", "evil.example"}}), GateDecision::Admit},
      {"HEAD of assets is gated", head("HEAD", "/assets/app.js", {{"host", "127.0.0.1"}}),
       GateDecision::NotAdmitted},
      {"options unchecked", head("OPTIONS", "/api/apps", {}), GateDecision::Admit},
      {"instance API without pairing", head("POST", "/api/instance/ping", {{"host", "127.0.0.1:8123"}}),
       GateDecision::Admit},
      {"instance API from a web page", head("POST", "/api/instance/ping", {{"host", "127.0.0.1:8123"},
                                                                           {"origin", "https://evil.example"}}),
       GateDecision::NotAdmitted},
      {"same-origin page with token", head("GET", "/ws" + token_q, {{"host", "127.0.0.1:8123"},
                                                                    {"origin", "http://127.0.0.1:8123"}}),
       GateDecision::Admit},
  };
  for (const Case& c : cases) EXPECT_EQ(decide("127.0.0.1", c.request), c.decision) << c.what;
  // An IPv6 caller is checked apart from the table, which runs from 127.0.0.1. The Host then has
  // its address in brackets, and the colons inside them must not be taken for the start of the
  // port.
  EXPECT_EQ(decide("::1", head("GET", "/api/apps" + token_q, {{"host", "[::1]:8123"}})), GateDecision::Admit);
}

// The Host header must name this computer: "localhost" or an address as it
// is written, nothing that only starts or ends like one. Asked in turn, as a
// connection's requests are, each answer stays the same.
TEST(RequestGate, HostsAreReadTheSameHoweverOftenAsked) {
  const std::string token_q = "?token=" + kToken;
  struct Case {
    const char* host;
    GateDecision decision;
  };
  const Case cases[] = {
      {"127.0.0.1:8123", GateDecision::Admit},
      {"127.0.0.1.:8123", GateDecision::NotAdmitted},
      {"127.0.0.10:8123", GateDecision::Admit},
      {"127.0.0.1x:8123", GateDecision::NotAdmitted},
      {"127.0.0.1", GateDecision::Admit},
      {"127.0.0:8123", GateDecision::NotAdmitted},
      {"127.0.0.01:8123", GateDecision::NotAdmitted},
      {"[::1]:8123", GateDecision::Admit},
      {"[::1x]:8123", GateDecision::NotAdmitted},
      {"[::ffff:127.0.0.1]:8123", GateDecision::Admit},
      {"[::ffff:127.0.0.1", GateDecision::Admit},
      {"[fe80::1%25eth0]:8123", GateDecision::Admit},
      {"LOCALHOST:8123", GateDecision::Admit},
      {"localhost.evil.example:8123", GateDecision::NotAdmitted},
      {"evil.example:8123", GateDecision::NotAdmitted},
      {":8123", GateDecision::NotAdmitted},
  };
  // The peer, the path and the token are right in each request and no Origin is sent, so the
  // answer can depend on the Host alone.
  const auto ask = [&](const Case& c) {
    EXPECT_EQ(decide("127.0.0.1", head("GET", "/api/apps" + token_q, {{"host", c.host}})), c.decision) << c.host;
  };
  // Each host is asked six times over the two rounds: twice in a row going forward and once going
  // back, in each round. An answer wrongly carried over from the request before would show up
  // here, since admitted and refused hosts stand next to each other.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      ask(c);
      ask(c);
    }
    // Going back gives each host a different predecessor than going forward did. It ends on the
    // first host, which the next round then asks again.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) ask(*c);
  }
}

// A phone shows the phone's token, made from the pairing token; the pairing
// token itself opens nothing from the network.
TEST(RequestGate, PhonesAndSharedTools) {
  const std::string phone = bridge::phone_token(kToken);
  // The prefix "phone-" is 6 characters long and 64 more follow. The check is an ASSERT because
  // the rest of the test is built on this token and would tell nothing if it were malformed.
  ASSERT_EQ(phone.size(), 6u + 64u);
  EXPECT_TRUE(phone.starts_with("phone-"));
  // This pairing token differs from kToken in its last character alone, so the end of the pairing
  // token takes part in the result as well.
  EXPECT_NE(phone, bridge::phone_token("0f8c2d1e-5b7a-4c3d-9e2f-1a2b3c4d5e60"));
  const std::string token_q = "?token=" + phone;
  const std::string pairing_q = "?token=" + kToken;
  const std::map<std::string, std::string> lan_host = {{"host", "192.168.1.10:8123"}};
  // The headers are copied, so lan_host stays without a cookie for the rows that carry the token
  // in the address. Rows using this helper have no query token, which would otherwise be taken
  // before the cookie.
  auto with_cookie = [&](std::string code) {
    auto headers = lan_host;
    headers["cookie"] = "quorvel_token=" + code;
    return headers;
  };
  struct Case {
    const char* what;
    bridge::RequestHead request;
    GateDecision decision;
  };
  // The two refusals differ. NotOpen is the answer when a phone's token or a share code is used on
  // a route it does not cover, and also for a wrong code that is long enough (19 characters here).
  // NotAdmitted is for a missing token, a 15-byte one, the bare prefix, a Host that is a name, and
  // the pairing token itself. Routes are matched with their method and full depth: posting to
  // /api/outbox is open to a phone, /api/outbox/flush is not.
  const Case cases[] = {
      {"phone page", head("GET", "/companion" + token_q, lan_host), GateDecision::Admit},
      {"phone events", head("GET", "/ws" + token_q, lan_host), GateDecision::Admit},
      {"phone outbox post", head("POST", "/api/outbox" + token_q, lan_host), GateDecision::Admit},
      {"phone patch", head("POST", "/api/apps/app-shared/patch" + token_q, lan_host), GateDecision::NotOpen},
      {"phone tool list", head("GET", "/api/apps" + token_q, lan_host), GateDecision::Admit},
      {"phone outbox flush", head("POST", "/api/outbox/flush" + token_q, lan_host), GateDecision::NotOpen},
      {"phone data of shared tool (its share code opens it)",
       head("GET", "/api/apps/app-shared/data" + token_q, lan_host), GateDecision::NotOpen},
      {"phone data of private tool", head("GET", "/api/apps/app-private/data" + token_q, lan_host),
       GateDecision::NotOpen},
      {"phone blueprint post", head("POST", "/api/apps/app-shared/blueprint" + token_q, lan_host),
       GateDecision::NotOpen},
      {"phone without token", head("GET", "/companion", lan_host), GateDecision::NotAdmitted},
      {"phone with a name as host", head("GET", "/companion" + token_q, {{"host", "my-pc.lan:8123"}}),
       GateDecision::NotAdmitted},
      {"share code opens its tool", head("GET", "/shared?toolwindow=app-shared", with_cookie(kShareCode)),
       GateDecision::Admit},
      {"share code for another tool", head("GET", "/shared/?toolwindow=app-private", with_cookie(kShareCode)),
       GateDecision::NotOpen},
      {"share code and data", head("POST", "/api/apps/app-shared/data", with_cookie(kShareCode)), GateDecision::Admit},
      {"share code and events", head("GET", "/ws", with_cookie(kShareCode)), GateDecision::NotOpen},
      {"wrong long code", head("GET", "/shared?toolwindow=app-shared", with_cookie("x-not-the-code-0123")),
       GateDecision::NotOpen},
      {"15-byte token", head("GET", "/shared?toolwindow=app-shared", with_cookie("123456789012345")),
       GateDecision::NotAdmitted},
      {"unknown tool", head("GET", "/api/apps/app-gone/data", with_cookie(kShareCode)), GateDecision::NotOpen},
      {"too deep a path", head("GET", "/api/apps/app-shared/data/x" + token_q, lan_host), GateDecision::NotOpen},
      {"the pairing token for the phone's page", head("GET", "/companion" + pairing_q, lan_host),
       GateDecision::NotAdmitted},
      {"the pairing token for the phone's events", head("GET", "/ws" + pairing_q, lan_host), GateDecision::NotAdmitted},
      {"the pairing token in a header",
       head("POST", "/api/outbox", {{"host", "192.168.1.10:8123"}, {"x-quorvel-token", kToken}}),
       GateDecision::NotAdmitted},
      {"the pairing token for a shared tool", head("GET", "/shared?toolwindow=app-shared", with_cookie(kToken)),
       GateDecision::NotAdmitted},
      {"a tool page's token from a phone",
       head("GET", "/api/apps/app-shared/data?token=" + bridge::tool_page_token(kToken, "app-shared"), lan_host),
       GateDecision::NotOpen},
      {"the bare prefix", head("GET", "/companion?token=phone-", lan_host), GateDecision::NotAdmitted},
  };
  // The peer is a private network address and not loopback, so the rules for other devices apply
  // to the whole table.
  for (const Case& c : cases) EXPECT_EQ(decide("192.168.1.20", c.request), c.decision) << c.what;
  // On this computer, the phone's token opens the phone's routes and no more.
  const std::map<std::string, std::string> local = {{"host", "127.0.0.1:8123"}};
  EXPECT_EQ(decide("127.0.0.1", head("GET", "/companion" + token_q, local)), GateDecision::Admit);
  EXPECT_EQ(decide("127.0.0.1", head("POST", "/api/outbox" + token_q, local)), GateDecision::Admit);
  EXPECT_EQ(decide("127.0.0.1", head("POST", "/api/outbox/flush" + token_q, local)), GateDecision::NotOpen);
  EXPECT_EQ(decide("127.0.0.1", head("GET", "/api/apps/app-shared/data" + token_q, local)), GateDecision::NotOpen);
  // The decision alone does not tell which kind of token let the caller in. The admission carries
  // the scope too, and it has to be Phone here.
  EXPECT_EQ(bridge::bridge_request_admission(kToken, ip::make_address("192.168.1.20"),
                                             head("GET", "/ws" + token_q, lan_host), sharing)
                .scope,
            bridge::CallerScope::Phone);
}

// A page of another site that holds a token is refused whatever the token
// opens: a request whose Origin is not one of the app's own pages (the
// front end's origins, the bridge as the request reached it, and for a
// tool's sandboxed page "null"), and, from this computer, one that the
// browser says comes from another site and that names no own origin. The
// front end in the desktop window is another site to the bridge but names
// its origin; a frame it opens on a tool's page is handed on to the page's
// own token. The event stream is judged the same for every caller.
TEST(RequestGate, PagesOfOtherSitesAreRefusedWhateverTokenTheyHold) {
  const std::string local = "127.0.0.1:8123";
  const std::string lan = "192.168.1.10:8123";
  const std::string page = bridge::tool_page_token(kToken, "app-shared");
  struct Case {
    const char* what;
    // The caller's address is part of each row, since this table mixes callers on this computer
    // with devices on the network.
    const char* peer;
    bridge::RequestHead request;
    GateDecision decision;
  };
  using H = std::map<std::string, std::string>;
  // The Host and the token are written last, over whatever the row passed in. Rows built with this
  // helper thus hold the right pairing token and a good Host, so a refusal among them must come
  // from the Origin or the sec-fetch headers.
  const auto paired = [&](H more) {
    more["host"] = local;
    more["x-quorvel-token"] = kToken;
    return more;
  };
  // The Host is left out, so the rows using these headers add it to a copy.
  const H cross_frame = {
      {"sec-fetch-site", "cross-site"}, {"sec-fetch-mode", "navigate"}, {"sec-fetch-dest", "iframe"}};
  const Case cases[] = {
      {"another site's origin", "127.0.0.1",
       head("POST", "/api/outbox/flush", paired({{"origin", "http://elsewhere.example"}})), GateDecision::NotAdmitted},
      {"another site's events", "127.0.0.1",
       head("GET", "/ws?token=" + kToken, {{"host", local}, {"origin", "http://elsewhere.example"}}),
       GateDecision::NotAdmitted},
      {"another port of this computer", "127.0.0.1",
       head("GET", "/api/apps", paired({{"origin", "http://127.0.0.1:9999"}})), GateDecision::NotAdmitted},
      {"the bridge by another name", "127.0.0.1",
       head("GET", "/api/apps", paired({{"origin", "http://localhost:8123"}})), GateDecision::NotAdmitted},
      {"the bridge's own scheme otherwise", "127.0.0.1",
       head("GET", "/api/apps", paired({{"origin", "https://127.0.0.1:8123"}})), GateDecision::NotAdmitted},
      {"a sandbox with the pairing token", "127.0.0.1", head("GET", "/api/apps", paired({{"origin", "null"}})),
       GateDecision::NotAdmitted},
      {"an origin that is no text", "127.0.0.1",
       head("GET", "/api/apps", paired({{"origin", "quorvel://localhost\x01"}})), GateDecision::NotAdmitted},
      {"another site, said by the browser alone", "127.0.0.1",
       head("POST", "/api/outbox/flush", paired({{"sec-fetch-site", "cross-site"}})), GateDecision::NotAdmitted},
      {"a page of this site on another port, said by the browser", "127.0.0.1",
       head("GET", "/api/apps", paired({{"sec-fetch-site", "same-site"}})), GateDecision::NotAdmitted},
      {"another site's picture", "127.0.0.1",
       head("GET", "/api/apps?token=" + kToken,
            {{"host", local}, {"sec-fetch-site", "cross-site"}, {"sec-fetch-mode", "no-cors"}}),
       GateDecision::NotAdmitted},
      {"another site's page in a frame", "127.0.0.1",
       head("GET", "/companion?token=" + kToken,
            [&] {
              // This is the same request as the front end's frame further down except for its
              // path: /companion is refused in a frame from another site, and a tool's html route
              // is admitted.
              H h = cross_frame;
              h["host"] = local;
              return h;
            }()),
       GateDecision::NotAdmitted},
      {"another site's top page of a tool", "127.0.0.1",
       head("GET", "/api/apps/app-shared/html?token=" + kToken,
            {{"host", local},
             {"sec-fetch-site", "cross-site"},
             {"sec-fetch-mode", "navigate"},
             {"sec-fetch-dest", "document"}}),
       GateDecision::NotAdmitted},
      // What the app's own pages send.
      {"the front end in the window", "127.0.0.1",
       head("POST", "/api/outbox/flush", paired({{"origin", "quorvel://localhost"}, {"sec-fetch-site", "cross-site"}})),
       GateDecision::Admit},
      {"the front end's events", "127.0.0.1",
       head("GET", "/ws?token=" + kToken,
            {{"host", local},
             {"origin", "quorvel://localhost"},
             {"sec-fetch-site", "cross-site"},
             {"sec-fetch-mode", "websocket"}}),
       GateDecision::Admit},
      {"the front end's frame of a tool's page", "127.0.0.1",
       head("GET", "/api/apps/app-shared/html?token=" + kToken,
            [&] {
              // What admits this row is the frame: the top-page row above has the same path and
              // token but "document" as its destination, and it is refused.
              H h = cross_frame;
              h["host"] = local;
              return h;
            }()),
       GateDecision::Admit},
      {"a page of the bridge", "127.0.0.1",
       head("POST", "/api/outbox/flush", paired({{"origin", "http://" + local}, {"sec-fetch-site", "same-origin"}})),
       GateDecision::Admit},
      {"a person's own address", "127.0.0.1", head("GET", "/api/apps", paired({{"sec-fetch-site", "none"}})),
       GateDecision::Admit},
      {"a program that says nothing of sites", "127.0.0.1", head("GET", "/api/apps", paired({})), GateDecision::Admit},
      // A tool's page runs sandboxed: its origin reads "null".
      {"a tool's page", "127.0.0.1",
       head("GET", "/api/apps/app-shared/data?token=" + page,
            {{"host", local}, {"origin", "null"}, {"sec-fetch-site", "cross-site"}}),
       GateDecision::Admit},
      {"a tool's events", "127.0.0.1",
       head("GET", "/ws?tool=app-shared&token=" + page, {{"host", local}, {"origin", "null"}}), GateDecision::Admit},
      {"another site with a tool's token", "127.0.0.1",
       head("POST", "/api/apps/app-shared/data?token=" + page,
            {{"host", local}, {"origin", "http://elsewhere.example"}}),
       GateDecision::NotAdmitted},
      {"another site with a tool's token, its events", "127.0.0.1",
       head("GET", "/ws?tool=app-shared&token=" + page, {{"host", local}, {"origin", "http://elsewhere.example"}}),
       GateDecision::NotAdmitted},
      // Devices on the network: their pages are the bridge's, as they reach it.
      {"a shared tool's page", "192.168.1.20",
       head("POST", "/api/apps/app-shared/data",
            {{"host", lan}, {"cookie", "quorvel_token=" + kShareCode}, {"origin", "http://" + lan}}),
       GateDecision::Admit},
      {"another site with a share code", "192.168.1.20",
       head("POST", "/api/apps/app-shared/data",
            {{"host", lan}, {"cookie", "quorvel_token=" + kShareCode}, {"origin", "http://elsewhere.example"}}),
       GateDecision::NotAdmitted},
      {"another site with a share code, its events", "192.168.1.20",
       head("GET", "/ws?tool=app-shared",
            {{"host", lan}, {"cookie", "quorvel_token=" + kShareCode}, {"origin", "http://elsewhere.example"}}),
       GateDecision::NotAdmitted},
  };
  // A failed row is reported by its description, as many rows share the same path and token.
  for (const Case& c : cases) EXPECT_EQ(decide(c.peer, c.request), c.decision) << c.what;
}

// A page token opens only its own tool's routes; when its MAC cannot be made
// no token exists, and neither the bare prefix nor an empty token opens
// anything.
TEST(RequestGate, PageTokensFailClosedWithoutTheirMac) {
  // The lookup sharing() knows nothing of "app-a", so the Admit below shows that a page token
  // works on this computer without the tool being shared.
  const std::string page = bridge::tool_page_token(kToken, "app-a");
  // The MAC fills 32 bytes, which at two characters a byte gives the 64 after the five of "tool-".
  ASSERT_EQ(page.size(), 5u + 64u);
  EXPECT_TRUE(page.starts_with("tool-"));
  EXPECT_NE(page, bridge::tool_page_token(kToken, "app-b"));
  // The tool in the path and the token are chosen separately, so a token can be offered on another
  // tool's route.
  const auto data_of = [](std::string tool, std::string token) {
    return head("GET", "/api/apps/" + tool + "/data?token=" + token, {{"host", "127.0.0.1:8123"}});
  };
  EXPECT_EQ(decide("127.0.0.1", data_of("app-a", page)), GateDecision::Admit);
  // The token is bound to the tool it was made for: the same text that opened "app-a" one line
  // earlier is refused for "app-b".
  EXPECT_EQ(decide("127.0.0.1", data_of("app-b", page)), GateDecision::NotAdmitted);

  // From here on the MAC fails for all callers of the page token code, until the hook is reset at
  // the end of the test. The checks in between are EXPECTs, which carry on after a failure; an
  // ASSERT could leave the test early with the failing MAC still in place for later tests.
  bridge::set_page_token_mac_for_test([](std::string_view, std::string_view, unsigned char(&)[32]) { return false; });
  EXPECT_EQ(bridge::tool_page_token(kToken, "app-a"), "");
  // The empty token is the case to watch. Without a MAC the expected token is empty too, and
  // tokens_equal finds two empty strings equal, so the gate must refuse before it compares. The
  // token that was valid a moment ago has to fail as well.
  for (const std::string& offered : {std::string("tool-"), std::string(), page})
    EXPECT_EQ(decide("127.0.0.1", data_of("app-a", offered)), GateDecision::NotAdmitted) << offered;
  // The event stream names its tool in the query and not in the path, so it is checked separately.
  EXPECT_EQ(decide("127.0.0.1", head("GET", "/ws?tool=app-a&token=tool-", {{"host", "127.0.0.1:8123"}})),
            GateDecision::NotAdmitted);
  // Passing nullptr puts the real MAC back.
  bridge::set_page_token_mac_for_test(nullptr);
  // The same token comes out again, so it depends on the pairing token and the tool alone and
  // holds nothing random. It also shows that the failure above was not remembered.
  EXPECT_EQ(bridge::tool_page_token(kToken, "app-a"), page);
}

}  // namespace
