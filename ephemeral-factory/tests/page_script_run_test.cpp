// Runs the page's scripts under Node (when it is installed) with a minimal
// stand-in for the browser, to check their figures and the app script's
// requests without a browser.

#include "quorvel/factory/tool_page.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::factory {
namespace {

namespace json = core::json;
namespace fs = std::filesystem;

std::string node_program() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

std::string between(const std::string& text, std::string_view open, std::string_view close) {
  const std::size_t at = text.find(open);
  if (at == std::string::npos) return {};
  const std::size_t from = at + open.size();
  return text.substr(from, text.find(close, from) - from);
}

// Runs `script` (which puts its findings into `results`) and answers them.
json::Value run_node(const std::string& script) {
  testing::TempDir dir;
  const fs::path source = dir / "run.js";
  const fs::path answer = dir / "results.json";
  testing::write_file(source, "'use strict';\nconst results = {};\n" + script +
                                  "\nPromise.resolve(typeof done === 'undefined' ? null : done)"
                                  ".then(() => require('fs').writeFileSync(process.argv[2], JSON.stringify(results)));\n");
  auto child = platform::spawn(platform::Command{
      .program = node_program(),
      .args = {source.string(), answer.string()},
      .set_env = {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "en_US.UTF-8"}},
      .stderr_mode = platform::Stdio::Inherit,
  });
  EXPECT_TRUE(child.has_value());
  if (!child) return {};
  auto status = child->wait_for(std::chrono::seconds(30));
  EXPECT_TRUE(status && *status && (*status)->success());
  auto value = json::parse(testing::read_file(answer));
  EXPECT_TRUE(value.has_value()) << "the script wrote no results";
  return value ? *value : json::Value();
}

constexpr std::string_view kBrowserStandIn = R"JS(
const listenersOf = {};
globalThis.window = globalThis;
window.addEventListener = (type, fn) => { (listenersOf[type] = listenersOf[type] || []).push(fn); };
globalThis.document = {
  addEventListener: (type, fn) => { (listenersOf['doc:' + type] = listenersOf['doc:' + type] || []).push(fn); },
  getElementById: () => null,
};
)JS";

class PageScriptRun : public ::testing::Test {
protected:
  void SetUp() override {
    if (node_program().empty()) GTEST_SKIP() << "Node is not installed";
  }

  static std::string tool_page_script() {
    core::AppBlueprint bp;
    bp.app_id = "t";
    bp.title = "t";
    bp.theme = core::default_app_theme();
    return between(render_tool_page(bp), "  <script>\n", "  </script>");
  }
};

TEST_F(PageScriptRun, FiguresOfThePageFunctions) {
  const json::Value r = run_node(std::string(kBrowserStandIn) + tool_page_script() + R"JS(
currentState = { expenses: [{ amount: 10 }, { amount: 23 }], other: 'x' };
results.amountText = extractNum({ Amount: '12.5' });
results.skipsIds = extractNum({ id: 7, lat: 1, label: 'a', n: 4 });
results.notObject = extractNum('12');
results.fallbackRows = getRows('other').length;
results.gst = evalFormula('ROUND(SUM(expenses.amount) / 11, 2)', 'other');
results.count = evalFormula('COUNT(expenses)', 'other');
results.countOfPartRows = evalFormula('round(count(x) / 11)', 'expenses');
results.avg = evalFormula('AVG(amount)', 'expenses');
results.average = evalFormula('AVERAGE(expenses.amount)', 'other');
results.most = evalFormula('MAX(expenses.amount) * 0.15', 'other');
results.noValue = evalFormula('SUM(expenses.amount) / 0', 'other');
results.notAFormula = evalFormula('the GST part', 'expenses');
results.noFormula = evalFormula(undefined, 'expenses');
currentState = {};
results.emptyMax = evalFormula('MAX(a)', 'x');
results.money = fmtAud(1234.5);
results.moneyMissing = fmtAud();
results.esc = esc('<a href="x">&</a>');
results.escMissing = esc(null);
results.fit = fitText('abcdefghij', 31);
results.fitShort = fitText('abcde', 31);
results.fitFloor = fitText('abcdefghij', 1);
results.px = px(3.14159);
results.widthNarrow = chartWidth({ clientWidth: 100 });
results.widthUnlaid = chartWidth({ clientWidth: 32 });
results.widthWide = chartWidth({ clientWidth: 600.7 });
const g = groupTotals([{ category: 'b', amount: 1 }, { category: 'a', amount: 5 }, { amount: 2 }, { category: 'b', amount: 4 }],
  ['category'], 'Other');
results.groups = g.items.map((it) => it.label + '=' + it.sum);
results.groupTotal = g.total;
)JS");
  EXPECT_EQ(r.value("amountText", 0.0), 12.5);
  EXPECT_EQ(r.value("skipsIds", 0.0), 4.0);
  EXPECT_EQ(r.value("notObject", -1.0), 0.0);
  EXPECT_EQ(r.value("fallbackRows", 0), 2);
  EXPECT_DOUBLE_EQ(r.value("gst", 0.0), 33.0 / 11.0);
  // Worked out by the formula language, as the stored figures are: COUNT is
  // a count wherever it stands, an average an average, a product a product.
  EXPECT_EQ(r.value("count", 0.0), 2.0);
  EXPECT_EQ(r.value("countOfPartRows", -1.0), 0.0);  // round(2 / 11)
  EXPECT_EQ(r.value("avg", 0.0), 16.5);
  EXPECT_EQ(r.value("average", 0.0), 16.5);
  EXPECT_DOUBLE_EQ(r.value("most", 0.0), 23 * 0.15);
  EXPECT_EQ(r.value("noValue", -1.0), 0.0);
  EXPECT_EQ(r.value("notAFormula", -1.0), 0.0);
  EXPECT_EQ(r.value("noFormula", 0.0), 33.0);
  EXPECT_EQ(r.value("emptyMax", -1.0), 0.0);
  EXPECT_EQ(r.value("money", ""), "$1,234.50");
  EXPECT_EQ(r.value("moneyMissing", ""), "$0.00");
  EXPECT_EQ(r.value("esc", ""), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
  EXPECT_EQ(r.value("escMissing", "?"), "");
  EXPECT_EQ(r.value("fit", ""), "abcd\xE2\x80\xA6");
  EXPECT_EQ(r.value("fitShort", ""), "abcde");
  EXPECT_EQ(r.value("fitFloor", ""), "ab\xE2\x80\xA6");
  EXPECT_EQ(r.value("px", ""), "3.1");
  EXPECT_EQ(r.value("widthNarrow", 0), 220);
  EXPECT_EQ(r.value("widthUnlaid", 0), 480);
  EXPECT_EQ(r.value("widthWide", 0), 568);
  EXPECT_EQ(r["groups"], json::Value::array({"b=5", "a=5", "Other=2"}));
  EXPECT_EQ(r.value("groupTotal", 0.0), 12.0);
}

TEST_F(PageScriptRun, ChartsOverTheirEdgeCases) {
  const json::Value r = run_node(std::string(kBrowserStandIn) + tool_page_script() + R"JS(
const count = (s, needle) => s.split(needle).length - 1;
const rowsOf = (pairs) => pairs.map(([category, amount]) => ({ category, amount }));
results.paretoZero = paretoChartHtml(rowsOf([['a', 0], ['b', -3]]), 400);
const seven = paretoChartHtml(rowsOf([['a', 70], ['b', 60], ['c', 50], ['d', 40], ['e', 30], ['f', 20], ['g', 10]]), 400);
results.sevenBars = count(seven, 'class="ch-bar"');
results.sevenShowing = seven.includes(' Showing the top 5 of 7.');
results.sevenLine = count(seven, '<polyline class="ch-line"');
results.sevenValues = count(seven, 'class="ch-val"');
const one = paretoChartHtml(rowsOf([['<b>', 5]]), 400);
results.oneBars = count(one, 'class="ch-bar"');
results.oneLine = count(one, '"ch-line"');
results.oneCentred = one.includes('class="ch-val" x="213" y="11" text-anchor="middle">100%<');
results.oneEscaped = !one.includes('<b>') && one.includes('&lt;b&gt;');
results.oneDrivers = one.includes('Top <strong>1</strong> driver(s) account for ~80% of volume.</span>');
const flow = flowChartHtml(rowsOf([['a', 60], ['b', 50], ['c', 40], ['d', 30], ['e', 20], ['f', 10], ['z', 0], ['n', -5]]), 500);
results.flowRibbons = count(flow, 'class="ch-ribbon"');
results.flowOther = flow.includes('Other (2 more)');
results.flowHead = flow.includes('Source pool · 8 items') && flow.includes('$205.00');
results.flowEmpty = flowChartHtml(rowsOf([['a', 0]]), 500);
results.flowOneItem = flowChartHtml(rowsOf([['a', 3]]), 500).includes('Source pool · 1 item<');
const tiles = scenarioMatrixHtml([]);
results.tileLean = tiles.includes('<div class="ch-scen-val ch-mono">$2,125.00</div>');
results.tileBase = count(tiles, 'ch-scen-tile is-base');
results.tileFill = tiles.includes('aria-label="Lean (-15%) is 70.8% of the largest scenario"');
results.tileGst = tiles.includes('GST: $227.27');
)JS");
  EXPECT_EQ(r.value("paretoZero", ""), "<div class=\"ch-empty\">Add records to compute the 80/20 Pareto curve.</div>");
  EXPECT_EQ(r.value("sevenBars", 0), 5);
  EXPECT_TRUE(r.value("sevenShowing", false));
  EXPECT_EQ(r.value("sevenLine", 0), 1);
  EXPECT_EQ(r.value("sevenValues", 0), 2);
  EXPECT_EQ(r.value("oneBars", 0), 1);
  EXPECT_EQ(r.value("oneLine", -1), 0);
  EXPECT_TRUE(r.value("oneCentred", false));
  EXPECT_TRUE(r.value("oneEscaped", false));
  EXPECT_TRUE(r.value("oneDrivers", false));
  EXPECT_EQ(r.value("flowRibbons", 0), 5);
  EXPECT_TRUE(r.value("flowOther", false));
  EXPECT_TRUE(r.value("flowHead", false));
  EXPECT_EQ(r.value("flowEmpty", ""), "<div class=\"ch-empty\">No flow streams yet.</div>");
  EXPECT_TRUE(r.value("flowOneItem", false));
  EXPECT_TRUE(r.value("tileLean", false));
  EXPECT_EQ(r.value("tileBase", 0), 1);
  EXPECT_TRUE(r.value("tileFill", false));
  EXPECT_TRUE(r.value("tileGst", false));
}

// Just enough of a document for renderStandalone: elements keep their
// attributes, styles, children and the markup given to them.
constexpr std::string_view kDomStandIn = R"JS(
globalThis.window = globalThis;
window.addEventListener = () => {};
let root = null;
let clicks = [];
class El {
  constructor(tag) {
    this.tagName = tag; this.children = []; this.attrs = {}; this.style = {}; this.parentNode = null;
    this.html = ''; this.listeners = {}; this.textContent = ''; this.clientWidth = 432; this.offsetHeight = 0; this.id = '';
  }
  set innerHTML(v) { this.html = v; this.children.forEach((c) => { c.parentNode = null; }); this.children = []; }
  get innerHTML() { return this.html; }
  setAttribute(k, v) { this.attrs[k] = String(v); }
  getAttribute(k) { return k in this.attrs ? this.attrs[k] : null; }
  appendChild(c) { c.parentNode = this; this.children.push(c); return c; }
  insertBefore(c, ref) { c.parentNode = this; this.children.splice(this.children.indexOf(ref), 0, c); return c; }
  remove() { const p = this.parentNode; if (p) { p.children.splice(p.children.indexOf(this), 1); this.parentNode = null; } }
  addEventListener(t, f) { (this.listeners[t] = this.listeners[t] || []).push(f); }
  // Finds the add-row buttons in the markup of this element and below.
  querySelectorAll(sel) {
    if (sel !== '[data-add-row]') return [];
    const all = [];
    const walk = (el) => {
      for (const m of el.html.matchAll(/data-add-row="([^"]*)"/g)) {
        const value = m[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
        all.push({ getAttribute: () => value, addEventListener: (t, f) => { if (t === 'click') clicks.push(f); } });
      }
      el.children.forEach(walk);
    };
    walk(this);
    return all;
  }
  get isConnected() { let n = this; while (n.parentNode) n = n.parentNode; return n === root; }
}
root = new El('body');
const shell = root.appendChild(new El('div'));
const gridEl = shell.appendChild(new El('div'));
gridEl.id = 'app-grid';
const findId = (el, id) => { if (el.id === id) return el; for (const c of el.children) { const f = findId(c, id); if (f) return f; } return null; };
globalThis.document = {
  addEventListener: () => {},
  getElementById: (id) => findId(root, id),
  createElement: (tag) => new El(tag),
  documentElement: new El('html'),
};
const snapshot = () => ({
  tabs: (findId(root, 'app-pages') || { children: [] }).children.map((b) => ({
    page: b.getAttribute('data-page'), label: b.textContent, current: b.getAttribute('style').includes('font-weight:600') })),
  tabsBeforeGrid: shell.children.length === 2 && shell.children[0].id === 'app-pages',
  cards: gridEl.children.map((c) => ({
    column: c.style.gridColumn, html: c.innerHTML,
    frames: c.children.map((f) => Object.assign({ tag: f.tagName }, f.attrs)) })),
});
)JS";

TEST_F(PageScriptRun, RenderedCardsFollowPagesAndGrid) {
  const json::Value r = run_node(std::string(kDomStandIn) + tool_page_script() + R"JS(
const part = (id, kind, extra) => Object.assign({ id: id, widget_type: kind, title: id, binding_key: 'expenses',
  grid: { col: 0, row: 0, col_span: 0, row_span: 0 }, props: null }, extra || {});
currentState = { expenses: [{ category: 'a', amount: 4 }, { category: 'b', amount: 6 }], note: 'From the data' };

currentBlueprint = { description: 'About it', pages: [], widgets: [
  part('wide', 'viz.metric', { grid: { col: 3, col_span: 20 }, formula: 'count(expenses)' }),
  part('plain', 'viz.metric', { formula: 'SUM(expenses.amount) / 11' }),
  part('banner', 'text.banner', { binding_key: 'missing' }),
  part('<img src=x onerror=alert(1)>', 'made.up'),
  part('frame', 'ext.my kind/1'),
] };
renderStandalone();
results.noPages = snapshot();

currentBlueprint = { pages: [{ id: 'p1', title: 'One' }], widgets: [part('a', 'x', { props: { page: 'p9' } }), part('b', 'x')] };
renderStandalone();
results.onePage = snapshot();

currentBlueprint = { pages: [{ id: 'p1', title: 'One' }, { id: 'p2', title: '<Two>' }], widgets: [
  part('on-first', 'x', { props: { page: 'p1' } }), part('nowhere', 'x', { props: { page: 'p9' } }),
  part('on-second', 'x', { props: { page: 'p2' } }), part('unset', 'x')] };
renderStandalone();
results.twoPagesFirst = snapshot();
currentPage = 'p2';
renderStandalone();
results.twoPagesSecond = snapshot();

currentBlueprint = { widgets: [part('only', 'x')] };
renderStandalone();
results.tabsGone = snapshot();
)JS");
  const json::Value& none = r["noPages"];
  EXPECT_TRUE(none["tabs"].empty());
  ASSERT_EQ(none["cards"].size(), 5u) << none.dump();
  EXPECT_EQ(none["cards"][0]["column"], "3 / span 12");
  EXPECT_NE(none["cards"][0]["html"].get<std::string>().find("<div class=\"metric-val\">2</div>"), std::string::npos);
  EXPECT_EQ(none["cards"][1]["column"], "1 / span 12");
  EXPECT_NE(none["cards"][1]["html"].get<std::string>().find("<div class=\"metric-val\">$0.91</div>"), std::string::npos);
  const std::string banner = none["cards"][2]["html"];
  EXPECT_NE(banner.find(">About it</div>"), std::string::npos) << banner;
  EXPECT_NE(banner.find("<span class=\"badge\">2 rows</span>"), std::string::npos) << banner;
  const std::string other = none["cards"][3]["html"];
  EXPECT_EQ(other, "<div class=\"card-title\">&lt;img src=x onerror=alert(1)&gt;</div>"
                   "<div style=\"color:var(--app-muted);font-size:13px;\">2 rows</div>");  // what it holds
  ASSERT_EQ(none["cards"][4]["frames"].size(), 1u);
  const json::Value& frame = none["cards"][4]["frames"][0];
  EXPECT_EQ(frame["tag"], "iframe");
  EXPECT_EQ(frame["sandbox"], "allow-scripts");
  EXPECT_EQ(frame["referrerpolicy"], "no-referrer");
  EXPECT_EQ(frame["src"], "/ext/ext.my%20kind%2F1");

  const json::Value& one = r["onePage"];
  EXPECT_TRUE(one["tabs"].empty());
  EXPECT_EQ(one["cards"].size(), 2u);

  const json::Value& first = r["twoPagesFirst"];
  EXPECT_TRUE(first["tabsBeforeGrid"].get<bool>());
  EXPECT_EQ(first["tabs"], json::Value::parse(R"([{"page":"p1","label":"One","current":true},
                                                  {"page":"p2","label":"<Two>","current":false}])"));
  ASSERT_EQ(first["cards"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string html = first["cards"][i]["html"];
    const char* expected[] = {">on-first<", ">nowhere<", ">unset<"};
    EXPECT_NE(html.find(expected[i]), std::string::npos) << html;
  }
  const json::Value& second = r["twoPagesSecond"];
  ASSERT_EQ(second["cards"].size(), 1u);
  EXPECT_NE(second["cards"][0]["html"].get<std::string>().find(">on-second<"), std::string::npos);
  EXPECT_TRUE(second["tabs"][1]["current"].get<bool>());

  EXPECT_TRUE(r["tabsGone"]["tabs"].empty());
  EXPECT_FALSE(r["tabsGone"]["tabsBeforeGrid"].get<bool>());
}

TEST_F(PageScriptRun, CardContentByPartKind) {
  struct Case {
    const char* part;  // JSON fields over a default part titled T, bound to "expenses"
    const char* state;
    std::vector<std::string> shows;
  };
  const std::vector<Case> cases = {
      {R"J({"widget_type":"text.stat_ribbon"})J", R"J({"expenses":[{"amount":10},{"amount":-4},{"amount":30}]})J",
       {">RECORDS</div><div style=\"font-weight:700;font-size:15px;\">3<",
        "color:var(--app-accent);\">$40.00<", ">AVERAGE</div><div style=\"font-weight:700;font-size:15px;\">$20.00<",
        ">PEAK ITEM</div><div style=\"font-weight:700;font-size:15px;\">$30.00<"}},
      {R"J({"widget_type":"text.kpi_callout"})J", R"J({"expenses":[{"amount":10},{"amount":30}]})J",
       {"Across <strong>2 records</strong>, total volume stands at <strong style=\"color:var(--app-accent);\">$40.00</strong>"
        " (average <strong>$20.00</strong>, peak <strong>$30.00</strong>)."}},
      {R"J({"widget_type":"text.callout","binding_key":"note"})J", R"J({"note":"<b>Heads up</b>"})J",
       {"&lt;b&gt;Heads up&lt;/b&gt;"}},
      {R"J({"widget_type":"text.markdown","binding_key":"note","props":{"text":"","markdown":"From props"}})J",
       R"J({"note":""})J", {">From props</div>"}},
      {R"J({"widget_type":"text.callout"})J", R"J({})J", {">Double-click in Draft mode to edit notice text.</div>"}},
      {R"J({"widget_type":"text.heading","binding_key":"sub","props":{"subtitle":"Props line"}})J",
       R"J({"sub":"State line","expenses":[]})J", {">State line</div>", "0 rows"}},
      {R"J({"widget_type":"viz.metric","formula":"AVG(x)"})J", R"J({"expenses":[{"amount":1},{"amount":2}]})J",
       {"<div class=\"metric-val\">$1.50</div>"}},
      {R"J({"widget_type":"viz.bar"})J",
       R"J({"expenses":[{"category":"","vendor":"Shop","amount":5},{"category":"Food","amount":20},{"amount":3},
                      {"category":"Food","amount":20}]})J",
       {"<span>Food</span><span>$40.00</span>", "width:100%;", "<span>Shop</span><span>$5.00</span>", "width:13%;",
        "<span>General</span><span>$3.00</span>", "width:8%;"}},
      {R"J({"widget_type":"viz.donut"})J", R"J({})J", {">No data yet.</div>"}},
      {R"J({"widget_type":"data.timeline"})J",
       R"J({"expenses":[{"day":"Mon","title":"Walk","location":"Park"},{"date":"2026-01-02","vendor":"Cafe","amount":4}]})J",
       {">T (2)</div>", "<strong>Mon</strong> Walk</span>", ">Park</span>", "<strong>2026-01-02</strong> Cafe</span>",
        ">$4.00</span>"}},
      {R"J({"widget_type":"data.checklist"})J", R"J({})J", {">T (0)</div>", ">No items yet.</div>"}},
      {R"J({"widget_type":"data.grid","binding_key":"trips"})J", R"J({"trips":[]})J",
       {"data-add-row=\"trips\">+ Add Row</button>",
        "<th>date</th><th>vendor</th><th>category</th><th>amount</th><th>notes</th>",
        "<td colspan=\"5\" style=\"color:var(--app-muted);\">No records yet.</td>"}},
      {R"J({"widget_type":"data.pivot"})J",
       R"J({"expenses":[{"id":1,"name":"<i>","lat":1,"tz":"x","cost":{"a":1}}]})J",
       {">T (1)</div>", "<thead><tr><th>name</th><th>cost</th></tr></thead>",
        "<tr><td>&lt;i&gt;</td><td>{&quot;a&quot;:1}</td></tr>"}},
      {R"J({"widget_type":"viz.pareto"})J", R"J({"expenses":[{"category":"a","amount":1}]})J",
       {"data-chart=\"pareto\" width=\"400\""}},
      {R"J({"widget_type":"viz.sankey_flow"})J", R"J({"expenses":[{"category":"a","amount":1}]})J",
       {"data-chart=\"flow\" width=\"400\""}},
      {R"J({"widget_type":"action.whatif_scenario_matrix"})J", R"J({})J", {"$2,125.00"}},
  };
  std::string script = std::string(kDomStandIn) + tool_page_script() + "\nresults.cards = [];\n";
  for (const Case& c : cases) {
    script += "currentState = " + std::string(c.state) + ";\n";
    script += "currentBlueprint = { widgets: [Object.assign({ id: 'w', title: 'T', binding_key: 'expenses' }, " +
              std::string(c.part) + ")] };\nrenderStandalone();\nresults.cards.push(snapshot().cards[0].html);\n";
  }
  const json::Value r = run_node(script);
  ASSERT_EQ(r["cards"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string html = r["cards"][i];
    for (const std::string& piece : cases[i].shows) {
      EXPECT_NE(html.find(piece), std::string::npos) << cases[i].part << "\nwants: " << piece << "\nin: " << html;
    }
  }
}

TEST_F(PageScriptRun, AddRowAppendsSavesAndDraws) {
  const json::Value r = run_node(std::string(kDomStandIn) + tool_page_script() + R"JS(
const saved = [];
let failSave = false;
window.AppAPI = { saveData: async (s) => { if (failSave) throw new Error('offline'); saved.push(s); return s; } };
currentBlueprint = { widgets: [
  { id: 'a', widget_type: 'data.grid', title: 'Trips', binding_key: 'trips' },
  { id: 'b', widget_type: 'data.grid', title: 'Spend', binding_key: '' },
] };
currentState = { trips: [{ vendor: 'x' }], keep: 'me' };
renderStandalone();
const done = (async () => {
  results.buttons = clicks.length;
  const [trips, spend] = clicks;
  clicks = [];
  await trips();
  results.afterTrips = JSON.parse(JSON.stringify(currentState));
  results.drawnTrips = snapshot().cards[0].html.includes('>Trips (2)<');
  await spend();
  results.expenses = currentState.expenses;
  results.saved = saved.length;
  failSave = true;
  await clicks[0]();
  results.unsavedRows = currentState.trips.length;
  results.notRedrawn = snapshot().cards[0].html.includes('>Trips (2)<');
  currentState = [1, 2];
  failSave = false;
  await clicks[0]();
  results.listState = currentState;
  results.savedAtEnd = saved.length;
})();
)JS");
  EXPECT_EQ(r.value("buttons", 0), 2);
  const json::Value& after = r["afterTrips"];
  EXPECT_EQ(after["keep"], "me");
  ASSERT_EQ(after["trips"].size(), 2u);
  json::Value added = after["trips"][1];
  const std::string date = added.value("date", "");
  EXPECT_EQ(date.size(), 10u);
  EXPECT_EQ(date[4], '-');
  added.erase("date");
  // The new row has an id of its own, which the first row does not have.
  const std::string id = added.value("id", "");
  EXPECT_TRUE(id.starts_with("row-")) << id;
  EXPECT_NE(after["trips"][0].value("id", ""), id);
  added.erase("id");
  EXPECT_EQ(added, json::Value::parse(R"({"vendor":"New Item","category":"General","amount":0,"notes":""})"));
  EXPECT_TRUE(r.value("drawnTrips", false));
  EXPECT_EQ(r["expenses"].size(), 1u);
  EXPECT_EQ(r.value("saved", 0), 2);
  // A failed save keeps the row in memory but does not draw it.
  EXPECT_EQ(r.value("unsavedRows", 0), 3);
  EXPECT_TRUE(r.value("notRedrawn", false));
  // Data that is a list as a whole is never turned into an object.
  EXPECT_EQ(r["listState"], json::Value::array({1, 2}));
  EXPECT_EQ(r.value("savedAtEnd", 0), 2);
}

TEST_F(PageScriptRun, AppScriptTalksToTheBridgeOrTheWindow) {
  const std::string id = "odd id/\"</script>";
  const std::string script = between(page_with_app_script("", id, 4317), "<script>\n", "</script>");
  const json::Value r = run_node(std::string(kBrowserStandIn) + R"JS(
window.location = { protocol: 'file:', host: '', origin: 'null' };
const sockets = [];
globalThis.WebSocket = function (url) {
  const self = { url: url, on: {} };
  self.addEventListener = (type, fn) => { self.on[type] = fn; };
  sockets.push(self);
  return self;
};
const requests = [];
globalThis.fetch = async (url, init) => {
  requests.push({ url: url, method: init.method, body: init.body === undefined ? null : init.body });
  if (url.endsWith('/ingest') && init.body.includes('b.png'))
    return { ok: false, status: 503, json: async () => ({ error: 'Quorvel has no program to read pictures.' }) };
  return { ok: url.endsWith('/ingest') ? false : true, status: 503, json: async () => ({ from: 'http' }) };
};
)JS" + script + R"JS(
const seen = [];
window.AppAPI.onStateUpdated((s) => seen.push(s));
window.AppAPI.onStateUpdated(() => { throw new Error('a bad listener'); });
console.error = () => {};
console.warn = () => {};
results.appId = window.AppAPI.appId;
results.socket = sockets.map((s) => s.url);
const done = (async () => {
  results.loaded = await window.AppAPI.loadData();
  await window.AppAPI.saveData({ n: 1 });
  try { await window.AppAPI.ingestDrop('a.csv', 'x'); } catch (e) { results.ingestError = String(e.message); }
  try { await window.AppAPI.ingestDrop('b.png', 'x'); } catch (e) { results.ingestSaid = String(e.message); }
  sockets[0].on.message({ data: 'not json' });
  sockets[0].on.message({ data: JSON.stringify({ event_type: 'MiniAppStateMutated', payload: { app_id: 'other', updated_state: 1 } }) });
  sockets[0].on.message({ data: JSON.stringify({ event_type: 'MiniAppStateMutated', payload: { app_id: window.AppAPI.appId, updated_state: { live: true } } }) });
  const calls = [];
  window.__QUORVEL__ = { invoke: async (cmd, args) => { calls.push([cmd, args]); return null; } };
  await window.AppAPI.saveData({ n: 2 });
  window.__QUORVEL__ = { invoke: async () => { throw new Error('no such command'); } };
  results.afterIpcFailure = await window.AppAPI.loadData();
  results.calls = calls;
  results.requests = requests;
  results.seen = seen;
})();
)JS");
  EXPECT_EQ(r.value("appId", ""), id);
  EXPECT_EQ(r["socket"], json::Value::array({"ws://127.0.0.1:4317/ws"}));
  EXPECT_EQ(r["loaded"], json::Value::object({{"from", "http"}}));
  // A failure the bridge explains reaches the page in its words; one it does
  // not explain, by its status.
  EXPECT_EQ(r.value("ingestError", ""), "HTTP 503");
  EXPECT_EQ(r.value("ingestSaid", ""), "Quorvel has no program to read pictures.");
  const std::string path = "http://127.0.0.1:4317/api/apps/odd%20id%2F%22%3C%2Fscript%3E";
  const json::Value requests = r["requests"];
  ASSERT_EQ(requests.size(), 5u) << requests.dump();
  EXPECT_EQ(requests[0], json::Value::object({{"url", path + "/data"}, {"method", "GET"}, {"body", nullptr}}));
  EXPECT_EQ(requests[1]["url"], path + "/data");
  EXPECT_EQ(requests[1]["method"], "POST");
  EXPECT_EQ(*json::parse(requests[1]["body"].get<std::string>()),
            json::Value::object({{"appId", id}, {"data", {{"n", 1}}}}));
  EXPECT_EQ(requests[2]["url"], path + "/ingest");
  EXPECT_EQ(*json::parse(requests[2]["body"].get<std::string>()),
            json::Value::object({{"appId", id}, {"filename", "a.csv"}, {"content", "x"}}));
  EXPECT_EQ(requests[3]["url"], path + "/ingest");
  EXPECT_EQ(requests[4]["url"], path + "/data");
  EXPECT_EQ(r["calls"], json::Value::array({json::Value::array(
                            {"save_mini_app_data", json::Value::object({{"appId", id}, {"data", {{"n", 2}}}})})}));
  EXPECT_EQ(r["afterIpcFailure"], json::Value::object({{"from", "http"}}));
  // The save answered over HTTP, the live event, then the IPC save's own
  // state (its answer was empty); the failed ingest and the foreign event
  // reach nobody.
  EXPECT_EQ(r["seen"], json::Value::array({json::Value::object({{"from", "http"}}),
                                           json::Value::object({{"live", true}}),
                                           json::Value::object({{"n", 2}})}));
}

}  // namespace
}  // namespace quorvel::factory
