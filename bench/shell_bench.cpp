// Run by hand: the program's start-up figures.
//   1. exec to the companion bridge answering, headless (warm data folder);
//   2. the app's resident memory when idle, headless, 5 s after that;
//   3. exec to the main window's first paint (needs a display: run this
//      under xvfb-run); the program logs "window main shows its page" when
//      the window first draws after its page has loaded.
//
//   xvfb-run -a build/bench/shell_bench [runs]

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "quorvel/core/http_client.hpp"
#include "lib/resident_memory.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/platform/window_framework.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = quorvel::core::http;
namespace platform = quorvel::platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

platform::ChildProcess start(const fs::path& root, bool headless) {
  platform::Command command;
  command.program = QUORVEL_PROGRAM;
  if (headless) command.remove_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  command.set_env = {{"QUORVEL_DATA_DIR", root.string()}};
  command.stdout_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(command);
  if (!child) {
    std::fprintf(stderr, "could not start %s\n", QUORVEL_PROGRAM);
    std::exit(1);
  }
  return std::move(*child);
}

bool bridge_answers(const fs::path& root, const std::string& old_token) {
  const std::string token = read_all(root / "data" / "pairing_token.txt");
  const std::string port = read_all(root / "data" / "project_apps" / "bridge_port.txt");
  if (token.empty() || token == old_token || port.empty()) return false;
  http::Request request;
  request.url = "http://127.0.0.1:" + port + "/api/apps";
  request.headers.add("x-quorvel-token", token);
  request.timeout = 1s;
  auto answer = http::send(request);
  return answer && answer->status == 200;
}

void stop(platform::ChildProcess& child) {
  ::kill(child.pid(), SIGTERM);
  (void)child.wait_for(10s);
}

using quorvel_bench::resident_kib;

void report(const char* what, std::vector<double> ms, const char* limit) {
  std::sort(ms.begin(), ms.end());
  fmt::print("{}: median {:.1f} ms, min {:.1f} ms, max {:.1f} ms over {} runs (target {})\n", what, ms[ms.size() / 2],
             ms.front(), ms.back(), ms.size(), limit);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const fs::path root = fs::temp_directory_path() / fmt::format("quorvel-shell-bench-{}", ::getpid());
  fs::create_directories(root);

  // A first start makes the folders and the example tools.
  {
    auto child = start(root, true);
    const auto until = Clock::now() + 30s;
    while (!bridge_answers(root, "") && Clock::now() < until) std::this_thread::sleep_for(5ms);
    stop(child);
  }

  std::vector<double> bridge_ms;
  long idle_kib = -1;
  for (int i = 0; i < runs; ++i) {
    const std::string old_token = read_all(root / "data" / "pairing_token.txt");
    const auto begin = Clock::now();
    auto child = start(root, true);
    while (!bridge_answers(root, old_token)) {
      if (Clock::now() - begin > 30s) {
        std::fprintf(stderr, "the bridge did not answer\n");
        return 1;
      }
      std::this_thread::sleep_for(1ms);
    }
    bridge_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    if (i == 0) {
      std::this_thread::sleep_for(5s);
      idle_kib = resident_kib(child.pid());
    }
    stop(child);
  }
  report("exec to the bridge answering, headless", bridge_ms, "< 150 ms");
  fmt::print("resident memory when idle, headless: {:.1f} MB (VmRSS {} KiB; target < 60 MB)\n",
             static_cast<double>(idle_kib) * 1024.0 / 1e6, idle_kib);

  if (!platform::display_named()) {
    fmt::print("exec to the first paint: skipped (no display; run under xvfb-run)\n");
  } else {
    std::vector<double> paint_ms;
    for (int i = 0; i < std::max(3, runs / 2); ++i) {
      const auto begin = Clock::now();
      auto child = start(root, false);
      std::string line;
      bool painted = false;
      while (!painted && Clock::now() - begin < 30s) {
        auto status = child.stdout_pipe().read_line_for(line, 1s);
        if (!status) break;
        if (*status == platform::LineStatus::EndOfStream) break;
        if (*status == platform::LineStatus::Line && line.find("window main shows its page") != std::string::npos)
          painted = true;
      }
      if (!painted) {
        std::fprintf(stderr, "the main window did not report its first paint\n");
        return 1;
      }
      paint_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      stop(child);
    }
    report("exec to the main window's first paint, under a display", paint_ms, "< 1.5 s");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
