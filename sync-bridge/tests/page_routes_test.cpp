// The page routes over real loopback connections: the phone capture page
// with its inline fonts, the front end's files and their refusals, the
// shared-tool page's cookie, and the sandboxed part pages.

#include "quorvel/bridge/page_routes.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "quorvel/core/base64.hpp"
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
    if (path == "assets/gone.js") return std::nullopt;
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
  const std::string attributes = "; Path=/; SameSite=Strict; HttpOnly; Max-Age=2592000";
  for (const std::string path : {"/shared", "/shared/"}) {
    const Reply page = served.get(path + "?toolwindow=app-exp");
    ASSERT_EQ(page.status, 200u) << path;
    EXPECT_EQ(page.body, "<html>front end</html>");
    EXPECT_EQ(page.header("Set-Cookie"), "quorvel_token=" + served.bridge.pairing_token + attributes);
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_EQ(assets_asked().back(), "index.html");
  }
  // The cookie the page set is a token source of its own.
  const Reply by_cookie =
      http_send(served.port, http::verb::get, "/shared", {{"Cookie", "quorvel_token=" + served.bridge.pairing_token}});
  EXPECT_EQ(by_cookie.header("Set-Cookie"), "quorvel_token=" + served.bridge.pairing_token + attributes);

  // A visitor the gate admitted without a token gets an empty one.
  bridge::BridgeRequest request;
  request.head.method = "GET";
  request.head.target = "/shared";
  const auto answer = quorvel::core::block_on(bridge::shared_route(served.bridge, request));
  EXPECT_EQ(answer.status, 200u);
  ASSERT_FALSE(answer.headers.empty());
  EXPECT_EQ(answer.headers.back(), (std::pair<std::string, std::string>{"Set-Cookie", "quorvel_token=" + attributes}));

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
  };
  ASSERT_GE(page.headers.size(), want.size());
  EXPECT_EQ(std::vector(page.headers.begin(), page.headers.begin() + 4), want);
  EXPECT_EQ(want[1].second.size(), 170u);
  EXPECT_EQ(served.get("/ext/ext.my%20kind%2F1").body, "<p>decoded</p>");
  for (const std::string path : {"/ext/ext.empty", "/ext/ext.unknown"}) {
    const Reply missing = served.get(path);
    EXPECT_EQ(missing.status, 404u) << path;
    EXPECT_EQ(missing.body, "No such part.") << path;
  }
}

}  // namespace
