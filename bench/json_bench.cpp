// Our strict reader and writer beside the library's own parse and dump, on a
// tool's data (10,000 rows, about 2 MB) and on a 1,000-part blueprint.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target json_bench && build-bench/bench/json_bench
// Instructions of one read or write (each benchmark's own, BM_DataWrite_Ours
// and so on):
//   valgrind --tool=callgrind --toggle-collect='*BM_DataRead_Ours*' build/bench/json_bench
//     --benchmark_filter='BM_DataRead_Ours$' --benchmark_min_time=0.000000001

#include <string>

#include <benchmark/benchmark.h>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace json = quorvel::core::json;
namespace core = quorvel::core;

namespace {

// Makes one data text and one blueprint in memory, then times reading and writing them with
// quorvel's functions and with nlohmann::json. The inputs sit in function-local statics that build
// on each other: both data values are parsed from data_text(), so the text is made first whichever
// is asked for first. Forcing them during static initialisation keeps that work out of the timed
// loops. The reading benchmarks and the compacting one also report bytes per second, while the
// writing ones report time alone.
std::string make_data_json() {
  json::Value rows = json::Value::array();
  for (int i = 0; i < 10000; ++i) {
    json::Value row = json::Value::object();
    row["id"] = "row-" + std::to_string(100000 + i);
    // The two escaped bytes are one UTF-8 letter, so reader and writer also meet text beyond
    // ASCII.
    row["name"] = "Item number " + std::to_string(i) + " for the kitchen \xc3\xa9";
    row["amount"] = 12.5 + i * 0.25;
    row["count"] = i;
    row["done"] = (i % 3) == 0;
    // The day runs from 10 to 27, so it has two digits without padding and is a real date.
    row["date"] = "2026-12-" + std::to_string(10 + i % 18);
    // Rows 0, 7, 14 and so on hold null; the others hold quotes that must be escaped. Both arms
    // are wrapped in json::Value because a bare literal and nullptr would share the type const
    // char* and lose the JSON null.
    row["note"] = i % 7 ? json::Value("paid by card, \"receipt\" kept") : json::Value(nullptr);
    rows.push_back(std::move(row));
  }
  json::Value data = json::Value::object();
  data["expenses"] = std::move(rows);
  data["subtitle"] = "Renovation budget";
  // Pretty layout matters here: this text is also the input of compact_from_pretty.
  return *json::to_text(data, json::Style::Pretty);
}

core::AppBlueprint make_blueprint() {
  core::AppBlueprint bp;
  bp.app_id = "bench-tool";
  bp.title = "Bench";
  bp.description = "A blueprint with a thousand parts";
  bp.theme = core::default_app_theme();
  bp.updated_at = "2026-12-16T12:00:00+00:00";
  for (int i = 0; i < 1000; ++i) {
    core::WidgetNode w;
    w.id = "w_" + std::to_string(i);
    w.widget_type = i % 2 ? "data.grid" : "viz.metric";
    w.title = "Part " + std::to_string(i);
    w.binding_key = "expenses";
    // Positions run through 12 columns and then move down a row: part 11 gets 12 and 1, part 12
    // gets 1 and 2, part 25 gets 2 and 3.
    w.grid = {static_cast<std::uint8_t>(1 + i % 12), static_cast<std::uint16_t>(1 + i / 12), 4, 3};
    w.props = json::Value::object({{"page", "p1"}, {"columns", json::Value::array({"name", "amount"})}, {"limit", 20}});
    w.note = "Shows what was spent";
    // Parts 0, 5, 10 and so on carry a formula, 200 of the 1,000; the rest have none, so both
    // states of the optional are written and read.
    w.formula = i % 5 ? std::nullopt : std::optional<std::string>("SUM(expenses.amount)");
    bp.widgets.push_back(std::move(w));
  }
  return bp;
}

// Returned by reference to a static, so calling it inside a timed loop copies no text.
const std::string& data_text() {
  static const std::string text = make_data_json();
  return text;
}

const std::string& blueprint_text() {
  static const std::string text = *core::app_blueprint_to_json_pretty(make_blueprint());
  return text;
}

// The parse result is dereferenced unchecked, so the strict reader has to accept what
// make_data_json wrote.
const json::Value& data_value() {
  static const json::Value value = *json::parse(data_text());
  return value;
}

const nlohmann::json& library_data_value() {
  static const nlohmann::json value = nlohmann::json::parse(data_text());
  return value;
}

// Made before the benchmarks run, so that a count of one benchmark's
// instructions (callgrind --toggle-collect='*BM_DataRead_Ours*') holds its
// own work only.
const bool texts_made = (data_text(), blueprint_text(), data_value(), library_data_value(), true);

void BM_DataRead_Ours(benchmark::State& state) {
  // The parsed value is a temporary that dies within the pass, so the time includes freeing it as
  // well as reading.
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(data_text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data_text().size()));
}
void BM_DataRead_Library(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(data_text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data_text().size()));
}
void BM_DataWrite_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::to_text(data_value(), json::Style::Pretty));
}
void BM_DataWrite_Library(benchmark::State& state) {
  // An indent of 2 makes the library lay its text out over lines too, to stand beside the Pretty
  // style.
  for (auto _ : state) benchmark::DoNotOptimize(library_data_value().dump(2));
}
// A stored data text laid out compactly (a save's answer) beside writing
// the value compactly.
void BM_DataCompactFromPretty(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::compact_from_pretty(data_text()));
  // Counts the bytes of the pretty input, not of the shorter compact output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data_text().size()));
}
void BM_DataWriteCompact_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::to_text(data_value(), json::Style::Compact));
}
void BM_BlueprintRead_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core::app_blueprint_from_json(blueprint_text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blueprint_text().size()));
}
void BM_BlueprintRead_Library(benchmark::State& state) {
  // Stops at a generic JSON tree and fills no AppBlueprint, which matters when comparing it with
  // BM_BlueprintRead_Ours.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(blueprint_text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blueprint_text().size()));
}
void BM_BlueprintWrite_Ours(benchmark::State& state) {
  // Made before the loop, so the time covers writing the blueprint and not building its parts.
  const auto bp = make_blueprint();
  for (auto _ : state) benchmark::DoNotOptimize(core::app_blueprint_to_json_pretty(bp));
}
void BM_BlueprintWrite_Library(benchmark::State& state) {
  // Starts from a JSON tree of the same blueprint, so the writer walks generic values instead of
  // typed fields.
  const auto value = nlohmann::json::parse(blueprint_text());
  for (auto _ : state) benchmark::DoNotOptimize(value.dump(2));
}

}  // namespace

// Ours and the library's are registered side by side, so their results appear next to each other.
BENCHMARK(BM_DataRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataRead_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataWrite_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataCompactFromPretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataWriteCompact_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlueprintRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlueprintRead_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlueprintWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlueprintWrite_Library)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
