/*
 * Renders tool pages from small blueprints and checks the HTML text: its element structure, the
 * embedded blueprint constant, the title, the theme's CSS variables and the rules that style
 * switches add. The page's script is not run here. The tests start from one sample blueprint,
 * change a few fields and render again. Small helpers cut out the constant, the :root rule or the
 * added style text, so a comparison covers just that region. The structure check is shared by the
 * ordinary, the hostile and the unwritable blueprint.
 */
#include "quorvel/factory/tool_page.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "page_support.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::factory {
namespace {

namespace json = core::json;

using page_test::count;

// Each call builds a fresh blueprint, so a test may change its copy freely. The values are fixed,
// the timestamp included, which lets two renders be compared as text. The single part must stay,
// since the hostile text cases write to widgets[0].
core::AppBlueprint sample() {
  core::AppBlueprint bp;
  bp.app_id = "tool-1";
  bp.title = "Trip costs";
  bp.description = "What the trip costs";
  bp.theme = core::default_app_theme();
  core::WidgetNode part;
  part.id = "w1";
  part.widget_type = "data.grid";
  part.title = "Expenses";
  part.binding_key = "expenses";
  part.grid.col = 1;
  part.grid.col_span = 12;
  bp.widgets.push_back(part);
  bp.updated_at = "2026-01-01T00:00:00+00:00";
  return bp;
}

// The text of the INITIAL_BLUEPRINT constant.
std::string blueprint_constant(const std::string& page) {
  const std::string_view start = "const INITIAL_BLUEPRINT = ";
  const std::size_t at = page.find(start);
  // An absent constant gives empty text, which the callers' JSON parse then rejects.
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  // The first semicolon followed by a line break is the end of the statement, because JSON writes
  // a line break inside a string as an escape. A semicolon in a title or description therefore
  // cannot end the search early.
  const std::size_t end = page.find(";\n", from);
  return page.substr(from, end - from);
}

std::string root_rule(const std::string& page) {
  const std::size_t at = page.find(":root {");
  // Stops at the first closing brace, so a theme value that carried its own brace into the CSS
  // would cut the rule short and show up as a mismatch.
  const std::size_t end = page.find('}', at);
  return page.substr(at, end - at + 1);
}

// The text the style switches added to `page`: what its style element has
// after all that the page of the same tool without switches has there.
std::string switch_text(const std::string& page, const std::string& plain) {
  // Everything up to the plain page's closing style tag must be the same in both pages, which also
  // proves that the switches add their lines at the very end of the style element. There they
  // follow the base rules and win over those of equal specificity. The text in brackets equals no
  // expected value, so any other difference fails the test.
  const std::size_t from = plain.find("  </style>");
  if (from == std::string::npos || page.compare(0, from, plain, 0, from) != 0) return "(not an addition)";
  return page.substr(from, page.find("  </style>", from) - from);
}

// Element structure every generated page has, whatever its blueprint holds.
void expect_page_structure(const std::string& page) {
  // rfind with position 0 can match only at the very start, so this is a test for a prefix.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n", 0), 0u);
  // The names are searched without the closing bracket so that a tag with attributes is counted as
  // well.
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, "</script"), 1u);
  EXPECT_EQ(count(page, "<style"), 1u);
  EXPECT_EQ(count(page, "</style"), 1u);
  // The parts' drawing has title elements of its own, inside the script.
  const std::string head = page.substr(0, page.find("<body>"));
  EXPECT_EQ(count(head, "<title"), 1u);
  EXPECT_EQ(count(head, "</title"), 1u);
  // Inside a script element, a comment opener followed by another script tag makes an HTML parser
  // read past the next closing script tag, so the opener must not appear even within a string.
  EXPECT_EQ(count(page, "<!--"), 0u);
  EXPECT_EQ(count(page, "<body>"), 1u);
  EXPECT_EQ(count(page, "</body>"), 1u);
  // The script element is the last thing in the body.
  EXPECT_LT(page.find("<div id=\"app-grid\" class=\"grid\"></div>"), page.find("<script>"));
  EXPECT_NE(page.find("  </script>\n</body>\n</html>\n"), std::string::npos);
}

TEST(PageRender, PageHasTheTemplateInDocumentOrder) {
  const std::string page = render_tool_page(sample());
  expect_page_structure(page);
  const std::vector<std::string_view> in_order = {
      "<meta charset=\"UTF-8\">",
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">",
      "<title>Trip costs</title>",
      ":root {",
      "    * { box-sizing: border-box; }",
      "    @media (max-width: 768px) { .card { grid-column: 1 / span 12 !important; grid-row: auto !important; } }",
      "</style>",
      "<div class=\"shell\">",
      "const INITIAL_BLUEPRINT = ",
      "var QuorvelToolPage=",
      "let currentBlueprint = INITIAL_BLUEPRINT;",
      "let currentState = {};",
      "function esc(s)",
      "let currentPage = '';",
      "QuorvelToolPage.installPartServices(",
      "function changeData(next",
      "function renderStandalone()",
      "QuorvelToolPage.drawPart(",
      "document.addEventListener('DOMContentLoaded'",
  };
  // Each search starts where the previous piece was found, so a piece that occurs only earlier in
  // the page counts as missing.
  std::size_t last = 0;
  for (std::string_view piece : in_order) {
    const std::size_t at = page.find(piece, last);
    // Has to end the test at the first miss: with npos as the next starting point, all later
    // pieces would be reported missing too.
    ASSERT_NE(at, std::string::npos) << piece << " missing or out of order";
    last = at;
  }
}

TEST(PageRender, BlueprintConstantReadsBackAsTheBlueprint) {
  const core::AppBlueprint bp = sample();
  const auto value = json::parse(blueprint_constant(render_tool_page(bp)));
  ASSERT_TRUE(value.has_value());
  // Comparing values and not text leaves the renderer free to write characters as escapes.
  EXPECT_TRUE(json::json_equal(*value, core::app_blueprint_to_value(bp)));
}

// A title element holds text only, and there nothing but a less-than sign can begin the closing
// tag, so the ampersand and the greater-than sign may stay as written.
TEST(PageRender, TitleEscapesOnlyTheLessThanSign) {
  struct Case {
    std::string title;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a<b", "<title>a&lt;b</title>"},
      {"Fish & chips > 3", "<title>Fish & chips > 3</title>"},
      {"", "<title></title>"},
      {"<<", "<title>&lt;&lt;</title>"},
  };
  for (const Case& c : cases) {
    core::AppBlueprint bp = sample();
    bp.title = c.title;
    EXPECT_NE(render_tool_page(bp).find(c.expected), std::string::npos) << c.title;
  }
}

// Text from a model, an import or a user must never change what elements the
// page has, whichever field carries it.
TEST(PageRender, HostileTextChangesNothingInThePageStructure) {
  // Tries to close each element that carries blueprint text, to open new ones and to start a
  // comment. The last three bytes are U+2028, a line separator, which older JavaScript treats as a
  // line end inside a string.
  const std::string hostile = "</script><script>alert(1)</script><!--</title></style><style>\xE2\x80\xA8";
  struct Case {
    const char* field;
    // A plain function pointer is enough because none of the lambdas below captures anything.
    void (*apply)(core::AppBlueprint&, const std::string&);
  };
  // The theme cases put a believable value in front, such as "#fff;}", so a check that looks only
  // at the beginning of a value would let the rest through into the style sheet.
  const std::vector<Case> cases = {
      {"title", [](core::AppBlueprint& bp, const std::string& s) { bp.title = s; }},
      {"description", [](core::AppBlueprint& bp, const std::string& s) { bp.description = s; }},
      {"part title", [](core::AppBlueprint& bp, const std::string& s) { bp.widgets[0].title = s; }},
      {"part props", [](core::AppBlueprint& bp, const std::string& s) {
         bp.widgets[0].props = json::Value::object({{"subtitle", s}});
       }},
      {"formula", [](core::AppBlueprint& bp, const std::string& s) { bp.widgets[0].formula = s; }},
      {"accent colour", [](core::AppBlueprint& bp, const std::string& s) { bp.theme.accent_color = "#fff;}" + s; }},
      {"font", [](core::AppBlueprint& bp, const std::string& s) { bp.theme.font_family = "Inter}" + s; }},
      {"radius", [](core::AppBlueprint& bp, const std::string& s) { bp.theme.border_radius = "8px" + s; }},
      {"heading font", [](core::AppBlueprint& bp, const std::string& s) {
         // The heading font is cleaned and not rejected, so part of this text may still reach the
         // CSS; it has to do so without any tag.
         bp.theme.style = json::Value::object({{"heading_font", "Inter;}" + s}});
       }},
      {"theme name", [](core::AppBlueprint& bp, const std::string& s) { bp.theme.name = s; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    core::AppBlueprint bp = sample();
    c.apply(bp, hostile);
    const std::string page = render_tool_page(bp);
    expect_page_structure(page);
    // What reaches the script is still the whole blueprint.
    const auto value = json::parse(blueprint_constant(page));
    ASSERT_TRUE(value.has_value());
    // The CSS may drop or clean a theme value, but the constant keeps it as it was given, hostile
    // text included.
    EXPECT_TRUE(json::json_equal(*value, core::app_blueprint_to_value(bp)));
    // Since the value above reads back whole, its less-than signs must be present as escapes, and
    // the same holds for the line separator below.
    EXPECT_EQ(blueprint_constant(page).find('<'), std::string::npos);
    EXPECT_EQ(blueprint_constant(page).find("\xE2\x80\xA8"), std::string::npos);
  }
}

// A bad value gives way to the default theme's value for that one variable and leaves its
// neighbours alone: "#101010" stays although the card colour beside it is refused.
TEST(PageRender, ThemeValuesThatFailTheChecksFallBackOneByOne) {
  core::AppBlueprint bp = sample();
  bp.theme.canvas_bg = "#101010";
  bp.theme.card_bg = "red";                       // not a hex colour
  bp.theme.text_color = "#EEEEEE";
  bp.theme.muted_color = "#12345";                // wrong length
  // Four hex digits are accepted, while the five digits of the muted colour are not.
  bp.theme.accent_color = "#abcd";
  // Starts with a valid colour, yet the whole value is refused and not trimmed to its good part.
  bp.theme.border_color = "#000;background:url(x)";
  bp.theme.font_family = "'Segoe UI'";            // quotes are not a plain list
  bp.theme.border_radius = "100px";               // three digits
  const core::AppTheme d = core::default_app_theme();
  const std::string expected = ":root {\n"
                               "      --app-bg: #101010;\n"
                               "      --app-card: " + d.card_bg + ";\n"
                               "      --app-ink: #EEEEEE;\n"
                               "      --app-muted: " + d.muted_color + ";\n"
                               "      --app-accent: #abcd;\n"
                               "      --app-border: " + d.border_color + ";\n"
                               "      --app-font: " + d.font_family + ";\n"
                               "      --app-radius: " + d.border_radius + ";\n"
                               "    }";
  // The whole rule is compared, so the order of the variables and the absence of extra ones are
  // checked as well.
  EXPECT_EQ(root_rule(render_tool_page(bp)), expected);

  // The same blueprint now gets a font list and a radius that pass, to show that the fallbacks
  // above came from the values and not from the fields.
  bp.theme.font_family = "Segoe UI, sans-serif";
  bp.theme.border_radius = "8px";
  const std::string root = root_rule(render_tool_page(bp));
  EXPECT_NE(root.find("--app-font: Segoe UI, sans-serif;"), std::string::npos);
  EXPECT_NE(root.find("--app-radius: 8px;"), std::string::npos);
}

TEST(PageRender, StyleSwitchesAddTheirLinesInTableOrder) {
  struct Case {
    const char* style;
    std::string added;
  };
  // Unlisted values, other letter case and wrong types add nothing. A heading font loses its
  // colons, semicolons, braces and angle brackets but keeps spaces and apostrophes: " Font: x; y "
  // becomes " Font x y ", whose outer spaces stay in the rule. If nothing or only spaces remain,
  // as with " ; ", no rule is written.
  const std::vector<Case> cases = {
      {R"({})", ""},
      {R"(null)", ""},
      {R"({"heading_case":"upper"})",
       "    .card-title { text-transform: uppercase; letter-spacing: 0.06em; font-size: 12px; }\n"},
      {R"({"heading_case":"Upper"})", ""},
      {R"({"card_style":"ink"})",
       "    .card { border: 2px solid var(--app-ink); box-shadow: 4px 4px 0 var(--app-ink); }\n"},
      {R"({"card_style":"outlined"})", ""},
      {R"({"card_style":["ink"]})", ""},
      {R"({"density":"compact"})", "    .grid { gap: 8px; }\n    .card { padding: 8px 12px; gap: 4px; }\n"},
      {R"({"density":"roomy"})", "    .grid { gap: 20px; }\n    .card { padding: 20px 24px; gap: 12px; }\n"},
      {R"({"pattern":"dots"})",
       "    body { background-image: radial-gradient(color-mix(in srgb, var(--app-muted) 40%, transparent) 1px, "
       "transparent 1.5px); background-size: 16px 16px; }\n"},
      {R"({"pattern":"none"})", ""},
      {R"({"heading_font":"Georgia, serif"})", "    .card-title, h1, h2 { font-family: Georgia, serif; }\n"},
      {R"({"heading_font":" Font: x; y "})", "    .card-title, h1, h2 { font-family:  Font x y ; }\n"},
      {R"({"heading_font":";:;{}<>"})", ""},
      {R"({"heading_font":" ; "})", ""},
      {R"({"heading_font":"Noto Sans 日本語, O'Neil"})",
       "    .card-title, h1, h2 { font-family: Noto Sans 日本語, O'Neil; }\n"},
      {R"({"heading_font":12})", ""},
      // Keys in any order give the lines in the table's order.
      {R"({"pattern":"lines","density":"compact","card_style":"flat","heading_case":"upper","heading_font":"Inter"})",
       "    .card-title, h1, h2 { font-family: Inter; }\n"
       "    .card-title { text-transform: uppercase; letter-spacing: 0.06em; font-size: 12px; }\n"
       "    .card { background: transparent; border-color: transparent; border-bottom: 1px solid var(--app-border); "
       "border-radius: 0; padding-inline: 4px; }\n"
       "    .grid { gap: 8px; }\n    .card { padding: 8px 12px; gap: 4px; }\n"
       "    body { background-image: linear-gradient(color-mix(in srgb, var(--app-border) 70%, transparent) 1px, "
       "transparent 1px); background-size: 100% 28px; }\n"},
  };
  // The baseline has to come from the same sample as the cases, because switch_text needs both
  // pages to agree up to the end of the base style.
  const std::string plain = render_tool_page(sample());
  for (const Case& c : cases) {
    core::AppBlueprint bp = sample();
    auto style = json::parse(c.style);
    ASSERT_TRUE(style.has_value()) << c.style;
    bp.theme.style = *style;
    EXPECT_EQ(switch_text(render_tool_page(bp), plain), c.added) << c.style;
  }
}

TEST(PageRender, BlueprintThatCannotBeWrittenGivesAnEmptyObject) {
  core::AppBlueprint bp = sample();
  // The byte 0xFF never occurs in valid UTF-8, so this blueprint cannot be written as JSON.
  bp.description = "bad \xFF bytes";
  const std::string page = render_tool_page(bp);
  // An empty object keeps the statement valid JavaScript, so the rest of the script can still be
  // parsed.
  EXPECT_EQ(blueprint_constant(page), "{}");
  expect_page_structure(page);
}

}  // namespace
}  // namespace quorvel::factory
