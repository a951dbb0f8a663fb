// The parts library: building it (built-in content and 100 user files),
// searching it, and the rule-based glyph choice.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target library_bench && build-bench/bench/library_bench

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quorvel/library/glyph_list.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/search.hpp"

namespace fs = std::filesystem;
namespace lib = quorvel::library;

namespace {

// Writes generated part files to a temporary folder, builds a parts library from them and times
// that build, the two searches and the glyph choice. The folder and the searched library are
// statics made on first use; the library asks for the folder itself, so no call order is needed.
// Both are fetched before a timing loop starts. The searches and the glyph choice share one set of
// queries. A hand-written main stands in for the usual macro because the folder has to be removed
// after the last run.
constexpr int kUserFiles = 100;

constexpr std::array<std::string_view, 12> kWords = {
    "invoice", "garden", "meetings", "expenses", "recipes", "training", "booking", "inventory",
    "customers", "shopping", "holidays", "payments"};

// Wraps around after 12 words, so word(12) is "invoice" again. The index must not be negative,
// since it is cast to an unsigned type.
std::string word(int i) { return std::string(kWords[static_cast<std::size_t>(i) % kWords.size()]); }

// A user file: two controls that bring their own pages and a group of them.
std::string user_file(int n) {
  const std::string a = "ext.part" + std::to_string(n) + "a";
  const std::string b = "ext.part" + std::to_string(n) + "b";
  // A control uses five words in a row from n + k. With offsets 0 and 5 the two controls of a file
  // share none: in file 0 the first takes "invoice" to "recipes", the second "training" to
  // "shopping".
  auto control = [&](const std::string& id, int k) {
    return R"({"id": ")" + id + R"(", "level": "control", "name": ")" + word(n + k) + " tracker " +
           std::to_string(n) + R"(", "about": "keeps the )" + word(n + k + 1) + " and " + word(n + k + 2) +
           R"( of a small business in one place", "keywords": [")" + word(n + k + 3) + R"(", "weekly )" +
           word(n + k + 4) + R"(", "list"], "frame": ")" + id + R"(.html"})";
  };
  // The page keys must equal the "frame" names written by control, which are the id plus ".html",
  // and the group refers to the controls by those same ids.
  return R"({"parts": [)" + control(a, 0) + ", " + control(b, 5) + R"(, {"id": "grp.)" + std::to_string(n) +
         R"(", "level": "module", "name": "Group )" + word(n) + R"(", "about": "a pair of trackers", "parts": [{"kind": ")" +
         a + R"("}, {"kind": ")" + b + R"("}]}], "pages": {")" + a + R"(.html": "<p>a</p>", ")" + b +
         R"(.html": "<p>b</p>"}})";
}

const fs::path& user_folder() {
  static const fs::path folder = [] {
    // The process id keeps two runs at the same time from sharing, and then deleting, one folder.
    const fs::path dir = fs::temp_directory_path() / ("quorvel-library-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (int i = 0; i < kUserFiles; ++i) {
      // Counting from 1000 keeps the names equally long, so name order is number order. The stream
      // is a temporary that closes at the end of the statement, so the file is complete before a
      // build reads it.
      std::ofstream(dir / ("file" + std::to_string(1000 + i) + ".json"), std::ios::binary) << user_file(i);
    }
    return dir;
  }();
  return folder;
}

const lib::PartsLibrary& bench_library() {
  static const lib::PartsLibrary library = [] {
    auto built = lib::build_parts_library(user_folder(), [](std::string_view) {});
    // If the build fails, the searches run on an empty library, which shows as a "parts" counter
    // of 0.
    return built ? std::move(*built) : lib::PartsLibrary{};
  }();
  return library;
}

void BM_BuildLibrary(benchmark::State& state) {
  const fs::path& folder = user_folder();
  std::size_t parts = 0;
  for (auto _ : state) {
    auto built = lib::build_parts_library(folder, [](std::string_view) {});
    parts = built ? built->parts.size() : 0;
    benchmark::DoNotOptimize(parts);
  }
  state.counters["parts"] = static_cast<double>(parts);
}
BENCHMARK(BM_BuildLibrary)->Unit(benchmark::kMillisecond);

// Ten of the generated words occur here as they stand. "book club reading list" has none of them,
// but shares "list" with the keywords of the generated controls.
constexpr std::array<std::string_view, 6> kQueries = {
    "track the invoices and payments of my small business",
    "weekly shopping list for the family",
    "a garden planner with the recipes we cook",
    "book club reading list",
    "customers and their bookings for the holidays",
    "expenses training meetings inventory",
};

void BM_SearchParts(benchmark::State& state) {
  const lib::PartsLibrary& library = bench_library();
  std::size_t i = 0;
  for (auto _ : state) {
    // Takes the six queries in turn, so the reported time is an average over them.
    auto found = lib::search_parts(library, kQueries[i++ % kQueries.size()], 10);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["parts"] = static_cast<double>(library.parts.size());
}
BENCHMARK(BM_SearchParts)->Unit(benchmark::kMicrosecond);

void BM_SearchTemplates(benchmark::State& state) {
  const lib::PartsLibrary& library = bench_library();
  std::size_t i = 0;
  for (auto _ : state) {
    auto found = lib::search_templates(library, kQueries[i++ % kQueries.size()], 25);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_SearchTemplates)->Unit(benchmark::kMicrosecond);

void BM_BestGlyph(benchmark::State& state) {
  state.counters["glyphs"] = static_cast<double>(lib::glyph_list().size());
  std::size_t i = 0;
  for (auto _ : state) {
    auto glyph = lib::best_glyph_for_words(kQueries[i++ % kQueries.size()]);
    benchmark::DoNotOptimize(glyph);
  }
}
BENCHMARK(BM_BestGlyph)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code form reports a failed removal without throwing. If a filter left out every
  // benchmark that needs the folder, this call first makes it and then removes it.
  fs::remove_all(user_folder(), ec);
  return 0;
}
