// Pages for e2e/tests/tool_page.test.mjs (the generated tool page: its parts,
// their places, pages, title and theme) and e2e/tests/app_script.test.mjs (the app
// script on a hand-written page).

#include <cstdint>
#include <string>
#include <vector>

#include "fixture_pages.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/factory/tool_page.hpp"

namespace quorvel::e2e {
namespace {

namespace json = core::json;

// No bridge listens here: the tests answer this port themselves
// (page.route), for pages opened from a file.
constexpr std::uint16_t kBridgePort = 47631;

core::WidgetNode part(std::string id, std::string kind, std::string title, std::string key, std::uint8_t col,
                      std::uint8_t span, std::uint8_t row = 0) {
  core::WidgetNode node;
  node.id = std::move(id);
  node.widget_type = std::move(kind);
  node.title = std::move(title);
  node.binding_key = std::move(key);
  node.grid.col = col;
  node.grid.col_span = span;
  node.grid.row = row;
  node.grid.row_span = row == 0 ? 0 : 1;
  return node;
}

core::AppBlueprint blueprint(std::string app_id, std::string title) {
  core::AppBlueprint bp;
  bp.app_id = std::move(app_id);
  bp.title = std::move(title);
  bp.description = "What the trip costs";
  bp.theme = core::default_app_theme();
  bp.updated_at = "2026-01-01T00:00:00+00:00";
  return bp;
}

FixtureFile tool_page(const std::string& name, const core::AppBlueprint& bp) {
  return {name, factory::page_with_app_script(factory::render_tool_page(bp), bp.app_id, kBridgePort)};
}

std::string theme_json(const core::AppTheme& theme) {
  auto text = core::app_theme_to_json(theme);
  return text ? *text : std::string("{}");
}

// One part of each kind family, bound to the state's expenses.
core::AppBlueprint parts_blueprint() {
  auto bp = blueprint("e2e-parts", "Trip costs");
  bp.widgets.push_back(part("banner", "text.banner", "Trip costs", "expenses", 1, 8, 1));
  auto callout = part("callout", "text.callout", "Note", "note_text", 9, 4, 1);
  callout.props = json::Value{{"message", "Keep every receipt"}};
  bp.widgets.push_back(callout);
  auto total = part("total", "viz.metric", "Total", "expenses", 1, 3, 2);
  total.formula = "SUM(expenses.amount)";
  bp.widgets.push_back(total);
  auto count = part("count", "viz.metric", "Count", "expenses", 4, 3, 2);
  count.formula = "count(expenses) + 1";
  bp.widgets.push_back(count);
  auto gst = part("gst", "action.formula", "GST", "expenses", 7, 3, 2);
  gst.formula = "ROUND(SUM(expenses.amount) / 11, 2)";
  bp.widgets.push_back(gst);
  bp.widgets.push_back(part("ribbon", "text.stat_ribbon", "Figures", "expenses", 1, 6, 3));
  bp.widgets.push_back(part("kpi", "text.kpi_callout", "Summary", "expenses", 7, 6, 3));
  bp.widgets.push_back(part("bars", "viz.bar", "By category", "expenses", 1, 6, 4));
  bp.widgets.push_back(part("ledger", "data.grid", "Ledger", "expenses", 7, 6, 4));
  bp.widgets.push_back(part("timeline", "data.timeline", "Timeline", "expenses", 1, 6, 5));
  auto places = part("places", "data.map", "Places", "expenses", 1, 20, 6);
  places.grid.row_span = 3;
  bp.widgets.push_back(places);
  core::WidgetNode loose;  // no grid at all
  loose.id = "loose";
  loose.widget_type = "text.heading";
  loose.title = "Loose heading";
  bp.widgets.push_back(loose);
  return bp;
}

core::AppBlueprint pages_blueprint() {
  auto bp = blueprint("e2e-pages", "Paged tool");
  bp.pages = {{"overview", "Overview", "tab"}, {"costs", "Costs", "tab"}};
  auto first = part("first", "text.callout", "On the first page", "", 1, 12, 1);
  first.props = json::Value{{"page", "overview"}, {"message", "first"}};
  auto second = part("second", "text.callout", "On the second page", "", 1, 12, 1);
  second.props = json::Value{{"page", "costs"}, {"message", "second"}};
  auto astray = part("astray", "text.callout", "Names no page", "", 1, 12, 2);
  astray.props = json::Value{{"page", "nowhere"}, {"message", "astray"}};
  auto unset = part("unset", "text.callout", "Names nothing", "", 1, 12, 3);
  bp.widgets = {first, second, astray, unset};
  return bp;
}

// Text that would end the script or style elements, or open a comment,
// wherever the blueprint lets text in.
core::AppBlueprint hostile_blueprint() {
  auto bp = blueprint("e2e</script><script>window.__injected = 'app id'</script>",
                      "Costs </title></script><script>window.__injected = 'title'</script> <!-- a<b");
  bp.description = "</script><!-- <script>window.__injected = 'description'</script>";
  auto banner = part("banner", "text.banner", "</script><img src=x onerror=\"window.__injected='part'\">", "rows", 1, 12, 1);
  bp.widgets.push_back(banner);
  auto callout = part("callout", "text.callout", "Callout", "", 1, 12, 2);
  callout.props = json::Value{{"message", "\xE2\x80\xA8</style><script>window.__injected = 'props'</script>"}};
  bp.widgets.push_back(callout);
  return bp;
}

// A tool whose rows are in a list of its own name, with a part this page
// does not draw bound to a single value.
core::AppBlueprint own_list_blueprint() {
  auto bp = blueprint("e2e-gear", "Camping gear");
  bp.widgets.push_back(part("banner", "text.banner", "Camping gear", "subtitle", 1, 12, 1));
  bp.widgets.push_back(part("progress", "viz.progress", "Packed", "packed_count", 1, 6, 2));
  bp.widgets.push_back(part("gear", "data.grid", "Gear", "gear", 1, 12, 3));
  return bp;
}

// A part page of its own kind, served by the test at /ext/ext.sketch.
core::AppBlueprint ext_blueprint() {
  auto bp = blueprint("e2e-ext", "Extension part");
  bp.widgets.push_back(part("sketch", "ext.sketch", "Sketch", "rows", 1, 12, 1));
  return bp;
}

core::AppTheme bad_theme() {
  core::AppTheme theme = core::default_app_theme();
  theme.canvas_bg = "red";
  theme.card_bg = "#FFF; } body { display: none; } :root { --x: 1";
  theme.text_color = "</style><script>window.__injected = 'theme'</script>";
  theme.muted_color = "#ABC";  // passes the checks, so it is used
  theme.accent_color = "#12345G";
  theme.border_color = "url(http://127.0.0.1:9/leak)";
  theme.font_family = "Inter; color: red";
  theme.border_radius = "100px";
  theme.style = json::Value{{"heading_font", "Fancy; background: red"}, {"card_style", "evil"}, {"density", "roomy"}};
  return theme;
}

std::vector<FixtureFile> tool_page_set() {
  auto bad = blueprint("e2e-theme", "Bad theme");
  bad.theme = bad_theme();
  bad.widgets.push_back(part("card", "text.callout", "Card", "", 1, 12, 1));
  return {
      tool_page("parts.html", parts_blueprint()),
      tool_page("pages.html", pages_blueprint()),
      tool_page("hostile.html", hostile_blueprint()),
      tool_page("bad-theme.html", bad),
      tool_page("ext.html", ext_blueprint()),
      tool_page("own-list.html", own_list_blueprint()),
      {"default-theme.json", theme_json(core::default_app_theme())},
      {"hostile-blueprint.json", [] {
         auto text = core::app_blueprint_to_json(hostile_blueprint());
         return text ? *text : std::string("{}");
       }()},
  };
}

// The app script on a page of its own, with an app id that needs URL
// encoding.
constexpr const char* kAppId = "trip plan/\xC3\xBC";

std::vector<FixtureFile> app_script_set() {
  const std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<title>App</title>\n</head>\n"
      "<body><p id=\"ready\">ready</p></body>\n</html>\n";
  json::Value facts{{"appId", kAppId}, {"bridgePort", kBridgePort}};
  auto facts_text = json::to_text(facts);
  return {
      {"app.html", factory::page_with_app_script(page, kAppId, kBridgePort)},
      {"app-script.json", facts_text ? *facts_text : std::string("{}")},
  };
}

const bool tool_page_registered = register_page_set("tool_page", &tool_page_set);
const bool app_script_registered = register_page_set("app_script", &app_script_set);

}  // namespace
}  // namespace quorvel::e2e
