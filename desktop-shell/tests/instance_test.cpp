// The single instance: instance.json, the hand-written instance client
// against a scripted loopback server, ending stale copies (real processes,
// one of them not this program), and the start-up claim with two real
// processes started together.

#include "quorvel/shell/instance.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "probe_support.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/shell/bridge_port.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

// One connection: reads the request (head and announced body), then sends
// the answer piece by piece with pauses, then closes.
class ScriptedServer {
 public:
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds pause_after{0};
  };

  explicit ScriptedServer(std::vector<Piece> answer) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    thread_ = std::thread([this, answer = std::move(answer)] { serve(answer); });
  }
  ~ScriptedServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  // What the client sent (waits for the exchange to end).
  std::string request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

  std::uint16_t port = 0;

 private:
  void serve(const std::vector<Piece>& answer) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0) return;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (wanted == std::string::npos || request_.size() < wanted) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(got));
      const std::size_t end = request_.find("\r\n\r\n");
      if (end != std::string::npos && wanted == std::string::npos) {
        const std::size_t field = request_.find("Content-Length: ");
        const std::size_t body = field == std::string::npos ? 0 : std::stoul(request_.substr(field + 16));
        wanted = end + 4 + body;
      }
    }
    for (const Piece& piece : answer) {
      ::send(client, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(piece.pause_after);
    }
    ::close(client);
  }

  int listener_ = -1;
  std::thread thread_;
  std::string request_;
};

shell::Running record_at(std::uint16_t port) {
  return {.pid = 4242, .port = port, .token = "3f0c5e8e-6f55-4c1b-9d0e-2b7a4c1d9e10", .folder = {}};
}

// A port with nothing listening on it.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(InstanceRecord, FileFormAndStrictReading) {
  const shell::Running record{
      .pid = 31337, .port = 8123, .token = "3f0c5e8e-6f55-4c1b-9d0e-2b7a4c1d9e10", .folder = {}};
  EXPECT_EQ(shell::instance_record_text(record),
            R"({"pid":31337,"port":8123,"token":"3f0c5e8e-6f55-4c1b-9d0e-2b7a4c1d9e10"})");
  EXPECT_EQ(shell::parse_instance_record(shell::instance_record_text(record)), record);
  const shell::Running placed{31337, 8123, "t", "2049:131"};
  EXPECT_EQ(shell::instance_record_text(placed), R"({"pid":31337,"port":8123,"token":"t","folder":"2049:131"})");
  EXPECT_EQ(shell::parse_instance_record(shell::instance_record_text(placed)), placed);

  struct Case {
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {R"({"pid":1,"port":2,"token":"t"} )"
       "\n",
       true},
      {R"({"token":"t","extra":[1],"port":2,"pid":1})", true},
      {R"({"pid":1,"port":2,"token":"t"}x)", false},
      {R"({"pid":1,"port":2})", false},
      {R"({"pid":1,"port":70000,"token":"t"})", false},
      {R"({"pid":-1,"port":2,"token":"t"})", false},
      {R"({"pid":4294967296,"port":2,"token":"t"})", false},
      {R"({"pid":"1","port":2,"token":"t"})", false},
      {R"({"pid":1,"pid":1,"port":2,"token":"t"})", false},
      {R"({"pid":1,"port":2,"token":"t","folder":7})", false},
      {"{\"pid\":1,\"port\":2,\"token\":\"\xff\"}", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::parse_instance_record(c.text).has_value(), c.readable) << c.text;
}

TEST(InstanceRecord, WrittenAtomicallyAndRemovedOnlyWhenItIsOurs) {
  TempDir dir;
  EnvGuard data("QUORVEL_DATA_DIR", dir.path().string());
  EnvGuard examples("QUORVEL_EXAMPLE_TOOLS", "off");
  const fs::path folder = shell::shell_state_folder().value();
  const fs::path file = folder / "instance.json";

  shell::write_instance_record(5000, "tok");
  EXPECT_EQ(read_file(file), R"({"pid":)" + std::to_string(::getpid()) + R"(,"port":5000,"token":"tok","folder":")" +
                                 shell::instance_folder_id(folder) + R"("})");
  EXPECT_FALSE(shell::instance_folder_id(folder).empty());
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the token opens the instance API
  EXPECT_EQ(shell::read_instance_record()->port, 5000);
  shell::remove_instance_record();
  EXPECT_FALSE(fs::exists(file));

  write_file(file, R"({"pid":1,"port":5000,"token":"tok"})");
  shell::remove_instance_record();
  EXPECT_TRUE(fs::exists(file));

  // A record naming this process is never ended or removed as stale.
  shell::write_instance_record(5001, "tok");
  shell::end_stale_instance(*shell::read_instance_record());
  EXPECT_TRUE(fs::exists(file));
}

TEST(InstanceClient, WritesTheRequestByHandAndReadsOnlyA200) {
  {
    ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"}});
    EXPECT_TRUE(shell::post_instance(record_at(server.port), "ping", json::Value::object()));
    EXPECT_EQ(server.request(), "POST /api/instance/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                                    "\r\nContent-Type: application/json\r\n"
                                    "x-quorvel-instance: 3f0c5e8e-6f55-4c1b-9d0e-2b7a4c1d9e10\r\n"
                                    "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
  }
  struct Case {
    std::string answer;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.0 200 OK\r\n\r\nold", "old"},
      {"HTTP/1.1 200\r\n\r\nshort", "short"},  // the head ends at byte 12 exactly
      {"HTTP/1.1 20\r\n\r\nx", std::nullopt},  // ... and at 11
      {"HTTP/1.1 204 No Content\r\n\r\n", std::nullopt},
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", std::nullopt},
      {"HTTP/2 200\r\n\r\nx", std::nullopt},
      {"HTTP/2.0 200 OK\r\n\r\nx", std::nullopt},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n", std::nullopt},
      {"", std::nullopt},
      {"HTTP/1.1 200 OK\r\n\r\na\xff" "b", "a\xEF\xBF\xBD" "b"},
      // The announced length is not applied: everything until the close.
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nabc", "abc"},
      // A chunked body is joined, several chunks included ...
      {"HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n3\r\n[1,\r\n2;x=y\r\n2]\r\n0\r\n\r\n", "[1,2]"},
      // ... and one that is not well formed is taken as it came.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc", "zz\r\nabc"},
  };
  for (const Case& c : cases) {
    ScriptedServer server({{c.answer}});
    EXPECT_EQ(shell::instance_http_request(record_at(server.port), "GET", "/api/apps", ""), c.body) << c.answer;
  }
}

TEST(InstanceClient, RefusedSlowAndSilentServers) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(shell::post_instance(record_at(closed_port()), "ping", json::Value::object()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);  // refused at once, no waiting

  shell::InstanceClientTimes quick;
  quick.read = 100ms;
  {
    // What came before the read limit is used.
    ScriptedServer server({{"HTTP/1.1 200 OK\r\n\r\nfirst", 300ms}, {"second"}});
    EXPECT_EQ(shell::instance_http_request(record_at(server.port), "GET", "/", "", quick), "first");
  }
  {
    ScriptedServer server({{"", 300ms}});
    EXPECT_EQ(shell::instance_http_request(record_at(server.port), "GET", "/", "", quick), std::nullopt);
  }
  {
    // Pauses shorter than the limit: read on until the server closes.
    shell::InstanceClientTimes patient;
    patient.read = 2s;
    ScriptedServer server({{"HTTP/1.1 200 OK\r\n\r\nfirst", 100ms}, {"second"}});
    EXPECT_EQ(shell::instance_http_request(record_at(server.port), "GET", "/", "", patient), "firstsecond");
  }
}

TEST(InstanceClient, AppTitleFromTheListAnswer) {
  struct Case {
    std::string body;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases = {
      {R"([{"app_id":"a","title":"Alpha"}])", "Alpha"},
      {"2a\r\n" R"([1,"x",{"app_id":"b"},{"app_id":"a","title":"Alpha"}])" "\r\n0\r\n\r\n", "Alpha"},
      {R"([{"app_id":"a","title":"First"},{"app_id":"a","title":"Second"}])", "First"},
      {R"([{"app_id":"a","title":5},{"app_id":"a","title":"Second"}])", std::nullopt},
      {R"([{"app_id":"b","title":"Beta"}])", std::nullopt},
      {R"({"app_id":"a","title":"Alpha"})", std::nullopt},
      {R"(]{"app_id":"a"}[)", std::nullopt},
      {R"([{"app_id":"a","title":"Alpha"})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::app_title_from_answer(c.body, "a"), c.title) << c.body;

  // A chunked answer of several chunks, cut inside the list: the chunks are
  // joined before the list is looked for.
  ScriptedServer server({{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "f\r\n[{\"app_id\":\"a\",\r\n"
                          "e\r\n\"title\":\"Alpha\r\n"
                          "3\r\n\"}]\r\n0\r\n\r\n"}});
  EXPECT_EQ(shell::find_app_title(record_at(server.port), "a"), "Alpha");
  EXPECT_NE(server.request().find("GET /api/apps HTTP/1.1\r\n"), std::string::npos);
}

// ---- real processes ------------------------------------------------------

class InstanceProcesses : public ::testing::Test {
 protected:
  TempDir dir;
  EnvGuard data{"QUORVEL_DATA_DIR", dir.path().string()};
  EnvGuard examples{"QUORVEL_EXAMPLE_TOOLS", "off"};
  fs::path folder = shell::shell_state_folder().value();

  std::vector<std::pair<std::string, std::string>> env(std::string tries = "100") {
    return {{"QUORVEL_DATA_DIR", dir.path().string()},
            {"QUORVEL_LOGS_DIR", (dir / "logs").string()},
            {"QUORVEL_EXAMPLE_TOOLS", "off"},
            {"QUORVEL_PROBE_TRIES", tries}};
  }
  std::string actions() { return read_file(folder / "actions.txt"); }
  void quit_app() {
    if (auto record = shell::read_instance_record()) shell::post_instance(*record, "quit", json::Value::object());
  }
};

TEST_F(InstanceProcesses, StaleCopiesAreEndedOnlyWhenTheyAreThisProgram) {
  // A probe started here is not this test program, so ending it must be
  // asked of a probe too: the same program file on both sides.
  auto stale = start_probe({"sleep"}, env());
  auto ender = start_probe({"end-stale", std::to_string(stale.pid())}, env());
  write_file(folder / "instance.json", R"({"pid":1,"port":1,"token":"x"})");
  EXPECT_TRUE(probe_end(ender).success());
  const auto ended = probe_end(stale, 5s);
  EXPECT_EQ(ended.signal(), SIGKILL);
  EXPECT_FALSE(fs::exists(folder / "instance.json"));  // the record goes either way

  // Another program under a recorded pid is left running.
  platform::Command sleeper{.program = "sleep", .args = {"30"}};
  auto other = platform::spawn(sleeper).value();
  write_file(folder / "instance.json", R"({"pid":1,"port":1,"token":"x"})");
  auto refuser = start_probe({"end-stale", std::to_string(other.pid())}, env());
  EXPECT_TRUE(probe_end(refuser).success());
  EXPECT_EQ(other.try_wait().value(), std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "instance.json"));
  EXPECT_FALSE(shell::runs_this_program(other.pid()));
  EXPECT_TRUE(shell::runs_this_program(::getpid()));
}

TEST_F(InstanceProcesses, TwoCopiesStartedTogetherMakeOneApp) {
  auto first = start_probe({"app"}, env());
  auto second = start_probe({"app"}, env());
  const std::string a = probe_line(first);
  const std::string b = probe_line(second);
  // Exactly one became the app; the other handed over to it.
  const bool first_is_app = a.starts_with("app ");
  EXPECT_NE(first_is_app, b.starts_with("app ")) << a << " / " << b;
  EXPECT_EQ(first_is_app ? b : a, "handed-over");
  auto& app = first_is_app ? first : second;
  auto& other = first_is_app ? second : first;
  EXPECT_TRUE(probe_end(other).success());

  // A third start without --background asks the app to show its window;
  // one with it does not.
  auto shows = start_probe({"app"}, env());
  EXPECT_EQ(probe_line(shows), "handed-over");
  EXPECT_TRUE(probe_end(shows).success());
  auto quiet = start_probe({"app", "--background"}, env());
  EXPECT_EQ(probe_line(quiet), "handed-over");
  EXPECT_TRUE(probe_end(quiet).success());
  quit_app();
  EXPECT_TRUE(probe_end(app).success());
  EXPECT_EQ(actions(), "ping\nshow-main\nping\nshow-main\nping\nquit\n");
  EXPECT_FALSE(fs::exists(folder / "instance.json"));  // removed at its exit
}

TEST_F(InstanceProcesses, ASilentRecordIsEndedAndReplaced) {
  // A record left by a copy that is gone (a pid that is no longer a process
  // of this program) does not answer: the new start becomes the app.
  write_file(folder / "instance.json",
             R"({"pid":)" + std::to_string(::getpid()) + R"(,"port":)" + std::to_string(closed_port()) +
                 R"(,"token":"old"})");
  auto app = start_probe({"app", "--background"}, env());
  const std::string line = probe_line(app);
  ASSERT_TRUE(line.starts_with("app ")) << line;
  EXPECT_EQ(shell::read_instance_record()->pid, static_cast<std::uint32_t>(app.pid()));
  EXPECT_EQ(shell::read_instance_record()->port, std::stoi(line.substr(4)));
  quit_app();
  EXPECT_TRUE(probe_end(app).success());
}

// A copy of a data folder made while its app runs carries that app's
// record: a start on the copy becomes the copy's own app, without asking
// the original's anything or ending it, and each serves its own folder.
TEST_F(InstanceProcesses, AStartOnACopyOfARunningDataFolderRunsOnTheCopy) {
  auto original = start_probe({"app", "--background"}, env());
  const std::string first = probe_line(original);
  ASSERT_TRUE(first.starts_with("app ")) << first;
  TempDir copy;
  fs::copy(dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path copied_folder = copy / "data" / "project_apps";
  ASSERT_EQ(read_file(copied_folder / "instance.json"), read_file(folder / "instance.json"));
  EXPECT_FALSE(shell::read_instance_record_in(copied_folder).has_value());

  auto on_copy = start_probe({"app"}, {{"QUORVEL_DATA_DIR", copy.path().string()},
                                       {"QUORVEL_LOGS_DIR", (copy / "logs").string()},
                                       {"QUORVEL_EXAMPLE_TOOLS", "off"},
                                       {"QUORVEL_PROBE_TRIES", "100"}});
  const std::string second = probe_line(on_copy);
  ASSERT_TRUE(second.starts_with("app ")) << second;
  EXPECT_NE(second, first);
  const auto copy_record = shell::read_instance_record_in(copied_folder);
  ASSERT_TRUE(copy_record.has_value());
  EXPECT_EQ(copy_record->pid, static_cast<std::uint32_t>(on_copy.pid()));
  EXPECT_EQ(shell::read_instance_record()->pid, static_cast<std::uint32_t>(original.pid()));
  // The original was neither asked nor ended.
  EXPECT_EQ(original.try_wait().value(), std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "actions.txt"));

  shell::post_instance(*copy_record, "quit", json::Value::object());
  EXPECT_TRUE(probe_end(on_copy).success());
  quit_app();
  EXPECT_TRUE(probe_end(original).success());
}

// A copy that holds the folder's lock and does not answer (busy, or its
// records taken away) is never ended by another process: a start gives way
// once its wait is over, and the ending of a stale record that names it (a
// tool viewer's) leaves it and its record alone. Once it has gone, the next
// start is the app.
TEST_F(InstanceProcesses, AHolderThatDoesNotAnswerIsNeverEnded) {
  auto holder = start_probe({"claim-hold"}, env());
  ASSERT_EQ(probe_line(holder), "app");  // holds the lock, never serves
  const std::string record =
      R"({"pid":)" + std::to_string(holder.pid()) + R"(,"port":)" + std::to_string(closed_port()) + R"(,"token":"x"})";
  write_file(folder / "instance.json", record);
  auto next = start_probe({"app"}, env("6"));
  EXPECT_EQ(probe_line(next), "blocked");
  EXPECT_EQ(probe_end(next).code(), std::optional<int>(1));
  auto ender = start_probe({"end-stale", std::to_string(holder.pid())}, env());
  EXPECT_TRUE(probe_end(ender).success());
  EXPECT_EQ(holder.try_wait().value(), std::nullopt);
  EXPECT_EQ(read_file(folder / "instance.json"), record);

  ASSERT_TRUE(holder.kill().has_value());
  (void)probe_end(holder);
  auto after = start_probe({"app"}, env());
  EXPECT_TRUE(probe_line(after).starts_with("app "));
  quit_app();
  EXPECT_TRUE(probe_end(after).success());
}

TEST_F(InstanceProcesses, EnsureMainInstanceStartsTheAppInTheBackground) {
  auto viewer = start_probe({"ensure"}, env());
  const std::string port = probe_line(viewer);
  EXPECT_TRUE(probe_end(viewer).success());
  ASSERT_NE(port, "none");
  const auto record = shell::read_instance_record();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(std::to_string(record->port), port);
  quit_app();
  for (int i = 0; i < 100 && fs::exists(folder / "instance.json"); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(folder / "instance.json"));
}

}  // namespace
}  // namespace shell_test
