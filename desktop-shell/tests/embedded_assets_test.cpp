// Looking assets up in an embedded table: the path rules, the fall-backs to
// the entry page, the content types, and the policy on pages only.

#include <brotli/encode.h>

#include "quorvel/core/map_services.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/embedded_assets.hpp"
#include "quorvel/testing/support.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

// The tests pack a handful of small files with Brotli into an in-memory table and look paths up in
// it, first directly and then through an app context and its scheme answer. A lookup turns the
// asked path into a table name, unpacks that row and adds a content type, plus the policy when the
// result is a page. The scheme answer builds on this by sending the policy as a header and by
// choosing which entry page a start receives. The last test is separate and checks which window
// labels hold the capability.
std::string compress(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  // Goes in as the room available and comes back as the number of bytes written, which the resize
  // below relies on.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table like the program's, with a page per fall-back.
struct Table {
  // The entry page must stay first: the constructor drops the first element to make a table
  // without it, and the broken-page test changes index 0. The font's text is given an explicit
  // length of 6 because it contains a zero byte that would otherwise end it early.
  std::vector<std::pair<std::string, std::string>> files = {
      {"/index.html", "<!doctype html><div id=\"app\"></div>"},
      {"/assets/index-BKxYa18c.js", "console.log('app');"},
      {"/assets/a b.css", "body{}"},
      {"/assets/logo-ChsEhVRh.svg", "<svg/>"},
      {"/assets/font-1.woff2", std::string("wOF2\0\1", 6)},
      {"/guide.html", "guide"},
      {"/docs/index.html", "docs"},
  };
  std::vector<std::string> packed;
  std::vector<shell::EmbeddedAsset> rows;

  // The extra files go in after the entry page has been dropped, so they land at the end and do
  // not shift which element is removed.
  explicit Table(bool with_entry = true, std::vector<std::pair<std::string, std::string>> more = {}) {
    if (!with_entry) files.erase(files.begin());
    files.insert(files.end(), more.begin(), more.end());
    packed.reserve(files.size());
    for (const auto& [path, text] : files) packed.push_back(compress(text));
    // A row carries the unpacked length beside the packed bytes, because a lookup refuses a stream
    // that unpacks to a different size.
    for (std::size_t i = 0; i < files.size(); ++i)
      rows.push_back(shell::EmbeddedAsset{files[i].first, packed[i], files[i].second.size()});
  }
};

TEST(EmbeddedAssets, PathsResolveThroughTheirFallBacksToTheEntryPage) {
  const Table table;
  struct Case {
    std::string_view asked;
    std::string_view found;
  };
  // Table paths begin with a slash, but the names found do not. The query and fragment are cut off
  // and percent escapes decoded, so "/assets/a%20b.css" finds "a b.css". "/guide" gains ".html",
  // "/docs" reaches the index page in its directory, and a path that matches nothing, such as the
  // misspelt script or the undecodable "/%FF%FE", ends at the entry page.
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"index.html", "index.html"},
      {"/assets/index-BKxYa18c.js", "assets/index-BKxYa18c.js"},
      {"/assets/index-BKxYa18c.js?v=2#top", "assets/index-BKxYa18c.js"},
      {"assets/index-BKxYa18c.js", "assets/index-BKxYa18c.js"},
      {"/assets/a%20b.css", "assets/a b.css"},
      {"/assets/index-BKxYa18d.js", "index.html"},  // misspelt
      {"/assets/", "index.html"},
      {"/guide", "guide.html"},
      {"/docs", "docs/index.html"},
      {"/docs/", "docs/index.html"},
      {"/tools/app-x?toolwindow=app-x&port=1", "index.html"},
      {"/%FF%FE", "index.html"},
      {"//index.html", "index.html"},
  };
  for (const Case& c : cases) {
    const auto asset = shell::resolve_asset(table.rows, c.asked);
    // Stops the test here on an empty result, because the next line dereferences it.
    ASSERT_TRUE(asset.has_value()) << c.asked;
    EXPECT_EQ(asset->name, c.found) << c.asked;
  }
}

TEST(EmbeddedAssets, PagesCarryThePolicyAndEveryFileItsContentType) {
  const Table table;
  const auto page = shell::resolve_asset(table.rows, "/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->bytes, "<!doctype html><div id=\"app\"></div>");
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(page->content_security_policy, shell::content_security_policy());

  const std::pair<std::string_view, std::string_view> kinds[] = {
      {"/assets/index-BKxYa18c.js", "text/javascript"},
      {"/assets/a%20b.css", "text/css"},
      {"/assets/logo-ChsEhVRh.svg", "image/svg+xml"},
      {"/assets/font-1.woff2", "font/woff2"},
  };
  for (const auto& [path, mime] : kinds) {
    const auto asset = shell::resolve_asset(table.rows, path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_EQ(asset->mime_type, mime) << path;
    // The policy belongs to the HTML page; scripts, styles, images and fonts come back with an
    // empty one.
    EXPECT_TRUE(asset->content_security_policy.empty()) << path;
  }
  // Compared over all 6 bytes, so the zero byte in the middle has to survive packing and
  // unpacking.
  EXPECT_EQ(shell::resolve_asset(table.rows, "/assets/font-1.woff2")->bytes, std::string("wOF2\0\1", 6));
  EXPECT_EQ(shell::mime_type_for("data.json"), "application/json");
  EXPECT_EQ(shell::mime_type_for("notes.txt"), "application/octet-stream");
  // A name that is nothing but a leading dot and letters counts as having no extension, so it gets
  // the general type and not the one for scripts.
  EXPECT_EQ(shell::mime_type_for(".js"), "application/octet-stream");
}

TEST(EmbeddedAssets, OnlyAMissingOrBrokenEntryPageFindsNothing) {
  const Table without_entry(false);
  EXPECT_FALSE(shell::resolve_asset(without_entry.rows, "/nothing-here").has_value());
  // "/guide" still resolves because it has a page of its own; what fails without the entry page is
  // a path that has to fall back to it.
  EXPECT_TRUE(shell::resolve_asset(without_entry.rows, "/guide").has_value());
  EXPECT_FALSE(shell::build_app_context(without_entry.rows, "").has_value());

  Table broken;
  broken.packed[0] = "not brotli at all";
  // The row is assigned again after the packed text changes, so that it describes the new bytes.
  broken.rows[0].brotli = broken.packed[0];
  EXPECT_FALSE(shell::resolve_asset(broken.rows, "/").has_value());
  // A size that does not match the stream is refused too.
  Table short_size;
  // The page unpacks to 35 bytes while the row now claims 34.
  short_size.rows[0].size -= 1;
  EXPECT_FALSE(shell::resolve_asset(short_size.rows, "/").has_value());
}

TEST(EmbeddedAssets, ThePolicyNamesEachDirectiveInOrder) {
  const std::string& policy = shell::content_security_policy();
  // The whole string is compared, so adding, removing or reordering a source means changing this
  // text as well. The two map hosts in it are also tied to the front end's settings by the next
  // test.
  EXPECT_EQ(policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https://tile.openstreetmap.org; font-src 'self' data:; "
            "media-src 'self' data: blob:; "
            "connect-src 'self' http://127.0.0.1:* ws://127.0.0.1:* https://nominatim.openstreetmap.org; "
            "frame-src 'self' blob: http://127.0.0.1:*; object-src 'none'; base-uri 'self'; form-action 'self'");
}

TEST(EmbeddedAssets, ThePolicysMapOriginsAreThoseOfTheFrontEndsMapServicesFile) {
  // Read from the source tree, so the test compares the program's constants with the file the
  // front end keeps, and a change to one without the other fails.
  const std::string text =
      read_file(std::filesystem::path(QUORVEL_SOURCE_ROOT_FOR_TESTS) / "front-end/src/logic/map-services.json");
  auto services = quorvel::core::json::parse(text);
  ASSERT_TRUE(services && services->is_object()) << text;
  const std::string tiles = quorvel::platform::url_origin((*services)["tiles"].get<std::string>());
  const std::string search = quorvel::platform::url_origin((*services)["search"].get<std::string>());
  // Checked before use, so an address that gives no proper origin fails here with its value shown
  // and not later as a puzzling mismatch in the policy.
  ASSERT_TRUE(tiles.starts_with("https://")) << tiles;
  ASSERT_TRUE(search.starts_with("https://")) << search;
  EXPECT_EQ(quorvel::core::map_tile_origin(), tiles);
  EXPECT_EQ(quorvel::core::map_search_origin(), search);
  EXPECT_EQ(quorvel::core::map_tile_address(), (*services)["tiles"].get<std::string>());
  EXPECT_EQ(quorvel::core::map_site_name(), (*services)["site"].get<std::string>());
  const std::string& policy = shell::content_security_policy();
  // The closing semicolon is part of the search, so the origin must be the last source of its
  // directive and a longer host that merely starts the same way does not match.
  EXPECT_NE(policy.find("img-src 'self' data: blob: " + tiles + ";"), std::string::npos) << policy;
  EXPECT_NE(policy.find("ws://127.0.0.1:* " + search + ";"), std::string::npos) << policy;
}

TEST(EmbeddedAssets, TheSchemeAnswersPagesWithThePolicyHeader) {
  const Table table;
  auto context = shell::build_app_context(table.rows, "png");
  ASSERT_TRUE(context.has_value());
  const auto page = shell::scheme_answer(*context, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->status, 200u);
  EXPECT_EQ(page->mime_type, "text/html");
  const auto header = std::find_if(page->headers.begin(), page->headers.end(),
                                   [](const auto& h) { return h.first == "Content-Security-Policy"; });
  ASSERT_NE(header, page->headers.end());
  EXPECT_EQ(header->second, shell::content_security_policy());
  // The same context answers a script without the header, so the policy is tied to the kind of
  // file and not to the context.
  const auto script = shell::scheme_answer(*context, "/assets/index-BKxYa18c.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_TRUE(std::none_of(script->headers.begin(), script->headers.end(),
                           [](const auto& h) { return h.first == "Content-Security-Policy"; }));
}

// The main window's start on the Tools page gets the page with its frame
// for the app's window; any other start, and one that opens on the model
// sheet, the page that shows no view.
TEST(EmbeddedAssets, TheSchemeAnswersTheEntryPageThatShowsWhatTheStartOpens) {
  const Table table(true, {{"/tools.html", "browser frame"}, {"/tools-window.html", "window frame"}});
  auto context = shell::build_app_context(table.rows, "png");
  ASSERT_TRUE(context.has_value());
  bool sheet = false;
  int sheet_asked = 0;
  // Both variables are captured by reference: the loop sets the answer for the coming case, and
  // the counter adds up over all of them.
  context->model_sheet_first = [&] {
    ++sheet_asked;
    return sheet;
  };
  const std::string entry = "<!doctype html><div id=\"app\"></div>";
  struct Case {
    std::string_view path;
    bool sheet;
    std::string_view body;
  };
  // An unknown path falls back to the entry page and so counts as a start, which is why
  // "/assets/none.js" gets the window frame. A view or toolwindow parameter selects the plain
  // entry page. So does theme=dark, while theme=sepia keeps the frame.
  const Case cases[] = {
      {"/", false, "window frame"},
      {"/index.html", false, "window frame"},
      {"/index.html?theme=sepia", false, "window frame"},
      {"/assets/none.js", false, "window frame"},
      {"/index.html", true, entry},
      {"/index.html?view=settings", false, entry},
      {"/index.html?view=open-tool&tool=app-1", false, entry},
      {"/index.html?toolwindow=app-1&port=1&title=T", false, entry},
      {"/index.html?theme=dark", false, entry},
      {"/tools.html", false, "browser frame"},  // asked for by name, as any asset
      {"/guide", false, "guide"},
  };
  for (const Case& c : cases) {
    sheet = c.sheet;
    const auto page = shell::scheme_answer(*context, c.path);
    ASSERT_TRUE(page.has_value()) << c.path;
    EXPECT_EQ(page->bytes, c.body) << c.path;
    EXPECT_EQ(page->mime_type, "text/html") << c.path;
    // Whichever page was chosen, the policy header has to come with it.
    const auto policy = std::find_if(page->headers.begin(), page->headers.end(),
                                     [](const auto& h) { return h.first == "Content-Security-Policy"; });
    ASSERT_NE(policy, page->headers.end()) << c.path;
    EXPECT_EQ(policy->second, shell::content_security_policy()) << c.path;
  }
  // The model files are looked at only for a start that would open on the
  // Tools page.
  EXPECT_EQ(sheet_asked, 5);

  // A front end without that page keeps its one entry page; a context with
  // no sheet to ask about (the tool viewer's) gives the frame.
  const Table plain;
  auto without = shell::build_app_context(plain.rows, "png");
  ASSERT_TRUE(without.has_value());
  // No sheet callback is set on this context either, so the missing window page alone accounts for
  // the plain entry page.
  EXPECT_EQ(shell::scheme_answer(*without, "/index.html")->bytes, entry);
  auto viewer = shell::build_app_context(table.rows, "png");
  ASSERT_TRUE(viewer.has_value());
  EXPECT_EQ(shell::scheme_answer(*viewer, "/index.html")->bytes, "window frame");
}

// "main" and "tool" must match exactly, including case and trailing spaces. Mini-app windows match
// by the prefix "miniapp-", which is enough even with nothing after it, while "miniapp" without
// the dash is refused.
TEST(AppConfig, OnlyMainToolAndMiniAppWindowsHoldTheCapability) {
  for (std::string_view label : {"main", "tool", "miniapp-", "miniapp-app-x"})
    EXPECT_TRUE(shell::window_has_capability(label)) << label;
  for (std::string_view label : {"", "Main", "tools", "miniapp", "settings", "main "})
    EXPECT_FALSE(shell::window_has_capability(label)) << label;
}

}  // namespace
}  // namespace shell_test
