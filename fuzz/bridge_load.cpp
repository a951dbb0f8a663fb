// The load test: the bridge (the server library over a store of its own in a
// temporary folder, on 127.0.0.1 only) against clients in a second process,
// in three phases, each bounded in time and count:
//
//  1. descriptors run out: this process's open-file limit is lowered to a
//     few dozen above what it holds and the cap on connections raised past
//     it, and 200 idle connections come at once. Accepting must pause (not
//     stop), the idle connections must be closed when their time to send a
//     head is up, and requests after them must be answered while the limit
//     is still low;
//  2. the cap: with the limit back, 32 connections at most; 64 idle ones
//     come from this computer, each past the cap takes the place of the one
//     that has waited longest (none is answered 503), and requests after
//     them are answered;
//  3. load: 2,000 requests (lists, reads and saves of a tool's data) over 50
//     kept-alive connections, while 20 slow clients dribble a head byte by
//     byte; every request must be answered 200 and every slow client closed
//     by the bridge in time;
//  4. a crowd: under an open-file limit of 1,024, 1,100 idle connections from
//     one device on the network (127.0.0.2, which the bridge is told to see
//     as such) while requests from this computer with the token are timed:
//     every one of them must be answered, and every idle connection turned
//     away or closed in time.
//
//   quorvel_load_test [-requests=N] [-connections=N] [-slow=N]
//
// It prints each phase's figures (errors, p50/p99 latency, whether the bridge
// recovered) and fails when a phase does not hold.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/factory.hpp"

namespace fs = std::filesystem;
namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;
namespace ip = boost::asio::ip;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kTool = "load-tool";
constexpr auto kHeadLimit = 700ms;

// ---- the client side (a process of its own, so that its sockets do not
// count against the bridge's descriptors) -------------------------------------

struct Target {
  std::uint16_t port = 0;
  std::string token;
};

// 127.0.0.2, which the bridge sees as a device on the local network.
constexpr const char* kDevice = "127.0.0.2";

int connect_to(const Target& target, std::chrono::milliseconds wait, const char* from = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  timeval tv{};
  tv.tv_sec = wait.count() / 1000;
  tv.tv_usec = (wait.count() % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(target.port);
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One answer on a kept-alive connection: its status, or 0 when the
// connection failed or the answer could not be read.
int read_answer(int fd, std::string& buffer) {
  char chunk[16384];
  std::size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  if (!buffer.starts_with("HTTP/1.1 ") || buffer.size() < 12) return 0;
  const int status = std::atoi(buffer.c_str() + 9);
  std::size_t length = 0;
  std::string head = buffer.substr(0, head_end);
  for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::size_t at = head.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
  const std::size_t whole = head_end + 4 + length;
  while (buffer.size() < whole) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  buffer.erase(0, whole);
  return status;
}

std::string request_text(const Target& target, int kind, int n) {
  const std::string head_rest = "Host: 127.0.0.1\r\nX-Quorvel-Token: " + target.token + "\r\n";
  const std::string data_path = "/api/apps/" + std::string(kTool) + "/data";
  switch (kind % 10) {
    case 0: {
      const std::string body =
          "{\"data\":{\"rows\":[{\"id\":\"row-" + std::to_string(n) + "\",\"n\":" + std::to_string(n) + "}]}}";
      return "POST " + data_path + " HTTP/1.1\r\n" + head_rest +
             "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    case 1:
    case 2:
    case 3: return "GET /api/apps HTTP/1.1\r\n" + head_rest + "\r\n";
    default: return "GET " + data_path + " HTTP/1.1\r\n" + head_rest + "\r\n";
  }
}

// Whether the bridge closes `fd` (or resets it) within `wait`; an answer
// before the close is kept in `said`.
bool closed_by_bridge(int fd, std::chrono::milliseconds wait, std::string* said = nullptr) {
  const auto until = Clock::now() + wait;
  char chunk[4096];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n > 0 && said != nullptr) said->append(chunk, static_cast<std::size_t>(n));
  }
  return false;
}

// Requests that must all be answered 200 now, each on a fresh connection.
int probes_answered(const Target& target, int count) {
  int answered = 0;
  for (int i = 0; i < count; ++i) {
    const int fd = connect_to(target, 5000ms);
    if (fd < 0) continue;
    std::string buffer;
    if (send_all(fd, request_text(target, 1, i)) && read_answer(fd, buffer) == 200) ++answered;
    ::close(fd);
  }
  return answered;
}

// Phases 1 and 2: `idle` connections that send nothing; how many the bridge
// closed in time and how many of those it answered 503 first; then probes.
// `count` connections that send nothing, from `from` (this computer when
// null); the ones not made are counted.
struct IdleConnections {
  std::vector<int> fds;
  int not_connected = 0;
};

IdleConnections open_idle(const Target& target, int count, const char* from = nullptr) {
  IdleConnections out;
  for (int i = 0; i < count; ++i) {
    const int fd = connect_to(target, 3000ms, from);
    if (fd < 0) {
      ++out.not_connected;
    } else {
      out.fds.push_back(fd);
    }
  }
  return out;
}

// Gives the bridge until `wait` is over to close each connection, counts
// the ones it closed and those it answered 503 first, and closes them all.
struct Closes {
  int closed = 0;
  int refused = 0;
};

Closes await_closes(const std::vector<int>& fds, std::chrono::milliseconds wait) {
  Closes out;
  const auto until = Clock::now() + wait;
  for (int fd : fds) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    std::string said;
    if (closed_by_bridge(fd, std::max(left, 1ms), &said)) ++out.closed;
    if (said.starts_with("HTTP/1.1 503")) ++out.refused;
    ::close(fd);
  }
  return out;
}

void client_idle(const Target& target, int idle, std::chrono::milliseconds wait) {
  const IdleConnections idle_ones = open_idle(target, idle);
  const Closes closes = await_closes(idle_ones.fds, wait);
  const int answered = probes_answered(target, 20);
  std::printf("%d %d %d %d\n", idle_ones.not_connected, closes.closed, closes.refused, answered);
}

// Phase 4: `idle` connections from one device on the network that send
// nothing, opened as fast as they go, while this computer's requests with
// the token are timed on fresh connections, `probes` of them spread over
// the crowd and its aftermath. Figures: connections not made, answered 503,
// closed by the bridge in time; then probes answered, p50, p99, slowest.
void client_crowd(const Target& target, int idle, int probes, std::chrono::milliseconds wait) {
  IdleConnections idle_ones;
  std::atomic<bool> crowding{true};
  std::thread crowd([&] {
    idle_ones = open_idle(target, idle, kDevice);
    crowding = false;
  });
  std::vector<double> latencies;
  int answered = 0;
  for (int i = 0; i < probes; ++i) {
    // Half of the probes while the crowd comes, the rest after it.
    if (i == probes / 2) {
      while (crowding) std::this_thread::yield();
    }
    const auto begun = Clock::now();
    const int fd = connect_to(target, 10000ms);
    std::string buffer;
    if (fd >= 0 && send_all(fd, request_text(target, 1, i)) && read_answer(fd, buffer) == 200) ++answered;
    if (fd >= 0) ::close(fd);
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
  }
  crowd.join();
  const Closes closes = await_closes(idle_ones.fds, wait);
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies.empty() ? 0.0
                             : latencies[std::min(latencies.size() - 1,
                                                  static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
  };
  std::printf("%d %d %d %d %.2f %.2f %.2f\n", idle_ones.not_connected, closes.refused, closes.closed, answered, at(0.5),
              at(0.99), latencies.empty() ? 0.0 : latencies.back());
}

// Phase 3.
void client_load(const Target& target, int requests, int connections, int slow) {
  // Per connection, the latencies of reads and of saves.
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
  std::vector<std::vector<double>> save_latencies(static_cast<std::size_t>(connections));
  std::atomic<int> errors{0};
  std::atomic<int> slow_closed{0};
  std::atomic<int> slow_late{0};
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int s = 0; s < slow; ++s) {
    threads.emplace_back([&, s] {
      const int fd = connect_to(target, 5000ms);
      if (fd < 0) {
        ++slow_late;
        return;
      }
      // A head that never ends, a byte every 50 ms: the head's time limit
      // runs from the connection's start, not from its last byte.
      const std::string head = "GET /api/apps HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow-" + std::to_string(s) + ": ";
      const auto begun = Clock::now();
      bool closed = false;
      for (std::size_t i = 0; Clock::now() - begun < kHeadLimit * 6; ++i) {
        const char byte = i < head.size() ? head[i] : 'x';
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || closed_by_bridge(fd, 50ms)) {
          closed = true;
          break;
        }
      }
      if (closed && Clock::now() - begun < kHeadLimit * 4) {
        ++slow_closed;
      } else {
        ++slow_late;
      }
      ::close(fd);
    });
  }
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      const int share = requests / connections + (c < requests % connections ? 1 : 0);
      int fd = -1;
      std::string buffer;
      for (int i = 0; i < share; ++i) {
        if (fd < 0) {
          fd = connect_to(target, 10000ms);
          buffer.clear();
        }
        const auto begun = Clock::now();
        const int kind = c + i;
        const int status =
            fd >= 0 && send_all(fd, request_text(target, kind, c * 100000 + i)) ? read_answer(fd, buffer) : 0;
        auto& into = kind % 10 == 0 ? save_latencies : latencies;
        into[static_cast<std::size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
        if (status != 200) {
          ++errors;
          if (fd >= 0) ::close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) ::close(fd);
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const auto sorted = [](const std::vector<std::vector<double>>& lists) {
    std::vector<double> all;
    for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<double> reads = sorted(latencies);
  const std::vector<double> saves = sorted(save_latencies);
  std::vector<double> all = reads;
  all.insert(all.end(), saves.begin(), saves.end());
  std::sort(all.begin(), all.end());
  const auto at = [](const std::vector<double>& list, double q) {
    return list.empty()
               ? 0.0
               : list[std::min(list.size() - 1, static_cast<std::size_t>(q * static_cast<double>(list.size())))];
  };
  std::printf("%zu %d %.2f %.2f %.2f %d %d %.2f %d %.2f %.2f\n", all.size(), errors.load(), at(all, 0.5), at(all, 0.99),
              all.empty() ? 0.0 : all.back(), slow_closed.load(), slow_late.load(), seconds,
              probes_answered(target, 20), at(reads, 0.99), at(saves, 0.99));
}

int run_client(int argc, char** argv) {
  // The bridge's lowered limit is inherited: this side takes its own back.
  struct ::rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  const std::string_view phase = argv[2];
  Target target{static_cast<std::uint16_t>(std::atoi(argv[3])), argv[4]};
  if (phase == "idle" && argc == 7) {
    client_idle(target, std::atoi(argv[5]), std::chrono::milliseconds(std::atoi(argv[6])));
  } else if (phase == "crowd" && argc == 8) {
    client_crowd(target, std::atoi(argv[5]), std::atoi(argv[6]), std::chrono::milliseconds(std::atoi(argv[7])));
  } else if (phase == "load" && argc == 8) {
    client_load(target, std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}

// ---- the bridge's side ------------------------------------------------------

[[noreturn]] void setup_failed(const std::string& what) {
  std::fprintf(stderr, "load test: %s\n", what.c_str());
  std::exit(2);
}

struct Live {
  std::shared_ptr<factory::EphemeralFactory> tools;
  std::optional<bridge::SyncBridge> state;
  Target target;
};

Live start_bridge(const fs::path& root) {
  ::setenv("QUORVEL_DATA_DIR", root.c_str(), 1);
  ::setenv("QUORVEL_LOGS_DIR", (root / "logs").c_str(), 1);
  bridge::set_peer_view_for_test([](const ip::address& peer) {
    return peer == ip::make_address(kDevice) ? ip::make_address("192.0.2.20") : peer;
  });
  Live live;
  core::EventBus events = core::event_channel(1024);
  auto folders = factory::open_factory_dirs(root / "cache", root / "data", 0, false);
  if (!folders) setup_failed("the tool folders could not be made");
  live.tools = std::make_shared<factory::EphemeralFactory>(std::move(*folders), nullptr, events);
  factory::MiniAppDraft draft;
  draft.title = "Load tool";
  draft.html = "<!DOCTYPE html><html><head></head><body><p>rows</p></body></html>";
  draft.data = json::Value::object({{"rows", json::Value::array()}});
  if (!live.tools->create_app(kTool, core::LifespanTier::Project, draft)) setup_failed("the tool could not be made");
  auto state = bridge::start_companion_bridge_at(root / "outbox", live.tools, {}, events, 0);
  if (!state) setup_failed("the bridge could not be made");
  live.state = *state;
  bridge::ServerStart start;
  start.listen_on = std::vector<std::pair<ip::address, std::uint16_t>>{{ip::make_address("127.0.0.1"), 0}};
  core::block_on(bridge::start_companion_server(*live.state, std::move(start)));
  live.target = {bridge::bridge_port(*live.state), live.state->pairing_token};
  if (live.target.port == 0) setup_failed("the bridge does not listen");
  return live;
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

void set_file_limit(rlim_t soft) {
  struct ::rlimit files {};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min(soft, files.rlim_max);
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) setup_failed("the open-file limit could not be set");
}

// Runs this program as the client of one phase; its one line of figures.
std::vector<double> run_phase(const std::vector<std::string>& args, std::chrono::seconds limit) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) setup_failed("no pipe");
  std::vector<char*> argv;
  std::vector<std::string> all = {"quorvel_load_test", "--client"};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv("/proc/self/exe", argv.data());
    std::_Exit(5);
  }
  ::close(out[1]);
  std::string text;
  char chunk[512];
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (Clock::now() >= until) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<double> figures;
  const char* at = text.c_str();
  char* end = nullptr;
  for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
    figures.push_back(v);
    at = end;
  }
  return figures;
}

bridge::ServerLimits test_limits(std::size_t max_connections) {
  bridge::ServerLimits limits = bridge::server_limits();
  limits.request_head = kHeadLimit;
  limits.request_body = kHeadLimit * 2;
  limits.max_connections = max_connections;
  limits.accept_retry = 50ms;
  return limits;
}

int read_flag(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
      return std::atoi(argv[i] + name.size() + 1);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--client") return run_client(argc, argv);
  const int requests = read_flag(argc, argv, "-requests", 2000);
  const int connections = read_flag(argc, argv, "-connections", 50);
  const int slow = read_flag(argc, argv, "-slow", 20);

  std::string pattern = (fs::temp_directory_path() / "quorvel-load-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) setup_failed("no temporary folder");
  const fs::path root = pattern;
  std::atomic<int> pauses{0};
  bridge::set_accept_pause_hook_for_test([&pauses](std::string_view) { ++pauses; });
  // The lanes that serve connections are made at the first one: phase 1 has
  // them made while descriptors are short.
  bridge::set_server_limits_for_test(test_limits(4096));
  Live live = start_bridge(root);
  const std::string port = std::to_string(live.target.port);
  std::vector<std::string> failures;
  const auto started = Clock::now();

  // 1. Descriptors run out.
  struct ::rlimit before {};
  ::getrlimit(RLIMIT_NOFILE, &before);
  const std::size_t held = open_descriptors();
  set_file_limit(held + 40);
  const auto exhausted = run_phase({"idle", port, live.target.token, "200", "9000"}, 40s);
  set_file_limit(before.rlim_cur);
  if (exhausted.size() != 4) {
    failures.push_back("phase 1: the clients gave no figures");
  } else {
    std::printf(
        "load test, descriptors: limit %zu, 200 idle connections: %d not connected, %d closed by the bridge, "
        "accepting paused %d times; after them %d of 20 requests answered\n",
        held + 40, static_cast<int>(exhausted[0]), static_cast<int>(exhausted[1]), pauses.load(),
        static_cast<int>(exhausted[3]));
    if (pauses.load() == 0) failures.push_back("phase 1: the descriptors never ran out");
    if (exhausted[1] + exhausted[0] < 200) failures.push_back("phase 1: idle connections were kept past their time");
    if (exhausted[3] != 20) failures.push_back("phase 1: the bridge did not recover");
  }

  // 2. The cap.
  bridge::set_server_limits_for_test(test_limits(32));
  const auto capped = run_phase({"idle", port, live.target.token, "64", "5000"}, 30s);
  if (capped.size() != 4) {
    failures.push_back("phase 2: the clients gave no figures");
  } else {
    std::printf(
        "load test, cap of 32: 64 idle connections, %d answered 503, %d closed by the bridge; after them %d "
        "of 20 requests answered\n",
        static_cast<int>(capped[2]), static_cast<int>(capped[1]), static_cast<int>(capped[3]));
    if (capped[2] != 0) failures.push_back("phase 2: connections past the cap were refused, not given room");
    if (capped[1] != 64) failures.push_back("phase 2: idle connections were kept past their time");
    if (capped[3] != 20) failures.push_back("phase 2: the bridge did not recover");
  }

  // 3. Load, with slow clients.
  bridge::set_server_limits_for_test(test_limits(256));
  const auto load = run_phase(
      {"load", port, live.target.token, std::to_string(requests), std::to_string(connections), std::to_string(slow)},
      120s);
  if (load.size() != 11) {
    failures.push_back("phase 3: the clients gave no figures");
  } else {
    std::printf(
        "load test, %d requests over %d connections with %d slow clients: %d errors, p50 %.2f ms, p99 %.2f "
        "ms (reads %.2f ms, saves %.2f ms), slowest %.2f ms, %.1f s; %d slow clients closed in time, %d not; "
        "after them %d of 20 requests answered\n",
        static_cast<int>(load[0]), connections, slow, static_cast<int>(load[1]), load[2], load[3], load[9], load[10],
        load[4], load[7], static_cast<int>(load[5]), static_cast<int>(load[6]), static_cast<int>(load[8]));
    if (static_cast<int>(load[0]) != requests || load[1] != 0) failures.push_back("phase 3: requests failed");
    if (static_cast<int>(load[5]) != slow) failures.push_back("phase 3: slow clients were kept past their time");
    if (load[8] != 20) failures.push_back("phase 3: the bridge did not recover");
  }
  // 4. A crowd from one device on the network, under the usual descriptor
  // limit: this computer's requests are all answered while it comes.
  bridge::set_server_limits_for_test(test_limits(256));
  set_file_limit(1024);
  const auto crowd = run_phase({"crowd", port, live.target.token, "1100", "40", "5000"}, 60s);
  set_file_limit(before.rlim_cur);
  if (crowd.size() != 7) {
    failures.push_back("phase 4: the clients gave no figures");
  } else {
    std::printf(
        "load test, open-file limit 1024: 1100 idle connections from one device, %d not made, %d answered 503, "
        "%d closed by the bridge; meanwhile %d of 40 requests from this computer answered, p50 %.2f ms, p99 "
        "%.2f ms, slowest %.2f ms\n",
        static_cast<int>(crowd[0]), static_cast<int>(crowd[1]), static_cast<int>(crowd[2]), static_cast<int>(crowd[3]),
        crowd[4], crowd[5], crowd[6]);
    if (crowd[3] != 40) failures.push_back("phase 4: requests from this computer went unanswered");
    if (crowd[0] + crowd[2] < 1100) failures.push_back("phase 4: idle connections were kept past their time");
  }

  const auto data = live.tools->load_data(kTool);
  if (!data || !data->is_object()) failures.push_back("the tool's data does not read after the load");

  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("load test: %.1f s: %s\n", seconds, failures.empty() ? "the bridge held and recovered" : "FAILED");
  for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
  std::fflush(stdout);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  // The runtime's threads still serve: leave without waiting for them.
  std::_Exit(failures.empty() ? 0 : 1);
}
