// The client side of the local instance API: one request over a plain TCP
// connection to the running copy on the loopback interface.
//
// It is a client of its own, not core's HTTP client, because of when and how
// it runs: at start-up, before the shared runtime and the rest of the app
// exist, against a copy that may be hung. Each call has three limits of its
// own (to connect, to send, for each read: InstanceClientTimes) rather than
// one limit for the whole exchange, and an answer that stops coming is read
// as far as it came. The server is our own bridge, which answers with a
// length or in chunks and closes the connection (Connection: close), so the
// little of HTTP it needs is read here: the status line, whether the body is
// chunked, and the chunks.

#include "quorvel/shell/instance.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "quorvel/core/ascii.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::shell {
namespace {

using platform::UniqueFd;

int millis(std::chrono::milliseconds time) {
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(time.count(), INT_MAX));
}

timeval to_timeval(std::chrono::milliseconds time) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(time.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((time.count() % 1000) * 1000);
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean "no limit"
  return tv;
}

UniqueFd connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return {};
    pollfd waiting{fd.get(), POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, millis(limit));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Everything the server sends until it closes; an error or the read
// time-out ends the reading with what has come.
std::string read_until_closed(int fd) {
  std::string answer;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether the head (status line and fields, without the blank line) names
// chunked as the last transfer coding.
bool head_says_chunked(std::string_view head) {
  std::size_t start = head.find("\r\n");
  while (start != std::string_view::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? head.npos : end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && core::ascii_iequal(trim_ascii(line.substr(0, colon)), "transfer-encoding")) {
      std::string_view codings = line.substr(colon + 1);
      const std::size_t comma = codings.rfind(',');
      if (comma != std::string_view::npos) codings.remove_prefix(comma + 1);
      return core::ascii_iequal(trim_ascii(codings), "chunked");
    }
    start = end;
  }
  return false;
}

// The chunks of a chunked body joined; none when it is not well formed
// (the body is then taken as it came).
std::optional<std::string> join_chunks(std::string_view body) {
  std::string joined;
  while (true) {
    const std::size_t line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view size_text = body.substr(0, line_end);
    if (const std::size_t ext = size_text.find(';'); ext != std::string_view::npos) size_text = size_text.substr(0, ext);
    size_text = trim_ascii(size_text);
    if (size_text.empty() || size_text.size() > 15) return std::nullopt;
    std::size_t size = 0;
    for (char c : size_text) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      size = size * 16 + static_cast<std::size_t>(digit);
    }
    body.remove_prefix(line_end + 2);
    if (size == 0) return joined;  // trailer fields are not needed
    if (body.size() < size + 2 || body.substr(size, 2) != "\r\n") return std::nullopt;
    joined.append(body.substr(0, size));
    body.remove_prefix(size + 2);
  }
}

std::optional<std::string> answer_body(std::string_view answer) {
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string_view::npos || head_end < 12) return std::nullopt;
  const std::string_view status = answer.substr(0, 12);
  if (status != "HTTP/1.1 200" && status != "HTTP/1.0 200") return std::nullopt;
  const std::string_view body = answer.substr(head_end + 4);
  if (head_says_chunked(answer.substr(0, head_end))) {
    if (auto joined = join_chunks(body)) return core::unicode::lossy_utf8(*joined);
  }
  return core::unicode::lossy_utf8(body);
}

}  // namespace

std::optional<std::string> instance_http_request(const Running& record, std::string_view method,
                                                 std::string_view path, std::string_view body,
                                                 const InstanceClientTimes& times, std::string_view bridge_token) {
  UniqueFd fd = connect_loopback(record.port, times.connect);
  if (!fd) return std::nullopt;
  const timeval read_limit = to_timeval(times.read);
  const timeval write_limit = to_timeval(times.write);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &write_limit, sizeof write_limit);

  std::string request;
  request.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
  request.append("Host: 127.0.0.1:").append(std::to_string(record.port)).append("\r\n");
  request.append("Content-Type: application/json\r\n");
  request.append(kInstanceTokenHeader).append(": ").append(record.token).append("\r\n");
  if (!bridge_token.empty()) request.append("x-quorvel-token: ").append(bridge_token).append("\r\n");
  request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  request.append("Connection: close\r\n\r\n");
  request.append(body);
  if (!send_all(fd.get(), request)) return std::nullopt;
  return answer_body(read_until_closed(fd.get()));
}

}  // namespace quorvel::shell
