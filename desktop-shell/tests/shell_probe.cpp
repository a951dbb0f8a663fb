// A small program the shell's tests start as a real second process: it
// claims the single instance as start-up does and, once it is the app,
// serves the instance API on the loopback interface like the bridge (token
// checked, every action noted in <data>/actions.txt), writing instance.json
// with its port. Other modes end a stale copy, make sure an app runs, or run
// the crash handling.
//
//   shell_probe app [--background]    claim; print app / handed-over / blocked
//   shell_probe --background          the same (how ensure_main_instance starts it)
//   shell_probe claim-hold            claim, then hold the lock without serving
//   shell_probe end-stale <pid>       end_stale_instance on a record of that pid
//   shell_probe ensure                ensure_main_instance; print the port or none
//   shell_probe sleep                 sleep for a minute
//   shell_probe crash <kind> <what>   install crash handling, then fail (see crash())

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <stdexcept>
#include <thread>

#include "quorvel/core/folders.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/shell/bridge_port.hpp"
#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/instance.hpp"

namespace {

using namespace quorvel;

void note_action(const std::string& action) {
  const auto folder = shell::shell_state_folder();
  if (!folder) return;
  std::ofstream(*folder / "actions.txt", std::ios::app) << action << "\n";
}

std::string header_value(const std::string& head, std::string_view name) {
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    const std::size_t end = head.find("\r\n", pos);
    const std::string line = head.substr(pos, end - pos);
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
      std::string value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  }
  return {};
}

// Serves one request a connection until "quit" comes or a minute passes.
int serve_as_app() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    return 3;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);
  const std::string token = core::new_uuid_v4();
  shell::write_instance_record(port, token);
  std::cout << "app " << port << std::endl;

  const timeval limit{60, 0};
  ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  while (true) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) break;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string head = request.substr(0, request.find("\r\n\r\n"));
    const std::string path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
    const bool allowed = header_value(head, "x-quorvel-instance") == token;
    const std::string action = path.substr(path.rfind('/') + 1);
    const std::string answer = allowed ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"
                                       : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (allowed) note_action(action);
    [[maybe_unused]] const ssize_t sent = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(client);
    if (allowed && action == "quit") break;
  }
  shell::remove_instance_record();
  return 0;
}

// 100 waits of 50 ms, or as many as QUORVEL_PROBE_TRIES says.
shell::InstanceWait probe_wait() {
  shell::InstanceWait wait;
  const char* tries = std::getenv("QUORVEL_PROBE_TRIES");
  wait.tries = tries != nullptr ? std::atoi(tries) : 100;
  wait.interval = std::chrono::milliseconds(50);
  return wait;
}

int claim(bool background, bool serve) {
  const shell::InstanceWait wait = probe_wait();
  const shell::InstanceClaimed claimed = shell::claim_single_instance(background, wait);
  switch (claimed.claim) {
    case shell::InstanceClaim::HandedOver: std::cout << "handed-over" << std::endl; return 0;
    case shell::InstanceClaim::Blocked: std::cout << "blocked" << std::endl; return 1;
    case shell::InstanceClaim::NoLock: std::cout << "no-lock " << claimed.message << std::endl; return 1;
    case shell::InstanceClaim::BecomeApp: break;
  }
  if (serve) return serve_as_app();
  std::cout << "app" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

// Runs the crash test with each value of a "+"-separated list in turn (no
// wait), or faults directly: "overflow" (the main thread's stack), "abort",
// "throw" (an exception escaping a plain thread).
int recurse(int depth) {
  if (depth > 100000000) return 0;  // never reached: the stack ends first
  volatile char room[512];
  room[0] = static_cast<char>(depth);
  return recurse(depth + 1) + room[0];
}

int crash(const std::string& kind, const std::string& action) {
  shell::install_crash_handling(kind);
  if (action == "overflow") return recurse(0);
  if (action == "abort") std::abort();
  if (action == "throw") {
    std::thread([] { throw std::runtime_error("escaped"); }).join();
    return 0;
  }
  std::size_t start = 0;
  while (start <= action.size()) {
    const std::size_t plus = action.find('+', start);
    const std::string value = action.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    ::setenv("QUORVEL_CRASH_TEST", value.c_str(), 1);
    shell::CrashTestSeams seams;
    seams.delay = std::chrono::milliseconds(0);
    seams.run_script_in_page = [](std::string_view script) { std::cout << "script " << script << std::endl; };
    auto thread = shell::start_crash_test(std::move(seams));
    if (thread.joinable()) thread.join();
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  std::cout << "survived" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  auto has = [&](std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
      if (flag == argv[i]) return true;
    }
    return false;
  };
  if (mode == "app" || mode == "--background") return claim(has("--background"), true);
  if (mode == "claim-hold") return claim(true, false);
  if (mode == "end-stale" && argc > 2) {
    shell::end_stale_instance(
        {.pid = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)), .port = 1, .token = "x", .folder = {}});
    return 0;
  }
  if (mode == "ensure") {
    const auto running = shell::ensure_main_instance(probe_wait());
    std::cout << (running ? std::to_string(running->port) : std::string("none")) << std::endl;
    return 0;
  }
  if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (mode == "crash" && argc > 3) return crash(argv[2], argv[3]);
  std::cerr << "shell_probe: unknown mode\n";
  return 2;
}
