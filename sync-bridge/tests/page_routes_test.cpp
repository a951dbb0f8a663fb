// The page routes over real loopback connections: the phone capture page
// with its inline fonts, the front end's files and their refusals, the
// shared-tool page's cookie, and the sandboxed part pages.

#include "quorvel/bridge/page_routes.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/map_services.hpp"
#include "quorvel/testing/support.hpp"
#include "route_client.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace http = boost::beast::http;
using bridge_test::Reply;
using bridge_test::Served;
using bridge_test::http_send;

std::mutex asked_mutex;
std::vector<std::string> asked_assets;
// Whether the front end the hook stands for has the Tools page's entry page.
std::atomic<bool> tools_page_built{true};

std::vector<std::string> assets_asked() {
  std::lock_guard lock(asked_mutex);
  return asked_assets;
}

// Every test that needs hooks installs these same ones (the cells keep
// their first value for the whole process).
void install_page_hooks() {
  bridge::set_asset_hook([](std::string_view path) -> std::optional<bridge::Asset> {
    {
      std::lock_guard lock(asked_mutex);
      asked_assets.emplace_back(path);
    }
    if (path == "assets/gone.js" || (path == "tools.html" && !tools_page_built)) return std::nullopt;
    if (path == "assets/app.js") return bridge::Asset{"console.log(1)", "text/javascript"};
    return bridge::Asset{"<html>front end</html>", "text/html"};
  });
  bridge::set_part_page_hook([](std::string_view id) -> std::optional<std::string> {
    if (id == "ext.sketch") return std::string("<p>sketch</p>");
    if (id == "ext.my kind/1") return std::string("<p>decoded</p>");
    if (id == "ext.empty") return std::string();
    return std::nullopt;
  });
}

// Whether the cells hold these tests' hooks (a test elsewhere in the same
// process may have set a cell first; ctest runs each test on its own).
bool page_hooks_are_ours() {
  const auto* assets = bridge::asset_hook();
  const auto* parts = bridge::part_page_hook();
  return assets && parts && (*parts)("ext.sketch") == std::optional<std::string>("<p>sketch</p>") &&
         (*assets)("assets/gone.js") == std::nullopt;
}

std::vector<std::string> header_names(const Reply& reply) {
  std::vector<std::string> names;
  for (const auto& [name, value] : reply.headers) names.push_back(name);
  return names;
}

TEST(PageRoutes, PhonePageCarriesTheHouseFonts) {
  Served served;
  const Reply page = served.get("/companion");
  ASSERT_EQ(page.status, 200u);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body.find(bridge::kHouseFontsMarker), std::string::npos);
  EXPECT_NE(page.body.find("<title>Quorvel · Phone capture</title>"), std::string::npos);
  EXPECT_NE(page.body.find(bridge::house_font_faces()), std::string::npos);
  // Whatever the query, the same page.
  EXPECT_EQ(served.get("/companion?x=1").body, page.body);
  EXPECT_EQ(http_send(served.port, http::verb::head, served.at("/companion")).body, "");

  // Three rules, one a line, each font the front end's own file.
  const std::string faces = bridge::house_font_faces();
  struct Face {
    std::string family;
    int weight;
    std::string file;
    std::size_t bytes;
  };
  const std::string fonts = QUORVEL_FONTSOURCE_DIR;
  const Face expected[] = {
      {"Figtree", 400, fonts + "/figtree/files/figtree-latin-400-normal.woff2", 11384},
      {"Figtree", 600, fonts + "/figtree/files/figtree-latin-600-normal.woff2", 11544},
      {"Poppins", 600, fonts + "/poppins/files/poppins-latin-600-normal.woff2", 8000},
  };
  std::size_t from = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? faces.find('\n', from) : faces.size();
    ASSERT_NE(end, std::string::npos);
    const std::string rule = faces.substr(from, end - from);
    const std::string head = "@font-face { font-family: \"" + expected[i].family +
                             "\"; font-weight: " + std::to_string(expected[i].weight) +
                             "; font-style: normal; font-display: swap; src: url(data:font/woff2;base64,";
    const std::string tail = ") format(\"woff2\"); }";
    ASSERT_TRUE(rule.starts_with(head)) << rule.substr(0, 120);
    ASSERT_TRUE(rule.ends_with(tail));
    const auto bytes = quorvel::core::decode_base64_strict(
        std::string_view(rule).substr(head.size(), rule.size() - head.size() - tail.size()));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), expected[i].bytes);
    EXPECT_EQ(*bytes, quorvel::testing::read_file(expected[i].file));
    from = end + 1;
  }
}

// 'sha256-…' of the text of the page's one element of that tag.
std::string inline_hash(const std::string& page, const std::string& tag) {
  const std::size_t open = page.find("<" + tag + ">");
  const std::size_t close = page.find("</" + tag + ">");
  EXPECT_NE(open, std::string::npos) << tag;
  EXPECT_EQ(page.find("<" + tag, open + 1), std::string::npos) << "one " << tag << " element";
  const std::string text = page.substr(open + tag.size() + 2, close - open - tag.size() - 2);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return "'sha256-" +
         quorvel::core::encode_base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) + "'";
}

TEST(PageRoutes, ThePhonePageRunsItsOwnCodeAndReachesOnlyTheBridge) {
  Served served;
  const Reply page = served.get("/companion");
  ASSERT_EQ(page.status, 200u);
  const std::string host = "127.0.0.1:" + std::to_string(served.port);
  EXPECT_EQ(page.header("Content-Security-Policy"),
            "default-src 'none'; script-src " + inline_hash(page.body, "script") + "; style-src " +
                inline_hash(page.body, "style") + "; img-src data:; font-src data:; connect-src 'self' ws://" + host +
                "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
  // The page's event stream is named by the Host the phone reached it at;
  // a Host that is not a plain address and port names nothing.
  EXPECT_NE(bridge::companion_page_csp("192.168.1.5:8123").find("connect-src 'self' ws://192.168.1.5:8123;"),
            std::string::npos);
  EXPECT_NE(bridge::companion_page_csp(std::nullopt).find("connect-src 'self';"), std::string::npos);

  const std::pair<std::optional<std::string>, std::optional<std::string>> hosts[] = {
      {"192.168.1.5:8123", "192.168.1.5:8123"},
      {"LocalHost", "LocalHost"},
      {"[::1]:9", "[::1]:9"},
      {"evil.example:8123", std::nullopt},
      {"1.2.3.4:80; script-src *", std::nullopt},
      {"1.2.3.4:80 ws://evil.example", std::nullopt},
      {"[fe80::1%eth0]:1", std::nullopt},
      {"[::ffff:192.168.1.5]:8123", "[::ffff:192.168.1.5]:8123"},
      {"192.168.1.5%eth0:8123", std::nullopt},
      {"127.1:8123", std::nullopt},
      {"::1", std::nullopt},
      {"1.2.3.4:", std::nullopt},
      {"1.2.3.4:123456", std::nullopt},
      {"http://1.2.3.4", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [given, named] : hosts) {
    bridge::RequestHead head;
    if (given) head.add_header("host", *given);
    EXPECT_EQ(bridge::bridge_host_of(head), named) << given.value_or("(none)");
  }
}

TEST(PageRoutes, AToolsPageShowsPicturesOfTheBridgeAndTheMapOnly) {
  const std::string policy = bridge::tool_page_csp(8123);
  EXPECT_NE(policy.find("; img-src data: blob: " + std::string(quorvel::core::map_tile_origin()) +
                        " http://127.0.0.1:8123 http://localhost:8123;"),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.find(" https: "), std::string::npos) << policy;
  EXPECT_EQ(policy.find("https:;"), std::string::npos) << policy;
}

TEST(PageRoutes, BeforeTheShellLendsItsHooks) {
  if (bridge::asset_hook() != nullptr || bridge::part_page_hook() != nullptr)
    GTEST_SKIP() << "hooks were installed by an earlier test in this process";
  Served served;
  for (const std::string path : {"/assets/app.js", "/shared", "/shared/"}) {
    const Reply reply = served.get(path);
    EXPECT_EQ(reply.status, 404u) << path;
    EXPECT_EQ(reply.body, "") << path;
    EXPECT_FALSE(reply.has("Set-Cookie")) << path;
  }
  const Reply part = served.get("/ext/ext.sketch");
  EXPECT_EQ(part.status, 404u);
  EXPECT_EQ(part.body, "No such part.");
  EXPECT_EQ(part.header("Content-Type"), "text/plain; charset=utf-8");
}

TEST(PageRoutes, FrontEndAssets) {
  install_page_hooks();
  if (!page_hooks_are_ours()) GTEST_SKIP() << "another test's hooks hold the cells in this process";
  Served served;
  const Reply script = served.get("/assets/app.js");
  ASSERT_EQ(script.status, 200u);
  EXPECT_EQ(script.body, "console.log(1)");
  const std::vector<std::string> names = header_names(script);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), (std::vector<std::string>{"Content-Type", "X-Content-Type-Options", "Cache-Control"}));
  EXPECT_EQ(script.header("Content-Type"), "text/javascript");
  EXPECT_EQ(script.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(script.header("Cache-Control"), "no-cache");
  // Open to every caller, token or not.
  EXPECT_EQ(http_send(served.port, http::verb::get, "/assets/app.js").status, 200u);
  // The router decodes the path before the hook sees it.
  EXPECT_EQ(served.get("/assets/a%20b/c.css").status, 200u);
  EXPECT_EQ(assets_asked().back(), "assets/a b/c.css");
  // The hook has nothing at all: 404.
  EXPECT_EQ(served.get("/assets/gone.js").status, 404u);
  // Files carry no page policy; the front end's page, which answers a name
  // it does not have, does.
  EXPECT_FALSE(script.has("Content-Security-Policy"));
  const Reply fallback = served.get("/assets/no-such-page");
  ASSERT_EQ(fallback.status, 200u);
  EXPECT_EQ(fallback.header("Content-Security-Policy"),
            bridge::front_end_page_csp("127.0.0.1:" + std::to_string(served.port)));
  EXPECT_EQ(fallback.header("Referrer-Policy"), "no-referrer");

  const std::size_t before = assets_asked().size();
  for (const std::string path : {"/assets/../secret.txt", "/assets/a..b.js", "/assets/%2E%2E/x", "/assets/a%5Cb.js",
                                 "/assets/c:x.js", "/assets/c%3Ax.js"}) {
    const Reply refused = served.get(path);
    EXPECT_EQ(refused.status, 404u) << path;
    EXPECT_EQ(refused.body, "") << path;
  }
  EXPECT_EQ(assets_asked().size(), before);  // refused before the hook
}

TEST(PageRoutes, SharedPageSetsTheTokenCookie) {
  install_page_hooks();
  if (!page_hooks_are_ours()) GTEST_SKIP() << "another test's hooks hold the cells in this process";
  Served served;
  const std::string attributes = "; SameSite=Strict; HttpOnly; Max-Age=2592000";
  // The cookie goes back to the routes of the tool the page opens only, so
  // that it never stands in for the token of another page (the phone's
  // capture page, another shared tool).
  const std::string tool_path = "; Path=/api/apps/app-exp";
  for (const std::string path : {"/shared", "/shared/"}) {
    const Reply page = served.get(path + "?toolwindow=app-exp");
    ASSERT_EQ(page.status, 200u) << path;
    EXPECT_EQ(page.body, "<html>front end</html>");
    EXPECT_EQ(page.header("Set-Cookie"), "quorvel_token=" + served.bridge.pairing_token + tool_path + attributes);
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_EQ(assets_asked().back(), "index.html");
    EXPECT_EQ(page.header("Content-Security-Policy"),
              bridge::front_end_page_csp("127.0.0.1:" + std::to_string(served.port)));
    EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
  }
  // The front end's page: its own files, the map's tiles and search, the
  // bridge, and no framing.
  EXPECT_EQ(bridge::front_end_page_csp("192.168.1.5:8123"),
            "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: " +
                std::string(quorvel::core::map_tile_origin()) +
                "; font-src 'self' data:; media-src 'self' data: blob:; connect-src 'self' ws://192.168.1.5:8123 " +
                std::string(quorvel::core::map_search_origin()) +
                "; frame-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'self'; "
                "frame-ancestors 'none'");
  // The cookie the page set is a token source of its own.
  const Reply by_cookie =
      http_send(served.port, http::verb::get, "/shared", {{"Cookie", "quorvel_token=" + served.bridge.pairing_token}});
  EXPECT_EQ(by_cookie.header("Set-Cookie"), "quorvel_token=" + served.bridge.pairing_token + "; Path=/api/apps" +
                                                attributes);
  // Opened on the Tools page, the page that carries its frame; a front end
  // without that page answers its one entry page.
  EXPECT_EQ(assets_asked().back(), "tools.html");
  tools_page_built = false;
  const Reply without = served.get("/shared");
  tools_page_built = true;
  EXPECT_EQ(without.status, 200u);
  EXPECT_EQ(without.header("Set-Cookie"), "quorvel_token=" + served.bridge.pairing_token + "; Path=/api/apps" +
                                              attributes);
  const std::vector<std::string> asked = assets_asked();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(asked.end() - 2, asked.end()), (std::vector<std::string>{"tools.html", "index.html"}));

  // A visitor the gate admitted without a token gets an empty one.
  bridge::BridgeRequest request;
  request.head.method = "GET";
  request.head.target = "/shared";
  const auto answer = quorvel::core::block_on(bridge::shared_route(served.bridge, request));
  EXPECT_EQ(answer.status, 200u);
  ASSERT_FALSE(answer.headers.empty());
  EXPECT_EQ(answer.headers.back(),
            (std::pair<std::string, std::string>{"Set-Cookie", "quorvel_token=; Path=/api/apps" + attributes}));
  // Any id comes back whole in the path, and nothing in it ends the cookie.
  EXPECT_EQ(bridge::shared_cookie_path("app%20a;b=c"), "/api/apps/app%20a%3Bb%3Dc");

  const std::pair<std::string, std::string> filtered[] = {
      {"abc-DEF-123", "abc-DEF-123"},
      {"a_b.c!d\"e;f=g h\tié", "abcdefghi"},
      {std::string(100, 'x'), std::string(80, 'x')},
      {std::string(79, 'x') + "__yz", std::string(79, 'x') + "y"},
  };
  for (const auto& [token, kept] : filtered) EXPECT_EQ(bridge::cookie_token(token), kept) << token;
}

TEST(PageRoutes, PartPagesAreSandboxed) {
  install_page_hooks();
  if (!page_hooks_are_ours()) GTEST_SKIP() << "another test's hooks hold the cells in this process";
  Served served;
  const Reply page = served.get("/ext/ext.sketch");
  ASSERT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "<p>sketch</p>");
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Content-Security-Policy",
       "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
       "img-src data: blob:; font-src data:; base-uri 'none'; form-action 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
  };
  ASSERT_GE(page.headers.size(), want.size());
  EXPECT_EQ(std::vector(page.headers.begin(), page.headers.begin() + 5), want);
  // The policy as sent is its 170 characters, with nothing added.
  EXPECT_EQ(page.headers[1].second.size(), 170u);
  EXPECT_EQ(served.get("/ext/ext.my%20kind%2F1").body, "<p>decoded</p>");
  for (const std::string path : {"/ext/ext.empty", "/ext/ext.unknown"}) {
    const Reply missing = served.get(path);
    EXPECT_EQ(missing.status, 404u) << path;
    EXPECT_EQ(missing.body, "No such part.") << path;
  }
}

}  // namespace
