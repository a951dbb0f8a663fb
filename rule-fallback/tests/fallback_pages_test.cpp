/*
 * Checks how a person's text gets into the renovation page and what that page holds. The first
 * tests pin the text helpers alone: quoting for a script, escaping for markup, and putting values
 * at placeholders. The rest build the page from a title and look at the title, data, schema and
 * html that come back. The title stands raw in the returned title and data and is escaped only in
 * the html, in a different way for markup and for script. Each test makes its own page, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fallback_page_support.hpp"
#include "quorvel/fallback/page_text.hpp"
#include "quorvel/fallback/renovation_page.hpp"

namespace quorvel::fallback {
namespace {

namespace json = core::json;
using fallback_test::count_of;

TEST(PageText, ScriptStringsCannotEndTheScriptElement) {
  struct Case {
    std::string text;
    // The whole literal with its surrounding quotes, so a page puts it in the script without
    // adding any.
    std::string literal;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"a\"</script><script>alert(1)//", "\"a\\\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)//\""},
      {"<!-- x -->", "\"\\u003c!-- x --\\u003e\""},
      {"Tom & Jerry's", "\"Tom \\u0026 Jerry's\""},
      {"line\u2028sep\u2029end", "\"line\\u2028sep\\u2029end\""},
      {"back\\slash\nnew", "\"back\\\\slash\\nnew\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      // A malformed byte is replaced, never copied into the script.
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::script_string(c.text), c.literal) << c.text;
}

TEST(PageText, HtmlTextEscapesMarkupAndQuotes) {
  // Each character is escaped once: "<" gives "&lt;", not "&amp;lt;", which is what escaping "&"
  // after the others would make of it.
  EXPECT_EQ(detail::html_text(R"(<b a="1">'&'</b>)"), "&lt;b a=&quot;1&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;");
  EXPECT_EQ(detail::html_text("plain é"), "plain é");
}

TEST(PageText, FillsEachPlaceholderOnceWithoutRescanningValues) {
  // The value given for {{A}} is itself "{{B}}" and must stay so, or a title holding a
  // placeholder's name would be filled in turn. Both {{A}} are replaced; {{C}}, which has no
  // value, and the unclosed "{{" stay as written.
  EXPECT_EQ(detail::fill_template("<{{A}}|{{B}}|{{A}}|{{C}}|{{>", {{"{{A}}", "{{B}}"}, {"{{B}}", "b"}}),
            "<{{B}}|b|{{B}}|{{C}}|{{>");
  EXPECT_EQ(detail::fill_template("", {{"{{A}}", "x"}}), "");
  EXPECT_EQ(detail::fill_template("{{", {{"{{A}}", "x"}}), "{{");
}

TEST(RenovationTrackerPage, TitleFallsBackOnlyWhenBlank) {
  EXPECT_EQ(renovation_tracker_page("").title, "Home renovation & receipts");
  EXPECT_EQ(renovation_tracker_page(" \t\n").title, "Home renovation & receipts");
  // Spaces decide only whether a title counts as blank; a title with words keeps its outer spaces
  // in the title, the data and the html.
  EXPECT_EQ(renovation_tracker_page("  Bathroom renovation ").title, "  Bathroom renovation ");
  const auto app = renovation_tracker_page("  Bathroom renovation ");
  EXPECT_EQ(app.data.at("project_name"), "  Bathroom renovation ");
  EXPECT_NE(app.html.find("<title>  Bathroom renovation </title>"), std::string::npos);
}

TEST(RenovationTrackerPage, SampleStateAndSchema) {
  const auto app = renovation_tracker_page("Home renovation & receipts");
  EXPECT_EQ(app.description, "An example: quotes, invoices and receipts for a renovation, with a total and the GST.");
  // The json delimiter is needed because the notes hold )" after "38 sqm", which would end a plain
  // raw string there.
  const json::Value want_data = json::parse(R"json({
    "project_name": "Home renovation & receipts",
    "subtitle": "Keep every trade quote, hardware store receipt, and running balance in one place.",
    "budget_total": 45000.0,
    "show_tax": true,
    "tax_rate_pct": 10,
    "connected_sources": ["Downloads folder", "Receipts & invoices"],
    "expenses": [
      {"id": "exp-101", "vendor": "Apex Flow Plumbing", "category": "Plumbing", "amount": 1450.0,
       "date": "2026-10-28", "notes": "Rough-in copper piping & mixer valves for ensuite", "status": "Paid"},
      {"id": "exp-102", "vendor": "VoltEdge Electrical", "category": "Electrical", "amount": 980.0,
       "date": "2026-10-30", "notes": "Dedicated induction circuit & LED downlight wiring", "status": "Paid"},
      {"id": "exp-103", "vendor": "Melbourne Designer Tiles", "category": "Tiling & Flooring", "amount": 2320.0,
       "date": "2026-11-01", "notes": "Porcelain terrazzo floor tiles (38 sqm)", "status": "Paid"},
      {"id": "exp-104", "vendor": "Bunnings Trade", "category": "Materials & Timber", "amount": 645.5,
       "date": "2026-11-02", "notes": "Framing pine, VillaBoard sheets & waterproofing membrane", "status": "Paid"}
    ]})json")
                                  .value();
  EXPECT_TRUE(json::json_equal(app.data, want_data)) << app.data.dump(2);

  // The expense tracker's tests expect this same schema from its page, so a change here reaches
  // that tracker too.
  const json::Value want_schema = json::parse(R"json({
    "type": "object",
    "properties": {
      "project_name": {"type": "string"},
      "budget_total": {"type": "number"},
      "expenses": {"type": "array", "items": {
        "type": "object",
        "properties": {"id": {"type": "string"}, "vendor": {"type": "string"}, "category": {"type": "string"},
                       "date": {"type": "string"}, "notes": {"type": "string"}, "amount": {"type": "number"}},
        "required": ["vendor", "category", "amount", "date"]}}
    },
    "required": ["project_name", "budget_total", "expenses"],
    "additionalProperties": false})json")
                                    .value();
  EXPECT_TRUE(json::json_equal(app.state_schema, want_schema)) << app.state_schema.dump(2);
}

TEST(RenovationTrackerPage, AHostileTitleLeavesTheMarkupIntact) {
  // A page with a harmless title gives the counts to compare with, so the template may gain or
  // lose elements without new numbers here.
  const std::string plain = renovation_tracker_page("Plain").html;
  const std::string hostile_title = "It's \"</script><script>alert(1)</script><!-- & <b>";
  const auto app = renovation_tracker_page(hostile_title);
  EXPECT_EQ(app.title, hostile_title);
  EXPECT_EQ(app.data.at("project_name"), hostile_title);
  const std::string& html = app.html;
  // As many elements as with a plain title: nothing opened or closed early.
  for (std::string_view tag : {"<script", "</script>", "<title>", "</title>", "<h1", "</h1>", "<!--", "<b>"}) {
    EXPECT_EQ(count_of(html, tag), count_of(plain, tag)) << tag;
  }
  // Written out by hand rather than made with html_text, so a fault in that helper cannot hide
  // itself.
  const std::string as_html = "It&#39;s &quot;&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;!-- &amp; &lt;b&gt;";
  EXPECT_EQ(count_of(html, "<title>" + as_html + "</title>"), 1u);
  EXPECT_EQ(count_of(html, ">" + as_html + "</h1>"), 1u);
  // Both places in the script carry the same escaped literal.
  EXPECT_EQ(count_of(html, detail::script_string(hostile_title)), 2u);
  // Searching for the opening part alone catches a leftover of any placeholder whose name starts
  // with TITLE.
  EXPECT_EQ(html.find("{{TITLE"), std::string::npos);
}

TEST(RenovationTrackerPage, PageCarriesItsFixedTextsAndFunctions) {
  const std::string html = renovation_tracker_page("Tracker").html;
  // Texts with ">" and "<" around them must fill their element exactly. The expense tracker
  // returns this same html for its title, so a text or function lost here is lost there as well.
  for (std::string_view text :
       {"Change saved.", ">Undo<", ">TOOL<", ">Saved<", "Total budget", "Spent so far", "Remaining budget",
        "Included GST (10%)", "$45,000.00", "Items &amp; receipts (", "placeholder=\"Filter items...\"", "Export CSV",
        "Breakdown by category", "Add an item", "placeholder=\"Supplier or item name\"",
        "placeholder=\"Category (e.g. Plumbing, Electrical)\"", "value=\"General\"", "placeholder=\"Amount ($)\"",
        "step=\"0.01\"", "placeholder=\"Notes or invoice reference\"", "Add to tracker",
        "Drop any file, table, or receipt here", "Excel, Word, PDF, CSV, ZIP, email and receipt files",
        "function fmtCurrency(", "function pushUndoSnapshot(", "function undoLastChange(", "function render(",
        "function removeItem(", "async function refreshFromDisk(", "function addManualExpense(",
        "async function handleFileSelect(", "function exportCsv(", "color-scheme", "max-width: 780px",
        "minmax(175px, 1fr)", "--primary-fill: #10b981"}) {
    EXPECT_NE(html.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quorvel::fallback
