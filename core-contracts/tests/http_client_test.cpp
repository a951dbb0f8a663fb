#include "quorvel/core/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quorvel/testing/support.hpp"

namespace quorvel::core::http {
// Lets test failures name the kind.
void PrintTo(ErrorKind kind, std::ostream* out) { *out << error_kind_name(kind); }
}  // namespace quorvel::core::http

namespace {

using namespace std::chrono_literals;
namespace http = quorvel::core::http;
using http::ErrorKind;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- a small loopback server

bool iequal(std::string_view a, std::string_view b) {
  // The sizes are compared first, so std::equal cannot read past the end of b. The casts are
  // needed because std::tolower is undefined for negative values other than EOF, which a plain
  // char may hold.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Owns its strings, since the buffer they were read from is erased afterwards. Headers keep their
// arrival order and their repeats.
struct Received {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Returns the first match. A header sent with an empty value gives an empty string, a missing
  // one gives nullopt; the X-Empty check depends on that difference.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (iequal(n, name)) return v;
    return std::nullopt;
  }
};

// One accepted connection, seen from the server's side.
class Conn {
public:
  // Does not take ownership of fd: the worker that made the Conn closes it after the handler has
  // returned.
  Conn(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // One request: head, then a body of its Content-Length.
  std::optional<Received> read_request() {
    // One deadline covers head and body together, so a client that trickles bytes cannot stretch
    // the wait.
    const auto deadline = Clock::now() + 5s;
    size_t end;
    // The search starts from the front after each read, so a blank line split over two reads is
    // still found.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill(deadline)) return std::nullopt;
    Received r;
    // A view into buffer_ without the blank line. buffer_ must not change until the method, target
    // and headers have been copied into r.
    std::string_view head(buffer_.data(), end);
    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.find(' ', sp1 + 1);
    r.method = std::string(request_line.substr(0, sp1));
    r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    // Because head stops before the blank line, the last header has no CRLF of its own: find gives
    // npos, substr takes the rest and the loop ends after that line. For "GET / HTTP/1.1\r\nA: 1",
    // line_end is 14, 16 characters are dropped, and "A: 1" is the last line.
    while (line_end != std::string_view::npos) {
      head.remove_prefix(line_end + 2);
      line_end = head.find("\r\n");
      std::string_view line = head.substr(0, line_end);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // The 4 skips the CRLF CRLF. What stays in buffer_ is the part of the body that arrived
    // together with the head.
    buffer_.erase(0, end + 4);
    size_t length = 0;
    // Without the header, or with a value that does not start with a digit, length stays 0 and the
    // body is taken as empty.
    if (auto cl = r.header("Content-Length")) std::from_chars(cl->data(), cl->data() + cl->size(), length);
    while (buffer_.size() < length)
      if (!fill(deadline)) return std::nullopt;
    r.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return r;
  }

  // Whatever the client sends first (for clients that do not speak HTTP).
  std::string read_some() {
    // One read is enough here, and its result is ignored: a client that sends nothing within 2
    // seconds gives an empty string.
    fill(Clock::now() + 2s);
    return std::exchange(buffer_, {});
  }

  // Loops because the kernel may take only part of the data. MSG_NOSIGNAL turns a write to a
  // closed connection into an error instead of a SIGPIPE, which would end the test process. False
  // tells a handler that sends in a loop that the client has gone.
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Holds the connection open until the client hangs up (true) or the
  // limit passes; the client's own limits are what the tests look at.
  bool wait_for_hangup(std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    // Waiting in steps of 20 ms lets the loop notice a stopping server soon, so the destructor
    // need not sit out the whole limit.
    while (Clock::now() < deadline && !stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char scratch[4096];
      ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as a
      // hang-up. Data that arrives is discarded and the wait goes on.
      if (n <= 0) return true;
    }
    return false;
  }

  // Sleeps, but returns false at once when the client hangs up.
  bool pause(std::chrono::milliseconds span) { return !wait_for_hangup(span); }

private:
  // Appends the bytes of a single read to buffer_, so callers loop until they have enough. False
  // covers a passed deadline, a stopping server, a closed connection and a read error alike, and
  // the callers do not tell them apart.
  bool fill(Clock::time_point deadline) {
    while (Clock::now() < deadline && !stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    return false;
  }

  int fd_;
  // Belongs to the TestServer, which joins its workers before its members go away, so the
  // reference stays valid for the life of a Conn.
  const std::atomic<bool>& stopping_;
  std::string buffer_;
};

// Binds to port 0, which makes the kernel pick a free port, then reads the choice back into addr,
// in network byte order. It leaves listening to the caller, because the refused-connection tests
// need a port that is taken but accepts nothing. Returns -1 if the socket cannot be made or bound.
int loopback_socket(sockaddr_in& addr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return fd;
}

// Serves each connection on its own thread with the test's handler.
class TestServer {
public:
  using Handler = std::function<void(Conn&)>;

  // The socket already listens when the constructor returns, so a client may connect before the
  // acceptor thread has run; its connection waits in the queue. The thread starts last because
  // accept_loop uses listen_fd_.
  explicit TestServer(Handler handler) : handler_(std::move(handler)) {
    sockaddr_in addr;
    listen_fd_ = loopback_socket(addr);
    if (listen_fd_ < 0 || ::listen(listen_fd_, 64) != 0) throw std::runtime_error("test server did not start");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. The flag ends the accept loop and the waits inside Conn, joining the
  // acceptor stops workers_ from growing, and only then can the workers be joined. The socket is
  // closed once no thread uses it.
  ~TestServer() {
    stopping_ = true;
    acceptor_.join();
    for (auto& w : workers_) w.join();
    ::close(listen_fd_);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int connections() const { return accepted_.load(); }

private:
  void accept_loop() {
    while (!stopping_) {
      // A poll of at most 20 ms lets the loop see stopping_ even when no client connects; a plain
      // accept would block the destructor's join.
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Counted before the worker starts, so a client that has its answer can rely on
      // connections() including its own connection.
      ++accepted_;
      // fd is captured by value because the loop variable is gone by the time the worker runs.
      // Exceptions from a handler are swallowed, since one that left the thread function would
      // call std::terminate. The closing steps also mark the end of a body that was sent without a
      // length.
      workers_.emplace_back([this, fd] {
        Conn conn(fd, stopping_);
        try {
          handler_(conn);
        } catch (...) {
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
      });
    }
  }

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // only the acceptor touches it until the join
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Announces the close because a worker runs its handler once and then closes the socket; that is
// what lets tests count exchanges by connections. With neither a length nor a chunked field given,
// the body runs until the close.
std::string head_of(int status, std::string_view reason, const Fields& fields) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [n, v] : fields) out += n + ": " + v + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out;
}

// A complete answer with its Content-Length.
std::string answer(int status, std::string_view reason, std::string_view body, Fields fields = {}) {
  fields.emplace_back("Content-Length", std::to_string(body.size()));
  return head_of(status, reason, fields) + std::string(body);
}

// Frames data as one HTTP chunk, with its size in hex: 7000 bytes start with "1b58". Empty data
// would give "0\r\n\r\n", which is the end marker of a chunked body, so pass only non-empty
// pieces.
std::string chunk(std::string_view data) {
  char hex[20];
  auto end = std::to_chars(hex, hex + sizeof hex, data.size(), 16).ptr;
  return std::string(hex, end) + "\r\n" + std::string(data) + "\r\n";
}

// Reads the request, stores it, sends `reply`.
TestServer::Handler replying(std::string reply, std::shared_ptr<std::vector<Received>> seen = nullptr,
                             std::shared_ptr<std::mutex> lock = nullptr) {
  // The handler holds shared pointers, so the vector and mutex live as long as any copy of it.
  // Passing seen requires passing lock too, because lock is dereferenced whenever seen is set.
  return [reply = std::move(reply), seen, lock](Conn& c) {
    auto r = c.read_request();
    if (!r) return;
    if (seen) {
      std::lock_guard g(*lock);
      // Stored before the reply goes out, so the record is there once the client has its answer.
      seen->push_back(*r);
    }
    c.send(reply);
  };
}

// The duration lets a test tell a failure the client raised at once from one that came only when a
// time limit ran out.
struct Timed {
  std::expected<http::Response, http::Error> result;
  Clock::duration elapsed;
};

Timed timed_send(const http::Request& request) {
  auto start = Clock::now();
  auto result = http::send(request);
  return {std::move(result), Clock::now() - start};
}

// These limits are shorter than the 10 seconds a handler may hold a connection in wait_for_hangup,
// so a client that waits too long fails its test instead of being rescued by the server. Tests
// about limits set their own.
http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  r.timeout = 5s;
  r.connect_timeout = 2s;
  return r;
}

// Accepts either outcome, so an assertion can print it without first checking which one it has.
std::string kind_of(const std::expected<http::Response, http::Error>& r) {
  return r ? "ok" : std::string(http::error_kind_name(r.error().kind)) + ": " + r.error().message;
}

// A proxy from the environment must not take the loopback requests away.
class HttpClient : public ::testing::Test {
  // Both spellings are set because either may be consulted. As fixture members, the guards are in
  // place before a test body runs and are destroyed after it.
  quorvel::testing::EnvGuard no_proxy_{"no_proxy", "*"};
  quorvel::testing::EnvGuard no_proxy_upper_{"NO_PROXY", "*"};
};

// ---------------------------------------------------------------- vocabulary

TEST(HttpReasonPhrase, StandardCodesAndUnknownOnes) {
  const std::pair<int, std::string_view> cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {304, "Not Modified"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {404, "Not Found"},
      {413, "Payload Too Large"},
      {416, "Range Not Satisfiable"},
      {418, "I'm a teapot"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {503, "Service Unavailable"},
      {511, "Network Authentication Required"},
      // Unknown codes, the ends of the table and around them.
      {0, ""},
      {-1, ""},
      {99, ""},
      {199, ""},
      {299, ""},
      {306, ""},
      {419, ""},
      {512, ""},
      {600, ""},
      {999, ""},
  };
  // The code is printed on a mismatch, since an empty phrase alone would not show which entry
  // failed.
  for (const auto& [code, phrase] : cases) EXPECT_EQ(http::reason_phrase(code), phrase) << code;
}

TEST(HttpHeaders, LookupIgnoresCaseAndKeepsRepeats) {
  http::Headers h;
  h.add("Content-Type", "text/plain");
  h.add("Set-Cookie", "a=1");
  h.add("set-cookie", "b=2");
  EXPECT_EQ(h.get("content-TYPE"), "text/plain");
  // With repeated names, get gives the first one added, while get_all gives both in the order they
  // were added.
  EXPECT_EQ(h.get("Set-Cookie"), "a=1");
  EXPECT_EQ(h.get_all("SET-COOKIE"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_FALSE(h.get("Content-Length"));
  // One letter short of a stored name: a prefix must not match.
  EXPECT_FALSE(h.get("Content-Typ"));

  // Replaces both cookies with a single entry, so three entries become two, and Content-Type keeps
  // its place at the front.
  h.set("SET-cookie", "c=3");
  EXPECT_EQ(h.get_all("set-cookie"), (std::vector<std::string_view>{"c=3"}));
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(h.entries().front().name, "Content-Type");
}

// ---------------------------------------------------------------- round trips

TEST_F(HttpClient, MethodsCarryHeadersAndBodies) {
  // content_type serves twice: as the header to send and as the one expected to arrive. nullopt
  // therefore also checks that the client adds no default type of its own.
  struct Case {
    http::Method method;
    std::string_view wire;
    std::string body;
    std::optional<std::string> content_type;
  };
  const Case cases[] = {
      {http::Method::Get, "GET", "", std::nullopt},
      {http::Method::Head, "HEAD", "", std::nullopt},
      {http::Method::Post, "POST", R"({"a":1})", "application/json"},
      {http::Method::Post, "POST", "", std::nullopt},
      // Big enough that curl would otherwise wait for "100 Continue".
      {http::Method::Post, "POST", std::string(2 * 1024 * 1024, 'x'), std::nullopt},
      {http::Method::Put, "PUT", "new content", "text/plain"},
      {http::Method::Patch, "PATCH", R"({"b":2})", "application/json"},
      {http::Method::Delete, "DELETE", "", std::nullopt},
      {http::Method::Delete, "DELETE", "why", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wire) + " with " + std::to_string(c.body.size()) + " body bytes");
    // Declared before the server so that they outlive the worker that writes them. The mutex is
    // needed because the worker and the test thread both touch seen.
    std::mutex lock;
    std::optional<Received> seen;
    TestServer server([&](Conn& conn) {
      auto r = conn.read_request();
      if (!r) return;
      {
        std::lock_guard g(lock);
        seen = *r;
      }
      const std::string body = "echo:" + std::to_string(r->body.size());
      std::string reply =
          head_of(200, "OK", {{"Content-Length", std::to_string(body.size())}, {"x-Seen-Method", r->method}});
      // A HEAD answer announces the length of a body it does not carry. For an empty request body
      // that is 6, for "echo:0", and the client must not wait for those bytes.
      if (r->method != "HEAD") reply += body;
      conn.send(reply);
    });

    http::Request request = get(server.url("/echo?q=1"));
    request.method = c.method;
    request.body = c.body;
    request.headers.add("X-Trace", "abc 123");
    request.headers.add("Authorization", "Bearer t0k");
    // A header without a value must still reach the server as an empty header and not be dropped
    // on the way.
    request.headers.add("X-Empty", "");
    if (c.content_type) request.headers.add("Content-Type", *c.content_type);

    auto result = http::send(request);
    ASSERT_TRUE(result) << kind_of(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->reason, "OK");
    EXPECT_EQ(result->headers.get("X-SEEN-METHOD"), c.wire);
    // The server reports the number of bytes it read, so this also shows that the 2 MiB body
    // arrived in full: "echo:2097152".
    EXPECT_EQ(result->body, c.method == http::Method::Head ? "" : "echo:" + std::to_string(c.body.size()));
    EXPECT_FALSE(result->partial);

    std::lock_guard g(lock);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, c.wire);
    EXPECT_EQ(seen->target, "/echo?q=1");
    EXPECT_EQ(seen->body, c.body);
    EXPECT_EQ(seen->header("X-Trace"), "abc 123");
    EXPECT_EQ(seen->header("Authorization"), "Bearer t0k");
    EXPECT_EQ(seen->header("X-Empty"), "");
    // An Expect header would make the client wait for an interim answer that this server never
    // sends.
    EXPECT_FALSE(seen->header("Expect"));
    EXPECT_EQ(seen->header("Content-Type"), c.content_type);
    EXPECT_FALSE(seen->header("Range"));
  }
}

TEST_F(HttpClient, AnswerHeadComesFromTheFinalAnswerWithOurPhrases) {
  struct Case {
    std::string reply;
    int status;
    std::string_view reason;
  };
  // Each reply is a raw answer paired with the status and phrase the client should report. The
  // phrase is looked up by code, so 299, which has no standard phrase, gives an empty one whatever
  // the server wrote.
  const Case cases[] = {
      // The server's own phrase does not matter.
      {answer(404, "Nope", "missing"), 404, "Not Found"},
      {answer(299, "Whatever", "odd"), 299, ""},
      {answer(503, "", "later"), 503, "Service Unavailable"},
      // An interim answer's fields are not the final answer's.
      {"HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" + answer(201, "Created", "made"), 201, "Created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TestServer server(replying(c.reply));
    auto result = http::send(get(server.url()));
    ASSERT_TRUE(result) << kind_of(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->reason, c.reason);
    EXPECT_FALSE(result->headers.contains("X-Interim"));
  }

  // Written out by hand because head_of cannot produce these shapes: repeated names, padding
  // around a value, and a value folded onto a second line. The padding must go, and the folded
  // parts must be joined by one space.
  TestServer server(replying(
      "HTTP/1.1 200 OK\r\nX-MiXeD-Case: v\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nX-Padded:   spaced value  \r\n"
      "X-Folded: one\r\n two\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi"));
  auto result = http::send(get(server.url()));
  ASSERT_TRUE(result) << kind_of(result);
  EXPECT_EQ(result->headers.get("x-mixed-case"), "v");
  EXPECT_EQ(result->headers.get_all("SET-COOKIE"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(result->headers.get("x-padded"), "spaced value");
  EXPECT_EQ(result->headers.get("x-folded"), "one two");
  EXPECT_EQ(result->body, "hi");
}

TEST_F(HttpClient, CallsFromManyThreadsAtOnce) {
  // Echoes the X-Id of the request, so an answer that reached the wrong thread would carry the
  // wrong id.
  TestServer server([](Conn& c) {
    auto r = c.read_request();
    if (r) c.send(answer(200, "OK", r->header("X-Id").value_or("none")));
  });
  constexpr int kThreads = 8;
  constexpr int kEach = 4;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives the joins below. Ids look like "3-2", thread first, and
    // no two requests share one.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        http::Request request = get(server.url());
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        request.headers.add("X-Id", id);
        auto result = http::send(request);
        if (result && result->body == id) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 4 requests each must give 32 matching answers. A failed or mixed-up exchange
  // only lowers the count.
  EXPECT_EQ(good.load(), kThreads * kEach);
}

// ---------------------------------------------------------------- body cap

TEST_F(HttpClient, BodyCapRefusesAsSoonAsItIsPassed) {
  // The ways an answer can show where its body ends. LengthHeadOnly announces a length and sends
  // no body, so a refusal there has to come from the header alone.
  enum class Framing { Length, LengthHeadOnly, Chunked, Close };
  struct Case {
    const char* name;
    http::Method method;
    Framing framing;
    std::uint64_t size;  // announced (LengthHeadOnly) or sent
    std::optional<std::uint64_t> cap;
    bool streamed;
    bool refused;
  };
  // The pairs at the cap and one past it pin the boundary: a body of exactly max_body_bytes is
  // accepted, one more byte is refused. The HEAD case passes with a cap of 10 because no body
  // follows.
  const Case cases[] = {
      {"length at the cap", http::Method::Get, Framing::Length, 1000, 1000, false, false},
      {"length one past the cap", http::Method::Get, Framing::Length, 1001, 1000, false, true},
      {"announced length past the cap, nothing sent", http::Method::Get, Framing::LengthHeadOnly, 1001, 1000, false,
       true},
      {"huge announced length", http::Method::Get, Framing::LengthHeadOnly, 1'000'000'000'000, 1 << 20, false, true},
      {"HEAD announcing more than the cap", http::Method::Head, Framing::LengthHeadOnly, 1'000'000'000, 10, false,
       false},
      {"chunked at the cap", http::Method::Get, Framing::Chunked, 50'000, 50'000, false, false},
      {"chunked one past the cap", http::Method::Get, Framing::Chunked, 50'001, 50'000, false, true},
      {"chunked past the cap, streamed", http::Method::Get, Framing::Chunked, 50'001, 50'000, true, true},
      {"until close at the cap", http::Method::Get, Framing::Close, 100'000, 100'000, false, false},
      {"until close past the cap", http::Method::Get, Framing::Close, 100'001, 100'000, false, true},
      {"until close past the cap, streamed", http::Method::Get, Framing::Close, 100'001, 100'000, true, true},
      {"no cap", http::Method::Get, Framing::Close, 300'000, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&c](Conn& conn) {
      if (!conn.read_request()) return;
      const std::string body(c.framing == Framing::LengthHeadOnly ? 0 : c.size, 'b');
      switch (c.framing) {
        case Framing::Length:
        case Framing::LengthHeadOnly:
          conn.send(head_of(200, "OK", {{"Content-Length", std::to_string(c.size)}}) + body);
          break;
        case Framing::Chunked:
          conn.send(head_of(200, "OK", {{"Transfer-Encoding", "chunked"}}));
          // Pieces of 7000 bytes spread the body over several chunks: 50'001 bytes make seven full
          // ones and a last one of 1001, so the cap is passed only in the final chunk.
          for (size_t at = 0; at < body.size(); at += 7000) conn.send(chunk(std::string_view(body).substr(at, 7000)));
          // A refused body gets no end marker, so the client cannot take the answer as complete
          // and has to act on the byte count.
          if (!c.refused) conn.send("0\r\n\r\n");
          break;
        case Framing::Close: conn.send(head_of(200, "OK", {}) + body); break;
      }
      // A refused answer must end on the client's side, not by the server
      // finishing: the server holds on past the client's time limit.
      if (c.refused || c.method == http::Method::Head) conn.wait_for_hangup();
    });

    http::Request request = get(server.url());
    request.method = c.method;
    request.max_body_bytes = c.cap;
    request.timeout = 5s;
    std::uint64_t streamed = 0;
    if (c.streamed)
      request.on_chunk = [&](std::string_view data) {
        streamed += data.size();
        return true;
      };

    auto [result, elapsed] = timed_send(request);
    if (c.refused) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ErrorKind::TooLarge) << result.error().message;
      // Well below the request's 5 second limit, which shows that the cap ended the exchange and
      // not the timeout.
      EXPECT_LT(elapsed, 2s);
      // A streaming receiver may see bytes before the refusal, but never more than the cap.
      // Without streaming the count is simply 0.
      EXPECT_LE(streamed, *c.cap);
    } else {
      ASSERT_TRUE(result) << kind_of(result);
      EXPECT_EQ(result->body.size(), c.method == http::Method::Head ? 0 : c.size);
    }
  }
}

TEST_F(HttpClient, EndlessHeadersAreRefused) {
  TestServer server([](Conn& conn) {
    if (!conn.read_request()) return;
    conn.send("HTTP/1.1 200 OK\r\n");
    const std::string line = "X-Filler: " + std::string(1000, 'h') + "\r\n";
    // Ends only when send fails, which happens once the client has closed the connection. Each
    // line is 1012 bytes long, and no blank line ever ends the head.
    while (conn.send(line)) {
    }
  });
  auto [result, elapsed] = timed_send(get(server.url()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::TooLarge) << result.error().message;
  EXPECT_LT(elapsed, 2s);
}

// ---------------------------------------------------------------- time limits

TEST_F(HttpClient, TimeLimitsEndStalledAndSlowExchanges) {
  // What the server does after reading the request. Only FastBody finishes its answer in time; the
  // others make the client run into one of its limits.
  enum class Server { StallBeforeAnswer, StallMidBody, Trickle, FastBody };
  struct Case {
    const char* name;
    Server server;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds connect_timeout;
    std::optional<http::LowSpeedLimit> low_speed;
    std::optional<ErrorKind> expected;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
  };
  // The lower bounds leave 50 to 100 ms of slack under the limit being tested, and the upper
  // bounds are wide for a loaded machine. In the two trickle cases the same slow server gives
  // TooSlow or Timeout, depending on whether the one second low-speed period or the whole limit
  // ends first.
  const Case cases[] = {
      {"stall before the answer", Server::StallBeforeAnswer, 300ms, 2s, std::nullopt, ErrorKind::Timeout, 250ms, 4s},
      {"stall in the body", Server::StallMidBody, 300ms, 2s, std::nullopt, ErrorKind::Timeout, 250ms, 4s},
      // Connected in time, so a short connect limit must not be what is
      // reported.
      {"stall after a quick connect", Server::StallBeforeAnswer, 800ms, 300ms, std::nullopt, ErrorKind::Timeout, 700ms,
       4s},
      {"trickle below the floor", Server::Trickle, 10s, 2s, http::LowSpeedLimit{1000, 1s}, ErrorKind::TooSlow, 900ms,
       6s},
      {"trickle, whole limit first", Server::Trickle, 300ms, 2s, http::LowSpeedLimit{1000, 1s}, ErrorKind::Timeout,
       250ms, 4s},
      {"fast body above the floor", Server::FastBody, 5s, 2s, http::LowSpeedLimit{1000, 1s}, std::nullopt, 0ms, 4s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&c](Conn& conn) {
      if (!conn.read_request()) return;
      switch (c.server) {
        case Server::StallBeforeAnswer: conn.wait_for_hangup(); break;
        case Server::StallMidBody:
          // Sends 10 of the 100 announced bytes, so the client has a head and part of a body when
          // the stall begins.
          conn.send(head_of(200, "OK", {{"Content-Length", "100"}}) + std::string(10, 'x'));
          conn.wait_for_hangup();
          break;
        case Server::Trickle:
          conn.send(head_of(200, "OK", {}));
          // One byte every 100 ms is about 10 bytes per second, far below the floor of 1000, and a
          // hundred rounds last about 10 seconds. The loop stops early when the client hangs up.
          for (int i = 0; i < 100 && conn.send("x"); ++i)
            if (!conn.pause(100ms)) break;
          break;
        case Server::FastBody: conn.send(head_of(200, "OK", {}) + std::string(256 * 1024, 'f')); break;
      }
    });
    http::Request request = get(server.url());
    request.timeout = c.timeout;
    request.connect_timeout = c.connect_timeout;
    request.low_speed = c.low_speed;

    auto [result, elapsed] = timed_send(request);
    if (c.expected) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, *c.expected) << result.error().message;
    } else {
      ASSERT_TRUE(result) << kind_of(result);
      EXPECT_EQ(result->body.size(), 256u * 1024);
    }
    // The lower bound catches a limit that fires too early, the upper one a limit that is ignored.
    EXPECT_GE(elapsed, c.at_least);
    EXPECT_LE(elapsed, c.at_most);
  }
}

// A listening socket whose accept queue is full: the kernel drops further
// SYNs, so a connect to it hangs without leaving the machine.
class FullBacklog {
public:
  // Nothing accepts from this socket and its backlog is 0, so a few connections are enough to fill
  // it. The fillers are non-blocking because a blocking connect would itself hang once the queue
  // is full; their results are ignored for the same reason.
  FullBacklog() {
    sockaddr_in addr;
    listen_fd_ = loopback_socket(addr);
    ::listen(listen_fd_, 0);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 3; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
    // The fillers' handshakes finish in the background; the pause lets them settle before the test
    // connects.
    std::this_thread::sleep_for(50ms);
  }
  // The fillers have to stay open for as long as the object lives, because they are what occupies
  // the queue.
  ~FullBacklog() {
    for (int fd : fillers_) ::close(fd);
    ::close(listen_fd_);
  }
  std::uint16_t port() const { return port_; }

private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST_F(HttpClient, ConnectFailuresAreTheirOwnKinds) {
  {
    // Bound but not listening: refused, and the port stays ours meanwhile.
    sockaddr_in addr;
    // Not passed to listen, so the kernel refuses the connection at once instead of letting it
    // hang.
    int fd = loopback_socket(addr);
    http::Request request = get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
    auto [result, elapsed] = timed_send(request);
    ::close(fd);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Connect) << result.error().message;
    EXPECT_LT(elapsed, 1s);
  }
  {
    FullBacklog full;
    http::Request request = get("http://127.0.0.1:" + std::to_string(full.port()) + "/");
    // The connect limit is the shorter of the two, so it must be the one reported. The next block
    // swaps them: with 200 ms for the whole exchange and 5 seconds for connecting, the kind
    // becomes Timeout.
    request.connect_timeout = 200ms;
    request.timeout = 5s;
    auto [result, elapsed] = timed_send(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::ConnectTimeout) << result.error().message;
    // 50 ms below the connect limit, which shows that the client really waited and was not
    // refused.
    EXPECT_GE(elapsed, 150ms);
    EXPECT_LT(elapsed, 2s);
  }
  {
    // The whole limit also bounds connecting.
    FullBacklog full;
    http::Request request = get("http://127.0.0.1:" + std::to_string(full.port()) + "/");
    request.connect_timeout = 5s;
    request.timeout = 200ms;
    auto [result, elapsed] = timed_send(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Timeout) << result.error().message;
    EXPECT_LT(elapsed, 2s);
  }
}

// ---------------------------------------------------------------- range

TEST_F(HttpClient, RangeResumeShowsWhetherTheServerAnsweredPartially) {
  // from is what the request asks for and range_sent the exact header the server should see.
  // partial is the client's verdict on the answer.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> from;
    std::string reply;
    std::optional<std::string> range_sent;
    int status;
    bool partial;
    std::string body;
  };
  // partial follows the answer, not the request: asking from 5 and getting a 200 means the whole
  // body came, so a caller must start over instead of appending. A 416 is still a successful
  // exchange. Offset 0 does send a header, unlike nullopt.
  const Case cases[] = {
      {"server resumes", 5, answer(206, "Partial Content", "56789", {{"Content-Range", "bytes 5-9/10"}}), "bytes=5-",
       206, true, "56789"},
      {"server ignores the range", 5, answer(200, "OK", "0123456789"), "bytes=5-", 200, false, "0123456789"},
      {"nothing left", 10, answer(416, "Range Not Satisfiable", "", {{"Content-Range", "bytes */10"}}), "bytes=10-",
       416, false, ""},
      {"offset zero", 0, answer(206, "Partial Content", "0123456789", {{"Content-Range", "bytes 0-9/10"}}), "bytes=0-",
       206, true, "0123456789"},
      {"no range asked", std::nullopt, answer(200, "OK", "0123456789"), std::nullopt, 200, false, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto seen = std::make_shared<std::vector<Received>>();
    auto lock = std::make_shared<std::mutex>();
    TestServer server(replying(c.reply, seen, lock));
    http::Request request = get(server.url("/model.bin"));
    request.range_from = c.from;
    auto result = http::send(request);
    ASSERT_TRUE(result) << kind_of(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->reason, http::reason_phrase(c.status));
    EXPECT_EQ(result->partial, c.partial);
    EXPECT_EQ(result->body, c.body);
    std::lock_guard g(*lock);
    // Exactly one request may arrive: the client must not ask again without the range when the
    // server ignores or rejects it.
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front().header("Range"), c.range_sent);
  }
}

// ---------------------------------------------------------------- streaming

TEST_F(HttpClient, StreamingHandsTheHeadFirstThenEveryChunk) {
  TestServer server([](Conn& conn) {
    if (!conn.read_request()) return;
    conn.send(head_of(206, "Partial Content", {{"Transfer-Encoding", "chunked"}, {"Content-Range", "bytes 3-17/18"}}));
    for (std::string_view part : {"first,", "second,", "third"}) {
      conn.send(chunk(part));
      // The pause keeps the parts from arriving as one block, so the body really is streamed over
      // time.
      conn.pause(30ms);
    }
    conn.send("0\r\n\r\n");
  });
  http::Request request = get(server.url());
  request.range_from = 3;
  std::vector<std::string> events;
  std::string streamed;
  // Records the status, the partial flag, a header and the body in one string, so a single
  // comparison shows that the head is complete and the body still empty when on_head runs.
  request.on_head = [&](const http::Response& head) {
    events.push_back("head " + std::to_string(head.status) + (head.partial ? " partial " : " full ") +
                     std::string(head.headers.get("content-range").value_or("-")) + " body=" + head.body);
    return true;
  };
  request.on_chunk = [&](std::string_view data) {
    // Runs of chunk calls are recorded once, because how many calls deliver the body depends on
    // timing. A second head, or a head after a chunk, would still show up as an extra entry.
    if (events.empty() || events.back() != "chunk") events.push_back("chunk");
    streamed += data;
    return true;
  };
  auto result = http::send(request);
  ASSERT_TRUE(result) << kind_of(result);
  EXPECT_EQ(events, (std::vector<std::string>{"head 206 partial bytes 3-17/18 body=", "chunk"}));
  EXPECT_EQ(streamed, "first,second,third");
  // With on_chunk set, the bytes go only to the callback, and the returned response keeps an empty
  // body.
  EXPECT_EQ(result->body, "");
  EXPECT_TRUE(result->partial);
}

TEST_F(HttpClient, StreamingShowsTheHeadOfAnAnswerWithoutBody) {
  TestServer server(replying(answer(204, "No Content", "")));
  http::Request request = get(server.url());
  int heads = 0;
  int chunks = 0;
  // Returning false for another status would cancel the exchange, so the result check below also
  // covers the status that the callback saw.
  request.on_head = [&](const http::Response& head) {
    ++heads;
    return head.status == 204;
  };
  request.on_chunk = [&](std::string_view) {
    ++chunks;
    return true;
  };
  auto result = http::send(request);
  ASSERT_TRUE(result) << kind_of(result);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(chunks, 0);
  EXPECT_EQ(result->reason, "No Content");
}

TEST_F(HttpClient, ReceiverCanStopTheTransfer) {
  // The three ways a receiver can end a transfer: false from on_head, false from on_chunk, or an
  // exception thrown in on_chunk.
  enum class Stop { HeadSaysNo, ChunkSaysNo, ChunkThrows };
  for (Stop stop : {Stop::HeadSaysNo, Stop::ChunkSaysNo, Stop::ChunkThrows}) {
    SCOPED_TRACE(static_cast<int>(stop));
    TestServer server([](Conn& conn) {
      if (!conn.read_request()) return;
      conn.send(head_of(200, "OK", {{"Transfer-Encoding", "chunked"}}) + chunk("part one"));
      // More would follow much later; the client must not wait for it.
      if (conn.pause(5s)) conn.send(chunk("part two") + "0\r\n\r\n");
    });
    http::Request request = get(server.url());
    request.timeout = 10s;
    int chunks = 0;
    request.on_head = [&](const http::Response&) { return stop != Stop::HeadSaysNo; };
    request.on_chunk = [&](std::string_view) -> bool {
      ++chunks;
      // The exception must not escape from send. It has to become a Cancelled error that carries
      // its text, which the last check looks for.
      if (stop == Stop::ChunkThrows) throw std::runtime_error("disk full");
      return false;
    };
    auto [result, elapsed] = timed_send(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Cancelled) << result.error().message;
    // After a refusal by the head no chunk may be delivered, and after a refusal by a chunk no
    // second one.
    EXPECT_EQ(chunks, stop == Stop::HeadSaysNo ? 0 : 1);
    // The server waits up to 5 seconds before its second part, so finishing within 2 shows that
    // the client did not wait for more data.
    EXPECT_LT(elapsed, 2s);
    if (stop == Stop::ChunkThrows) {
      EXPECT_NE(result.error().message.find("disk full"), std::string::npos);
    }
  }
}

// A caller that stops an exchange while the server has not answered yet
// ends it at once and closes the connection; one that never stops gets its
// answer.
TEST_F(HttpClient, TheCallerCanStopAnExchangeThatWaitsForItsAnswer) {
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped);
    std::atomic<bool> hung_up{false};
    TestServer server([&](Conn& conn) {
      if (!conn.read_request()) return;
      // pause returns false only if the client hangs up first. With stopping, the 5 seconds leave
      // ample time for that; without it, the answer goes out after 100 ms.
      if (!conn.pause(stopped ? 5s : 100ms)) {
        hung_up = true;
        return;
      }
      conn.send(head_of(200, "OK", {{"Content-Length", "2"}}) + "ok");
    });
    http::Request request = get(server.url());
    request.timeout = 10s;
    const auto began = Clock::now();
    // Turns true 200 ms after the start, when the request has long been sent and no answer is on
    // its way. send must therefore keep asking while it waits, not only when data arrives.
    request.stop_requested = [&] { return stopped && Clock::now() - began > 200ms; };
    auto [result, elapsed] = timed_send(request);
    if (stopped) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ErrorKind::Cancelled) << result.error().message;
      EXPECT_GE(elapsed, 200ms);
      EXPECT_LT(elapsed, 1s);
      // The server notices the hang-up on its own thread, possibly after send has returned, so the
      // flag is given up to 2 seconds to appear.
      const auto deadline = Clock::now() + 2s;
      while (!hung_up && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
      EXPECT_TRUE(hung_up.load()) << "the connection stayed open";
    } else {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->body, "ok");
    }
  }
}

// An exchange its caller stopped before it began is never sent.
TEST_F(HttpClient, AnExchangeStoppedBeforeItBeganIsNotSent) {
  TestServer server([](Conn& conn) {
    if (conn.read_request()) conn.send(head_of(200, "OK", {{"Content-Length", "2"}}) + "ok");
  });
  http::Request request = get(server.url());
  // True from the first call, so the exchange has to end before a connection is made.
  request.stop_requested = [] { return true; };
  const auto result = http::send(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled) << result.error().message;
  // A plain exchange after it is the server's first.
  request.stop_requested = {};
  ASSERT_TRUE(http::send(request));
  // Counts both exchanges: had the stopped one connected, this would be 2.
  EXPECT_EQ(server.connections(), 1);
}

// ---------------------------------------------------------------- redirects and schemes

TEST_F(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  // One handler serves both steps: /start redirects with a body of 106 bytes, and other paths
  // answer with their own name.
  TestServer server([](Conn& conn) {
    auto r = conn.read_request();
    if (!r) return;
    if (r->target == "/start")
      conn.send(answer(302, "Found", "moved " + std::string(100, '.'), {{"Location", "/final"}}));
    else
      conn.send(answer(200, "OK", "arrived at " + r->target));
  });
  auto plain = http::send(get(server.url("/start")));
  ASSERT_TRUE(plain) << kind_of(plain);
  // Without follow_redirects, a 302 is an ordinary answer with its own headers and body.
  EXPECT_EQ(plain->status, 302);
  EXPECT_EQ(plain->reason, "Found");
  EXPECT_EQ(plain->headers.get("location"), "/final");
  EXPECT_EQ(plain->body, "moved " + std::string(100, '.'));
  EXPECT_EQ(server.connections(), 1);

  http::Request follow = get(server.url("/start"));
  follow.follow_redirects = true;
  // A redirect's own body does not count against the cap of the answer.
  follow.max_body_bytes = 20;
  auto followed = http::send(follow);
  ASSERT_TRUE(followed) << kind_of(followed);
  EXPECT_EQ(followed->status, 200);
  // These 17 bytes fit the cap of 20, while the 106 bytes of the redirect's body would not.
  EXPECT_EQ(followed->body, "arrived at /final");
  EXPECT_FALSE(followed->headers.contains("Location"));
  // One connection for the plain request, then two for the followed one: the redirect and its
  // target.
  EXPECT_EQ(server.connections(), 3);
}

TEST_F(HttpClient, RedirectsToOtherSchemesAreRefused) {
  for (std::string_view target : {"file:///etc/passwd", "ftp://127.0.0.1:{port}/", "gopher://127.0.0.1:{port}/",
                                  "dict://127.0.0.1:{port}/", "FILE:///etc/hostname"}) {
    SCOPED_TRACE(target);
    // Filled in after the server starts, because some targets contain its port. The handler reads
    // it only once a request has arrived, and the request is sent after the text is complete.
    std::string location;
    TestServer server([&location](Conn& conn) {
      if (conn.read_request()) conn.send(answer(301, "Moved Permanently", "", {{"Location", location}}));
    });
    location = std::string(target);
    if (auto at = location.find("{port}"); at != std::string::npos)
      location.replace(at, 6, std::to_string(server.port()));
    http::Request request = get(server.url());
    request.follow_redirects = true;
    auto result = http::send(request);
    ASSERT_FALSE(result) << result->body;
    EXPECT_EQ(result.error().kind, ErrorKind::UnsupportedScheme) << result.error().message;
    // The other scheme was never spoken to the (same) port.
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST_F(HttpClient, RedirectChainsStopAtTheLimit) {
  // Redirects to the path it was asked for, so only the client's own limit can end the chain.
  TestServer server([](Conn& conn) {
    if (conn.read_request()) conn.send(answer(302, "Found", "", {{"Location", "/again"}}));
  });
  http::Request request = get(server.url("/again"));
  request.follow_redirects = true;
  auto result = http::send(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Transfer) << result.error().message;
  // The first request plus one for each redirect followed. The redirect that would exceed the
  // limit opens no connection.
  EXPECT_EQ(server.connections(), http::kMaxRedirects + 1);
}

TEST_F(HttpClient, UrlsAreCheckedBeforeAnyConnection) {
  TestServer server(replying(answer(200, "OK", "reached")));
  const std::string port = std::to_string(server.port());
  // A well-formed URL with another scheme gives UnsupportedScheme, whatever its case and whether
  // or not it is a registered one. An empty URL, a missing host, spaces and line breaks give
  // InvalidUrl.
  const std::pair<std::string, ErrorKind> refused[] = {
      {"ftp://127.0.0.1:" + port + "/file", ErrorKind::UnsupportedScheme},
      {"file:///etc/passwd", ErrorKind::UnsupportedScheme},
      {"FILE:///etc/passwd", ErrorKind::UnsupportedScheme},
      {"gopher://127.0.0.1:" + port + "/", ErrorKind::UnsupportedScheme},
      {"telnet://127.0.0.1:" + port, ErrorKind::UnsupportedScheme},
      {"ws://127.0.0.1:" + port + "/", ErrorKind::UnsupportedScheme},
      {"made-up://127.0.0.1:" + port + "/", ErrorKind::UnsupportedScheme},
      {"", ErrorKind::InvalidUrl},
      {"http://", ErrorKind::InvalidUrl},
      {"http://127.0.0.1:" + port + "/a b", ErrorKind::InvalidUrl},
      {"http://127.0.0.1:" + port + "/\r\nX-Injected: 1", ErrorKind::InvalidUrl},
      {"just words", ErrorKind::InvalidUrl},
  };
  for (const auto& [url, kind] : refused) {
    SCOPED_TRACE(url);
    auto result = http::send(get(url));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, kind) << result.error().message;
  }
  // Checked after the whole list, so a single URL that reached the server would be noticed.
  // Several of them point at its real port on purpose.
  EXPECT_EQ(server.connections(), 0);

  // The scheme's case does not matter for the two allowed ones.
  auto upper = http::send(get("HTTP://127.0.0.1:" + port + "/"));
  ASSERT_TRUE(upper) << kind_of(upper);
  EXPECT_EQ(upper->body, "reached");
}

TEST_F(HttpClient, BadRequestsAreRefusedBeforeAnyConnection) {
  TestServer server(replying(answer(200, "OK", "reached")));
  using Change = std::function<void(http::Request&)>;
  // Each change breaks one rule in a request that is otherwise accepted. The NUL case gives the
  // length 8 explicitly, because a plain literal would end at the NUL and leave just the six
  // letters before it.
  const std::pair<const char*, Change> cases[] = {
      {"CR LF in a value", [](http::Request& r) { r.headers.add("X-Token", "secret\r\nX-Injected: 1"); }},
      {"LF in a value", [](http::Request& r) { r.headers.add("X-Token", "secret\nX-Injected: 1"); }},
      {"NUL in a value", [](http::Request& r) { r.headers.add("X-Token", std::string("secret\0x", 8)); }},
      {"space in a name", [](http::Request& r) { r.headers.add("Bad Name", "v"); }},
      {"colon in a name", [](http::Request& r) { r.headers.add("X-A: secret", "v"); }},
      {"empty name", [](http::Request& r) { r.headers.add("", "v"); }},
      {"GET with a body", [](http::Request& r) { r.body = "secret"; }},
      {"HEAD with a body",
       [](http::Request& r) {
         r.method = http::Method::Head;
         r.body = "secret";
       }},
      {"negative time limit", [](http::Request& r) { r.timeout = -1ms; }},
      {"negative connect limit", [](http::Request& r) { r.connect_timeout = -1ms; }},
      {"low-speed period of zero",
       [](http::Request& r) {
         r.low_speed = http::LowSpeedLimit{100, 0s};
       }},
      {"low-speed floor of zero",
       [](http::Request& r) {
         r.low_speed = http::LowSpeedLimit{0, 5s};
       }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    // A fresh request for each case, so that one change cannot hide behind another.
    http::Request request = get(server.url());
    change(request);
    auto result = http::send(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidRequest) << result.error().message;
    // The offending values contain this word, so a message that quoted the rejected header or body
    // would be caught.
    EXPECT_EQ(result.error().message.find("secret"), std::string::npos) << result.error().message;
  }
  EXPECT_EQ(server.connections(), 0);
}

// ---------------------------------------------------------------- TLS and broken answers

TEST_F(HttpClient, HttpsToAPlainPortFails) {
  const std::pair<const char*, TestServer::Handler> servers[] = {
      {"answers in plain HTTP",
       [](Conn& conn) {
         // Takes in the start of the TLS handshake. read_request would not do, because it looks
         // for a blank line that such bytes need not contain.
         conn.read_some();
         conn.send(answer(400, "Bad Request", "plain http here"));
       }},
      {"hangs up", [](Conn& conn) { conn.read_some(); }},
  };
  for (const auto& [name, handler] : servers) {
    SCOPED_TRACE(name);
    TestServer server(handler);
    http::Request request = get("https://127.0.0.1:" + std::to_string(server.port()) + "/");
    // The handshake counts as connecting; give a loaded machine room for it.
    request.connect_timeout = 20s;
    request.timeout = 30s;
    auto result = http::send(request);
    ASSERT_FALSE(result) << result->body;
    // Compared as a string_view so that the text is compared and not the pointer.
    if (name == std::string_view("answers in plain HTTP")) {
      EXPECT_EQ(result.error().kind, ErrorKind::Tls) << result.error().message;
    } else {
      // A connection dropped during the handshake may be reported as a TLS failure or as a
      // connection failure, so both kinds are accepted.
      EXPECT_TRUE(result.error().kind == ErrorKind::Tls || result.error().kind == ErrorKind::Connect)
          << kind_of(result);
    }
  }
}

TEST_F(HttpClient, BrokenAnswersAreTransferErrors) {
  // Each reply ends with the server closing the connection. Three of ten announced bytes must be
  // an error and not a short success, and "zz" is not a hex chunk size.
  const std::pair<const char*, std::string> replies[] = {
      {"not HTTP at all", "hello there\r\n\r\n"},
      {"nothing", ""},
      {"body shorter than announced", head_of(200, "OK", {{"Content-Length", "10"}}) + "abc"},
      {"broken chunk", head_of(200, "OK", {{"Transfer-Encoding", "chunked"}}) + "zz\r\nabc\r\n"},
  };
  for (const auto& [name, reply] : replies) {
    SCOPED_TRACE(name);
    TestServer server(replying(reply));
    auto result = http::send(get(server.url()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Transfer) << result.error().message;
  }
}

// Failures of every sort keep the request's secrets out of their messages.
TEST_F(HttpClient, ErrorMessagesHoldNoSecrets) {
  // Answers with 100 bytes against the cap of 10 set below, so this exchange fails on its size.
  TestServer big(replying(answer(200, "OK", std::string(100, 'x'))));
  TestServer stall([](Conn& conn) {
    if (conn.read_request()) conn.wait_for_hangup();
  });
  sockaddr_in closed_addr;
  // Bound but never listening, which keeps the port taken and makes connections to it fail until
  // the socket is closed at the end.
  int closed_fd = loopback_socket(closed_addr);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(closed_addr.sin_port));

  // Five different ways to fail: body over the cap, time limit, refused connection, unsupported
  // scheme, and a port above 65535. Each URL carries a marked query value.
  const std::string urls[] = {big.url("/x?key=SECRET1"), stall.url("/x?key=SECRET1"), closed + "/x?key=SECRET1",
                              "ftp://127.0.0.1/x?key=SECRET1", "http://127.0.0.1:99999/x?key=SECRET1"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    http::Request request = get(url);
    request.method = http::Method::Post;
    request.body = "SECRET2";
    request.headers.add("Authorization", "Bearer SECRET3");
    request.max_body_bytes = 10;
    request.timeout = 300ms;
    auto result = http::send(request);
    ASSERT_FALSE(result);
    // The common prefix covers the marks in the URL, the body and the Authorization header with
    // one search.
    EXPECT_EQ(result.error().message.find("SECRET"), std::string::npos) << result.error().message;
  }
  ::close(closed_fd);
}

}  // namespace

// A proxy the user set must never see loopback exchanges (the model server's
// key travels in them), whatever the no-proxy list says.
TEST(HttpClientProxy, LoopbackNeverGoesThroughAProxy) {
  quorvel::testing::EnvGuard no_proxy{"no_proxy", std::nullopt};
  quorvel::testing::EnvGuard no_proxy_upper{"NO_PROXY", std::nullopt};
  // The proxy address is a loopback port where no server is expected, so a request sent through it
  // would fail instead of returning "ok".
  quorvel::testing::EnvGuard proxy{"http_proxy", "http://127.0.0.1:1"};
  quorvel::testing::EnvGuard all_proxy{"ALL_PROXY", "http://127.0.0.1:1"};
  TestServer server([](Conn& conn) {
    if (!conn.read_request()) return;
    conn.send(head_of(200, "OK", {{"Content-Length", "2"}}) + "ok");
  });
  auto result = http::send(get(server.url()));
  ASSERT_TRUE(result) << kind_of(result);
  EXPECT_EQ(result->body, "ok");
}
