#include "quorvel/factory/tool_page.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "page_support.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::factory {
namespace {

using page_test::count;

std::string script_of(std::string_view app_id, std::uint16_t port) {
  // With neither marker the result is the script, a line break and the page.
  const std::string whole = page_with_app_script("", app_id, port);
  return whole.substr(0, whole.size() - 1);
}

TEST(PageAppScript, ScriptGoesBeforeTheFirstHeadOrBodyEnd) {
  const std::string s = script_of("a1", 4317);
  struct Case {
    std::string page;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"<html><head></head><body></body></html>", "<html><head>" + s + "\n</head><body></body></html>"},
      {"<head></head><head></head>", "<head>" + s + "\n</head><head></head>"},
      {"<body>x</body></body>", "<body>x" + s + "\n</body></body>"},
      {"<p>plain</p>", s + "\n<p>plain</p>"},
      // Tags are found in any letter case, as a browser reads them.
      {"<HEAD></HEAD><p>x</p>", "<HEAD>" + s + "\n</HEAD><p>x</p>"},
      {"<!DOCTYPE html><HTML><HEAD></HEAD><BODY></BODY></HTML>",
       "<!DOCTYPE html><HTML><HEAD>" + s + "\n</HEAD><BODY></BODY></HTML>"},
      {"<html><body>x</Body></html>", "<html><body>x" + s + "\n</Body></html>"},
      // With neither, the script comes after a document type the page
      // starts with, never before it (which means quirks mode).
      {"<!doctype html>\n<p>plain</p>", "<!doctype html>" + s + "\n\n<p>plain</p>"},
      {"\n<!DOCTYPE HTML><p>x</p>", "\n<!DOCTYPE HTML>" + s + "\n<p>x</p>"},
      // </head> wins even when </body> comes first in the text.
      {"</body></head>", "</body>" + s + "\n</head>"},
      {"", s + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_with_app_script(c.page, "a1", 4317), c.expected) << c.page;
  }
}

TEST(PageAppScript, ScriptIsOneElementWithTheIdAndPortFilledIn) {
  const std::string s = script_of("tool-abc_1", 51234);
  EXPECT_EQ(s.rfind("<script>\n(function () {\n", 0), 0u);
  EXPECT_EQ(count(s, "<script"), 1u);
  EXPECT_EQ(count(s, "</script>"), 1u);
  EXPECT_TRUE(s.ends_with("})();\n</script>"));
  EXPECT_NE(s.find("const APP_ID = \"tool-abc_1\";"), std::string::npos);
  EXPECT_EQ(count(s, "127.0.0.1:51234"), 2u);
  for (std::string_view name : {"load_mini_app_data", "save_mini_app_data", "ingest_into_mini_app",
                                "'/api/apps/' + encodeURIComponent(APP_ID)", "'/data'", "'/ingest'", "'/ws'",
                                "MiniAppStateMutated", "window.AppAPI = {", "onStateUpdated"}) {
    EXPECT_NE(s.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(count(script_of("x", 0), "127.0.0.1:0'"), 2u);
}

// An id is made by the creating command, but the script must stay one
// element and one string whatever it holds.
TEST(PageAppScript, AppIdIsAScriptStringThatCannotCloseTheElement) {
  struct Case {
    std::string id;
    std::string literal;
  };
  const std::vector<Case> cases = {
      {"a\"</script><script>alert(1)//", R"("a\"\u003c/script>\u003cscript>alert(1)//")"},
      {"back\\slash\nline", R"("back\\slash\nline")"},
      {"sep\xE2\x80\xA8x", R"("sep\u2028x")"},
      {"<!--", R"("\u003c!--")"},
      {"bad\xFF", R"("")"},
      // The script's holes are filled in one pass: an id that reads like a
      // hole stays as it is.
      {"__BRIDGE_PORT__ __APP_ID__", R"("__BRIDGE_PORT__ __APP_ID__")"},
  };
  for (const Case& c : cases) {
    const std::string s = script_of(c.id, 4317);
    EXPECT_NE(s.find("const APP_ID = " + c.literal + ";\n"), std::string::npos) << c.id;
    EXPECT_EQ(count(s, "<script"), 1u) << c.id;
    EXPECT_EQ(count(s, "</script"), 1u) << c.id;
    EXPECT_EQ(count(s, "<!--"), 0u) << c.id;
    EXPECT_EQ(count(s, "127.0.0.1:4317"), 2u) << c.id;
  }
}

TEST(PageAppScript, ToolPageGetsTheScriptInItsHead) {
  core::AppBlueprint bp;
  bp.app_id = "tool-1";
  bp.title = "</script><script>";
  bp.theme = core::default_app_theme();
  const std::string page = page_with_app_script(render_tool_page(bp), "tool-1", 4317);
  EXPECT_EQ(count(page, "<script"), 2u);
  EXPECT_EQ(count(page, "</script"), 2u);
  const std::size_t app_script = page.find("const APP_ID = ");
  EXPECT_LT(app_script, page.find("</head>"));
  EXPECT_LT(page.find("</head>"), page.find("const INITIAL_BLUEPRINT = "));
}

}  // namespace
}  // namespace quorvel::factory
