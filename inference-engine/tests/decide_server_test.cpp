// Decisions against a scripted loopback model server: the requests sent, the
// adapter lookup and its cache, and every failure falling back to "no
// decision".

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/engine/decide.hpp"
#include "quorvel/engine/server_notes.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace engine = quorvel::engine;
namespace json = quorvel::core::json;
using engine::DecisionOption;
using quorvel::testing::EnvGuard;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- a scripted server

struct Seen {
  std::string method;
  std::string target;
  // Kept optional so that a request without the header stays apart from one that sends it empty;
  // the test without a key relies on that difference.
  std::optional<std::string> authorization;
  std::optional<std::string> content_type;
  std::string body;

  // Gives the string that also serves as the key of a script, such as "GET /lora-adapters", so
  // what was received and what was scripted compare directly.
  std::string route() const { return method + " " + target; }
};

// One scripted answer. It is an aggregate with defaults, so `{200, "[]"}` leaves `drop` false and
// `{200, "", true}` scripts a hang-up.
struct Reply {
  int status = 200;
  std::string body;
  bool drop = false;  // read the request, then hang up without answering
};

// Header names are case-insensitive in HTTP, so a client may send "content-length" or
// "Content-Length". Folding by hand covers ASCII letters and does not depend on the locale; other
// bytes must match exactly.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Answers one request per connection from a script per route ("POST
// /completion"); a route's last reply repeats, unscripted routes get 404.
class ScriptedServer {
 public:
  // Binds to loopback with port 0, which makes the kernel pick a free port, so several servers can
  // live at once in one test. getsockname then reads back the chosen port for base_url().
  ScriptedServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("the test server did not start");
    port_ = ntohs(addr.sin_port);
    // Started in the body and not in an initialiser: by now the mutex, the scripts and the request
    // list, though declared after `thread_`, are constructed, and the socket is listening. A
    // client that connects before the loop runs waits in the backlog.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: raise the flag, wait for the thread to leave its loop, and close the
  // listening socket last, so that the thread never polls a descriptor that is closed or already
  // reused.
  ~ScriptedServer() {
    stopping_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Replaces whatever was left for the route, including a last reply that would otherwise go on
  // repeating. The lock is needed because the server thread reads the scripts while a test may
  // change them.
  void script(const std::string& route, std::vector<Reply> replies) {
    std::lock_guard guard(lock_);
    scripts_[route] = std::deque<Reply>(replies.begin(), replies.end());
  }

  // Returns a copy made under the lock, so a test can walk it while the server thread goes on
  // adding requests.
  std::vector<Seen> seen() const {
    std::lock_guard guard(lock_);
    return seen_;
  }
  // Takes no lock itself, because seen() does and a std::mutex cannot be locked twice by one
  // thread.
  std::vector<std::string> routes() const {
    std::vector<std::string> out;
    for (const Seen& s : seen()) out.push_back(s.route());
    return out;
  }

 private:
  // Serves one connection at a time on a single thread, so the requests are recorded in the order
  // in which they are handled.
  void serve() {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 20 ms limit lets the loop look at `stopping_` even when nobody connects; a blocking
      // accept would keep the destructor waiting in join().
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      handle(fd);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  // Reads one request, records it and answers it. Returning early at any point leaves the closing
  // of the connection to serve(), and a request that never arrives whole is not recorded.
  void handle(int fd) {
    std::string buffer;
    // One deadline covers the head and the body together, so a client that stalls cannot hold up
    // the thread, and with it the destructor, for much longer than five seconds.
    const auto deadline = Clock::now() + 5s;
    // Appends one chunk of input to `buffer`. It gives false when the peer has closed, on a
    // receive error or at the deadline; a poll that merely times out is tried again.
    auto fill = [&] {
      while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      return false;
    };
    std::size_t head_end;
    // The blank line that ends the head may arrive split over two chunks, so the whole buffer is
    // searched again after each read.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return;

    Seen request;
    std::string_view head(buffer.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string_view first = head.substr(0, line_end);
    const std::size_t sp1 = first.find(' ');
    // For "POST /completion HTTP/1.1" the spaces are at 4 and 16, so the target is the 11
    // characters from position 5.
    const std::size_t sp2 = first.find(' ', sp1 + 1);
    request.method = std::string(first.substr(0, sp1));
    request.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    // Stays 0 when there is no Content-Length or it does not parse, so a GET gets an empty body
    // without waiting for more input.
    std::size_t length = 0;
    bool expect_continue = false;
    // Each round drops the line just read together with its "\r\n". `line_end` becomes npos on the
    // last header, since `head` stops before the blank line; that header is still handled, and
    // then the loop ends.
    while (line_end != std::string_view::npos) {
      head.remove_prefix(line_end + 2);
      line_end = head.find("\r\n");
      const std::string_view line = head.substr(0, line_end);
      const std::size_t colon = line.find(':');
      // Skipping here cannot loop forever, because `line_end` has already moved on to the next
      // line.
      if (colon == std::string_view::npos) continue;
      const std::string_view name = line.substr(0, colon);
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (iequal(name, "Authorization")) request.authorization = std::string(value);
      if (iequal(name, "Content-Type")) request.content_type = std::string(value);
      if (iequal(name, "Content-Length")) std::from_chars(value.data(), value.data() + value.size(), length);
      if (iequal(name, "Expect")) expect_continue = true;
    }
    // What stays in the buffer is the start of the body, which often arrives in the same chunk as
    // the head.
    buffer.erase(0, head_end + 4);
    // A client that sends Expect holds its body back until it gets this interim answer or gives up
    // waiting, so it has to go out before the body is read.
    if (expect_continue) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    while (buffer.size() < length)
      if (!fill()) return;
    request.body = buffer.substr(0, length);

    // The answer for a route without a script. It is a real 404 and not a hang-up, so the client
    // sees a server that lacks the route.
    Reply reply{404, "not found", false};
    {
      std::lock_guard guard(lock_);
      // Recorded before the answer goes out, and also for a dropped connection. Once the client
      // has its answer, the test is sure to find the request in seen().
      seen_.push_back(request);
      if (auto it = scripts_.find(request.route()); it != scripts_.end() && !it->second.empty()) {
        reply = it->second.front();
        // Keeps the last reply in place. With two replies scripted, the first request takes and
        // removes the first, and the second and all later requests get the second.
        if (it->second.size() > 1) it->second.pop_front();
      }
    }
    if (reply.drop) return;
    // Content-Length is counted from the body actually sent, and "Connection: close" tells the
    // client not to reuse a connection that serve() closes right afterwards.
    send_all(fd, "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                     "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                     reply.body);
  }

  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // send() may take just part of the data, hence the loop. Without MSG_NOSIGNAL, writing to a
      // client that has hung up would raise SIGPIPE and end the whole test program.
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the destructor sets it on the test's thread while the server thread reads it
  // without taking the lock.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  std::map<std::string, std::deque<Reply>> scripts_;
  std::vector<Seen> seen_;
};

// A port on which nothing listens.
std::string refusing_base_url() {
  // Lets the kernel choose a free port, notes its number and closes the socket without ever
  // listening, so a connection to that port is refused at once instead of timing out.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// Stands in for the real engine: the endpoint is whatever the test sets, no process is started,
// and calls are counted so that tests can tell how far a decision got. Its adapter cache is a real
// one, new with each FakeEngine.
class FakeEngine : public engine::DecisionEngine {
 public:
  explicit FakeEngine(std::string base_url, std::string key = "test-key-0001")
      : endpoint{std::move(base_url), std::move(key)} {}

  std::unique_ptr<engine::InFlightRequest> begin_request() override {
    ++holds;
    return nullptr;
  }
  void start_sidecar(const engine::InFlightRequest* /*own*/) override { ++starts; }
  // Reads the public field at each call, so a test can switch to another server halfway by
  // assigning `endpoint.base_url`.
  engine::ModelEndpoint model_endpoint() override { return endpoint; }
  void store_last_use(std::uint64_t unix_seconds) override {
    last_use = unix_seconds;
    ++stamps;
  }
  engine::DecisionAdapterCache& decision_adapter_cache() override { return cache; }

  engine::ModelEndpoint endpoint;
  engine::DecisionAdapterCache cache;
  int holds = 0;
  // A rise here with `stamps` still 0 means that the server was asked to start but the model was
  // not used.
  int starts = 0;
  int stamps = 0;
  std::uint64_t last_use = 0;
};

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string quoted(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// `lora`: the adapter list the passes carry, every loaded adapter named.
std::string completion_body(std::string_view prompt, std::string_view lora) {
  // Compared byte for byte with what was sent, so the alphabetical order of the keys and the
  // absence of spaces are part of the expectation. One token is asked for, as the answer is a
  // single option letter.
  return R"({"cache_prompt":true,"lora":)" + std::string(lora) + R"(,"n_predict":1,"n_probs":120,"prompt":)" +
         quoted(prompt) + R"(,"temperature":0})";
}

std::string top_logprobs(std::string_view pairs) {
  // Wraps the token readings in the one place where they are looked for: `top_logprobs` of the
  // first element of `completion_probabilities`.
  return R"({"completion_probabilities":[{"id":32,"token":"A","top_logprobs":[)" + std::string(pairs) + "]}]}";
}

// Its scale is already 0, so finding this adapter causes no POST to switch it off. Tests that use
// it can therefore count requests without that extra one.
const std::string kOneAdapter = R"([{"id":0,"path":"/models/tarvo-qwen35-4b-adapter-f16.gguf","scale":0.0}])";
// One option has a description and two have none, which covers both forms in the prompt: "Red:
// warm" and plain "Blue".
const std::vector<DecisionOption> kColours = {{"Red", "warm"}, {"Blue", ""}, {"Green", ""}};

// ---------------------------------------------------------------- the whole road

TEST(DecideWithAdapter, TwoPassesWithTheAdapterOnAndTheSecondReversed) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer server;
  // The second adapter has a Windows path, capital letters in its name and a scale of 1.0. It must
  // still be recognised, and its scale is what makes the POST to /lora-adapters necessary.
  server.script("GET /lora-adapters", {{200, R"([{"id":0,"path":"/models/quorvel-writer-f16.gguf","scale":0.0},)"
                                             R"({"id":1,"path":"C:\\Models\\TARVO-Qwen.gguf","scale":1.0}])"}});
  server.script("POST /lora-adapters", {{200, "[]"}});
  server.script("POST /completion", {{200, top_logprobs(R"({"token":"A","logprob":-0.2},{"token":"B","logprob":-1.9},)"
                                                        R"({"token":" C","logprob":-3.0})")},
                                     {200, top_logprobs(R"({"token":"C","logprob":-0.4},{"token":"B","logprob":-1.5},)"
                                                        R"({"token":"A","logprob":-2.5})")}});
  FakeEngine eng(server.base_url());

  // The clock is read on both sides of the call, so the stored time can be checked as a range
  // without depending on the exact second.
  const std::uint64_t before = unix_now();
  const auto decision = engine::decide_with_adapter(eng, "A tool called \"Paint\".", "Which colour?", kColours);
  const std::uint64_t after = unix_now();

  // Pass 1 reads (-0.2, -1.9, -5.0): " C" is no letter, so C gets the floor.
  // Pass 2 lists Green, Blue, Red and reads (-2.5, -1.5, -0.4).
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->index, 0u);
  // The confidence is the mean of two softmaxes at temperature 1.7897834509718. Pass 1 gives Red 1
  // / (1 + 0.3868 + 0.0684) = 0.6872, pass 2 gives it 1 / (1 + 0.5409 + 0.3093) = 0.5405, and
  // their mean is 0.6138. The floor of -5.0 in pass 1 is the lowest listed reading, -3.0, less 2;
  // the token " C" counts for that minimum though it is no letter.
  EXPECT_NEAR(decision->confidence, 0.6138282834701527, 1e-14);

  EXPECT_EQ(server.routes(), (std::vector<std::string>{"GET /lora-adapters", "POST /lora-adapters", "POST /completion",
                                                       "POST /completion"}));
  const auto seen = server.seen();
  for (const Seen& s : seen) EXPECT_EQ(s.authorization, "Bearer test-key-0001") << s.route();
  // Starts at 1 because request 0 is the GET, which has no body.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].content_type, "application/json");
  EXPECT_EQ(seen[0].body, "");
  // No adapter acts by itself any more, for this request or any other.
  EXPECT_EQ(seen[1].body, R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])");

  // Each pass names both adapters: the decision adapter on, the writer off.
  const std::string lora = R"([{"id":0,"scale":0.0},{"id":1,"scale":1.0}])";
  // Descriptions travel with their options when the order turns round, so "warm" now stands at
  // letter C.
  const std::vector<DecisionOption> reversed = {{"Green", ""}, {"Blue", ""}, {"Red", "warm"}};
  EXPECT_EQ(seen[2].body,
            completion_body(engine::decision_prompt("A tool called \"Paint\".", "Which colour?", kColours), lora));
  EXPECT_EQ(seen[3].body,
            completion_body(engine::decision_prompt("A tool called \"Paint\".", "Which colour?", reversed), lora));
  // In this raw string "\n" is a backslash and an n, just as the JSON body carries a line break.
  EXPECT_NE(seen[3].body.find(R"(# Options\nA. Green\nB. Blue\nC. Red: warm\n\nRespond)"), std::string::npos);

  EXPECT_EQ(eng.starts, 1);
  // One stamp for the decision as a whole, not one for each pass.
  EXPECT_EQ(eng.stamps, 1);
  EXPECT_GE(eng.last_use, before);
  EXPECT_LE(eng.last_use, after);

  // The adapter is known now: the next decision only asks for the two passes.
  ASSERT_TRUE(engine::decide_with_adapter(eng, "e", "c", kColours));
  // Four requests from the first decision and two from this one; both new passes get the last
  // scripted reply again.
  EXPECT_EQ(server.seen().size(), 6u);
  EXPECT_EQ(server.seen()[4].route(), "POST /completion");
  EXPECT_EQ(server.seen()[5].route(), "POST /completion");
}

// The options without a reading get the lowest listed one less 2, so in each pass the best letter
// leads the second by 0.5 and the rest by 2.5. That makes both passes give the same probability,
// and the confidence depends on the temperature and the number of options alone.
TEST(DecideWithAdapter, TemperatureFollowsTheNumberOfOptions) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer server;
  server.script("GET /lora-adapters", {{200, kOneAdapter}});
  // Pass 1 favours A, pass 2 favours its last letter, which is A again.
  server.script("POST /completion",
                {{200, top_logprobs(R"({"token":"A","logprob":-0.5},{"token":"B","logprob":-1.0})")},
                 {200, top_logprobs(R"({"token":"I","logprob":-0.7},{"token":"H","logprob":-1.2})")}});
  std::vector<DecisionOption> nine;
  for (int i = 0; i < 9; ++i) nine.push_back({"option " + std::to_string(i), ""});
  FakeEngine eng(server.base_url());
  const auto with_nine = engine::decide_with_adapter(eng, "e", "c", nine);
  ASSERT_TRUE(with_nine);
  EXPECT_EQ(with_nine->index, 0u);
  // 1 / (1 + exp(-0.5/T) + 7 * exp(-2.5/T)) = 1 / (1 + 0.7328 + 7 * 0.2114) = 0.3113.
  EXPECT_NEAR(with_nine->confidence, 0.3112959171685092, 1e-14);  // T = 1.6085685001662

  // Eight options of the same readings use the other temperature.
  server.script("POST /completion",
                {{200, top_logprobs(R"({"token":"A","logprob":-0.5},{"token":"B","logprob":-1.0})")},
                 {200, top_logprobs(R"({"token":"H","logprob":-0.7},{"token":"G","logprob":-1.2})")}});
  nine.pop_back();
  const auto with_eight = engine::decide_with_adapter(eng, "e", "c", nine);
  ASSERT_TRUE(with_eight);
  EXPECT_EQ(with_eight->index, 0u);
  // 1 / (1 + 0.7563 + 6 * 0.2474) = 0.3086. The change of temperature thus lies between eight and
  // nine options; the three colours above use this one too.
  EXPECT_NEAR(with_eight->confidence, 0.30858827932306876, 1e-14);  // T = 1.7897834509718
}

TEST(DecideWithAdapter, OutsideTwoToTwentySixOptionsNothingHappens) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer server;
  server.script("GET /lora-adapters", {{200, kOneAdapter}});
  FakeEngine eng(server.base_url());
  std::vector<DecisionOption> many;
  for (int i = 0; i < 27; ++i) many.push_back({"o", ""});
  // Each option is answered with one capital letter, so 26 is the most there can be. The sizes
  // tried are the ones just outside the range, and zero.
  for (std::size_t n : {0u, 1u, 27u}) {
    const std::span<const DecisionOption> options(many.data(), n);
    EXPECT_FALSE(engine::decide_with_adapter(eng, "e", "c", options)) << n;
  }
  // The count is checked before anything else happens: the server is not even started.
  EXPECT_EQ(eng.starts, 0);
  EXPECT_TRUE(server.seen().empty());
}

TEST(DecideWithAdapter, OnlyTheExactSwitchTurnsDecisionsOn) {
  ScriptedServer server;
  server.script("GET /lora-adapters", {{200, kOneAdapter}});
  const std::optional<std::string> values[] = {std::nullopt, "", "Adapter", " adapter", "adapter ", "ADAPTER", "1"};
  for (const auto& value : values) {
    EnvGuard decisions("QUORVEL_DECISIONS", value);
    // A new engine for each value, so that the counts below belong to that value alone.
    FakeEngine eng(server.base_url());
    EXPECT_FALSE(engine::decide_with_adapter(eng, "e", "c", kColours)) << value.value_or("(unset)");
    // The server is still started: the switch is read after that.
    EXPECT_EQ(eng.starts, 1);
    EXPECT_EQ(eng.stamps, 0);
    // Being switched off is not stored as "no adapter"; otherwise turning decisions on later would
    // have no effect for this server.
    EXPECT_FALSE(eng.cache.lookup(server.base_url()).has_value());
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST(DecideWithAdapter, NoKeyMeansNoAuthorizationHeader) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer server;
  server.script("GET /lora-adapters", {{200, kOneAdapter}});
  server.script("POST /completion", {{200, top_logprobs(R"({"token":"B","logprob":-0.1})")}});
  FakeEngine eng(server.base_url(), "");
  const auto decision = engine::decide_with_adapter(eng, "e", "c", kColours);
  ASSERT_TRUE(decision);
  // Blue is in the middle of three options, so it has letter B in both orders and the one repeated
  // reply favours it in both passes.
  EXPECT_EQ(decision->index, 1u);
  for (const Seen& s : server.seen()) EXPECT_FALSE(s.authorization.has_value()) << s.route();
}

// ---------------------------------------------------------------- failed passes

TEST(DecideWithAdapter, AFailedPassGivesNoDecision) {
  const std::string good = top_logprobs(R"({"token":"A","logprob":-0.1})");
  struct Case {
    const char* name;
    std::vector<Reply> completion;
    // How many completion requests must have arrived. It is 1 when the first pass fails, which
    // shows that the second is then not sent.
    std::size_t passes_sent;
  };
  const Case cases[] = {
      {"server error", {{500, R"({"error":"busy"})"}}, 1},
      {"status 199 is no success", {{199, good}}, 1},
      {"not JSON", {{200, "A"}}, 1},
      {"JSON with trailing text", {{200, good + "x"}}, 1},
      {"no completion_probabilities", {{200, R"({"content":"A","stop":true})"}}, 1},
      {"completion_probabilities null", {{200, R"({"completion_probabilities":null})"}}, 1},
      {"first element without top_logprobs", {{200, R"({"completion_probabilities":[{"token":"A"}]})"}}, 1},
      {"empty top_logprobs", {{200, R"({"completion_probabilities":[{"top_logprobs":[]}]})"}}, 1},
      {"connection dropped", {{200, "", true}}, 1},
      {"second pass fails", {{200, good}, {503, ""}}, 2},
      {"second pass has odd shape", {{200, good}, {200, R"({"completion_probabilities":[{}]})"}}, 2},
      {"second pass dropped", {{200, good}, {200, "", true}}, 2},
  };
  for (const Case& c : cases) {
    EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
    ScriptedServer server;
    server.script("GET /lora-adapters", {{200, kOneAdapter}});
    server.script("POST /completion", c.completion);
    FakeEngine eng(server.base_url());
    EXPECT_FALSE(engine::decide_with_adapter(eng, "e", "c", kColours)) << c.name;
    std::size_t passes = 0;
    // Counts completion requests alone, as the list of requests also holds the adapter lookup.
    for (const Seen& s : server.seen()) passes += s.route() == "POST /completion";
    EXPECT_EQ(passes, c.passes_sent) << c.name;
    // The model was used, whatever came of it.
    EXPECT_EQ(eng.stamps, 1) << c.name;
  }
}

TEST(DecideWithAdapter, EvidenceThatIsNotUtf8IsNeverSent) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer server;
  server.script("GET /lora-adapters", {{200, kOneAdapter}});
  server.script("POST /completion", {{200, top_logprobs(R"({"token":"A","logprob":-0.1})")}});
  FakeEngine eng(server.base_url());
  // The byte C3 opens a two-byte UTF-8 sequence that never ends, so the text cannot be put into a
  // JSON request. The adapter is still looked up first, which is why one GET arrives.
  EXPECT_FALSE(engine::decide_with_adapter(eng, "caf\xC3", "c", kColours));
  EXPECT_EQ(server.routes(), std::vector<std::string>{"GET /lora-adapters"});
}

TEST(DecideWithAdapter, RefusedConnectionGivesNoDecisionAndIsNotRemembered) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  FakeEngine eng(refusing_base_url());
  EXPECT_FALSE(engine::decide_with_adapter(eng, "e", "c", kColours));
  EXPECT_EQ(eng.starts, 1);
  // The adapter lookup already fails here, so the model is never reached and no use of it is
  // stamped.
  EXPECT_EQ(eng.stamps, 0);
  EXPECT_FALSE(eng.cache.lookup(eng.endpoint.base_url).has_value());
}

// ---------------------------------------------------------------- finding the adapter

struct LookupCase {
  const char* name;
  int status;
  std::string body;
  // The id expected both as the result and in the cache; empty means that no adapter is found.
  std::optional<std::uint64_t> id;
  // Left empty when no such POST may be sent at all.
  std::optional<std::string> scale_off;  // the body of the POST that switches it off
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LookupCase. Without it, a failing case would be shown as raw bytes.
void PrintTo(const LookupCase& c, std::ostream* out) {
  *out << c.name;
}

class AdapterLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AdapterLookup, FindsTheTarvoAdapterOnceForEachServer) {
  const LookupCase& c = GetParam();
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer server;
  server.script("GET /lora-adapters", {{c.status, c.body}});
  server.script("POST /lora-adapters", {{500, "no"}});  // ignored either way
  FakeEngine eng(server.base_url());

  EXPECT_EQ(engine::decision_adapter_id(eng), c.id);
  std::vector<std::string> expected_routes = {"GET /lora-adapters"};
  if (c.scale_off) expected_routes.push_back("POST /lora-adapters");
  EXPECT_EQ(server.routes(), expected_routes);
  if (c.scale_off) {
    EXPECT_EQ(server.seen()[1].body, *c.scale_off);
  }

  // Found or not, the outcome is kept for this server.
  EXPECT_EQ(eng.cache.lookup(server.base_url()), std::optional<std::optional<std::uint64_t>>(c.id));
  EXPECT_EQ(engine::decision_adapter_id(eng), c.id);
  // The second call was answered from the cache, so no further request arrived.
  EXPECT_EQ(server.seen().size(), expected_routes.size());
}

std::string one(std::string_view adapter) {
  return "[" + std::string(adapter) + "]";
}

// The rules these rows fix: "tarvo" must occur, in any letter case, in the file name after the
// last slash or backslash; the id must be a non-negative JSON integer, up to 18446744073709551615;
// the first entry that meets both wins. A POST follows when the size of some adapter's scale
// exceeds the double epsilon, and it sets all listed adapters to 0. So with the writer at 1.0 and
// the chosen adapter at 0.0, both are still named in it.
const LookupCase kLookupCases[] = {
    {"off_already", 200, kOneAdapter, 0, std::nullopt},
    {"writer_only", 200, one(R"({"id":0,"path":"/m/quorvel-writer-f16.gguf","scale":0.0})"), std::nullopt,
     std::nullopt},
    {"tarvo_only_in_the_folder", 200, one(R"({"id":3,"path":"/home/u/tarvo/writer.gguf","scale":0.0})"), std::nullopt,
     std::nullopt},
    {"capital_letters_and_backslashes", 200, one(R"({"id":2,"path":"C:\\tarvo\\Models\\My-TARVO.GGUF","scale":0})"), 2,
     std::nullopt},
    {"no_folder_at_all", 200, one(R"({"id":9,"path":"tarvo.gguf","scale":0.0})"), 9, std::nullopt},
    {"string_id_is_passed_over", 200,
     R"([{"id":"1","path":"/m/tarvo-a.gguf","scale":0.0},{"id":4,"path":"/m/tarvo-b.gguf","scale":0.0}])", 4,
     std::nullopt},
    {"negative_id_is_passed_over", 200,
     R"([{"id":-1,"path":"/m/tarvo-a.gguf","scale":0.0},{"id":5,"path":"/m/tarvo-b.gguf","scale":0.0}])", 5,
     std::nullopt},
    {"fractional_id_is_no_id", 200, one(R"({"id":1.0,"path":"/m/tarvo.gguf","scale":0.0})"), std::nullopt,
     std::nullopt},
    {"missing_id", 200, one(R"({"path":"/m/tarvo.gguf","scale":0.0})"), std::nullopt, std::nullopt},
    {"path_not_a_string", 200, one(R"({"id":1,"path":["tarvo"],"scale":0.0})"), std::nullopt, std::nullopt},
    {"odd_elements_are_skipped", 200, R"([5,"tarvo",{"id":6,"path":"/m/tarvo.gguf","scale":0.0}])", 6, std::nullopt},
    {"first_usable_wins", 200,
     R"([{"id":7,"path":"/m/tarvo-1.gguf","scale":1.0},{"id":8,"path":"/m/tarvo-2.gguf","scale":0.0}])", 7,
     R"([{"id":7,"scale":0.0},{"id":8,"scale":0.0}])"},
    {"another_applied_adapter_is_switched_off_too", 200,
     R"([{"id":0,"path":"/m/quorvel-writer.gguf","scale":1.0},{"id":1,"path":"/m/tarvo.gguf","scale":0.0}])", 1,
     R"([{"id":0,"scale":0.0},{"id":1,"scale":0.0}])"},
    {"large_id", 200, one(R"({"id":18446744073709551615,"path":"/m/tarvo.gguf","scale":0.5})"), 18446744073709551615ull,
     R"([{"id":18446744073709551615,"scale":0.0}])"},
    {"scale_one_is_switched_off", 200, one(R"({"id":1,"path":"/m/tarvo.gguf","scale":1.0})"), 1,
     R"([{"id":1,"scale":0.0}])"},
    {"integer_scale", 200, one(R"({"id":1,"path":"/m/tarvo.gguf","scale":1})"), 1, R"([{"id":1,"scale":0.0}])"},
    {"negative_scale", 200, one(R"({"id":1,"path":"/m/tarvo.gguf","scale":-0.5})"), 1, R"([{"id":1,"scale":0.0}])"},
    {"scale_of_epsilon_counts_as_off", 200, one(R"({"id":1,"path":"/m/tarvo.gguf","scale":2.220446049250313e-16})"), 1,
     std::nullopt},
    {"scale_just_above_epsilon", 200, one(R"({"id":1,"path":"/m/tarvo.gguf","scale":2.3e-16})"), 1,
     R"([{"id":1,"scale":0.0}])"},
    {"scale_missing", 200, one(R"({"id":1,"path":"/m/tarvo.gguf"})"), 1, std::nullopt},
    {"scale_not_a_number", 200, one(R"({"id":1,"path":"/m/tarvo.gguf","scale":"1.0"})"), 1, std::nullopt},
    {"status_404", 404, "not found", std::nullopt, std::nullopt},
    {"not_json", 200, "[{\"id\":0", std::nullopt, std::nullopt},
    {"object_not_array", 200, R"({"adapters":[{"id":0,"path":"/m/tarvo.gguf"}]})", std::nullopt, std::nullopt},
    {"empty_list", 200, "[]", std::nullopt, std::nullopt},
};
// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AdapterLookup, ::testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecisionAdapterId, OffSwitchAsksNothingAndLeavesTheCacheAlone) {
  ScriptedServer server;
  server.script("GET /lora-adapters", {{200, kOneAdapter}});
  FakeEngine eng(server.base_url());
  // An id is already stored, yet the call below gives none: the switch is looked at before the
  // cache.
  eng.cache.store(server.base_url(), 3);
  EnvGuard decisions("QUORVEL_DECISIONS", "Adapter");
  EXPECT_EQ(engine::decision_adapter_id(eng), std::nullopt);
  EXPECT_EQ(eng.cache.lookup(server.base_url()), std::optional<std::optional<std::uint64_t>>(3));
  EXPECT_TRUE(server.seen().empty());
}

TEST(DecisionAdapterId, NoAnswerIsTriedAgainNextTime) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer server;
  // The first request is dropped without an answer, and the second gets the list.
  server.script("GET /lora-adapters", {{200, "", true}, {200, kOneAdapter}});
  FakeEngine eng(server.base_url());
  EXPECT_EQ(engine::decision_adapter_id(eng), std::nullopt);
  EXPECT_FALSE(eng.cache.lookup(server.base_url()).has_value());
  EXPECT_EQ(engine::decision_adapter_id(eng), 0u);
  EXPECT_EQ(engine::decision_adapter_id(eng), 0u);
  // Three calls but two requests: the dropped one left nothing in the cache, the answered one did.
  EXPECT_EQ(server.routes(), (std::vector<std::string>{"GET /lora-adapters", "GET /lora-adapters"}));
}

// A server that is still loading its model (503), busy, failing or refusing
// the key may answer otherwise soon: "no adapter" is not remembered, and
// the next decision asks again, once the server is ready.
TEST(DecisionAdapterId, AnswersThatMayChangeAreAskedAgain) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  // Unlike a 404, which is kept as "no adapter", none of these statuses settles whether the server
  // has one.
  for (const int status : {503, 500, 429, 401, 403}) {
    ScriptedServer server;
    server.script("GET /lora-adapters",
                  {{status, R"({"error":{"code":503,"message":"Loading model"}})"}, {200, kOneAdapter}});
    FakeEngine eng(server.base_url());
    EXPECT_EQ(engine::decision_adapter_id(eng), std::nullopt) << status;
    EXPECT_FALSE(eng.cache.lookup(server.base_url()).has_value()) << status;
    EXPECT_EQ(engine::decision_adapter_id(eng), 0u) << status;
    EXPECT_EQ(engine::decision_adapter_id(eng), 0u) << status;
    // The failed request and the one that found id 0; the third call used the cache.
    EXPECT_EQ(server.seen().size(), 2u) << status;
  }
}

// A server of the person's choosing may lack what decisions need; that is
// said once in the log rather than passed over in silence.
TEST(DecisionAdapterId, AMissingFeatureIsSaidOnceInTheLog) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  // The notes are not tied to one engine, so they are filtered by server address. The added space
  // keeps a port such as 4000 from also matching 40001.
  auto notes_about = [](const std::string& base_url) {
    std::vector<std::string> out;
    for (const std::string& note : engine::server_notes())
      if (note.find(base_url + " ") != std::string::npos) out.push_back(note);
    return out;
  };
  {
    ScriptedServer server;
    server.script("GET /lora-adapters", {{404, "not found"}});
    // Each round has a new engine with an empty cache, so the server is asked twice. That there is
    // still one note shows that the repeat is held back outside the engine's cache.
    for (int i = 0; i < 2; ++i) {
      FakeEngine eng(server.base_url());
      EXPECT_EQ(engine::decision_adapter_id(eng), std::nullopt);
    }
    const auto notes = notes_about(server.base_url());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("has no adapter list (GET /lora-adapters answered 404 Not Found)"), std::string::npos)
        << notes[0];
    EXPECT_NE(notes[0].find("build 6250 or newer"), std::string::npos);
  }
  {
    // Token probabilities in an older form than top_logprobs.
    ScriptedServer server;
    server.script("GET /lora-adapters", {{200, kOneAdapter}});
    server.script("POST /completion",
                  {{200, R"({"completion_probabilities":[{"probs":[{"tok_str":"A","prob":0.9}]}]})"}});
    FakeEngine eng(server.base_url());
    // The adapter is found and remembered, so all three decisions reach the completion route and
    // fail there in the same way, with a single note between them.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(engine::decide_with_adapter(eng, "e", "c", kColours));
    const auto notes = notes_about(server.base_url());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("does not give token probabilities in the form Quorvel reads"), std::string::npos)
        << notes[0];
  }
  {
    // A key it refuses, for an outside server (no key sent) and the engine's own.
    ScriptedServer outside;
    outside.script("GET /lora-adapters", {{401, R"({"error":{"code":401}})"}});
    // An empty key selects the wording for a server that Quorvel did not start; the default key
    // further down selects the other one.
    FakeEngine without_key(outside.base_url(), "");
    EXPECT_EQ(engine::decision_adapter_id(without_key), std::nullopt);
    // A 401 is not cached, so this call asks again and would add a second note if notes were not
    // held to one.
    EXPECT_EQ(engine::decision_adapter_id(without_key), std::nullopt);
    auto notes = notes_about(outside.base_url());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("answers 401 Unauthorized to requests without a key"), std::string::npos) << notes[0];

    ScriptedServer own;
    own.script("GET /lora-adapters", {{401, R"({"error":{"code":401}})"}});
    FakeEngine with_key(own.base_url());
    EXPECT_EQ(engine::decision_adapter_id(with_key), std::nullopt);
    notes = notes_about(own.base_url());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("answers 401 Unauthorized to the key of the server Quorvel started"), std::string::npos)
        << notes[0];
    // The note may say that the key was refused but must not contain the key itself.
    EXPECT_EQ(notes[0].find(with_key.endpoint.key), std::string::npos);
  }
}

TEST(DecisionAdapterId, AnotherServerIsAskedAfresh) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer first;
  ScriptedServer second;
  // An empty list is a definite answer, so "no adapter" is stored for this server until the next
  // one takes its place.
  first.script("GET /lora-adapters", {{200, "[]"}});
  second.script("GET /lora-adapters", {{200, one(R"({"id":1,"path":"/m/tarvo.gguf","scale":0.0})")}});
  FakeEngine eng(first.base_url());
  EXPECT_EQ(engine::decision_adapter_id(eng), std::nullopt);

  eng.endpoint.base_url = second.base_url();
  EXPECT_EQ(engine::decision_adapter_id(eng), 1u);
  // Only the latest server is remembered.
  EXPECT_FALSE(eng.cache.lookup(first.base_url()).has_value());
  eng.endpoint.base_url = first.base_url();
  EXPECT_EQ(engine::decision_adapter_id(eng), std::nullopt);
  // Going back costs a second request, because storing the outcome for the other server pushed
  // this one out.
  EXPECT_EQ(first.seen().size(), 2u);
  EXPECT_EQ(second.seen().size(), 1u);
}

TEST(DecisionAdapterId, AfterNoAdapterWasFoundDecisionsStopAsking) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  ScriptedServer server;
  server.script("GET /lora-adapters", {{200, one(R"({"id":0,"path":"/m/quorvel-writer.gguf","scale":0.0})")}});
  FakeEngine eng(server.base_url());
  // The first decision stores "no adapter", and the other two end at the cache without any
  // request.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(engine::decide_with_adapter(eng, "e", "c", kColours));
  EXPECT_EQ(server.routes(), std::vector<std::string>{"GET /lora-adapters"});
  // No pass was sent, so the model does not count as used.
  EXPECT_EQ(eng.stamps, 0);
}

}  // namespace
