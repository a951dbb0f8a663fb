// The bridge's handling of a request's head and body, end to end: the input
// is what a client sends on one connection to a real bridge server on the
// loopback interface (over tools of its own and the engine with no model),
// after which the client closes its side. The first byte picks the client:
// even from this computer, odd from a device on the local network. "@TOKEN@",
// "@PAGE@" and "@SHARE@" in the rest stand for this run's pairing token, the
// page token of the tool "fuzz-app" and the share code of "fuzz-shared".
//
// Whatever is sent, the bridge answers with HTTP or closes, closes the
// connection soon once the client has said all it will, and gives back the
// connection's place.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/ip/address.hpp>

#include "fuzz_support.hpp"
#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/share.hpp"
#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/factory.hpp"

namespace fs = std::filesystem;
namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;
namespace ip = boost::asio::ip;

namespace {

struct Live {
  std::shared_ptr<factory::EphemeralFactory> tools;
  std::optional<bridge::SyncBridge> state;
  std::uint16_t port = 0;
  std::string page_token;
  std::string share_code;
};

[[noreturn]] void setup_failed(const char* what) {
  std::fprintf(stderr, "fuzz bridge_request: %s\n", what);
  std::abort();
}

Live& live() {
  static Live* const made = [] {
    const fs::path root = quorvel::fuzz::scratch_folder() / "bridge";
    ::setenv("QUORVEL_DATA_DIR", root.c_str(), 1);
    ::setenv("QUORVEL_MODELS_DIR", (root / "models").c_str(), 1);
    ::setenv("QUORVEL_LIBRARY_DIR", (root / "library").c_str(), 1);
    ::setenv("QUORVEL_LOGS_DIR", (root / "logs").c_str(), 1);
    ::unsetenv("QUORVEL_LLAMA_URL");
    ::unsetenv("LLAMA_SERVER_BIN");
    auto* l = new Live();
    core::EventBus events = core::event_channel(256);
    auto model = engine::build_engine(events);
    if (!model) setup_failed("the engine could not be made");
    auto folders = factory::open_factory_dirs(root / "cache", root / "data", 0, false);
    if (!folders) setup_failed("the tool folders could not be made");
    l->tools = std::make_shared<factory::EphemeralFactory>(std::move(*folders), *model, events);
    for (const char* id : {"fuzz-app", "fuzz-shared"}) {
      factory::MiniAppDraft draft;
      draft.title = std::string("Tool ") + id;
      draft.html = "<!DOCTYPE html><html><head></head><body><p>a tool</p></body></html>";
      draft.data = json::Value::object({{"rows", json::Value::array()}});
      if (!l->tools->create_app(id, core::LifespanTier::Project, draft)) setup_failed("a tool could not be made");
    }
    if (!core::block_on(bridge::set_tool_shared_state(*l->tools, "fuzz-shared", true)))
      setup_failed("the tool could not be shared");
    l->share_code = l->tools->load_blueprint("fuzz-shared").value().share_code;
    auto state = bridge::start_companion_bridge_at(root / "outbox", l->tools, {}, events, 0);
    if (!state) setup_failed("the bridge could not be made");
    l->state = *state;
    l->page_token = bridge::tool_page_token(l->state->pairing_token, "fuzz-app");
    // 127.0.0.2 stands for a phone on the local network.
    bridge::set_peer_view_for_test([](const ip::address& peer) {
      return peer == ip::make_address("127.0.0.2") ? ip::make_address("192.0.2.20") : peer;
    });
    bridge::ServerStart start;
    start.listen_on = std::vector<std::pair<ip::address, std::uint16_t>>{{ip::make_address("127.0.0.1"), 0}};
    core::block_on(bridge::start_companion_server(*l->state, std::move(start)));
    l->port = bridge::bridge_port(*l->state);
    if (l->port == 0) setup_failed("the bridge does not listen");
    return l;
  }();
  return *made;
}

std::string with_secrets(std::string_view text, const Live& l) {
  std::string out(text);
  for (const auto& [mark, value] : {std::pair<std::string_view, const std::string&>{"@TOKEN@", l.state->pairing_token},
                                    {"@PAGE@", l.page_token},
                                    {"@SHARE@", l.share_code}}) {
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + value.size()))
      out.replace(at, mark.size(), value);
  }
  return out;
}

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for `events` or `deadline` has passed. A
// signal (libFuzzer keeps time with SIGALRM) only cuts a wait short: it is
// taken up again, never read as the bridge's doing.
bool ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Sends the bytes on a new connection from `from`, closes the sending side
// and reads until the bridge closes; false when the bridge keeps the
// connection open past `limit` after that.
bool exchange(const char* from, std::uint16_t port, const std::string& bytes, std::string& answer,
              std::chrono::seconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) setup_failed("no socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  const auto deadline = Clock::now() + limit;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) setup_failed("no address to send from");
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    int error = errno;
    socklen_t length = sizeof error;
    if (error == EINPROGRESS && ready(fd, POLLOUT, deadline)) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) setup_failed("the bridge cannot be reached");
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && ready(fd, POLLOUT, deadline)) {
      continue;
    } else {
      break;  // the bridge closed early (or reads nothing): what it said is read below
    }
  }
  ::shutdown(fd, SHUT_WR);
  bool closed = false;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && ready(fd, POLLIN, deadline)))) continue;
    closed = n == 0 || errno == ECONNRESET;
    break;
  }
  ::close(fd);
  return closed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Live& l = live();
  quorvel::fuzz::FuzzInput input(data, size);
  const char* from = input.take_byte() & 1 ? "127.0.0.2" : "127.0.0.1";
  const std::string bytes = with_secrets(input.take_rest(), l);
  std::string answer;
  const bool closed = exchange(from, l.port, bytes, answer, std::chrono::seconds(20));
  FUZZ_CHECK(closed, "the bridge kept the connection open after the client had finished\n" + bytes);
  FUZZ_CHECK(answer.empty() || answer.starts_with("HTTP/1.1 ") || answer.starts_with("HTTP/1.0 "),
             bytes + "\n--\n" + answer);
  // The connection's place comes back once its task has ended.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (bridge::open_bridge_connections() != 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  FUZZ_CHECK(bridge::open_bridge_connections() == 0, "a connection's place was not given back\n" + bytes);
  return 0;
}
