// The real program, started headless against a temporary data folder: its
// companion bridge answers, bridge_port.txt names the port it answers on, a
// saved port is reused while it is free, a part that cannot be made ends
// the start with its own sentence while a damaged outbox is kept aside and
// the person told once, and SIGTERM ends it through its
// ordinary exit, which takes instance.json and bridge_port.txt away, also
// when it comes the moment the bridge first answers. Two
// copies for one data folder: the second hands over to the first; a stale
// record is replaced; tool viewers find (or start) the app and tell it when
// they end; a model's figure never takes the place of a tool's rows; a quit
// while the model answers, or between its answers, or while its server loads,
// answers whoever waits with the stop; a change over the bridge carries the
// notes the window's command gives; the crash test writes its report; notes
// sent while the app is killed again and again are each added once, and none
// is said to be added that is not.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "dev_bridge_process.hpp"
#include "program_process.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = quorvel::core::http;
namespace platform = quorvel::platform;
using namespace std::chrono_literals;
using quorvel::testing::free_port_below_ephemeral;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

using program_test::Program;
using program_test::recording_notifier;
using program_test::shell_folder;
using program_test::wait_for_bridge;

TEST(ProgramStartUp, HeadlessTheBridgeAnswersAndTheFileNamesItsPort) {
  TempDir dir;
  // The usual port may be taken here; the program then takes any free one,
  // which the second start could lose to another connection meanwhile.
  fs::create_directories(shell_folder(dir.path()));
  write_file(shell_folder(dir.path()) / "bridge_port.txt", std::to_string(free_port_below_ephemeral()));
  // "--tool" as the last argument starts the app, not a viewer.
  Program first(dir.path(), {"--tool"});
  const auto port = wait_for_bridge(dir.path());
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(read_file(shell_folder(dir.path()) / "bridge_port.txt"), std::to_string(*port));
  EXPECT_EQ(first.terminate(), std::optional<int>(0));
  // Once it has ended, no file says where it is.
  EXPECT_FALSE(fs::exists(shell_folder(dir.path()) / "bridge_port.txt"));
  EXPECT_FALSE(fs::exists(shell_folder(dir.path()) / "instance.json"));
}

TEST(ProgramStartUp, APartThatCannotBeMadeEndsTheStartWithItsOwnSentence) {
  TempDir dir;
  // A folder where the outbox's file should be: no file can be opened
  // there, and nothing is kept aside, so the bridge cannot be made.
  fs::create_directories(dir / "data" / "companion_outbox.sqlite3");
  Program app(dir.path());
  const auto [code, errors] = app.finish();
  EXPECT_EQ(code, std::optional<int>(101));
  // The sentence on a line of its own as the start made it, without a
  // second lead before it.
  EXPECT_NE(errors.find(":\nFailed to initialize SyncBridge: Sync error: SQLite open error: "), std::string::npos)
      << errors;
}

TEST(ProgramStartUp, ASavedPortIsReusedWhenFreeAndReplacedWhenTaken) {
  const unsigned free = free_port_below_ephemeral();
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

// Whether something accepts connections on 127.0.0.1 at `port`.
bool port_answers(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A person's Ctrl+C or a session's log-out ends the program whenever it
// comes: here the moment its bridge first takes a connection, when parts of
// the app are still starting beside it.
TEST(ProgramStartUp, SIGTERMTheMomentTheBridgeAnswersEndsTheProgramEveryTime) {
  TempDir dir;
  for (int start = 0; start < 20; ++start) {
    fs::create_directories(shell_folder(dir.path()));
    write_file(shell_folder(dir.path()) / "bridge_port.txt", std::to_string(free_port_below_ephemeral()));
    Program program(dir.path());
    ASSERT_TRUE(program.child.has_value());
    // The port the file names (another, written before the bridge is bound,
    // when the saved one was taken meanwhile).
    bool answered = false;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!answered && std::chrono::steady_clock::now() < until) {
      const std::string port = read_file(shell_folder(dir.path()) / "bridge_port.txt");
      answered = !port.empty() && port_answers(static_cast<unsigned>(std::stoul(port)));
      if (!answered) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(answered) << "start " << start;
    ::kill(program.child->pid(), SIGTERM);
    auto ended = program.child->wait_for(15s);
    const bool gone = ended && *ended;
    if (!gone) ::kill(program.child->pid(), SIGKILL);
    ASSERT_TRUE(gone) << "start " << start << ": SIGTERM did not end the program";
    EXPECT_EQ((*ended)->code(), std::optional<int>(0)) << "start " << start;
  }
}

fs::path instance_file(const fs::path& root) {
  return shell_folder(root) / "instance.json";
}

// The pid instance.json names, once it names `pid` (or any, when 0).
std::optional<long> wait_for_record(const fs::path& root, pid_t pid = 0) {
  for (int i = 0; i < 500; ++i) {
    const std::string text = read_file(instance_file(root));
    const auto at = text.find("\"pid\":");
    if (at != std::string::npos) {
      const long named = std::stol(text.substr(at + 6));
      if (pid == 0 || named == pid) return named;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

bool gone_within(const fs::path& path, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(ProgramInstances, ASecondStartHandsOverToTheRunningCopyAndEndsWithZero) {
  TempDir dir;
  Program first(dir.path());
  const auto port = wait_for_bridge(dir.path());
  ASSERT_TRUE(port.has_value());
  ASSERT_TRUE(wait_for_record(dir.path(), first.child->pid()).has_value());
  const std::string record = read_file(instance_file(dir.path()));
  EXPECT_NE(record.find("\"port\":" + std::to_string(*port) + ","), std::string::npos) << record;

  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--background"}}) {
    const auto begin = std::chrono::steady_clock::now();
    Program second(dir.path(), args);
    const auto [code, errors] = second.finish();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    EXPECT_EQ(code, std::optional<int>(0)) << errors;
    EXPECT_EQ(errors, "");
    std::printf("second start handed over in %lld ms\n", static_cast<long long>(took.count()));
  }
  // The first copy is the app still, on the same port, with the same record.
  EXPECT_EQ(read_file(instance_file(dir.path())), record);
  EXPECT_EQ(wait_for_bridge(dir.path()), port);

  EXPECT_EQ(first.terminate(), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(instance_file(dir.path())));
}

// A data folder copied (cp -a) while its app runs carries that app's
// record. A start on the copy does not hand over to the original: it runs
// on the copy, and what is saved through it lands in the copy alone.
TEST(ProgramInstances, AStartOnACopyOfARunningDataFolderRunsOnTheCopy) {
  TempDir original;
  Program first(original.path());
  const auto port = wait_for_bridge(original.path());
  ASSERT_TRUE(port.has_value());
  ASSERT_TRUE(wait_for_record(original.path(), first.child->pid()).has_value());
  TempDir copy;
  fs::copy(original.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string kept_data = read_file(shell_folder(original.path()) / "app-renovation-tracker" / "data.json");

  Program second(copy.path());
  // Its own record first: the port and token files in the copy name the
  // original's until it has written its own (the port file just before).
  ASSERT_TRUE(wait_for_record(copy.path(), second.child->pid()).has_value())
      << "the start on the copy did not become its app: " << second.finish(1s).second;
  const auto copy_port = wait_for_bridge(copy.path());
  ASSERT_TRUE(copy_port.has_value());
  EXPECT_NE(copy_port, port);

  http::Request save;
  save.method = http::Method::Post;
  save.url = "http://127.0.0.1:" + std::to_string(*copy_port) + "/api/apps/app-renovation-tracker/data";
  save.headers.add("x-quorvel-token", read_file(copy.path() / "data" / "pairing_token.txt"));
  save.headers.add("content-type", "application/json");
  save.body = R"({"data":{"expenses":[{"id":"seed","vendor":"Seed trays","amount":4}]}})";
  save.timeout = 10s;
  const auto saved = http::send(save);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_NE(read_file(shell_folder(copy.path()) / "app-renovation-tracker" / "data.json").find("Seed trays"),
            std::string::npos);
  EXPECT_EQ(read_file(shell_folder(original.path()) / "app-renovation-tracker" / "data.json"), kept_data);

  EXPECT_EQ(second.terminate(), std::optional<int>(0));
  EXPECT_EQ(first.terminate(), std::optional<int>(0));
}

TEST(ProgramInstances, ARecordOfACopyThatIsGoneIsReplaced) {
  TempDir dir;
  // A process id that no longer runs, and a port nobody answers on.
  platform::Command quick;
  quick.program = "/bin/true";
  auto gone = platform::spawn(quick);
  ASSERT_TRUE(gone.has_value());
  const pid_t dead = gone->pid();
  ASSERT_TRUE(gone->wait().has_value());
  fs::create_directories(shell_folder(dir.path()));
  write_file(instance_file(dir.path()), "{\"pid\":" + std::to_string(dead) +
                                            ",\"port\":" + std::to_string(free_port_below_ephemeral()) +
                                            ",\"token\":\"00000000-0000-4000-8000-000000000000\"}");

  Program program(dir.path());
  ASSERT_TRUE(wait_for_bridge(dir.path()).has_value());
  EXPECT_TRUE(wait_for_record(dir.path(), program.child->pid()).has_value()) << read_file(instance_file(dir.path()));
  EXPECT_EQ(program.terminate(), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(instance_file(dir.path())));
}

TEST(ProgramInstances, ToolViewersFindTheAppAndTellItWhenTheyEnd) {
  TempDir dir;
  Program app(dir.path());
  ASSERT_TRUE(wait_for_bridge(dir.path()).has_value());
  ASSERT_TRUE(wait_for_record(dir.path(), app.child->pid()).has_value());
  const std::string record = read_file(instance_file(dir.path()));

  // A listed tool, but no display for its window: the viewer says so and
  // tells the app it closed. The app runs headless in the foreground, so
  // that does not end it: it runs until it is ended.
  {
    Program viewer(dir.path(), {"--tool", "app-renovation-tracker"});
    const auto [code, errors] = viewer.finish();
    EXPECT_EQ(code, std::optional<int>(1));
    EXPECT_EQ(errors, "The tool's window could not be opened: There is no display to show a window on.\n");
  }
  // A tool the app does not list: said so by the same app, and nothing else
  // happens.
  {
    Program viewer(dir.path(), {"--tool", "app-no-such-tool"});
    const auto [code, errors] = viewer.finish();
    EXPECT_EQ(code, std::optional<int>(1));
    EXPECT_EQ(errors, "That tool is no longer in Quorvel.\n");
  }
  EXPECT_EQ(read_file(instance_file(dir.path())), record);
  EXPECT_TRUE(wait_for_bridge(dir.path()).has_value());
  EXPECT_EQ(app.terminate(), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(instance_file(dir.path())));
}

TEST(ProgramInstances, AToolViewerWithoutARunningAppStartsOneInTheBackground) {
  TempDir dir;
  Program viewer(dir.path(), {"--tool", "app-renovation-tracker", "--background"});
  const auto [code, errors] = viewer.finish(60s);
  EXPECT_EQ(code, std::optional<int>(1));
  EXPECT_EQ(errors, "The tool's window could not be opened: There is no display to show a window on.\n");
  // The app it started (detached, not a child of this test) heard the
  // viewer close and ended, removing its record.
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "pairing_token.txt"));
  EXPECT_TRUE(gone_within(instance_file(dir.path()), 20s));
}

// The names of the model server's key folders in `run`.
std::vector<std::string> key_folders(const fs::path& run) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(run, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("quorvel-sidecar-")) names.push_back(name);
  }
  return names;
}

// Has the app start its model server (the stand-in) by asking it for a
// small job: once answered, a running server's key file is there. A server
// that could not start (its port taken by another program meanwhile) has
// taken its folder away, and the next job starts one anew.
bool start_model_server(const fs::path& root, unsigned port, const fs::path& run) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/api/model/small-job";
    request.headers.add("x-quorvel-token", read_file(root / "data" / "pairing_token.txt"));
    request.headers.add("content-type", "application/json");
    request.body = R"({"task":{"kind":"title","text":"costs"}})";
    request.timeout = 30s;
    (void)http::send(request);
    for (const std::string& name : key_folders(run))
      if (fs::exists(run / name / "server.key")) return true;
  }
  return false;
}

// The app's model server keeps its key in a folder that the app's end takes
// away, also when a desktop session ends it with SIGTERM; a run that was
// killed leaves its folder, which the next start removes at once.
TEST(ProgramSidecar, TheServersKeyFolderGoesWhenTheAppEndsAndAfterAKillAtTheNextStart) {
  TempDir dir;
  const fs::path run = dir / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  fs::create_directories(dir / "models");
  write_file(dir / "models" / "Qwen3.5-4B-UD-Q4_K_XL.gguf", "");
  quorvel::testing::EnvGuard no_outside_server("QUORVEL_LLAMA_URL", std::nullopt);
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_RUNTIME_DIR", run.string()},
                                                                {"LLAMA_SERVER_BIN", QUORVEL_FAKE_LLAMA_SERVER},
                                                                {"QUORVEL_MODELS_DIR", (dir / "models").string()}};
  {
    Program app(dir.path(), {}, env);
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(start_model_server(dir.path(), *port, run));
    EXPECT_EQ(app.terminate(), std::optional<int>(0));
    EXPECT_EQ(key_folders(run), std::vector<std::string>{});
  }
  std::vector<std::string> left;
  {
    Program app(dir.path(), {}, env);
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value());
    ASSERT_TRUE(start_model_server(dir.path(), *port, run));
    ::kill(app.child->pid(), SIGKILL);
    ASSERT_TRUE(app.child->wait_for(20s).has_value());
    left = key_folders(run);
    EXPECT_EQ(left.size(), 1u);
  }
  Program next(dir.path(), {}, env);
  ASSERT_TRUE(wait_for_bridge(dir.path()).has_value());
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(run / name)) << name;
  EXPECT_EQ(next.terminate(), std::optional<int>(0));
  EXPECT_EQ(key_folders(run), std::vector<std::string>{});
}

// ---- a quit while the model writes its answer

// The stand-in's answer to every chat request: held for a minute, as a
// long answer is written by a slow model.
constexpr std::string_view kHeldAnswerScript =
    R"({"routes":{"POST /v1/chat/completions":{"delay_ms":60000,"content":"{\"title\":\"Costs\"}"}}})";
constexpr std::string_view kAnswerStopped =
    R"({"error":"Inference error: the model's answer was stopped before it came"})";

// The stand-in model server started by the app or the bridge: a model file
// for it to load, its script and its log.
struct HeldModel {
  fs::path log;
  std::vector<std::pair<std::string, std::string>> env;

  explicit HeldModel(const fs::path& root, const fs::path& models, std::string_view script = kHeldAnswerScript)
      : log(root / "stand-in.log") {
    fs::create_directories(models);
    write_file(models / "Qwen3.5-4B-UD-Q4_K_XL.gguf", "");
    write_file(root / "stand-in.json", std::string(script));
    env = {{"LLAMA_SERVER_BIN", QUORVEL_FAKE_LLAMA_SERVER},
           {"QUORVEL_FAKE_LLAMA_SCRIPT", (root / "stand-in.json").string()},
           {"QUORVEL_FAKE_LLAMA_LOG", log.string()}};
  }

  // The stand-in's pid once `times` requests of `path` (chat requests
  // unless said) are in its log (the line is written before the answer is
  // held).
  std::optional<long> asked_within(std::chrono::seconds limit, std::string_view path = "/v1/chat/completions",
                                   int times = 1) const {
    namespace json = quorvel::core::json;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      long pid = 0;
      int asked = 0;
      const std::string text = read_file(log);
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const json::Value line = json::parse(text.substr(at, end - at)).value_or(json::Value::object());
        at = end + 1;
        if (line.value("kind", "") == "start") pid = line.value("pid", 0L);
        if (line.value("kind", "") == "request" && line.value("path", "") == path) ++asked;
      }
      if (asked >= times && pid > 0) return pid;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
};

// Whether the process is gone (or only waits to be reaped) within `limit`.
bool process_gone_within(long pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t after_name = stat.rfind(") ");
    if (after_name != std::string::npos && stat.compare(after_name + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A request of the program's bridge, with this run's token.
std::expected<http::Response, http::Error> post_to(const fs::path& root, unsigned port, const std::string& route,
                                     const std::string& body) {
  http::Request request;
  request.method = http::Method::Post;
  request.url = "http://127.0.0.1:" + std::to_string(port) + route;
  request.headers.add("x-quorvel-token", read_file(root / "data" / "pairing_token.txt"));
  request.headers.add("content-type", "application/json");
  request.body = body;
  request.timeout = 90s;
  return http::send(request);
}

// SIGTERM while the model writes an answer that takes a minute: the answer
// is stopped, its caller is told so, and the program and its model server
// are gone well within the grace of a session's end.
TEST(ProgramSidecar, AQuitWhileTheModelAnswersStopsTheAnswerAndEndsInTime) {
  TempDir dir;
  quorvel::testing::EnvGuard no_outside_server("QUORVEL_LLAMA_URL", std::nullopt);
  const HeldModel model(dir.path(), dir / "models");
  Program app(dir.path(), {}, model.env);
  const auto port = wait_for_bridge(dir.path());
  ASSERT_TRUE(port.has_value());
  auto answered = std::async(std::launch::async, [&dir, port] {
    return post_to(dir.path(), *port, "/api/model/small-job", R"({"task":{"job":"tidy","text":"the costs of the kichen"}})");
  });
  const auto server = model.asked_within(30s);
  ASSERT_TRUE(server.has_value()) << read_file(model.log);

  ::kill(app.child->pid(), SIGTERM);
  const auto ended = app.child->wait_for(8s);
  ASSERT_TRUE(ended && *ended) << "still running 8 s after SIGTERM";
  EXPECT_EQ((*ended)->code(), std::optional<int>(0));
  ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
  const auto answer = answered.get();
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, kAnswerStopped);
  EXPECT_TRUE(process_gone_within(*server, 5s)) << "the model server " << *server << " is still there";
}

// The development bridge ends the same way.
TEST(ProgramSidecar, AQuitOfTheDevelopmentBridgeWhileTheModelAnswersEndsInTime) {
  TempDir dir;
  const HeldModel model(dir.path(), dir / "bridge" / "models");
  std::vector<std::unique_ptr<quorvel::testing::EnvGuard>> env;
  for (const auto& [name, value] : model.env) env.push_back(std::make_unique<quorvel::testing::EnvGuard>(name, value));
  env.push_back(std::make_unique<quorvel::testing::EnvGuard>("QUORVEL_LLAMA_URL", std::nullopt));
  program_test::DevBridge bridge(dir / "bridge");
  ASSERT_NE(bridge.port, 0u);
  auto answered = std::async(std::launch::async, [&bridge] {
    return bridge.invoke("tool_small_job",
                         quorvel::core::json::Value{{"task", {{"job", "tidy"}, {"text", "the costs of the kichen"}}}});
  });
  const auto server = model.asked_within(30s);
  ASSERT_TRUE(server.has_value()) << read_file(model.log);

  ::kill(bridge.child->pid(), SIGTERM);
  const auto ended = bridge.child->wait_for(8s);
  ASSERT_TRUE(ended && *ended) << "still running 8 s after SIGTERM";
  EXPECT_EQ((*ended)->code(), std::optional<int>(0));
  bridge.child.reset();
  ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
  const auto [status, body] = answered.get();
  EXPECT_EQ(status, 422);
  EXPECT_EQ(body.dump(), kAnswerStopped);
  EXPECT_TRUE(process_gone_within(*server, 5s)) << "the model server " << *server << " is still there";
}

// What was asked of the model as the program ends is answered with the
// stop, never by rule in the model's place: a note for a tool adds no row
// read by rule (said to be for want of a model's answer), a change of a tool
// is not built by rule, and a note from the phone waits for the next start
// instead of failing.
// A model that answers a figure in place of a tool's rows: the rows stay as
// they were, and the answer says so.
TEST(ProgramSidecar, AModelsFigureNeverTakesThePlaceOfTheToolsRows) {
  TempDir dir;
  quorvel::testing::EnvGuard no_outside_server("QUORVEL_LLAMA_URL", std::nullopt);
  const HeldModel model(dir.path(), dir / "models",
                        R"({"routes":{"POST /v1/chat/completions":{"content":)"
                        R"("{\"new_items\":[],\"summary_updates\":{\"expenses\":0,\"project_name\":\"Kitchen\"}}"}}})");
  auto env = model.env;
  env.emplace_back("QUORVEL_EXAMPLE_TOOLS", "on");
  Program app(dir.path(), {}, env);
  const auto port = wait_for_bridge(dir.path());
  ASSERT_TRUE(port.has_value());
  namespace json = quorvel::core::json;
  const fs::path tool = shell_folder(dir.path()) / "app-renovation-tracker";
  const json::Value before = json::parse(read_file(tool / "data.json")).value();
  ASSERT_GE(before["expenses"].size(), 3u);
  const auto answer = post_to(dir.path(), *port, "/api/apps/app-renovation-tracker/ingest",
                              R"({"filename":"note.txt","content":"Bought 3 seed trays for 12.50"})");
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  ASSERT_EQ(answer->status, 200) << answer->body;
  EXPECT_TRUE(model.asked_within(1s).has_value()) << read_file(model.log);
  const json::Value after = json::parse(read_file(tool / "data.json")).value();
  EXPECT_TRUE(json::json_equal(after["expenses"], before["expenses"])) << after["expenses"].dump();
  EXPECT_EQ(after["project_name"], "Kitchen");
  const json::Value answered = json::parse(answer->body).value();
  EXPECT_EQ(answered["__added"]["note"],
            "No row was added from note.txt: Quorvel read it but found no row in it. Quorvel kept \u201cexpenses\u201d "
            "as it was: the model's answer would have put another value in place of its list.");
  EXPECT_EQ(app.terminate(), std::optional<int>(0));
}

TEST(ProgramSidecar, AQuitWhileTheModelAnswersLeavesTheToolAsItWas) {
  const struct {
    const char* what;
    const char* route;
    const char* body;
  } asks[] = {
      {"a note", "/api/apps/app-renovation-tracker/ingest",
       R"({"filename":"note.txt","content":"Bought 3 seed trays for 12.50 at the garden centre"})"},
      {"a change", "/api/apps/app-renovation-tracker/patch",
       R"({"request":{"prompt":"add a chart of the cost by vendor","scope":{"kind":"global"},"attached_files":[],)"
       R"("connected_sources":[]}})"},
      {"a phone's note", "/api/outbox",
       R"({"target_app_id":"app-renovation-tracker","media_type":"text_note","payload":"Grout 14.20 at Bunnings",)"
       R"("auto_flush":true})"},
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.what);
    TempDir dir;
    quorvel::testing::EnvGuard no_outside_server("QUORVEL_LLAMA_URL", std::nullopt);
    const HeldModel model(dir.path(), dir / "models");
    auto env = model.env;
    env.emplace_back("QUORVEL_EXAMPLE_TOOLS", "on");
    std::optional<Program> app(std::in_place, dir.path(), std::vector<std::string>{}, env);
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value());
    const fs::path tool = shell_folder(dir.path()) / "app-renovation-tracker";
    const std::string data = read_file(tool / "data.json");
    const std::string blueprint = read_file(tool / "blueprint.json");
    const bool phone = std::string_view(ask.route) == "/api/outbox";
    auto answered =
        std::async(std::launch::async, [&dir, &ask, port] { return post_to(dir.path(), *port, ask.route, ask.body); });
    ASSERT_TRUE(model.asked_within(30s).has_value()) << read_file(model.log);

    EXPECT_EQ(app->terminate(), std::optional<int>(0));
    ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
    const auto answer = answered.get();
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    if (!phone) {
      EXPECT_EQ(answer->status, 500) << answer->body;
      EXPECT_EQ(answer->body, kAnswerStopped);
    }
    EXPECT_EQ(read_file(tool / "data.json"), data);
    EXPECT_EQ(read_file(tool / "blueprint.json"), blueprint);
    if (!phone) continue;
    // The note was neither failed nor lost: the next start (with no model
    // this time) reads it again and adds it.
    app.reset();
    Program again(dir.path());
    const auto next_port = wait_for_bridge(dir.path());
    ASSERT_TRUE(next_port.has_value());
    http::Request listing;
    listing.url = "http://127.0.0.1:" + std::to_string(*next_port) + "/api/outbox";
    listing.headers.add("x-quorvel-token", read_file(dir / "data" / "pairing_token.txt"));
    std::string status;
    std::string listed_body;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         status != "completed" && status != "failed" && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
      const auto listed = http::send(listing);
      ASSERT_TRUE(listed.has_value());
      listed_body = listed->body;
      const auto items = quorvel::core::json::parse(listed_body).value_or(quorvel::core::json::Value::array());
      ASSERT_EQ(items.size(), 1u) << listed_body;
      status = items[0].value("status", "");
    }
    EXPECT_EQ(status, "completed") << listed_body;
    EXPECT_NE(read_file(tool / "data.json").find("Grout"), std::string::npos);
    EXPECT_EQ(again.terminate(), std::optional<int>(0));
  }
}

// What waits for the model when the program ends without a model request
// under way is answered with the stop as well, never with a closed
// connection: a change between two asks of the model (the tool's outline
// did not fit, and the build waits before it asks again), and a change, a
// note or a small job while the model server still loads its model.
TEST(ProgramSidecar, AQuitAnswersWhatWaitsForTheModelBetweenItsAnswers) {
  // Every answer comes at once and fits no schema.
  constexpr std::string_view kMisfits = R"({"routes":{"POST /v1/chat/completions":{"content":"{\"title\":\"Costs\"}"}}})";
  constexpr std::string_view kLoading = R"({"loading_ms":60000})";
  constexpr const char* kChange =
      R"({"request":{"prompt":"add a chart of the cost by vendor","scope":{"kind":"global"},"attached_files":[],)"
      R"("connected_sources":[]}})";
  const struct {
    const char* what;
    std::string_view script;
    const char* route;
    const char* body;
    // The quit comes once the stand-in has had this many of these requests.
    const char* asked;
    int times;
  } asks[] = {
      {"a change between two asks", kMisfits, "/api/apps/app-renovation-tracker/patch", kChange,
       "/v1/chat/completions", 2},
      {"a change while the model loads", kLoading, "/api/apps/app-renovation-tracker/patch", kChange, "/health", 1},
      {"a note while the model loads", kLoading, "/api/apps/app-renovation-tracker/ingest",
       R"({"filename":"note.txt","content":"Bought 3 seed trays for 12.50 at the garden centre"})", "/health", 1},
      {"a small job while the model loads", kLoading, "/api/model/small-job",
       R"({"task":{"job":"tidy","text":"the costs of the kichen"}})", "/health", 1},
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.what);
    TempDir dir;
    quorvel::testing::EnvGuard no_outside_server("QUORVEL_LLAMA_URL", std::nullopt);
    const HeldModel model(dir.path(), dir / "models", ask.script);
    auto env = model.env;
    env.emplace_back("QUORVEL_EXAMPLE_TOOLS", "on");
    Program app(dir.path(), {}, env);
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value());
    const fs::path tool = shell_folder(dir.path()) / "app-renovation-tracker";
    const std::string data = read_file(tool / "data.json");
    const std::string blueprint = read_file(tool / "blueprint.json");
    auto answered =
        std::async(std::launch::async, [&dir, &ask, port] { return post_to(dir.path(), *port, ask.route, ask.body); });
    ASSERT_TRUE(model.asked_within(30s, ask.asked, ask.times).has_value()) << read_file(model.log);

    EXPECT_EQ(app.terminate(), std::optional<int>(0));
    ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
    const auto answer = answered.get();
    EXPECT_TRUE(answer.has_value()) << answer.error().message;
    if (answer) {
      EXPECT_EQ(answer->status, 500) << answer->body;
      EXPECT_EQ(answer->body, kAnswerStopped);
    }
    EXPECT_EQ(read_file(tool / "data.json"), data);
    EXPECT_EQ(read_file(tool / "blueprint.json"), blueprint);
  }
}

// A change asked for over the bridge (as a tool's own window asks for it)
// tells its notes as the desktop window's command does: the model server
// ends as it starts, the change is left to the rules, which know none for
// these words, and the notes say so (and where the server's log is), in
// "file_notes" of both answers alike.
TEST(ProgramSidecar, AChangeOverTheBridgeCarriesTheNotesTheWindowsCommandGives) {
  namespace json = quorvel::core::json;
  constexpr std::string_view kEndsAtStart = R"({"routes":{"GET /health":{"exit":1}}})";
  const json::Value change = json::parse(
      R"({"app_id":"app-renovation-tracker","prompt":"add a chart of the cost by vendor","scope":{"kind":"global"},)"
      R"("attached_files":[],"connected_sources":[]})").value();
  quorvel::testing::EnvGuard no_outside_server("QUORVEL_LLAMA_URL", std::nullopt);
  // The notes, with the logs folder of their program as "<logs>".
  const auto notes_of = [](const json::Value& answer, const fs::path& logs) {
    std::vector<std::string> notes;
    if (!answer.contains("file_notes") || !answer["file_notes"].is_array()) return notes;
    for (const json::Value& note : answer["file_notes"]) {
      std::string text = note.get<std::string>();
      for (std::size_t at = text.find(logs.string()); at != std::string::npos; at = text.find(logs.string()))
        text.replace(at, logs.string().size(), "<logs>");
      notes.push_back(std::move(text));
    }
    return notes;
  };

  std::vector<std::string> over_the_bridge;
  {
    TempDir dir;
    const HeldModel model(dir.path(), dir / "models", kEndsAtStart);
    auto env = model.env;
    env.emplace_back("QUORVEL_EXAMPLE_TOOLS", "on");
    Program app(dir.path(), {}, env);
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value());
    const auto answer = post_to(dir.path(), *port, "/api/apps/app-renovation-tracker/patch",
                                json::Value{{"request", change}}.dump());
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    ASSERT_EQ(answer->status, 200) << answer->body;
    over_the_bridge = notes_of(json::parse(answer->body).value_or(json::Value::object()), dir / "logs");
    EXPECT_EQ(app.terminate(), std::optional<int>(0));
  }
  std::vector<std::string> by_command;
  {
    TempDir dir;
    const HeldModel model(dir.path(), dir / "bridge" / "models", kEndsAtStart);
    std::vector<std::unique_ptr<quorvel::testing::EnvGuard>> env;
    for (const auto& [name, value] : model.env)
      env.push_back(std::make_unique<quorvel::testing::EnvGuard>(name, value));
    program_test::DevBridge bridge(dir / "bridge", true);
    ASSERT_NE(bridge.port, 0u);
    const auto [status, answer] = bridge.invoke("compile_app_blueprint_patch", json::Value{{"request", change}});
    ASSERT_EQ(status, 200) << answer.dump();
    by_command = notes_of(answer, dir / "bridge" / "logs");
  }
  ASSERT_FALSE(by_command.empty());
  EXPECT_TRUE(by_command[0].starts_with("Nothing was changed: the model server ended while it started (its log is at "
                                        "<logs>/llama-server.log)"))
      << by_command[0];
  EXPECT_EQ(over_the_bridge, by_command);
}

TEST(ProgramCrashReports, TheCrashTestFailsItsOwnThreadAndTheAppGoesOn) {
  TempDir dir;
  Program app(dir.path(), {}, {{"QUORVEL_CRASH_TEST", " panic "}});
  const auto port = wait_for_bridge(dir.path());
  ASSERT_TRUE(port.has_value());
  const fs::path crashes = dir.path() / "logs" / "crashes";
  std::vector<fs::path> reports;
  for (int i = 0; i < 300 && reports.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(crashes, ec)) reports.push_back(entry.path());
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].filename().string().ends_with("-app-crash.txt")) << reports[0];
  const std::string report = read_file(reports[0]);
  EXPECT_TRUE(report.starts_with("Quorvel ")) << report;
  EXPECT_NE(report.find("What: Quorvel stopped with an internal error\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Error: QUORVEL_CRASH_TEST=panic\n"), std::string::npos) << report;
  // Only that thread ended: the bridge answers, and the app ends as usual.
  EXPECT_EQ(wait_for_bridge(dir.path()), port);
  EXPECT_EQ(app.terminate(), std::optional<int>(0));
}

// ---- notes sent while the app is killed

// One exchange with the running app's bridge, with this run's token.
std::optional<http::Response> ask_bridge(const fs::path& root, unsigned port, http::Method method,
                                         const std::string& path, std::string body = {}) {
  http::Request request;
  request.method = method;
  request.url = "http://127.0.0.1:" + std::to_string(port) + path;
  request.headers.add("x-quorvel-token", read_file(root / "data" / "pairing_token.txt"));
  if (!body.empty()) request.headers.add("content-type", "application/json");
  request.body = std::move(body);
  request.timeout = 10s;
  auto answer = http::send(request);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

quorvel::core::json::Value outbox_of(const fs::path& root, unsigned port) {
  auto answer = ask_bridge(root, port, http::Method::Get, "/api/outbox");
  if (!answer || answer->status != 200) return quorvel::core::json::Value::array();
  return quorvel::core::json::parse(answer->body).value_or(quorvel::core::json::Value::array());
}

// An outbox file that is no database never locks the person out: the start
// keeps it aside as it is, makes a new outbox that takes notes, and tells
// the person once where the old file is.
TEST(ProgramStartUp, ADamagedOutboxIsKeptAsideAndThePersonIsToldOnce) {
  TempDir dir;
  fs::create_directories(dir / "data");
  const std::string damaged = "not a database " + std::string(4000, 'x');
  write_file(dir / "data" / "companion_outbox.sqlite3", damaged);
  const std::vector<std::pair<std::string, std::string>> env = {
      {"QUORVEL_NOTIFIER", recording_notifier(dir.path()).string()}};
  const auto kept_files = [&dir] {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir / "data"))
      if (entry.path().filename().string().starts_with("companion_outbox.sqlite3.unreadable-"))
        kept.push_back(entry.path());
    return kept;
  };
  const auto notices = [&dir] {
    const std::string text = read_file(dir / "notices.txt");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  {
    Program app(dir.path(), {}, env);
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value());
    const std::vector<fs::path> kept = kept_files();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), damaged);
    // The new outbox keeps what is sent.
    const auto sent =
        post_to(dir.path(), *port, "/api/outbox",
                R"({"target_app_id":"app-renovation-tracker","media_type":"text_note","payload":"Grout 14.20",)"
                R"("auto_flush":false})");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->status, 200) << sent->body;
    EXPECT_EQ(outbox_of(dir.path(), *port).size(), 1u);
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         notices() == 0 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_file(dir / "notices.txt"),
              "--app-name=Quorvel|--|Items sent from a phone|Quorvel could not read the file that keeps the items "
              "sent from a phone (file is not a database), so it kept it as it was in " +
                  kept[0].string() + " and started a new one. Items sent from now on are kept in the new one.|\n");
    EXPECT_EQ(app.terminate(), std::optional<int>(0));
  }
  // The next start finds its outbox as it left it, and says nothing more.
  Program again(dir.path(), {}, env);
  const auto port = wait_for_bridge(dir.path());
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(outbox_of(dir.path(), *port).size(), 1u);
  EXPECT_EQ(kept_files().size(), 1u);
  EXPECT_EQ(again.terminate(), std::optional<int>(0));
  EXPECT_EQ(notices(), 1u);
}

// Rounds of notes sent to the example renovation tool at once (each note
// starts a processing of its own), the app killed a moment later, then
// started again. After the last start, with nothing more sent, every note
// is added: each note's own row is in the tool exactly once, and no note is
// "completed" without it.
TEST(ProgramOutbox, NotesSentWhileTheAppIsKilledAreEachAddedOnce) {
  namespace json = quorvel::core::json;
  TempDir dir;
  constexpr int kRounds = 20;
  constexpr int kNotes = 8;
  const unsigned seed = 51;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_ms(0, 40);
  for (int round = 0; round < kRounds; ++round) {
    Program app(dir.path());
    const auto port = wait_for_bridge(dir.path());
    ASSERT_TRUE(port.has_value()) << "round " << round;
    std::vector<std::future<void>> sends;
    for (int n = 0; n < kNotes; ++n) {
      const std::string note = "Shop R" + std::to_string(round) + "N" + std::to_string(n) + " 12.50";
      const std::string body = json::Value{{"target_app_id", "app-renovation-tracker"},
                                           {"media_type", "text_note"},
                                           {"payload", note},
                                           {"auto_flush", true}}
                                   .dump();
      sends.push_back(std::async(std::launch::async, [&dir, port, body] {
        (void)ask_bridge(dir.path(), *port, http::Method::Post, "/api/outbox", body);
      }));
    }
    for (auto& sent : sends) sent.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    ::kill(app.child->pid(), SIGKILL);
    ASSERT_TRUE(app.child->wait_for(20s).has_value());
  }

  // The last start processes what was left, with nothing sent to it.
  Program app(dir.path());
  const auto port = wait_for_bridge(dir.path());
  ASSERT_TRUE(port.has_value());
  // The outbox lists every item not finished (and only the newest finished
  // ones): once none is waiting or at work, all are done. A loaded machine
  // takes a while over 160 notes, so the wait ends when they are done, or
  // after a minute at the most.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    const json::Value listed = outbox_of(dir.path(), *port);
    const bool busy = std::any_of(listed.begin(), listed.end(), [](const json::Value& item) {
      return item["status"] == "queued" || item["status"] == "processing" || item["status"] == "saved";
    });
    if (!busy && !listed.empty()) break;
    std::this_thread::sleep_for(20ms);
  }
  auto data_answer = ask_bridge(dir.path(), *port, http::Method::Get, "/api/apps/app-renovation-tracker/data");
  ASSERT_TRUE(data_answer && data_answer->status == 200);
  const json::Value data = json::parse(data_answer->body).value();
  EXPECT_EQ(app.terminate(), std::optional<int>(0));
  // Every item, as the outbox keeps it.
  json::Value items = json::Value::array();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "data" / "companion_outbox.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_exec(
        db, "SELECT payload, status, extracted_summary FROM mobile_outbox",
        [](void* out, int, char** values, char**) {
          static_cast<json::Value*>(out)->push_back(json::Value{
              {"payload", values[0]}, {"status", values[1]},
              {"extracted_summary", values[2] != nullptr ? json::Value(values[2]) : json::Value()}});
          return 0;
        },
        &items, nullptr);
    sqlite3_close(db);
  }

  std::map<std::string, int> rows;
  for (const json::Value& row : data["expenses"]) ++rows[row["vendor"].get<std::string>()];
  int completed = 0;
  int completed_without_row = 0;
  for (const json::Value& item : items) {
    const std::string vendor = item["payload"].get<std::string>().substr(0, item["payload"].get<std::string>().rfind(' '));
    EXPECT_EQ(item["status"], "completed") << item.dump();
    if (item["status"] != "completed") continue;
    ++completed;
    if (rows[vendor] == 0) ++completed_without_row;
    EXPECT_EQ(rows[vendor], 1) << vendor;
    EXPECT_EQ(item["extracted_summary"], "Added " + vendor + ", $12.50.") << item.dump();
  }
  EXPECT_EQ(items.size(), static_cast<std::size_t>(kRounds * kNotes));
  EXPECT_EQ(completed_without_row, 0);
  std::printf("%d rounds of %d notes, seed %u: %d completed, %d completed without their row, %zu rows\n", kRounds,
              kNotes, seed, completed, completed_without_row, data["expenses"].size());
}

}  // namespace
