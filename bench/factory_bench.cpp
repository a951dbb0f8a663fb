// The app store's hot paths: listing 1,000 tools on disk (every operation
// that takes an app id lists them all), one data save through the factory
// (find, write data.json, stamp the manifest, publish) in stores of several
// sizes, and a save followed by a load.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target factory_bench && build-bench/bench/factory_bench

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/factory.hpp"

namespace fs = std::filesystem;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;

namespace {

// A store of `count` tools in a fresh folder, removed at exit.
struct Store {
  fs::path root;
  factory::FactoryFolders folders;

  explicit Store(int count) {
    root = fs::temp_directory_path() / ("quorvel-factory-bench-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(count));
    fs::remove_all(root);
    folders = *factory::open_factory_dirs(root / "cache", root / "data", 0, false);
    for (int i = 0; i < count; ++i) {
      factory::MiniAppDraft draft;
      draft.title = "Tool number " + std::to_string(i);
      draft.description = "A tool kept for the listing benchmark";
      draft.html = "<!DOCTYPE html><html><body>tool</body></html>";
      draft.data = json::Value{{"expenses", json::Value::array({json::Value{{"amount", 12.5}, {"vendor", "Shop"}}})}};
      draft.state_schema = json::Value{{"type", "object"}};
      // tool-0, the one saved, is a Project tool in every store.
      auto tier = i % 4 == 3 ? core::LifespanTier::Flash : core::LifespanTier::Project;
      (void)factory::create_app(folders, "tool-" + std::to_string(i), tier, draft, factory::default_page_maker());
    }
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_ListMiniApps(benchmark::State& state) {
  Store store(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = factory::scan_app_lists(store.folders);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListMiniApps)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The lookup every save, load and change of one tool starts with.
void BM_FindApp(benchmark::State& state) {
  Store store(static_cast<int>(state.range(0)));
  (void)factory::scan_app_lists(store.folders);
  for (auto _ : state) {
    auto found = factory::find_app_record(store.folders, "tool-0");
    if (!found) {
      state.SkipWithError("tool-0 was not found");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindApp)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One data save alone, in a store of 1, 100 and 1,000 tools: it must cost
// the same whatever the number of other tools. Wall time is mostly the
// disk's (each file is flushed); the CPU time is the whole process's, since
// the save runs on the runtime's threads. The store's own making is flushed
// first, so that its writes do not weigh on the saves measured.
void BM_SaveData(benchmark::State& state) {
  Store store(static_cast<int>(state.range(0)));
  auto bus = core::event_channel(16);
  factory::EphemeralFactory f(store.folders, nullptr, bus);
  json::Value rows = json::Value::array();
  for (int i = 0; i < 20; ++i)
    rows.push_back(json::Value{{"amount", i * 1.25}, {"vendor", "Shop " + std::to_string(i)}});
  const json::Value data{{"expenses", rows}};
  (void)f.list_apps();
  ::sync();
  for (auto _ : state) {
    auto saved = core::block_on(f.save_data("tool-0", data, "bench"));
    if (!saved) {
      state.SkipWithError("the save failed");
      break;
    }
    benchmark::DoNotOptimize(saved);
  }
}
BENCHMARK(BM_SaveData)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SaveDataRoundTrip(benchmark::State& state) {
  Store store(static_cast<int>(state.range(0)));
  auto bus = core::event_channel(16);
  factory::EphemeralFactory f(store.folders, nullptr, bus);
  json::Value rows = json::Value::array();
  for (int i = 0; i < 200; ++i) rows.push_back(json::Value{{"amount", i * 1.25}, {"vendor", "Shop " + std::to_string(i)}});
  const json::Value data{{"expenses", rows}};
  for (auto _ : state) {
    auto saved = core::block_on(f.save_data("tool-0", data, "bench"));
    auto loaded = f.load_data("tool-0");
    if (!saved || !loaded) {
      state.SkipWithError("the save or the load failed");
      break;
    }
    benchmark::DoNotOptimize(saved);
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_SaveDataRoundTrip)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  core::shutdown_runtime();
  return 0;
}
