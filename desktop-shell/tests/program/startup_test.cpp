// The real program, started headless against a temporary data folder: its
// companion bridge answers, bridge_port.txt names the port it answers on, a
// saved port is reused while it is free, and SIGTERM ends it through its
// ordinary exit.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#include "quorvel/core/http_client.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = quorvel::core::http;
namespace platform = quorvel::platform;
using namespace std::chrono_literals;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

struct Program {
  std::optional<platform::ChildProcess> child;

  explicit Program(const fs::path& root, std::vector<std::string> args = {}) {
    platform::Command command;
    command.program = QUORVEL_PROGRAM;
    command.args = std::move(args);
    command.remove_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    command.set_env = {{"QUORVEL_DATA_DIR", root.string()}, {"QUORVEL_LIBRARY_DIR", (root / "library").string()}};
    command.stderr_mode = platform::Stdio::Pipe;
    auto started = platform::spawn(command);
    EXPECT_TRUE(started.has_value());
    if (started) child.emplace(std::move(*started));
  }

  // Ends it as a desktop session would; its exit code.
  std::optional<int> terminate() {
    if (!child) return std::nullopt;
    ::kill(child->pid(), SIGTERM);
    auto ended = child->wait_for(20s);
    if (!ended || !*ended) return std::nullopt;
    return (*ended)->code();
  }
};

fs::path shell_folder(const fs::path& root) {
  return root / "data" / "project_apps";
}

// The port on which the bridge answered GET /api/apps with this run's
// token, once it does.
std::optional<unsigned> wait_for_bridge(const fs::path& root) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    const std::string token = read_file(root / "data" / "pairing_token.txt");
    const std::string port = read_file(shell_folder(root) / "bridge_port.txt");
    if (token.empty() || port.empty()) continue;
    http::Request request;
    request.url = "http://127.0.0.1:" + port + "/api/apps";
    request.headers.add("x-quorvel-token", token);
    request.timeout = 2s;
    auto answer = http::send(request);
    if (answer && answer->status == 200 && answer->body.starts_with("["))
      return static_cast<unsigned>(std::stoul(port));
  }
  return std::nullopt;
}

unsigned free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::tcp::v4(), 0});
  return acceptor.local_endpoint().port();
}

TEST(ProgramStartUp, HeadlessTheBridgeAnswersAndTheFileNamesItsPort) {
  TempDir dir;
  // "--tool" as the last argument starts the app, not a viewer.
  Program first(dir.path(), {"--tool"});
  const auto port = wait_for_bridge(dir.path());
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(read_file(shell_folder(dir.path()) / "bridge_port.txt"), std::to_string(*port));
  EXPECT_EQ(first.terminate(), std::optional<int>(0));

  // The next start keeps the saved port while it is free.
  Program second(dir.path());
  EXPECT_EQ(wait_for_bridge(dir.path()), port);
  EXPECT_EQ(second.terminate(), std::optional<int>(0));
}

TEST(ProgramStartUp, ASavedPortIsReusedWhenFreeAndReplacedWhenTaken) {
  const unsigned free = free_port();
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor busy(io, {boost::asio::ip::tcp::v4(), 0});
  const unsigned taken = busy.local_endpoint().port();
  struct Case {
    std::string saved;
    std::optional<unsigned> expected;  // none: any other port
  };
  const Case cases[] = {{" " + std::to_string(free) + "\n", free}, {std::to_string(taken), std::nullopt}};
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(shell_folder(dir.path()));
    write_file(shell_folder(dir.path()) / "bridge_port.txt", c.saved);
    Program program(dir.path());
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value()) << c.saved;
    if (c.expected) {
      EXPECT_EQ(*port, *c.expected);
    } else {
      EXPECT_NE(*port, taken);
    }
    EXPECT_EQ(read_file(shell_folder(dir.path()) / "bridge_port.txt"), std::to_string(*port));
    EXPECT_EQ(program.terminate(), std::optional<int>(0));
  }
}

TEST(ProgramStartUp, AToolViewerWithoutARunningAppSaysSoAndEndsWithOne) {
  TempDir dir;
  Program viewer(dir.path(), {"--tool", "app-renovation-tracker", "--background"});
  ASSERT_TRUE(viewer.child.has_value());
  auto errors = viewer.child->stderr_pipe().read_to_end();
  auto ended = viewer.child->wait_for(30s);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ((*ended)->code(), std::optional<int>(1));
  ASSERT_TRUE(errors.has_value());
  EXPECT_EQ(*errors, "Quorvel did not start, so the tool could not be opened.\n");
}

}  // namespace
