/*
 * Points the environment at temporary folders, drains progress events from a bus and runs a
 * loopback HTTP server whose replies each test scripts. A test builds ModelsEnv before the code
 * that reads those variables, then starts a LoopbackServer with a handler. One thread accepts
 * connections and gives each its own worker, which parses the request through Conn, logs it and
 * runs the handler. Every Conn shares the server's stop flag by reference, and the waiting loops
 * wake every 20 ms to look at it, so the destructor can join the threads. EventLog keeps what it
 * has drained, so its lists only grow.
 */
#pragma once
// Shared by the model store and download tests: a folder layout of their own
// (models, legacy and adapter folders under one temporary folder) and a small
// loopback HTTP server that serves one file the ways a real server may.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quorvel/core/events.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/engine/models.hpp"
#include "quorvel/testing/support.hpp"

namespace models_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;

inline std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // High four bits first, then the low four: 0xAF gives "af", so the 32 digest bytes become 64
    // lowercase characters.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Bytes that differ everywhere, so a misplaced append shows up in the digest.
inline std::string pattern_bytes(std::size_t size, std::uint32_t seed = 1) {
  std::string out(size, '\0');
  // Unsigned arithmetic wraps, so a given size and seed yield the same bytes on every run. Seed 0
  // still starts from 12345; the shifts and xors below could never leave a zero state.
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

// The folders every test of the model files runs in: the models folder, the
// legacy roots and no outside overrides.
class ModelsEnv {
 public:
  ModelsEnv()
      : models_(tmp_ / "models"),
        local_(tmp_ / "local"),
        roaming_(tmp_ / "roaming"),
        models_dir_("QUORVEL_MODELS_DIR", models_.string()),
        data_home_("XDG_DATA_HOME", local_.string()),
        config_home_("XDG_CONFIG_HOME", roaming_.string()),
        from_("QUORVEL_MODELS_FROM", std::nullopt),
        writer_("QUORVEL_WRITER_ADAPTER", std::nullopt),
        decision_("QUORVEL_DECISION_ADAPTER", std::nullopt) {
    // Only the models folder is created. The local and roaming folders are just named, so a test
    // that wants legacy files makes those folders itself.
    fs::create_directories(models_);
  }

  const fs::path& root() const { return tmp_.path(); }
  const fs::path& models() const { return models_; }
  // Where the earlier release kept its model files.
  fs::path legacy_models() const { return local_ / "wexlan" / "stovrin" / "data" / "models"; }

 private:
  // Must stay the first member: the paths are built from it and the guards from the paths.
  // Destruction runs in reverse, so the guards go before the folder they point at.
  TempDir tmp_;
  fs::path models_;
  fs::path local_;
  fs::path roaming_;
  EnvGuard models_dir_;
  EnvGuard data_home_;
  EnvGuard config_home_;
  EnvGuard from_;
  EnvGuard writer_;
  EnvGuard decision_;
};

// A channel of the application's size with one listener that collects the
// progress events published on it.
class EventLog {
 public:
  const quorvel::core::EventBus& bus() const { return bus_; }

  // Everything published so far, in order.
  std::vector<quorvel::core::events::ModelDownloadProgress> events() {
    std::lock_guard lock(mutex_);
    // A zero wait takes only what is already queued and never blocks for an event still to come.
    while (auto next = receiver_.next_event_for(std::chrono::nanoseconds(0))) {
      const auto* event = std::get_if<quorvel::core::SystemEvent>(&*next);
      if (event == nullptr) break;
      if (const auto* progress = std::get_if<quorvel::core::events::ModelDownloadProgress>(event))
        seen_.push_back(*progress);
    }
    // Returns a copy of the whole history, not just what this call drained, so repeated calls do
    // not lose earlier events.
    return seen_;
  }
  // "status:downloaded" per event, in order.
  std::vector<std::string> trail() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.status + ":" + std::to_string(e.downloaded_bytes));
    return out;
  }

 private:
  quorvel::core::EventBus bus_ = quorvel::core::event_channel(256);
  // Subscribes while the object is being built, so bus_ has to be declared above it.
  quorvel::core::EventReceiver receiver_ = quorvel::core::subscribe_events(bus_);
  std::mutex mutex_;
  std::vector<quorvel::core::events::ModelDownloadProgress> seen_;
};

// ---- the loopback server ---------------------------------------------------

struct Received {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  // Compares names without regard to case, as HTTP requires, and returns the first match. The
  // casts matter because tolower is undefined for negative char values.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < n.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(n[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      if (same) return v;
    }
    return std::nullopt;
  }
};

// Borrows the descriptor and the stop flag: the worker that made it closes the socket, and the
// flag must outlive it.
class Conn {
 public:
  Conn(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  bool send(std::string_view data) {
    while (!data.empty()) {
      // One call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
      // hung up into a false result instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Sends the body in pieces, so the client sees many chunks.
  bool send_body(std::string_view body, std::size_t piece = 16 * 1024) {
    while (!body.empty()) {
      // With the default piece a 40 KiB body goes out as 16, 16 and 8 KiB. The piece must be above
      // zero, or the body would never shrink.
      const auto n = std::min(piece, body.size());
      if (!send(body.substr(0, n))) return false;
      body.remove_prefix(n);
    }
    return true;
  }

  // Keeps the connection open without sending until the client hangs up,
  // the server stops or the limit passes.
  void hold(std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char scratch[4096];
      // Bytes that arrive are thrown away; zero means the client closed, and a negative result is
      // an error. Either ends the wait.
      if (::recv(fd_, scratch, sizeof scratch, 0) <= 0) return;
    }
  }

  bool stopping() const { return stopping_; }

  std::optional<Received> read_request() {
    std::string buffer;
    const auto deadline = Clock::now() + 5s;
    std::size_t end;
    // Searches the whole buffer each time, so a blank line split over two reads is still found.
    // Only the head is parsed; a request body is not.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (Clock::now() > deadline || stopping_) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    Received r;
    std::string_view head(buffer.data(), end);
    auto line_end = head.find("\r\n");
    const std::string_view first = head.substr(0, line_end);
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    r.method = std::string(first.substr(0, sp1));
    // For "GET /m.bin HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // index 4.
    r.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    while (line_end != std::string_view::npos) {
      head.remove_prefix(line_end + 2);
      line_end = head.find("\r\n");
      const std::string_view line = head.substr(0, line_end);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return r;
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

// Answers each connection (one request each) with the handler on a thread
// of its own; logs every request.
class LoopbackServer {
 public:
  using Handler = std::function<void(Conn&, const Received&)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back below, so tests running
    // side by side do not collide.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
      throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket listens and every member the thread uses has been built.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackServer() {
    // The order matters: once the acceptor has ended nobody adds to workers_, so it can be walked
    // without a lock. A handler that does not return would block here, so long ones should watch
    // stopping().
    stopping_ = true;
    acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(listen_fd_);
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<Received> requests() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      workers_.emplace_back([this, fd] {
        Conn conn(fd, stopping_);
        if (auto request = conn.read_request()) {
          {
            // Logged before the handler answers, so a client that has its reply finds the request
            // in requests(). The block frees the lock first, which lets a handler call requests()
            // itself.
            std::lock_guard lock(mutex_);
            log_.push_back(*request);
          }
          handler_(conn, *request);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
      });
    }
  }

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched only by the acceptor until it ends
  mutable std::mutex mutex_;
  std::vector<Received> log_;
};

}  // namespace models_test
