// Reading what comes in by rule: a note of 5,000 lines and a CSV of 20 MB,
// each folded into a tool's data as a note from the phone or a dropped file
// is when no model runs (fallback_update_app_state), the reader of written
// values alone over the same 20 MB, and how soon a reading of it stops when
// the program's end asks it to.
//   cmake -S . -B build -DQUORVEL_BUILD_BENCH=ON ...
//   cmake --build build --target reading_bench && taskset -c 3 build/bench/reading_bench

#include <chrono>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "quorvel/core/json.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/row_place.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/fallback/merge.hpp"

namespace core = quorvel::core;
namespace json = quorvel::core::json;

namespace {

const core::RowPlace kCosts{.list = "expenses",
                            .columns = {"date", "vendor", "category", "amount"},
                            .number_columns = {"amount"},
                            .money_columns = {"amount"},
                            .date_columns = {"date"},
                            .table = true,
                            .currency = "AUD"};

// Lines as notes come: a thing, its amount in one of the ways amounts are
// written, now and then a day.
std::string note_of(int lines) {
  static constexpr const char* kLines[] = {
      "Milk 3.20",        "Taxi yesterday 18.40",  "Bread $4.50",          "Coffee 3,80 / Lunch 12,40",
      "Dinner 28 Dec 45", "Books 3/4 29.99",       "Hotel 1'250.50 CHF",   "Plumber call 555-0142, quote 180",
      "Flights 1.5k",     "Refund Amazon 15.00 CR", "Parking 2 days ago 12", "2 coffees at 4.50 each"};
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += kLines[i % std::size(kLines)];
    text += '\n';
  }
  return text;
}

// A bank's export: date, description, debit, credit, balance.
std::string csv_of(std::size_t bytes) {
  std::string text = "Date,Description,Debit,Credit,Balance\n";
  int i = 0;
  while (text.size() < bytes) {
    const int day = 1 + i % 28;
    const int month = 1 + (i / 28) % 12;
    text += (day < 10 ? "0" : "") + std::to_string(day) + "/" + (month < 10 ? "0" : "") + std::to_string(month) +
            "/2026,Card purchase at shop " + std::to_string(i % 977) + "," + std::to_string(10 + i % 90) + "." +
            std::to_string(10 + i % 89) + ",," + std::to_string(1000 + i % 9000) + ".00\n";
    ++i;
  }
  return text;
}

void BM_NoteOfLines(benchmark::State& state) {
  const std::string note = note_of(static_cast<int>(state.range(0)));
  const json::Value current = {{"expenses", json::Value::array()}};
  for (auto _ : state) {
    json::Value data = quorvel::fallback::fallback_update_app_state(note, current, kCosts);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_NoteOfLines)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_CsvOfBytes(benchmark::State& state) {
  const std::string csv = csv_of(static_cast<std::size_t>(state.range(0)));
  const json::Value current = {{"expenses", json::Value::array()}};
  for (auto _ : state) {
    json::Value data = quorvel::fallback::fallback_update_app_state(csv, current, kCosts);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csv.size()));
}
BENCHMARK(BM_CsvOfBytes)->Arg(20 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReaderOverCsv(benchmark::State& state) {
  const std::string csv = csv_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto amounts = core::written::amounts_in(csv);
    benchmark::DoNotOptimize(amounts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csv.size()));
}
BENCHMARK(BM_ReaderOverCsv)->Arg(20 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

// One of the note reader's patterns searched for every match over the 20
// MB file.
void BM_PatternOverCsv(benchmark::State& state) {
  const std::string csv = csv_of(20 << 20);
  const core::Regex separator(R"((?:[,;\n]|\s(?:and|&|plus|/)\s))", true);
  for (auto _ : state) {
    auto matches = separator.search_all(csv);
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csv.size()));
}
BENCHMARK(BM_PatternOverCsv)->Unit(benchmark::kMillisecond)->Iterations(1);

// A reading of the 20 MB file stopped a fifth of a second in, as the
// program's end stops it: the time from the stop to the reading's return
// (the counter "stopped_ms").
void BM_StopMidRead(benchmark::State& state) {
  const std::string csv = csv_of(20 << 20);
  const json::Value current = {{"expenses", json::Value::array()}};
  for (auto _ : state) {
    std::chrono::steady_clock::time_point stopped;
    std::thread reading([&] {
      json::Value data = quorvel::fallback::fallback_update_app_state(csv, current, kCosts);
      benchmark::DoNotOptimize(data);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopped = std::chrono::steady_clock::now();
    core::written::set_readings_stopped(true);
    reading.join();
    state.counters["stopped_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count();
    core::written::set_readings_stopped(false);
  }
}
BENCHMARK(BM_StopMidRead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
