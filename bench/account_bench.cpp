// The account's costs on this computer: the password's pre-hash (Argon2id,
// 64 MiB, 3 passes, 4 lanes) that every password sign-in waits for, and
// reading the sealed account record, which every account and catalogue
// command does afresh.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target account_bench && build-bench/bench/account_bench

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quorvel/connectors/account_record.hpp"
#include "quorvel/platform/kept_secrets.hpp"

namespace fs = std::filesystem;
namespace connectors = quorvel::connectors;

namespace {

struct Folder {
  fs::path root;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-account-bench.XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    setenv("QUORVEL_DATA_DIR", root.c_str(), 1);
    quorvel::platform::use_secret_key_stores({quorvel::platform::memory_key_store()});
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_PasswordPreHash(benchmark::State& state) {
  for (auto _ : state) {
    auto verifier = connectors::hash_account_password("ann@example.org", "correct horse battery staple");
    benchmark::DoNotOptimize(verifier);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PasswordPreHash)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AccountStateFromSealedRecord(benchmark::State& state) {
  Folder folder;
  (void)connectors::device_key();
  (void)connectors::change_account_auth([](quorvel::core::json::Value& r) {
    r["token"] = std::string(900, 't');
    r["email"] = "ann@example.org";
    r["provider"] = "google";
    r["account"] = {{"id", "acct-1"}, {"plan", "free"}};
    r["device"] = "dev-1";
    return true;
  });
  for (auto _ : state) benchmark::DoNotOptimize(connectors::account_state_json());
}
BENCHMARK(BM_AccountStateFromSealedRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
