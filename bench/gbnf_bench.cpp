// Compiling a schema of 200 properties into a grammar (the budget is 1 ms):
// once with half of them required, once with all of them optional, which
// takes the chain of "-from" rules.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target gbnf_bench && build-bench/bench/gbnf_bench

#include <string>

#include <benchmark/benchmark.h>

#include "quorvel/core/json.hpp"
#include "quorvel/engine/gbnf.hpp"

namespace json = quorvel::core::json;

namespace {

json::Value make_schema(bool with_required) {
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  for (int i = 0; i < 200; ++i) {
    const std::string key = "Field " + std::to_string(i) + (i % 7 == 0 ? " \"quoted\"" : "");
    json::Value sub = json::Value::object();
    switch (i % 5) {
      case 0: sub["type"] = "string"; break;
      case 1: sub["type"] = "integer"; break;
      case 2: sub["enum"] = json::Value::array({"low", "medium", "high", 3, 4.5, nullptr}); break;
      case 3:
        sub["type"] = "array";
        sub["items"] = json::Value::object({{"type", "string"}});
        break;
      default:
        sub["type"] = "object";
        sub["properties"] = json::Value::object({{"id", {{"type", "integer"}}}, {"note", {{"type", "string"}}}});
        sub["required"] = json::Value::array({"id"});
        break;
    }
    properties[key] = std::move(sub);
    if (with_required && i % 2 == 0) required.push_back(key);
  }
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  return schema;
}

void run(benchmark::State& state, const json::Value& schema) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string grammar = quorvel::engine::schema_to_gbnf(schema);
    bytes = grammar.size();
    benchmark::DoNotOptimize(grammar);
  }
  state.counters["grammar_bytes"] = static_cast<double>(bytes);
}

void BM_Gbnf200PropertiesHalfRequired(benchmark::State& state) {
  run(state, make_schema(true));
}
void BM_Gbnf200PropertiesAllOptional(benchmark::State& state) {
  run(state, make_schema(false));
}

}  // namespace

BENCHMARK(BM_Gbnf200PropertiesHalfRequired)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gbnf200PropertiesAllOptional)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
