#include "connection_lanes.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include "quorvel/core/runtime.hpp"
#include "server_log.hpp"

namespace quorvel::bridge::detail {

namespace {

namespace asio = boost::asio;

class ConnectionLanes {
 public:
  ConnectionLanes() {
    const unsigned count = lane_count();
    for (unsigned i = 0; i < count; ++i) {
      auto lane = std::make_unique<Lane>();
      // A loop opens its wake-up and timer descriptors the first time a
      // socket or timer uses it; open them now, so that accepting a
      // connection onto a fresh lane cannot fail for want of them later.
      { asio::steady_timer ready(lane->io); }
      Lane& ref = *lane;
      lane->thread = std::thread([&ref, i] {
        const std::string name = "quorvel-net-" + std::to_string(i);
        pthread_setname_np(pthread_self(), name.c_str());
        run_until_stopped(ref.io);
      });
      lanes_.push_back(std::move(lane));
    }
  }

  asio::io_context& next() { return lanes_[turn_.fetch_add(1, std::memory_order_relaxed) % lanes_.size()]->io; }

  void stop() {
    std::lock_guard lock(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
    const auto self = std::this_thread::get_id();
    for (auto& lane : lanes_) {
      lane->keep_running.reset();
      lane->io.stop();
    }
    for (auto& lane : lanes_) {
      if (lane->thread.get_id() == self) {
        lane->thread.detach();
      } else if (lane->thread.joinable()) {
        lane->thread.join();
      }
    }
  }

 private:
  // A connection that lets an exception escape ends; its lane carries on.
  static void run_until_stopped(asio::io_context& io) {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        server_log().error("a connection ended with an exception: {}", e.what());
      } catch (...) {
        server_log().error("a connection ended with an exception");
      }
    }
  }

  // One a core this process may run on (idle, a lane only waits for its
  // sockets), at most eight: more cores than that are not the bridge's to
  // fill.
  static unsigned lane_count() { return std::clamp(core::usable_cores(), 1u, 8u); }

  struct Lane {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
    std::thread thread;
  };
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<std::size_t> turn_{0};
  std::mutex stop_mutex_;
  bool stopped_ = false;
};

ConnectionLanes& connection_lanes() {
  // Never destroyed, as the runtime: a connection may still be running at
  // exit. The lanes stop when the runtime does.
  static ConnectionLanes* const lanes = [] {
    auto* made = new ConnectionLanes();
    core::at_runtime_shutdown([made] { made->stop(); });
    return made;
  }();
  return *lanes;
}

}  // namespace

asio::io_context& next_connection_lane() {
  return connection_lanes().next();
}

}  // namespace quorvel::bridge::detail
