// The formula language's hot path: one 20-token formula read and then
// worked out for each of 100,000 rows (as a worked-out column is), and a
// formula over a tool's data that aggregates a list of 100,000 rows (as a
// stored figure is). The target is under 20 ms for each. The page's
// evaluator is measured on the same work by bench/formula_bench.mjs.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target formula_bench && build-bench/bench/formula_bench
//   node bench/formula_bench.mjs

#include <array>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/factory/worked_out.hpp"

namespace builder = quorvel::builder;
namespace json = quorvel::core::json;

namespace {

constexpr int kRows = 100000;
// 20 tokens each.
constexpr std::string_view kRowFormula = "ROUND((price*qty - discount) * (1 + tax/100), 2)";
constexpr std::string_view kDataFormula =
    "SUM(sales.amount) / 11 + AVERAGE(sales.qty) * MAX(sales.amount) - COUNT(sales)";

// The same rows as the page's script makes: amount, price, qty, discount, tax.
json::Value make_rows() {
  json::Value rows = json::Value::array();
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(json::Value{{"id", i},
                               {"amount", (i % 997) * 1.25},
                               {"price", 3.5 + (i % 13)},
                               {"qty", 1 + i % 7},
                               {"discount", (i % 5) * 0.5},
                               {"tax", 10}});
  }
  return rows;
}

const json::Value& rows() {
  static const json::Value value = make_rows();
  return value;
}

void BM_RowFormulaOverRows(benchmark::State& state) {
  const std::vector<std::string> names = {"price", "qty", "discount", "tax"};
  const json::Value& all = rows();
  for (auto _ : state) {
    auto tree = builder::parse_formula(kRowFormula, names, "total");
    double sum = 0;
    for (const json::Value& row : all) {
      const auto value = builder::evaluate_formula(*tree, [&](std::string_view name) -> std::optional<double> {
        const auto it = row.find(name);
        if (it == row.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
      });
      sum += value.value_or(0);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RowFormulaOverRows)->Unit(benchmark::kMillisecond);

// The same with the rows' figures already read out of JSON: what the
// language itself costs.
void BM_RowFormulaOverValues(benchmark::State& state) {
  const std::vector<std::string> names = {"price", "qty", "discount", "tax"};
  std::vector<std::array<double, 4>> values;
  values.reserve(kRows);
  for (const json::Value& row : rows()) {
    std::array<double, 4> figures{};
    for (std::size_t i = 0; i < names.size(); ++i) figures[i] = row.at(names[i]).get<double>();
    values.push_back(figures);
  }
  for (auto _ : state) {
    auto tree = builder::parse_formula(kRowFormula, names, "total");
    double sum = 0;
    for (const auto& row : values) {
      const auto value = builder::evaluate_formula(*tree, [&](std::string_view name) -> std::optional<double> {
        for (std::size_t i = 0; i < names.size(); ++i)
          if (names[i] == name) return row[i];
        return std::nullopt;
      });
      sum += value.value_or(0);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RowFormulaOverValues)->Unit(benchmark::kMillisecond);

void BM_DataFormulaOverRows(benchmark::State& state) {
  const json::Value data{{"sales", rows()}};
  for (auto _ : state) {
    auto value = quorvel::factory::evaluate_data_formula(kDataFormula, data);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DataFormulaOverRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
