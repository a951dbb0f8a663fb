// The text side of a model-written mini app on large answers: cutting the
// page out of a 1 MB page answer (prose around it, the data block written
// into its head for 5,000 items) and reading JSON out of a 1 MB chatty data
// answer, both within a small share of the time the model takes to write
// them.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target synthesizer_bench && build-bench/bench/synthesizer_bench

#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>

#include "quorvel/core/json.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"

namespace synthesizer = quorvel::synthesizer;
namespace json = quorvel::core::json;

namespace {

constexpr std::size_t kAnswerBytes = 1024 * 1024;

json::Value items(std::size_t count) {
  json::Value data = json::Value::object();
  json::Value list = json::Value::array();
  for (std::size_t i = 0; i < count; ++i)
    list.push_back(json::Value{{"title", "Stop " + std::to_string(i) + " </script>"}, {"amount", 12.5}, {"day", i}});
  data["items"] = std::move(list);
  return data;
}

std::string page_answer() {
  std::string page =
      "Here is the app you asked for:\n```html\n<!DOCTYPE html><html><head><title>T</title>"
      "<style>body{}</style></head><body><div id=\"app\"></div><script>\n";
  while (page.size() < kAnswerBytes) page += "  const row = document.createElement('div'); row.textContent = 'x';\n";
  page += "</script></body></html>\n```\nOpen it in the app.";
  return page;
}

std::string data_answer() {
  std::string text = "Sure! Here is what I found:\n```json\n" + json::to_text(items(1)).value();
  text.pop_back();  // the closing brace: more items follow
  text.pop_back();  // the closing bracket
  while (text.size() < kAnswerBytes) text += ",{\"title\":\"Receipt line\",\"amount\":4.5,\"vendor\":\"Caf\xC3\xA9\"}";
  text += "]}\n```\nLet me know if you need more.";
  return text;
}

void BM_ExtractHtmlDocument(benchmark::State& state) {
  const std::string answer = page_answer();
  const json::Value data = items(5000);
  for (auto _ : state) benchmark::DoNotOptimize(synthesizer::extract_html_document(answer, "Trip", data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ExtractHtmlDocument)->Unit(benchmark::kMillisecond);

void BM_ParseReplyJson(benchmark::State& state) {
  const std::string answer = data_answer();
  for (auto _ : state) benchmark::DoNotOptimize(synthesizer::parse_reply_json(answer));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ParseReplyJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
