// Run by hand: the program's start-up figures.
//   1. exec to the companion bridge answering, headless (warm data folder);
//   2. the app's resident memory when idle, headless, 5 s after that;
//   3. exec to the main window's first paint (needs a display: run this
//      under xvfb-run); the program logs "window main shows its page" when
//      the window first draws after its page has loaded.
//
//   xvfb-run -a build/bench/shell_bench [runs]
//
// `shell_bench start [pairs] [--server-cpus LIST] [--poll-cpus LIST]`
// times the headless app beside `python3 -m http.server` (Debian's), the two
// in turn, the order alternating pair by pair: exec to the bridge (or the
// server) taking a connection, and each one's resident memory once idle.
// It prints the medians, the ratio of the medians and the pairs' ratios.
// The servers run on the --server-cpus, the polling on the --poll-cpus.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// Measures how long the program takes to start and how much memory it holds when idle, by
// launching it as a real child process again and again. The default run makes a temporary data
// folder, warms it with one uncounted start, then polls the token and port files and the bridge
// over HTTP for each timed start, and reads the child's stdout for the first paint. The "start"
// mode launches the app and Python's server through fork and exec on chosen processors and polls
// with bare TCP connections. Every start shares the one data folder, so a child is ended before
// the next is launched.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The child counts as headless because both display variables are taken out of its environment.
// Its stdout is a pipe, which the first-paint loop in main reads. A failed spawn ends the whole
// program, so callers need not check the result.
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

// One poll: both files are read afresh each time, since the child may write them at any moment,
// and only a 200 to a request carrying the token counts. `old_token` is the token the previous
// start left behind, or "" when there is none to tell apart.
bool bridge_answers(const fs::path& root, const std::string& old_token) {
  const std::string token = read_all(root / "data" / "pairing_token.txt");
  const std::string port = read_all(root / "data" / "project_apps" / "bridge_port.txt");
  // The data folder outlives each run, so both files from the last start are still there. Until
  // the token differs from the old one, this start has not written its own and a request would be
  // pointless.
  if (token.empty() || token == old_token || port.empty()) return false;
  http::Request request;
  request.url = "http://127.0.0.1:" + port + "/api/apps";
  request.headers.add("x-quorvel-token", token);
  // Callers look at their 30 s deadline only between polls, so one request must not hang for long.
  request.timeout = 1s;
  auto answer = http::send(request);
  return answer && answer->status == 200;
}

// Waits for the exit, at most 10 s, so that the next start does not normally overlap this one. The
// wait's result is dropped: the benchmark goes on either way.
void stop(platform::ChildProcess& child) {
  ::kill(child.pid(), SIGTERM);
  (void)child.wait_for(10s);
}

using quorvel_bench::resident_kib;

// `ms` is a copy, so sorting leaves the caller's order alone; it must not be empty. With an even
// count the upper of the two middle values is printed: for 10 runs that is ms[5], the sixth
// smallest.
void report(const char* what, std::vector<double> ms, const char* limit) {
  std::sort(ms.begin(), ms.end());
  fmt::print("{}: median {:.1f} ms, min {:.1f} ms, max {:.1f} ms over {} runs (target {})\n", what, ms[ms.size() / 2],
             ms.front(), ms.back(), ms.size(), limit);
}


// ---- the start beside python3 -m http.server

std::optional<cpu_set_t> parse_cpus(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t at = 0;
  // Walks the comma-separated pieces, each a single number or a range. "0-2,5" gives the piece
  // "0-2" (first 0, last 2), then `at` is 4 and the piece "5" has no dash, so first and last are
  // both 5: processors 0, 1, 2 and 5.
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string piece = list.substr(at, end - at);
    const std::size_t dash = piece.find('-');
    const int first = std::atoi(piece.substr(0, dash).c_str());
    const int last = dash == std::string::npos ? first : std::atoi(piece.substr(dash + 1).c_str());
    // A reversed range such as "5-2" rejects the whole list. Callers treat the empty result like
    // an option that was not given, so nothing is pinned.
    if (first < 0 || last < first) return std::nullopt;
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
    at = end + 1;
  }
  return set;
}

// Started with fork and exec, so that its processors are set before it runs.
pid_t start_pinned(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::optional<cpu_set_t>& cpus) {
  // Both pointer arrays are built before the fork, so the child makes only system calls. They
  // point into the caller's strings, which outlive the call, and end in a null pointer as execve
  // requires. execve does not search PATH, so argv[0] has to be a full path.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> vars;
  for (const auto& e : env) vars.push_back(const_cast<char*>(e.c_str()));
  vars.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The affinity mask survives execve and is inherited by the threads the program creates.
    if (cpus) ::sched_setaffinity(0, sizeof *cpus, &*cpus);
    // Input and output go to /dev/null so that the server's log lines neither reach the terminal
    // nor mix with the results. If execve returns, it has failed, and _exit leaves without running
    // the parent's exit handlers or flushing its copied stdio buffers.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(args[0], args.data(), vars.data());
    ::_exit(127);
  }
  return pid;
}

// True once the kernel completes the handshake, which needs only a listening socket: the server
// may not have called accept yet. On loopback a port without a listener refuses at once, so this
// can be called in a tight loop.
bool connects(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

void end_child(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto until = Clock::now() + 10s;
  // waitpid with WNOHANG returns 0 while the child still runs; any other result ends the loop.
  // After 10 s SIGKILL is sent and the wait blocks, so the child is reaped and its port let go
  // before the next start.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// Unlike `report`, this takes the mean of the two middle values for an even count: 1, 2, 3, 10
// gives 2.5. The list must not be empty, or n / 2 - 1 wraps around.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::string> environment_without_display(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An inherited QUORVEL_DATA_DIR is dropped too, so that the one in `extra` is the only entry;
    // with two, it would be up to the program which one counts.
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("QUORVEL_DATA_DIR="))
      continue;
    env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

struct Start {
  double ms = 0;
  // Stays -1 when the memory was not asked for.
  long idle_kib = -1;
};

// The time from `begin` to now, the connection just taken; with `idle`, the
// resident memory 5 s later. The child is ended either way.
Start answered(Clock::time_point begin, pid_t pid, bool idle) {
  Start out;
  // Taken before the idle wait, which must not count as start-up time.
  out.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  if (idle) {
    std::this_thread::sleep_for(5s);
    out.idle_kib = resident_kib(pid);
  }
  end_child(pid);
  return out;
}

// Exec to a connection taken; with `idle`, the resident memory 5 s later.
Start time_app(const fs::path& root, const std::optional<cpu_set_t>& cpus, bool idle) {
  // The file names the port before the bridge binds it.
  const fs::path port_file = root / "data" / "project_apps" / "bridge_port.txt";
  // The clock starts before the fork, so the fork and the pinning are part of the figure, for the
  // app and for Python alike.
  const auto begin = Clock::now();
  const pid_t pid = start_pinned({QUORVEL_PROGRAM}, environment_without_display({"QUORVEL_DATA_DIR=" + root.string()}),
                                 cpus);
  // There is no sleep between polls, so none is added to the measured time; the loop keeps a
  // processor busy, which is what --poll-cpus can move away from the servers. The file is read
  // again each turn because it may still hold the previous start's port.
  while (true) {
    const std::string port = read_all(port_file);
    if (!port.empty() && connects(static_cast<unsigned>(std::atoi(port.c_str())))) break;
    if (Clock::now() - begin > 30s) {
      std::fprintf(stderr, "the bridge did not answer\n");
      std::exit(1);
    }
  }
  return answered(begin, pid, idle);
}

// The port is fixed by the caller, so no file has to be read and the first poll can already
// connect. Otherwise timed in the same way as the app.
Start time_python(const fs::path& folder, unsigned port, const std::optional<cpu_set_t>& cpus, bool idle) {
  const auto begin = Clock::now();
  const pid_t pid =
      start_pinned({"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                    folder.string()},
                   environment_without_display({}), cpus);
  while (!connects(port)) {
    if (Clock::now() - begin > 30s) {
      std::fprintf(stderr, "python3 -m http.server did not answer\n");
      std::exit(1);
    }
  }
  return answered(begin, pid, idle);
}

// The address is left at port 0, so bind lets the kernel choose one and getsockname tells which.
// The socket is closed again for the Python server to bind that number.
unsigned free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

int start_beside_python(int argc, char** argv) {
  int pairs = 10;
  std::optional<cpu_set_t> server_cpus;
  std::optional<cpu_set_t> poll_cpus;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--server-cpus" && i + 1 < argc) {
      server_cpus = parse_cpus(argv[++i]);
    } else if (arg == "--poll-cpus" && i + 1 < argc) {
      poll_cpus = parse_cpus(argv[++i]);
    } else {
      pairs = std::max(1, std::atoi(arg.c_str()));
    }
  }
  // The mask is also inherited across fork: without --server-cpus the servers run on these
  // processors as well.
  if (poll_cpus) ::sched_setaffinity(0, sizeof *poll_cpus, &*poll_cpus);
  const fs::path root = fs::temp_directory_path() / fmt::format("quorvel-start-bench-{}", ::getpid());
  const fs::path served = root / "served";
  fs::create_directories(served);
  // A first start makes the folders and the example tools; one of each to
  // warm the page cache.
  (void)time_app(root, server_cpus, false);
  const unsigned port = free_port();
  (void)time_python(served, port, server_cpus, false);

  std::vector<double> app_ms, python_ms, ratios;
  for (int i = 0; i < pairs; ++i) {
    Start app, python;
    // Even pairs start the app first and odd pairs Python, so that neither always gains from
    // running second.
    if (i % 2 == 0) {
      app = time_app(root, server_cpus, false);
      python = time_python(served, port, server_cpus, false);
    } else {
      python = time_python(served, port, server_cpus, false);
      app = time_app(root, server_cpus, false);
    }
    app_ms.push_back(app.ms);
    python_ms.push_back(python.ms);
    // Below 1 the app was faster: 40 ms against 100 ms gives 0.40x.
    ratios.push_back(app.ms / python.ms);
    fmt::print("pair {}: the app {:.1f} ms, python3 -m http.server {:.1f} ms, {:.2f}x\n", i + 1, app.ms, python.ms,
               ratios.back());
  }
  const double app_median = median(app_ms), python_median = median(python_ms);
  std::sort(ratios.begin(), ratios.end());
  fmt::print("exec to a connection taken: the app {:.1f} ms, python3 -m http.server {:.1f} ms (medians of {})\n",
             app_median, python_median, pairs);
  // The two ratios can differ. Pairs of 10/20, 30/30 and 20/100 ms have medians 20 and 30, so
  // 0.67x, while their own ratios 0.5, 1 and 0.2 have the median 0.5x.
  fmt::print("the app / python: {:.2f}x (pairs: median {:.2f}x, {:.2f}x to {:.2f}x; target at most 0.5x)\n",
             app_median / python_median, median(ratios), ratios.front(), ratios.back());

  // Idle memory: three of each, in turn.
  std::vector<double> app_kib, python_kib;
  for (int i = 0; i < 3; ++i) {
    app_kib.push_back(static_cast<double>(time_app(root, server_cpus, true).idle_kib));
    python_kib.push_back(static_cast<double>(time_python(served, port, server_cpus, true).idle_kib));
  }
  const double a = median(app_kib), p = median(python_kib);
  // KiB become decimal megabytes: 50,000 KiB print as 51.2 MB.
  fmt::print("resident memory 5 s after the start: the app {:.1f} MB, python3 -m http.server {:.1f} MB, {:.2f}x "
             "(target at most 1.0x)\n",
             a * 1024.0 / 1e6, p * 1024.0 / 1e6, a / p);
  std::error_code ec;
  // The error_code overload does not throw when a file cannot be removed, so the results already
  // printed still end in a normal exit.
  fs::remove_all(root, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "start") == 0) return start_beside_python(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const fs::path root = fs::temp_directory_path() / fmt::format("quorvel-shell-bench-{}", ::getpid());
  fs::create_directories(root);

  // A first start makes the folders and the example tools.
  {
    auto child = start(root, true);
    // This start is not timed, so reaching the deadline only ends the wait.
    const auto until = Clock::now() + 30s;
    while (!bridge_answers(root, "") && Clock::now() < until) std::this_thread::sleep_for(5ms);
    stop(child);
  }

  std::vector<double> bridge_ms;
  long idle_kib = -1;
  for (int i = 0; i < runs; ++i) {
    // Has to be read before the child starts; afterwards it could already be the new token, and
    // bridge_answers would wait for a change that never comes.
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
    // Memory is sampled in the first run only, after its time is recorded, which spares the other
    // runs the 5 s wait.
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
    // Half as many runs as above but at least 3: 10 runs give 5 here, 2 give 3.
    for (int i = 0; i < std::max(3, runs / 2); ++i) {
      const auto begin = Clock::now();
      auto child = start(root, false);
      std::string line;
      bool painted = false;
      while (!painted && Clock::now() - begin < 30s) {
        // The wait is cut into steps of at most 1 s so that the 30 s deadline is checked even
        // while the program prints nothing.
        auto status = child.stdout_pipe().read_line_for(line, 1s);
        // A read error or a closed stdout means the line can no longer arrive, so the loop stops
        // at once instead of waiting out the 30 s.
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
