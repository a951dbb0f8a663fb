// The loopback server of settings_support.hpp (no tests of its own).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "settings_support.hpp"

namespace shell_test {

// The port is known before the acceptor thread starts, so port() and base_url() can be used as
// soon as the constructor returns.
LoopbackServer::LoopbackServer(Respond respond) : respond_(std::move(respond)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads back which one.
  address.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      // The 20 ms limit lets the loop notice stopping_ even when no client connects.
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

// The acceptor is joined first so that no connection is added afterwards. The threads are joined
// outside the lock because serve() takes mutex_ itself. A second call finds nothing left to do, so
// the destructor may follow an explicit stop().
void LoopbackServer::stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

std::vector<SeenRequest> LoopbackServer::requests() {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackServer::serve(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ::close(fd);
      return;
    }
    head.append(buffer, static_cast<std::size_t>(got));
  }
  SeenRequest request;
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  request.method = head.substr(0, first_space);
  request.path = head.substr(first_space + 1, second_space - first_space - 1);
  std::string lower;
  for (char c : head) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (const auto at = lower.find("\r\nrange: "); at != std::string::npos) {
    // The lowered copy has the same length as head, so its offsets fit both; 9 is the length of
    // the searched text, line break included.
    const auto start = at + 9;
    request.range = head.substr(start, head.find("\r\n", start) - start);
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before answering, so a test can see the request while its answer stalls.
    seen_.push_back(request);
  }
  const Send send = [fd](std::string_view bytes) {
    // One send may take part of the bytes, so the rest is retried; MSG_NOSIGNAL turns a closed
    // client into false instead of a fatal signal.
    while (!bytes.empty()) {
      const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  };
  respond_(request, send, stopping_);
  ::close(fd);
}

}  // namespace shell_test
