// The event stream as a stock WebSocket client meets it (Debian's
// python3-websockets, in tests/data/ws_client.py): pings answered, a close
// completed at once, bad frames refused with RFC 6455's codes, a session
// ended as soon as its client is gone, and silent clients kept while they
// answer pings and dropped when they do not.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "live_bridge_support.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace bridge_test {
namespace {

namespace platform = quorvel::platform;
using namespace std::chrono_literals;

// One run of ws_client.py; its lines as it writes them.
struct StockClient {
  std::optional<platform::ChildProcess> child;

  StockClient(std::string what, std::string url, int n = 1) {
    platform::Command command;
    command.program = QUORVEL_SYSTEM_PYTHON;
    command.args = {std::string(QUORVEL_BRIDGE_TEST_DATA) + "/ws_client.py", std::move(what), std::move(url),
                    std::to_string(n)};
    command.stdin_mode = platform::Stdio::Pipe;
    command.stdout_mode = platform::Stdio::Pipe;
    command.stderr_mode = platform::Stdio::Inherit;
    auto started = platform::spawn(command);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().text());
    if (started) child.emplace(std::move(*started));
  }
  ~StockClient() {
    if (child) (void)child->kill();
  }

  std::string line(std::chrono::seconds limit = 20s) {
    if (!child) return "<not started>";
    std::string out;
    auto status = child->stdout_pipe().read_line_for(out, limit);
    if (!status) return "<" + status.error().text() + ">";
    if (*status == platform::LineStatus::TimedOut) return "<timed out>";
    if (*status == platform::LineStatus::EndOfStream) return "<ended>";
    return out;
  }
  // Lets it go on where it waits for the test.
  void go() {
    if (child) (void)child->stdin_pipe().write_all("\n");
  }
};

std::string stream_url(const LiveBridge& live) {
  return "ws://" + live.host() + "/ws?token=" + live.state.pairing_token;
}

// Waits until the bridge serves at most `count` connections.
bool connections_fall_to(std::size_t count, std::chrono::seconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (bridge::open_bridge_connections() > count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(StockClient, PingsAreAnsweredAndACloseCompletesAtOnce) {
  LiveBridge live;
  StockClient client("ping-close", stream_url(live));
  EXPECT_EQ(client.line(), "open");
  EXPECT_EQ(client.line(), "pong");
  EXPECT_EQ(client.line(), "closed 1000 fast");
}

TEST(StockClient, EveryEventAfterTheHandshakeReachesIt) {
  LiveBridge live;
  StockClient client("events", stream_url(live), 2);
  ASSERT_EQ(client.line(), "open");
  // Published the moment the client's handshake is done: none is missed.
  core::publish_event(live.world.events, core::events::BuildProgress{"app-exp", 1, 2, "Lists"});
  core::publish_event(live.world.events, core::events::ProgramCompleted{"prog-1"});
  client.go();
  EXPECT_EQ(
      client.line(),
      R"(event {"event_type":"BuildProgress","payload":{"app_id":"app-exp","done":1,"total":2,"label":"Lists"}})");
  EXPECT_EQ(client.line(), R"(event {"event_type":"ProgramCompleted","payload":{"program_id":"prog-1"}})");
}

TEST(StockClient, BadMessagesAreRefusedWithTheirCodes) {
  LiveBridge live;
  const std::pair<const char*, const char*> cases[] = {
      {"too-big", "closed 1009"},    // over the 4 KB a client may send
      {"bad-utf8", "closed 1007"},   // a text that is not UTF-8
      {"bad-frame", "closed 1002"},  // a reserved opcode
      {"small", "closed 1000"},      // a small message is passed over
  };
  for (const auto& [what, answer] : cases) {
    StockClient client(what, stream_url(live));
    EXPECT_EQ(client.line(), "open") << what;
    EXPECT_EQ(client.line(), answer) << what;
  }
  EXPECT_TRUE(connections_fall_to(0));
}

TEST(StockClient, ASessionEndsAsSoonAsItsClientIsGone) {
  LiveBridge live;
  // No event flows: only reading tells the bridge that the clients left.
  StockClient client("drop", stream_url(live), 100);
  ASSERT_EQ(client.line(), "dropped 100");
  EXPECT_TRUE(connections_fall_to(0)) << bridge::open_bridge_connections() << " sessions still held";
}

TEST(StockClient, SilentClientsStayWhileTheyAnswerPingsAndDeadOnesAreDropped) {
  LimitsGuard guard;
  bridge::ServerLimits limits = guard.saved;
  limits.event_stream_idle = 400ms;  // a ping after 200 ms of silence
  bridge::set_server_limits_for_test(limits);
  LiveBridge live;

  // A client that answers pings (its library does) but says nothing else,
  // for several idle times.
  StockClient quiet("quiet", stream_url(live), 1500);
  ASSERT_EQ(quiet.line(), "open");

  // A client that never reads, so never answers a ping.
  boost::asio::io_context io;
  websocket::stream<tcp::socket> dead(io);
  open_stream(dead, kLocal, live.port, live.host(), "/ws?token=" + live.state.pairing_token);
  // Read beneath the WebSocket layer (which would answer the pings), and
  // directly (Asio's reads wait on past a receive time-out).
  timeval tv{10, 0};
  const int fd = dead.next_layer().native_handle();
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::size_t bytes = 0;
  char sink[256];
  ssize_t n = 0;
  while ((n = ::recv(fd, sink, sizeof sink, 0)) > 0) bytes += static_cast<std::size_t>(n);
  EXPECT_TRUE(n == 0 || errno == ECONNRESET) << "not dropped: " << std::strerror(errno);
  EXPECT_GT(bytes, 0u);  // the pings it did not answer

  EXPECT_EQ(quiet.line(), "still open");
  core::publish_event(live.world.events, core::events::ProgramCompleted{"prog-late"});
  quiet.go();
  EXPECT_EQ(quiet.line(), R"(event {"event_type":"ProgramCompleted","payload":{"program_id":"prog-late"}})");
}

}  // namespace
}  // namespace bridge_test
