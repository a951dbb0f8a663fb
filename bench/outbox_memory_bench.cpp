// Run by hand: the program's resident memory as the phone's outbox fills.
// Starts the real program headless on a fresh data folder (with the example
// tools), reads its resident memory once it is idle, sends <notes> typed
// notes to the renovation tool as the phone page does (each starts a
// processing of its own), waits until every one is added, then reads the
// resident memory again at once and after <idle> seconds of nothing, and
// the size of GET /api/outbox. With a third argument the notes are sent to a
// tool of that id instead (one that is not there: each note fails, and what
// grows is the outbox alone).
//
//   build/bench/outbox_memory_bench [notes=2500] [idle seconds=10] [tool id]

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "lib/resident_memory.hpp"
#include "quorvel/platform/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = quorvel::core::http;
namespace json = quorvel::core::json;
namespace platform = quorvel::platform;
using namespace std::chrono_literals;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using quorvel_bench::resident_kib;

struct Bridge {
  std::string base;
  std::string token;

  std::optional<http::Response> ask(http::Method method, const std::string& path, std::string body = {}) const {
    http::Request request;
    request.method = method;
    request.url = base + path;
    request.headers.add("x-quorvel-token", token);
    if (!body.empty()) request.headers.add("content-type", "application/json");
    request.body = std::move(body);
    request.timeout = 30s;
    auto answer = http::send(request);
    if (!answer) return std::nullopt;
    return std::move(*answer);
  }
};

std::optional<Bridge> wait_for_bridge(const fs::path& root) {
  for (int i = 0; i < 3000; ++i) {
    std::this_thread::sleep_for(10ms);
    Bridge bridge{"http://127.0.0.1:" + read_all(root / "data" / "project_apps" / "bridge_port.txt"),
                  read_all(root / "data" / "pairing_token.txt")};
    if (bridge.token.empty() || bridge.base.ends_with(':')) continue;
    if (auto answer = bridge.ask(http::Method::Get, "/api/apps"); answer && answer->status == 200) return bridge;
  }
  return std::nullopt;
}

// The items of the outbox not yet done with.
long busy_items(const json::Value& items) {
  long busy = 0;
  for (const json::Value& item : items)
    if (item["status"] == "queued" || item["status"] == "processing") ++busy;
  return busy;
}

}  // namespace

int main(int argc, char** argv) {
  const long notes = argc > 1 ? std::atol(argv[1]) : 2500;
  const long idle_seconds = argc > 2 ? std::atol(argv[2]) : 10;
  const std::string tool = argc > 3 ? argv[3] : "app-renovation-tracker";
  char folder[] = "/tmp/quorvel-outbox-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const fs::path root = folder;

  platform::Command command;
  command.program = QUORVEL_PROGRAM;
  command.remove_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  command.set_env = {{"QUORVEL_DATA_DIR", root.string()}, {"QUORVEL_EXAMPLE_TOOLS", "on"}};
  auto child = platform::spawn(command);
  if (!child) {
    std::fprintf(stderr, "could not start %s\n", QUORVEL_PROGRAM);
    return 1;
  }
  const auto bridge = wait_for_bridge(root);
  if (!bridge) {
    std::fprintf(stderr, "the bridge did not answer\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long before = resident_kib(child->pid());

  for (long n = 0; n < notes; ++n) {
    const std::string body = json::Value{{"target_app_id", tool},
                                         {"media_type", "text_note"},
                                         {"payload", "Hardware store " + std::to_string(n) + " 12.50"},
                                         {"auto_flush", true}}
                                 .dump();
    auto sent = bridge->ask(http::Method::Post, "/api/outbox", body);
    if (!sent || sent->status != 200) {
      std::fprintf(stderr, "note %ld was not taken: %d\n", n, sent ? sent->status : 0);
      return 1;
    }
  }
  // Until every note is added (the outbox answers the items still busy
  // whatever else it leaves out).
  std::size_t listed_bytes = 0;
  std::size_t listed_items = 0;
  for (int i = 0; i < 60000; ++i) {
    auto listed = bridge->ask(http::Method::Get, "/api/outbox");
    if (!listed || listed->status != 200) return 1;
    auto items = json::parse(listed->body);
    if (!items) return 1;
    listed_bytes = listed->body.size();
    listed_items = items->size();
    if (busy_items(*items) == 0) break;
    std::this_thread::sleep_for(50ms);
  }
  const long after = resident_kib(child->pid());
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long idle = resident_kib(child->pid());
  auto data = bridge->ask(http::Method::Get, "/api/apps/app-renovation-tracker/data");
  const std::size_t rows = data ? json::parse(data->body).value_or(json::Value::object())["expenses"].size() : 0;

  std::printf("%ld notes: resident %ld KiB idle before, %ld KiB once added, %ld KiB after %ld s idle; "
              "GET /api/outbox: %zu items, %zu bytes; the tool holds %zu rows\n",
              notes, before, after, idle, idle_seconds, listed_items, listed_bytes, rows);
  ::kill(child->pid(), SIGTERM);
  (void)child->wait_for(20s);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
