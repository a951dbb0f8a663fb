// The companion bridge's figures, run by hand:
//   bridge_bench serve   a bridge over a temporary store with one tool whose
//                        data answer is about 10 KB; prints "<port> <token>
//                        <app id>" and serves until its standard input
//                        closes (bench/bridge_http_bench.sh drives it with
//                        wrk beside nginx);
//   bridge_bench fanout  1,000 events to 10 /ws sessions over loopback, each
//                        received by every session, none lost; prints the
//                        time and the rate.
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bridge_bench

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/factory/factory.hpp"

namespace fs = std::filesystem;
namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

// Members are built in the order they are declared, and each needs the ones before it: the store
// opens under root and is handed events, and the bridge takes the store and the same bus. Moving
// root or events below tools would pass open_tools an object that is not built yet.
struct Served {
  fs::path root;
  core::EventBus events = core::event_channel(256);
  std::shared_ptr<factory::EphemeralFactory> tools;
  bridge::SyncBridge state;

  // The process id in the name keeps two runs at the same time apart, and the removal clears what
  // an earlier process with the same id left behind. The folder itself is not created here.
  static fs::path fresh_root() {
    fs::path root = fs::temp_directory_path() / ("quorvel-bridge-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    return root;
  }
  static std::shared_ptr<factory::EphemeralFactory> open_tools(const fs::path& root, const core::EventBus& events) {
    auto folders = factory::open_factory_dirs(root / "cache", root / "data", 0, false);
    if (!folders) throw std::runtime_error("cannot open the store");
    return std::make_shared<factory::EphemeralFactory>(*folders, nullptr, events);
  }
  static bridge::SyncBridge open_bridge(const fs::path& root, std::shared_ptr<factory::EphemeralFactory> tools,
                                        const core::EventBus& events) {
    auto made = bridge::start_companion_bridge_at(root / "data", std::move(tools), {}, events, 0);
    if (!made) throw std::runtime_error(made.error().text());
    return *made;
  }

  // Blocks until the server start has finished, so that serve and fanout can ask for the port
  // right after construction.
  Served() : root(fresh_root()), tools(open_tools(root, events)), state(open_bridge(root, tools, events)) {
    core::block_on(bridge::start_companion_server(state, bridge::ServerStart{}));
  }
  ~Served() { fs::remove_all(root); }
};

// A tool whose data, written compactly, is about 10 KB: 130 expense rows.
void make_tool(factory::EphemeralFactory& tools) {
  // One row in compact JSON, such as {"id":"row-1000","vendor":"Corner shop
  // 0","amount":12.5,"date":"2026-12-10"} with its comma, is about 77 bytes, so 130 rows come to
  // about 10 KB. The day runs from 10 to 27, which keeps it at two digits and a real date.
  json::Value rows = json::Value::array();
  for (int i = 0; i < 130; ++i) {
    rows.push_back(json::Value::object({{"id", "row-" + std::to_string(1000 + i)},
                                        {"vendor", "Corner shop " + std::to_string(i)},
                                        {"amount", 12.5 + i},
                                        {"date", "2026-12-" + std::to_string(10 + i % 18)}}));
  }
  factory::MiniAppDraft draft;
  draft.title = "Expenses";
  draft.html = "<html><body></body></html>";
  draft.data = json::Value::object({{"expenses", std::move(rows)}});
  if (!tools.create_app("bench-tool", core::LifespanTier::Project, draft))
    throw std::runtime_error("cannot make the tool");
}

int serve() {
  Served served;
  make_tool(*served.tools);
  // std::endl flushes, so a script reading through a pipe gets this line before the loop below
  // starts to wait.
  std::cout << bridge::bridge_port(served.state) << ' ' << served.state.pairing_token << " bench-tool" << std::endl;
  std::string line;
  // Lines that arrive are dropped; the end of the input ends the loop. Until then served stays in
  // scope, and with it the bridge and its folder.
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

int fanout() {
  constexpr int kSessions = 10;
  constexpr int kEvents = 1000;
  // The channel keeps 256 events; the publisher stays this far ahead of the
  // slowest session at most, as a steady producer would.
  constexpr int kAhead = 192;
  Served served;
  const std::uint16_t port = bridge::bridge_port(served.state);
  // Sized once and never grown, because atomics cannot be moved. Each reader writes its own slot
  // alone, and the publisher reads them all.
  std::vector<std::atomic<int>> received(kSessions);
  std::atomic<int> lost{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> readers;
  for (int s = 0; s < kSessions; ++s) {
    // The session number is captured by value since the loop goes on changing it; the other locals
    // are shared by reference and outlive the threads, which are joined below.
    readers.emplace_back([&, s] {
      boost::asio::io_context io;
      websocket::stream<tcp::socket> ws(io);
      ws.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
      ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?token=" + served.state.pairing_token);
      ++ready;
      for (int n = 0; n < kEvents; ++n) {
        beast::flat_buffer buffer;
        boost::system::error_code ec;
        ws.read(buffer, ec);
        if (ec) {
          // Counts this event and all after it: an error at n = 400 adds 600.
          lost += kEvents - n;
          return;
        }
        const std::string text = beast::buffers_to_string(buffer.data());
        // Frame n must carry event n, so order is checked as well as arrival. The closing comma
        // keeps 1 from matching 10.
        if (text.find("\"done\":" + std::to_string(n) + ",") == std::string::npos) ++lost;
        // Counts frames read, whether or not they matched, since this is what the publisher paces
        // itself by.
        received[s].store(n + 1);
      }
    });
  }
  while (ready.load() < kSessions) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the sessions subscribe

  auto slowest = [&] {
    int least = kEvents;
    for (auto& r : received) least = std::min(least, r.load());
    return least;
  };
  const auto start = std::chrono::steady_clock::now();
  // With nothing received yet, events 0 to 191 go out at once and event 192 waits until every
  // session has read one. That leaves 64 of the channel's 256 places spare.
  for (int n = 0; n < kEvents; ++n) {
    while (n - slowest() >= kAhead) std::this_thread::yield();
    core::publish_event(served.events,
                        core::events::BuildProgress{"bench-tool", static_cast<std::uint32_t>(n), kEvents, "Parts"});
  }
  // The clock stops after the last reader ends, so the time covers delivery and not just
  // publishing.
  for (auto& reader : readers) reader.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d events to %d sessions: %.1f ms, %.0f frames/s in all, %d lost\n", kEvents, kSessions,
              seconds * 1000.0, kEvents * kSessions / seconds, lost.load());
  return lost.load() == 0 ? 0 : 1;
}

}  // namespace

// Exit status 2 means a missing or unknown mode, apart from the 1 that fanout returns for lost
// events.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return serve();
  if (mode == "fanout") return fanout();
  std::fprintf(stderr, "usage: bridge_bench serve | fanout\n");
  return 2;
}
