/*
 * Runs a small HTTP server on a thread of its own, which starts in the constructor and ends in the
 * destructor. The thread takes one connection, reads its request, stores it, asks the handler for
 * an answer, sends that and closes the connection before it takes the next. The mutex guards the
 * handler, the stored requests and the stop flag, which the test's threads share with the serving
 * thread; the condition variable tells of new requests and of the stop.
 */
#include "quorvel/testing/stub_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace quorvel::testing {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// from 0x80 on may be.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take just a part of the data, so the loop goes on with the rest. MSG_NOSIGNAL makes
    // a closed peer an error here instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one request (head and a body of Content-Length bytes); false when
// the peer went away first.
bool read_request(int fd, StubRequest& out) {
  std::string data;
  char buffer[8192];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // A peer that stays silent for five seconds is given up like one that closed.
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    // The whole of `data` is searched again after each read, because the blank line may arrive
    // split over two reads.
    head_end = data.find("\r\n\r\n");
  }
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.find(' ', sp1 + 1);
  out.method = request_line.substr(0, sp1);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from 4
  // on: "/a?b=1".
  out.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  while (line_end != std::string::npos) {
    const std::size_t next = head.find("\r\n", line_end + 2);
    const std::string line =
        head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // A header sent twice keeps its last value.
      out.headers[lower(line.substr(0, colon))] = value;
    }
    line_end = next;
  }
  std::size_t length = 0;
  if (auto it = out.headers.find("content-length"); it != out.headers.end()) length = std::stoul(it->second);
  // The first reads may have taken in a part of the body along with the head; the loop below
  // fetches what is still missing up to `length`.
  out.body = data.substr(head_end + 4);
  while (out.body.size() < length) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    out.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

StubService::StubService(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then tells.
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket listens and port_ is set: a client may connect as soon as the
  // constructor returns.
  thread_ = std::thread([this] { serve(); });
}

StubService::~StubService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The thread uses listen_fd_ until it ends, so the socket is closed after the join and not
  // before.
  thread_.join();
  ::close(listen_fd_);
}

std::string StubService::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<StubRequest> StubService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void StubService::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  // Counts from the next request on; one being answered already has its own copy of the old
  // handler.
  handler_ = std::move(handler);
}

bool StubService::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void StubService::serve() {
  for (;;) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The short limit makes the loop come back to look at stopping_ even when nobody connects.
    const int ready = ::poll(&p, 1, 100);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (ready <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    StubRequest request;
    if (!read_request(fd, request)) {
      ::close(fd);
      continue;
    }
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Stored before the answer goes out, so a client that has its answer finds the request in
      // requests().
      requests_.push_back(request);
      // The copy lets the handler run without the lock, so it may itself call requests() or
      // set_handler() without a deadlock.
      handler = handler_;
    }
    changed_.notify_all();
    const StubAnswer answer = handler(request);
    if (answer.pause.count() > 0) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, answer.pause, [&] { return stopping_; });
    }
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " Stub\r\n";
    bool has_length = false;
    for (const auto& [name, value] : answer.headers) {
      text += name + ": " + value + "\r\n";
      // A length given by the handler stands as it is, even one that does not fit the body.
      has_length = has_length || lower(name) == "content-length";
    }
    if (!has_length) text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    if (send_all(fd, text)) send_all(fd, answer.body);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

}  // namespace quorvel::testing
