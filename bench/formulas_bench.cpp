// The working-out sheet and worked-out column steps with no model running:
// every ask fails at once, so what is left is the builder's own work around
// the asks (the request each ask would carry, the rules before and after
// it). Run over tables of 4 to 64 columns to see that the planner's cost
// grows with the columns and stays far below one model answer.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target formulas_bench && build-bench/bench/formulas_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"

namespace b = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;

namespace {

constexpr std::string_view kTool =
    "Jobs for my cleaning business: the hours each job took, my rate, the materials and the date it is due. "
    "Work out what to charge, the days until it is due, and show the total and the average charge.";

// A table of `n` columns: a name, then number and money columns, a due date,
// and every fourth column worked out; the last two ask for a total and an
// average, which become summary phrases without an ask.
std::vector<Value> table_of(std::size_t n) {
  std::vector<Value> columns;
  columns.push_back(Value{{"name", "Client"}, {"holds", "text"}});
  columns.push_back(Value{{"name", "Due date"}, {"holds", "date"}});
  for (std::size_t i = 2; i + 2 < n; ++i) {
    const char* holds = i % 4 == 0 ? "worked out" : i % 4 == 1 ? "money" : "number";
    columns.push_back(Value{{"name", "Figure " + std::to_string(i)}, {"holds", holds}});
  }
  columns.push_back(Value{{"name", "Total charge"}, {"holds", "worked out"}});
  columns.push_back(Value{{"name", "Average charge"}, {"holds", "worked out"}});
  return columns;
}

void BM_WorkedOutPlannerWithoutModel(benchmark::State& state) {
  const std::vector<Value> columns = table_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto task = b::plan_worked_out_column(b::no_model(), kTool, columns);
    b::WorkedOutPlan plan = core::block_on(std::move(task));
    benchmark::DoNotOptimize(plan.columns.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(columns.size()));
}
BENCHMARK(BM_WorkedOutPlannerWithoutModel)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

// What one ask for a worked-out column carries: its choices, sample row,
// schema and user text.
void BM_WorkedOutRequest(benchmark::State& state) {
  std::vector<b::ColumnSpec> numbers;
  for (int i = 0; i < state.range(0); ++i)
    numbers.push_back({"figure_" + std::to_string(i), i % 2 == 0 ? "number" : "money"});
  const std::vector<std::string> dates = {"due_date"};
  for (auto _ : state) {
    b::WorkedOutRequest request = b::build_worked_out_request(kTool, "charge", numbers, dates, {});
    benchmark::DoNotOptimize(request.user_text.data());
  }
}
BENCHMARK(BM_WorkedOutRequest)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_SheetPlanWithoutModel(benchmark::State& state) {
  const std::string request =
      "How much paint for this room: the walls are 4.2 by 3.1 metres and 2.4 high, two coats, a litre covers "
      "12 square metres, warn me when it is more than the 10 litres I have.";
  for (auto _ : state) {
    auto task = b::plan_workings_sheet(b::no_model(), request);
    auto sheet = core::block_on(std::move(task));
    benchmark::DoNotOptimize(sheet.has_value());
  }
}
BENCHMARK(BM_SheetPlanWithoutModel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
