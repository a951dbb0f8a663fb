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

// Looks only at these fixed places, not at PATH, and takes the first regular file. The error_code
// form keeps a path that cannot be examined from throwing. Empty text means no Node, which the
// fixture turns into a skip.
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
  // Without the closing text the count becomes very large and substr stops at the end, so the
  // answer is all that follows the opening text.
  return text.substr(from, text.find(close, from) - from);
}

// Runs `script` (which puts its findings into `results`) and answers them.
json::Value run_node(const std::string& script) {
  testing::TempDir dir;
  const fs::path source = dir / "run.js";
  const fs::path answer = dir / "results.json";
  // A script with asynchronous work declares a promise named done, and the results are written
  // only after it settles well; if it rejects, no file is written. The typeof test lets a script
  // without done run too, since typeof on an undeclared name does not throw. In process.argv the
  // first two places are Node and the script, so index 2 is the answer path.
  testing::write_file(source, "'use strict';\nconst results = {};\n" + script +
                                  "\nPromise.resolve(typeof done === 'undefined' ? null : done)"
                                  ".then(() => require('fs').writeFileSync(process.argv[2], JSON.stringify(results)));\n");
  // The locale is fixed so that numbers and dates formatted by the script do not vary with the
  // machine's settings.
  auto child = platform::spawn(platform::Command{
      .program = node_program(),
      .args = {source.string(), answer.string()},
      .set_env = {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "en_US.UTF-8"}},
      .stderr_mode = platform::Stdio::Inherit,
  });
  // EXPECT and a separate return are used because ASSERT macros work only in functions that return
  // void.
  EXPECT_TRUE(child.has_value());
  if (!child) return {};
  auto status = child->wait_for(std::chrono::seconds(30));
  EXPECT_TRUE(status && *status && (*status)->success());
  auto value = json::parse(testing::read_file(answer));
  EXPECT_TRUE(value.has_value()) << "the script wrote no results";
  return value ? *value : json::Value();
}

// Making window the global object lets the scripts use window.X and plain X alike. Listeners are
// only recorded, those of the document under a "doc:" prefix, and nothing fires them, so a handler
// waiting for the document never runs by itself.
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
    // Skipping in SetUp keeps the test body from running, so run_node is never reached with an
    // empty program path.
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

// The page's script loads without a document to draw on: it defines the
// main window's part drawing and the page's own functions, and draws nothing
// until the document has loaded.
TEST_F(PageScriptRun, PageScriptCarriesThePartDrawingAndWaitsForTheDocument) {
  // The probes are appended to the same source as the page's script because its top-level let
  // variables, currentBlueprint among them, are not properties of window and could not be read
  // from outside.
  const json::Value r = run_node(std::string(kBrowserStandIn) + "window.location = { protocol: 'file:', host: '' };\n" +
                                 tool_page_script() + R"JS(
results.drawPart = typeof QuorvelToolPage.drawPart;
results.partShowsTitle = typeof QuorvelToolPage.partShowsTitle;
results.resetPeriodicColumns = typeof QuorvelToolPage.resetPeriodicColumns;
results.render = typeof renderStandalone;
results.waits = (listenersOf['doc:DOMContentLoaded'] || []).length;
results.blueprint = currentBlueprint.app_id;
results.bannerTitle = QuorvelToolPage.partShowsTitle({ widget_type: 'text.banner' });
results.gridTitle = QuorvelToolPage.partShowsTitle({ widget_type: 'data.grid' });
)JS");
  EXPECT_EQ(r.value("drawPart", ""), "function");
  EXPECT_EQ(r.value("partShowsTitle", ""), "function");
  EXPECT_EQ(r.value("resetPeriodicColumns", ""), "function");
  EXPECT_EQ(r.value("render", ""), "function");
  EXPECT_EQ(r.value("waits", 0), 1);
  EXPECT_EQ(r.value("blueprint", ""), "t");
  // The fallback here and on the next line is the opposite of what is expected, so a missing
  // result fails and does not pass unnoticed.
  EXPECT_FALSE(r.value("bannerTitle", true));
  EXPECT_TRUE(r.value("gridTitle", false));
}

TEST_F(PageScriptRun, AppScriptTalksToTheBridgeOrTheWindow) {
  // The space, slash, quote and closing tag test both places the id goes: the string in the script
  // and the path of a request. An unescaped closing tag would also make the cut on the next line
  // end too early.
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
  // Exactly one socket is expected, opened while the script loads and before any call to the API.
  EXPECT_EQ(r["socket"], json::Value::array({"ws://127.0.0.1:4317/ws"}));
  EXPECT_EQ(r["loaded"], json::Value::object({{"from", "http"}}));
  // A failure the bridge explains reaches the page in its words; one it does
  // not explain, by its status.
  EXPECT_EQ(r.value("ingestError", ""), "HTTP 503");
  EXPECT_EQ(r.value("ingestSaid", ""), "Quorvel has no program to read pictures.");
  // Percent-encoding turns the space into %20, the slash into %2F, the quote into %22 and the
  // angle brackets into %3C and %3E, so the whole id stays one path segment.
  const std::string path = "http://127.0.0.1:4317/api/apps/odd%20id%2F%22%3C%2Fscript%3E";
  const json::Value requests = r["requests"];
  // The five are the load, the save, both ingests and the last load. The save made through invoke
  // sends no request. The lines below index up to 4, so a different count has to end the test
  // here.
  ASSERT_EQ(requests.size(), 5u) << requests.dump();
  EXPECT_EQ(requests[0], json::Value::object({{"url", path + "/data"}, {"method", "GET"}, {"body", nullptr}}));
  EXPECT_EQ(requests[1]["url"], path + "/data");
  EXPECT_EQ(requests[1]["method"], "POST");
  // The body is parsed first, so its exact spacing is not part of the check.
  EXPECT_EQ(*json::parse(requests[1]["body"].get<std::string>()),
            json::Value::object({{"appId", id}, {"data", {{"n", 1}}}}));
  EXPECT_EQ(requests[2]["url"], path + "/ingest");
  EXPECT_EQ(*json::parse(requests[2]["body"].get<std::string>()),
            json::Value::object({{"appId", id}, {"filename", "a.csv"}, {"content", "x"}}));
  EXPECT_EQ(requests[3]["url"], path + "/ingest");
  EXPECT_EQ(requests[4]["url"], path + "/data");
  // Only the first invoke function records its calls; the one that throws replaces it without
  // recording, hence a single entry.
  EXPECT_EQ(r["calls"], json::Value::array({json::Value::array(
                            {"save_mini_app_data", json::Value::object({{"appId", id}, {"data", {{"n", 2}}}})})}));
  // When invoke throws, the load falls back to HTTP, which is the fifth request above.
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
