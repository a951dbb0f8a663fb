// The rule-based tool build: the part choice for 20 varied requests (each
// through build_tool_by_rule on the built-in rule side, as a build with no
// model runs it), and the document import on a 250,000-character text.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target fallback_bench && build-bench/bench/fallback_bench

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/fallback/document_import.hpp"
#include "quorvel/fallback/widget_choice.hpp"

namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace fallback = quorvel::fallback;

namespace {

// Feeds made-up prompts, an attachment and a document to the rule-based code and times the call
// under test. Tools, requests and connector lists are made before the timing loops, so a loop pass
// holds one call, the release of its result and a DoNotOptimize that keeps the compiler from
// dropping the work. BM_RuleBuild takes its prompt by position: the benchmark argument arrives as
// state.range(0) and indexes this table. The helper functions return fresh values, so no benchmark
// changes what another one sees.
constexpr std::array<std::string_view, 20> kRequests = {
    "Track my home renovation costs with a budget of $45,000 and a kanban board",
    "Compare three quotes for the new kitchen, in AUD",
    "A monthly calendar of school events",
    "Pomodoro timer with a 25 minute focus and a break",
    "Photograph receipts and sort them by category",
    "Voice memos for site visits, dictated on the go",
    "Plan a trip to Rome and Florence with a route map and GPS stops",
    "A gauge of total spend against my limit of 12000",
    "Loan calculator: what-if the rate goes up, show the margin",
    "Donut chart of the allocation of my savings",
    "Pivot the expenses with a subtotal per vendor, group by month",
    "Make a tax invoice preview for my clients",
    "Scan my Downloads folder for invoices and add them here",
    "Read my email for receipts every morning",
    "A dashboard for the sales team in emerald green",
    "Untitled: simple list of groceries",
    "Day 1, Sep 12, Rome temp 18-24, Flight AZ 0123, Colosseum\nDay 2, Sep 13, Florence, Train, Uffizi",
    "Vendor, Amount, Category\nAcme, $120.50, Tools\nBolt & Co, $35.00, Hardware\nPaint Shop, $88.10, Paint",
    "A minimal editorial tracker of reading, with average pages and the highest rating",
    "",
};

// Odd numbers become metrics and even ones grids, so the existing tool holds four of both kinds,
// all bound to the same "expenses" key.
core::AppBlueprint tool_with_parts() {
  core::AppBlueprint tool;
  tool.app_id = "app-bench";
  tool.title = "Untitled tool";
  for (int i = 0; i < 8; ++i) {
    core::WidgetNode w;
    w.id = "w_" + std::to_string(i);
    w.widget_type = i % 2 ? "viz.metric" : "data.grid";
    w.title = "Metric " + std::to_string(i);
    w.binding_key = "expenses";
    // The second value climbs by 2, the same as the last one: w_0 gets 1, w_3 gets 7 and w_7 gets
    // 15. The cast is needed because braces refuse a narrowing int.
    w.grid = core::WidgetGridRect{1, static_cast<std::uint16_t>(1 + 2 * i), 12, 2};
    w.props = core::json::Value::object();
    // Hits w_0, w_3 and w_6, so both kinds of widget occur with a note and without one.
    if (i % 3 == 0) w.note = "Show the total cost and the GST";
    tool.widgets.push_back(std::move(w));
  }
  return tool;
}

std::vector<core::ConnectorDescriptor> connectors() {
  std::vector<core::ConnectorDescriptor> out;
  for (const char* id : {"app.mutate_state", "doc.extract_invoice", "fs.scan_directory", "mail.search_messages"}) {
    core::ConnectorDescriptor d;
    d.connector_id = id;
    out.push_back(std::move(d));
  }
  return out;
}

void BM_RuleBuild(benchmark::State& state) {
  // The rule side is made once and reused by every pass, which keeps its construction out of the
  // measured time.
  const auto rules = engine::builtin_rule_side();
  const core::AppBlueprint tool = tool_with_parts();
  const auto registered = connectors();
  core::CompilePatchRequest request;
  request.app_id = tool.app_id;
  // The index is not checked, so the registered range has to stay within kRequests.
  request.prompt = std::string(kRequests[static_cast<std::size_t>(state.range(0))]);
  const core::json::Value data = core::json::Value::object();
  for (auto _ : state) {
    auto change = engine::build_tool_by_rule(*rules, tool, request, data, registered);
    benchmark::DoNotOptimize(change);
  }
}
// Both ends are included: 0 to 19 gives 20 runs, the last with the empty prompt. Adding a request
// means raising the 19 too.
BENCHMARK(BM_RuleBuild)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);

// The part choice alone on an empty tool, with a 20,000-character attachment.
void BM_ChooseWidgetsWithAttachment(benchmark::State& state) {
  core::AppBlueprint tool;
  tool.app_id = "app-bench";
  tool.title = "Untitled tool";
  core::CompilePatchRequest request;
  request.prompt = "Import these receipts into a kanban with a gauge";
  // Rows are added until the text reaches 20,000 characters, so it may end up to one row over. The
  // price comes from the length so far, modulo 997: the header is 25 characters, so the first row
  // costs $25.25, and the next, at length 55, costs $55.25.
  std::string file = "Vendor, Amount, Category\n";
  while (file.size() < 20000) file += "Hardware store, $" + std::to_string(file.size() % 997) + ".25, Tools\n";
  request.attached_files.push_back(core::BlueprintAttachedFile{"receipts.csv", file, "", ""});
  const auto registered = connectors();
  for (auto _ : state) {
    auto change = fallback::fallback_choose_widgets(tool, request, core::json::Value(nullptr), registered);
    benchmark::DoNotOptimize(change);
  }
}
BENCHMARK(BM_ChooseWidgetsWithAttachment)->Unit(benchmark::kMicrosecond);

// A 250,000-character document: invoice lines, a Markdown table, trip days
// and prose, repeated.
std::string big_document() {
  const std::string block =
      "| Vendor | Amount | Date |\n"
      "|---|---|---|\n"
      "| Acme Supplies | $1,234.50 | 2024-01-05 |\n"
      "Paper, 2, $10.00\n"
      "Toner\t1\t$45.50\n"
      "Day 3, Sep 14, Venice temp 19-25, Flight BA 0456, Rialto, Hotel Danieli\n"
      "Total: $55.50 incl. GST $5.05\n"
      "Notes about the delivery that was late and the driver who called twice before noon.\n"
      "--- page break ---\n"
      "Rent, $1,200, March\n";
  std::string doc;
  while (doc.size() + block.size() <= 250000) doc += block;
  // Whole blocks were added only while they fitted, so the subtraction cannot wrap below zero.
  // Filling the rest with one unbroken run of x makes the length exactly 250,000.
  doc.append(250000 - doc.size(), 'x');
  return doc;
}

void BM_ImportDocument(benchmark::State& state) {
  const std::string doc = big_document();
  // Lives outside the loop because the result is destroyed at the end of every pass; the counter
  // shows the last pass's size.
  std::size_t rows = 0;
  for (auto _ : state) {
    auto out = fallback::import_document_by_rule(doc);
    rows = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["chars"] = static_cast<double>(doc.size());
}
BENCHMARK(BM_ImportDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
