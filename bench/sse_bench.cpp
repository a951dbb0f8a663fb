// Reading the server-sent events of a streamed chat answer (the budget is
// 200 MB/s on one core), and the memory a 100 MB stream without line feeds
// costs the reader (it must stay flat).
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target sse_bench && build-bench/bench/sse_bench

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel/engine/chat_stream.hpp"

namespace engine = quorvel::engine;

namespace {

// curl hands a body over in pieces of at most this many bytes.
constexpr std::size_t kCurlPiece = 16 * 1024;

// One event as the model server writes it for one token.
std::string token_event(std::string_view field, std::string_view token, int n) {
  return "data: {\"choices\":[{\"finish_reason\":null,\"index\":0,\"delta\":{\"" + std::string(field) + "\":\"" +
         std::string(token) +
         "\"}}],\"created\":1767225600,\"id\":\"chatcmpl-q7Zx3kT9mB2\",\"model\":\"qwen3.5-4b\","
         "\"system_fingerprint\":\"b6100-4f1c2e7a\",\"object\":\"chat.completion.chunk\",\"timings\":{\"predicted_"
         "n\":" +
         std::to_string(n) + ",\"predicted_ms\":" + std::to_string(n * 31) + ".25}}\n\n";
}

// About `bytes` of stream: some reasoning, then the answer, then the end marker.
std::string make_stream(std::size_t bytes, bool non_ascii) {
  const std::vector<std::string_view> ascii = {
      "The", " page", " shows",  " a",           " list", " of", " \\\"stops\\\"",
      "\\n", "<div",  " class=", "\\\"day\\\">", " and",  " 42", " more"};
  const std::vector<std::string_view> wide = {
      "Gr\xC3\xBC\xC3\x9F"
      "e",
      " \xE6\x97\xA5\xE6\x9C\xAC",
      " caf\xC3\xA9",
      " \xE2\x82\xAC"
      "12",
      " \xF0\x9F\x99\x82",
      " na\xC3\xAFve",
      "\\u00e9",
      " \xD0\xBC\xD0\xB8\xD1\x80"};
  const auto& words = non_ascii ? wide : ascii;
  std::string out;
  out.reserve(bytes + 1024);
  for (int n = 0; out.size() < bytes; ++n) {
    const bool reasoning = n < 200;
    out +=
        token_event(reasoning ? "reasoning_content" : "content", words[static_cast<std::size_t>(n) % words.size()], n);
  }
  out += "data: [DONE]\n\n";
  return out;
}

void read_stream(benchmark::State& state, const std::string& stream, std::size_t piece) {
  std::size_t answer = 0;
  for (auto _ : state) {
    engine::ChatStreamReader reader;
    for (std::size_t pos = 0; pos < stream.size(); pos += piece)
      reader.feed(std::string_view(stream).substr(pos, piece));
    answer = reader.answer().size();
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["answer_bytes"] = static_cast<double>(answer);
}

void BM_SseAsciiAnswer(benchmark::State& state) {
  static const std::string stream = make_stream(32u << 20, false);
  read_stream(state, stream, kCurlPiece);
}

// Multi-byte text, in pieces of an odd size so that characters and events
// are split between pieces all the time.
void BM_SseNonAsciiAnswerOddPieces(benchmark::State& state) {
  static const std::string stream = make_stream(32u << 20, true);
  read_stream(state, stream, 1021);
}

// A piece for every event: the cost per piece.
void BM_SseOnePiecePerEvent(benchmark::State& state) {
  static const std::string stream = make_stream(8u << 20, false);
  read_stream(state, stream, token_event("content", "The", 1).size());
}

// The resident set's high-water mark in KiB, reset first where the kernel
// allows it so that only this run counts.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_SseNoLineFeeds100MB(benchmark::State& state) {
  constexpr std::size_t kTotal = 100u * 1000u * 1000u;
  const std::string piece(kCurlPiece, 'x');
  long growth_kib = 0;
  std::size_t most_pending = 0;
  for (auto _ : state) {
    reset_peak_rss();
    const long before = current_rss_kib();
    engine::ChatStreamReader reader;
    for (std::size_t sent = 0; sent < kTotal; sent += piece.size()) {
      reader.feed(piece);
      most_pending = std::max(most_pending, reader.pending_bytes());
    }
    // The line finally ends and a real event follows: it is still read.
    std::string tail = "\n";
    tail += token_event("content", "ok", 1);
    reader.feed(tail);
    benchmark::DoNotOptimize(reader.answer());
    growth_kib = std::max(growth_kib, peak_rss_kib() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth_kib) / 1024.0;
  state.counters["most_pending_MiB"] = static_cast<double>(most_pending) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_SseAsciiAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SseNonAsciiAnswerOddPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SseOnePiecePerEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SseNoLineFeeds100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
