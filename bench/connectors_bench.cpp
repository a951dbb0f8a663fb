// The connector registry: loading it with 100 library actions, listing it as
// the Settings page does (every descriptor reads the granted levels and the
// kept sign-ins afresh, every schema becomes a grammar), and the folder scan
// over a folder of 10,000 files.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target connectors_bench && build-bench/bench/connectors_bench

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/connectors/registry.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/connectors/summaries.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/platform/kept_secrets.hpp"

namespace fs = std::filesystem;
namespace connectors = quorvel::connectors;

namespace {

// With the four actions written by the inner loop in Folders this makes the 100 library actions;
// the two numbers must change together.
constexpr int kConnections = 25;  // four actions each
constexpr int kFiles = 10000;

// Points the program's data, library and home folders into one temporary root and keeps secrets in
// memory, so a run leaves the user's own files and key store alone. This must happen before the
// registry is loaded or a sign-in is stored.
struct Folders {
  fs::path root;
  Folders() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a string that can be
    // changed.
    std::string pattern = (fs::temp_directory_path() / "quorvel-connectors-bench.XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    setenv("QUORVEL_DATA_DIR", (root / "data").c_str(), 1);
    setenv("QUORVEL_LIBRARY_DIR", (root / "library").c_str(), 1);
    setenv("QUORVEL_HOME_DIR", (root / "home").c_str(), 1);
    fs::create_directories(root / "library");
    fs::create_directories(root / "home" / "Many");
    quorvel::platform::use_secret_key_stores({quorvel::platform::memory_key_store()});
    for (int c = 0; c < kConnections; ++c) {
      const std::string id = "lib" + std::to_string(c);
      std::string actions;
      for (int a = 0; a < 4; ++a) {
        // The comma goes before every action but the first, which keeps the array valid JSON.
        actions += std::string(a ? "," : "") + R"({"id":"a)" + std::to_string(a) +
                   R"(","name":"Action","does":"Reads.",)" +
                   R"("path":"/x/{q}","settings":{"q":"What.","r":"More."},"gives":{"v":"[0].v"}})";
      }
      // The stream is a temporary, so the file is flushed and closed at the end of the statement
      // and complete before anything loads it.
      std::ofstream(root / "library" / (id + ".json"))
          << R"({"connectors":[{"id":")" << id << R"(","name":"Lib","about":"A.","host":"https://h)" << c
          << R"(.example","sign_in":{"label":"Key","name":"X-Key"},"actions":[)" << actions << "]}]}";
    }
    for (int i = 0; i < kFiles; ++i)
      std::ofstream(root / "home" / "Many" / ("file" + std::to_string(i) + ".pdf")) << "x";
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built on first use and shared by all the benchmarks, so the 10,000 files are written once, even
// though the library may call a benchmark function several times. What one benchmark stores is
// still there for the next.
Folders& folders() {
  static Folders f;
  return f;
}

void BM_LoadRegistry(benchmark::State& state) {
  folders();
  for (auto _ : state) benchmark::DoNotOptimize(connectors::load_connector_registry(nullptr));
}
BENCHMARK(BM_LoadRegistry)->Unit(benchmark::kMillisecond);

void BM_ListConnectors(benchmark::State& state) {
  folders();
  auto registry = connectors::load_connector_registry(nullptr);
  // Every second connection, lib0 to lib24, gets a level and a sign-in: 13 of the 25, so the
  // listing meets both kinds.
  for (int c = 0; c < kConnections; c += 2) {
    (void)connectors::store_connection_access("lib" + std::to_string(c), connectors::ConnectionLevel::read);
    (void)connectors::store_connection_sign_in("lib" + std::to_string(c), "key", true);
  }
  for (auto _ : state) {
    auto listed = connectors::connector_summaries(*registry);
    benchmark::DoNotOptimize(connectors::connector_summary_list_json(listed));
  }
}
BENCHMARK(BM_ListConnectors)->Unit(benchmark::kMillisecond);

void BM_ScanTenThousandFiles(benchmark::State& state) {
  folders();
  // Takes the first built-in by position, so the folder scan must stay at index 0. The shared
  // pointer keeps it alive after the returned list is gone.
  std::shared_ptr<const connectors::ConnectorService> scan = connectors::builtin_connectors(nullptr)[0];
  const quorvel::core::json::Value settings = {{"directory", "Many"}, {"pattern", "*.pdf"}};
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::core::block_on(scan->execute(settings)));
}
BENCHMARK(BM_ScanTenThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
