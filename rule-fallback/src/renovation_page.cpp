/*
 * Builds a ready-to-show expense tracker page filled with fixed sample data. The chosen name is
 * settled first, then feeds the page's HTML, its script and the sample state, so all three agree.
 * The state and the schema are built afresh on each call from constants, and nothing is kept
 * between calls.
 */
#include "quorvel/fallback/renovation_page.hpp"

#include "quorvel/fallback/page_text.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;

constexpr std::string_view kDefaultTitle = "Home renovation & receipts";
constexpr std::string_view kSubtitle =
    "Keep every trade quote, hardware store receipt, and running balance in one place.";

struct SampleRow {
  const char* id;
  const char* vendor;
  const char* category;
  double amount;
  const char* date;
  const char* notes;
};

// The amounts add up to 5395.5, which against the budget_total of 45000 in sample_state leaves
// 39604.5 before any tax.
constexpr SampleRow kSampleRows[] = {
    {"exp-101", "Apex Flow Plumbing", "Plumbing", 1450, "2026-10-28",
     "Rough-in copper piping & mixer valves for ensuite"},
    {"exp-102", "VoltEdge Electrical", "Electrical", 980, "2026-10-30",
     "Dedicated induction circuit & LED downlight wiring"},
    {"exp-103", "Melbourne Designer Tiles", "Tiling & Flooring", 2320, "2026-11-01",
     "Porcelain terrazzo floor tiles (38 sqm)"},
    {"exp-104", "Bunnings Trade", "Materials & Timber", 645.5, "2026-11-02",
     "Framing pine, VillaBoard sheets & waterproofing membrane"},
};

// Takes the settled name, not the caller's raw title, so project_name is never blank. The status
// "Paid" is added to every row here because SampleRow has no field for it.
json::Value sample_state(const std::string& title) {
  json::Value rows = json::Value::array();
  for (const auto& row : kSampleRows) {
    rows.push_back({{"id", row.id},
                    {"vendor", row.vendor},
                    {"category", row.category},
                    {"amount", row.amount},
                    {"date", row.date},
                    {"notes", row.notes},
                    {"status", "Paid"}});
  }
  return {{"project_name", title},
          {"subtitle", kSubtitle},
          {"budget_total", 45000.0},
          {"show_tax", true},
          {"tax_rate_pct", 10},
          {"connected_sources", json::Value::array({"Downloads folder", "Receipts & invoices"})},
          {"expenses", std::move(rows)}};
}

// In a row, id and notes are typed but optional; vendor, category, amount and date must be there.
json::Value state_schema() {
  const json::Value text = {{"type", "string"}};
  const json::Value number = {{"type", "number"}};
  const json::Value row = {
      {"type", "object"},
      {"properties",
       {{"id", text}, {"vendor", text}, {"category", text}, {"date", text}, {"notes", text}, {"amount", number}}},
      {"required", json::Value::array({"vendor", "category", "amount", "date"})}};
  return {{"type", "object"},
          {"properties",
           {{"project_name", text}, {"budget_total", number}, {"expenses", {{"type", "array"}, {"items", row}}}}},
          {"required", json::Value::array({"project_name", "budget_total", "expenses"})},
          {"additionalProperties", false}};
}

}  // namespace

core::SynthesizedMiniApp renovation_tracker_page(std::string_view title) {
  // Trimming only tests for blankness: "  " gives the default title, while " Bathroom " keeps its
  // spaces.
  const std::string name = core::unicode::trim(title).empty() ? std::string(kDefaultTitle) : std::string(title);
  // Markup and script quote text differently, so each placeholder gets its own form of the name;
  // app.title and the state take it unconverted.
  const std::string as_html = detail::html_text(name);
  const std::string as_script = detail::script_string(name);
  core::SynthesizedMiniApp app;
  app.title = name;
  app.description = std::string(kRenovationExampleDescription);
  app.html = detail::fill_template(detail::renovation_tracker_asset(),
                                   {{"{{TITLE_HTML}}", as_html}, {"{{TITLE_JS}}", as_script}});
  app.data = sample_state(name);
  app.state_schema = state_schema();
  return app;
}

}  // namespace quorvel::fallback
