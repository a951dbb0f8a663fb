// Starting the managed server for real: the stand-in program is spawned,
// health-checked and killed exactly as llama-server would be.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/models.hpp"
#include "quorvel/testing/support.hpp"
#include "sidecar_test_support.hpp"

namespace {

using namespace sidecar_test;
namespace asio = boost::asio;

std::string read_proc(std::int64_t pid, const char* what) {
  return quorvel::testing::read_file(fs::path("/proc") / std::to_string(pid) / what);
}

class SidecarStart : public SidecarFixture {};

TEST_F(SidecarStart, ColdStartWaitsThroughLoadingAndRunsTheExactCommandLine) {
  script(R"({"loading_ms":300})");
  auto manager = make(quick_timings());
  const std::string key = manager.server_key();

  auto started = start(manager);
  ASSERT_TRUE(started.has_value()) << started.error().text();
  EXPECT_TRUE(*started);

  const auto log = this->log();
  ASSERT_EQ(log.starts.size(), 1u);
  const std::uint16_t port = engine::current_port(manager);
  const auto want = sidecar_test::base_args(model().string(), port, manager.api_key_file().string());
  EXPECT_EQ(log.starts[0].args, want);
  EXPECT_EQ(engine::sidecar_launch_plan(manager), want);
  // The version was read before the start, once.
  EXPECT_EQ(log.version_probes, 1u);

  // Probed through the 503s of loading up to the first 200, with the key.
  ASSERT_GE(log.requests.size(), 2u);
  for (std::size_t i = 0; i < log.requests.size(); ++i) {
    const auto& r = log.requests[i];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/health");
    EXPECT_EQ(r.headers.at("authorization"), "Bearer " + key);
    EXPECT_EQ(r.status, i + 1 < log.requests.size() ? 503 : 200) << i;
  }

  auto event = next_state_event();
  ASSERT_TRUE(event.has_value());
  EXPECT_TRUE(event->running);
  EXPECT_EQ(event->port, port);
  EXPECT_EQ(event->reason, "Spawned managed llama-server sidecar");
  EXPECT_TRUE(engine::sidecar_running(manager));

  // The key is in the child's key file only, not in what any user can read
  // of the process; it works in the folder of its program.
  const std::int64_t pid = log.starts[0].pid;
  const std::string cmdline = read_proc(pid, "cmdline");
  ASSERT_FALSE(cmdline.empty());
  EXPECT_EQ(cmdline.find(key), std::string::npos);
  EXPECT_NE(cmdline.find("--api-key-file"), std::string::npos);
  EXPECT_EQ(fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "cwd"),
            fs::path(QUORVEL_FAKE_LLAMA_SERVER).parent_path());

  // A running server is reused: no new start, no new event.
  auto again = start(manager);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again);
  EXPECT_EQ(this->log().starts.size(), 1u);
  EXPECT_EQ(this->log().version_probes, 1u);
  EXPECT_FALSE(next_state_event(50ms).has_value());
  EXPECT_EQ(engine::sidecar_start_problem(manager), "");

  // The child goes with the last handle of its manager, and the key with it.
  const fs::path key_folder = manager.api_key_file().parent_path();
  { auto gone = std::move(manager); }
  // (The watchdog may hold the state for the moment of a check.)
  EXPECT_TRUE(eventually([&] { return !process_exists(pid); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(key_folder); }));
}

TEST_F(SidecarStart, OverTheModelStoreStartsTheStoresModel) {
  const fs::path models = dir_ / "store-models";
  quorvel::testing::EnvGuard models_dir("QUORVEL_MODELS_DIR", models.string());
  quorvel::testing::EnvGuard data("XDG_DATA_HOME", (dir_ / "data").string());
  quorvel::testing::EnvGuard config("XDG_CONFIG_HOME", (dir_ / "config").string());
  quorvel::testing::EnvGuard decision("QUORVEL_DECISION_ADAPTER", std::nullopt);
  quorvel::testing::EnvGuard writer("QUORVEL_WRITER_ADAPTER", std::nullopt);
  auto store = engine::ModelStore::build(bus_);
  ASSERT_TRUE(store.has_value()) << store.error().text();
  auto manager = engine::new_sidecar_manager(*store, bus_, quick_timings());
  ASSERT_TRUE(manager.has_value()) << manager.error().text();

  // No model file in the store's folder: nothing is spawned.
  EXPECT_FALSE(start(*manager).value_or(true));
  EXPECT_TRUE(log().starts.empty());

  touch(models / "Qwen3.5-4B-UD-Q4_K_XL.gguf");
  touch(models / "quorvel-writer-2-f16.gguf");
  EXPECT_TRUE(start(*manager).value_or(false));
  const auto log = this->log();
  ASSERT_EQ(log.starts.size(), 1u);
  EXPECT_EQ(log.starts[0].args.at(1), (models / "Qwen3.5-4B-UD-Q4_K_XL.gguf").string());
  const std::vector<std::string> tail = {"--lora", (models / "quorvel-writer-2-f16.gguf").string(),
                                         "--lora-init-without-apply"};
  EXPECT_EQ(std::vector<std::string>(log.starts[0].args.end() - 3, log.starts[0].args.end()), tail);
}

TEST_F(SidecarStart, TheKeyFileExistsOnlyWhileAServerRuns) {
  auto manager = make(quick_timings());
  const fs::path file = manager.api_key_file();
  const fs::path folder = file.parent_path();
  EXPECT_FALSE(fs::exists(folder));

  ASSERT_TRUE(start(manager).value_or(false));
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(quorvel::testing::read_file(file), manager.server_key() + "\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A stop takes it away; the next start writes it again.
  core::block_on(engine::stop_sidecar(manager, "x"));
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_TRUE(start(manager).value_or(false));
  EXPECT_TRUE(fs::exists(file));

  // A server that fails its start takes its key with it.
  core::block_on(engine::stop_sidecar(manager, "x"));
  script(R"({"exit_code":3})");
  EXPECT_FALSE(start(manager).value_or(true));
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SidecarStart, AKeyFolderOthersMayLookIntoGetsNoKeyAndNothingStarts) {
  auto manager = make(quick_timings());
  const fs::path folder = manager.api_key_file().parent_path();
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  EXPECT_FALSE(start(manager).value_or(true));
  EXPECT_FALSE(fs::exists(manager.api_key_file()));
  EXPECT_TRUE(log().starts.empty());
  EXPECT_NE(engine::sidecar_start_problem(manager).find("is not private"), std::string::npos)
      << engine::sidecar_start_problem(manager);

  // A folder of ours alone by that name (a run that could not remove it) is
  // taken over.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_TRUE(start(manager).value_or(false));
  EXPECT_EQ(engine::sidecar_start_problem(manager), "");
}

// A build older than the first one that takes "-fa auto" would end on it;
// it is not started, and the person is told which build is needed.
TEST_F(SidecarStart, AnOldBuildIsNotStartedAndTheProblemNamesTheBuildNeeded) {
  script(R"({"version":6100})");
  auto manager = make(quick_timings());
  EXPECT_FALSE(start(manager).value_or(true));
  EXPECT_FALSE(start(manager).value_or(true));
  const auto log = this->log();
  EXPECT_TRUE(log.starts.empty());
  // Asked once: the program did not change.
  EXPECT_EQ(log.version_probes, 1u);
  const std::string problem = engine::sidecar_start_problem(manager);
  EXPECT_NE(problem.find("build 6100"), std::string::npos) << problem;
  EXPECT_NE(problem.find("build 6250 or newer"), std::string::npos) << problem;
  EXPECT_FALSE(fs::exists(manager.api_key_file()));

  // A build that says no number (one made outside the project's tree) is
  // started as it is; an unchanged program is not asked again.
  script(R"({"version":0})");
  EXPECT_FALSE(start(manager).value_or(true));
  EXPECT_EQ(this->log().version_probes, 1u);
}

// A build that tells no version (one from a source tree without git says
// "version: 0 (unknown)") is started only when its usage shows the flags it
// would get; otherwise the problem names the flag.
TEST_F(SidecarStart, ABuildThatTellsNoVersionIsStartedOnlyWhenItsUsageShowsTheFlags) {
  touch(dir_ / "models" / "tarvo.gguf");
  touch(dir_ / "models" / "writer.gguf");
  const struct {
    const char* script;
    bool adapters;
    const char* missing;  // empty: started
  } cases[] = {
      {R"({"version_output":"something else entirely\n"})", true, ""},
      {R"({"version":7400,"version_output":"version: 0 (unknown)\n"})", true, ""},
      {R"({"version":6500,"version_output":"version: 0 (unknown)\n"})", false, ""},
      {R"({"version":6000,"version_output":"version: 0 (unknown)\n"})", false, "-fa with a value"},
      {R"({"version":6500,"version_output":"version: 0 (unknown)\n"})", true, "--lora taking comma-separated paths"},
  };
  for (const auto& c : cases) {
    script(c.script);
    engine::SidecarModelPaths p = paths();
    if (c.adapters) {
      p.decision_adapter = [this] { return std::optional<fs::path>(dir_ / "models" / "tarvo.gguf"); };
      p.writer_adapter = [this] { return std::optional<fs::path>(dir_ / "models" / "writer.gguf"); };
    }
    auto manager = engine::new_sidecar_manager(p, bus_, quick_timings());
    ASSERT_TRUE(manager.has_value());
    const std::size_t starts_before = log().starts.size();
    const bool started = start(*manager).value_or(false);
    const std::string problem = engine::sidecar_start_problem(*manager);
    if (std::string_view(c.missing).empty()) {
      EXPECT_TRUE(started) << c.script << problem;
      EXPECT_EQ(problem, "") << c.script;
      continue;
    }
    EXPECT_FALSE(started) << c.script;
    // Nothing was launched that would only end on a flag it does not know.
    EXPECT_EQ(log().starts.size(), starts_before) << c.script;
    EXPECT_NE(problem.find(c.missing), std::string::npos) << problem;
    EXPECT_NE(problem.find("build 6250 or newer"), std::string::npos) << problem;
  }
}

// Two adapters go in the form the program's usage names, and the server
// loads both either way.
TEST_F(SidecarStart, SeveralAdaptersGoInTheFormTheProgramTakes) {
  touch(dir_ / "models" / "tarvo.gguf");
  touch(dir_ / "models" / "writer.gguf");
  for (const auto& [text, list] : {std::pair{"{}", true}, std::pair{R"({"version":6300})", false}}) {
    script(text);
    engine::SidecarModelPaths p = paths();
    p.decision_adapter = [this] { return std::optional<fs::path>(dir_ / "models" / "tarvo.gguf"); };
    p.writer_adapter = [this] { return std::optional<fs::path>(dir_ / "models" / "writer.gguf"); };
    auto manager = engine::new_sidecar_manager(p, bus_, quick_timings());
    ASSERT_TRUE(manager.has_value());
    ASSERT_TRUE(start(*manager).value_or(false)) << text;
    const auto args = log().starts.back().args;
    const std::vector<std::string> tarvo_and_writer = {(dir_ / "models" / "tarvo.gguf").string(),
                                                       (dir_ / "models" / "writer.gguf").string()};
    const std::vector<std::string> want =
        list ? std::vector<std::string>{"--lora", tarvo_and_writer[0] + "," + tarvo_and_writer[1],
                                        "--lora-init-without-apply"}
             : std::vector<std::string>{"--lora", tarvo_and_writer[0], "--lora", tarvo_and_writer[1],
                                        "--lora-init-without-apply"};
    EXPECT_EQ(std::vector<std::string>(args.end() - static_cast<std::ptrdiff_t>(want.size()), args.end()), want)
        << text;
    EXPECT_EQ(engine::sidecar_launch_plan(*manager), args);

    quorvel::core::http::Request list_request;
    list_request.url = "http://127.0.0.1:" + std::to_string(engine::current_port(*manager)) + "/lora-adapters";
    list_request.headers.set("Authorization", "Bearer " + manager->server_key());
    const auto listed = quorvel::core::http::send(list_request);
    ASSERT_TRUE(listed.has_value());
    const auto adapters = quorvel::core::json::parse(listed->body);
    ASSERT_TRUE(adapters.has_value());
    EXPECT_EQ(adapters->size(), 2u) << listed->body;
    // The server applies every adapter it loaded (scale 1.0, also after
    // --lora-init-without-apply) until the start switches them off.
    for (const auto& adapter : *adapters)
      EXPECT_TRUE(quorvel::core::json::json_equal(adapter.at("scale"), quorvel::core::json::Value(0.0)))
          << listed->body;
  }
  EXPECT_EQ(log().help_probes, 2u);
}

TEST_F(SidecarStart, TenConcurrentColdStartsSpawnOneChild) {
  script(R"({"loading_ms":200})");
  auto manager = make(quick_timings());
  std::vector<std::future<core::Result<bool>>> calls;
  for (int i = 0; i < 10; ++i) {
    calls.push_back(asio::co_spawn(core::runtime(), engine::start_sidecar(manager), asio::use_future));
  }
  for (auto& call : calls) {
    auto answer = call.get();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
  }
  EXPECT_EQ(log().starts.size(), 1u);
  EXPECT_TRUE(next_state_event().has_value());
  EXPECT_FALSE(next_state_event(50ms).has_value());
}

// A listener on a port of 127.0.0.1 the system picked, held until it goes.
class HeldPort {
 public:
  HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Two starts at once, the first port picked taken by another program before
// the server binds it: the start tries another port, and both callers get
// the one server.
TEST_F(SidecarStart, TwoStartsAtOnceBothGetTheServerWhenItsPortWasTaken) {
  script(R"({"loading_ms":100})");
  const HeldPort taken;
  ASSERT_NE(taken.port(), 0);
  auto timings = quick_timings();
  auto picks = std::make_shared<std::atomic<int>>(0);
  timings.pick_port = [picks, port = taken.port()]() -> core::Result<std::uint16_t> {
    if (picks->fetch_add(1) == 0) return port;
    return engine::pick_free_port();
  };
  auto manager = make(timings);
  auto first = asio::co_spawn(core::runtime(), engine::start_sidecar(manager), asio::use_future);
  auto second = asio::co_spawn(core::runtime(), engine::start_sidecar(manager), asio::use_future);
  for (auto* call : {&first, &second}) {
    auto answer = call->get();
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    EXPECT_TRUE(*answer) << engine::sidecar_start_problem(manager);
  }
  const auto log = this->log();
  ASSERT_EQ(log.starts.size(), 2u);
  EXPECT_EQ(log.starts[0].args.at(5), std::to_string(taken.port()));
  EXPECT_NE(engine::current_port(manager), taken.port());
  EXPECT_EQ(log.starts[1].args.at(5), std::to_string(engine::current_port(manager)));
  EXPECT_EQ(log.starts[1].args.at(7), log.starts[0].args.at(7)) << "the same key file";
  EXPECT_TRUE(engine::sidecar_running(manager));
  EXPECT_EQ(engine::sidecar_start_problem(manager), "");
}

// Another server took the picked port before the child could bind it, and
// answers health checks as llama-server does, without asking for the key
// (as the stand-ins of tests running beside this one do): its answer is not
// taken for the child's. The child ends on the taken port and the start
// tries another.
TEST_F(SidecarStart, AnotherServerOnThePickedPortIsNotTakenForTheChild) {
  auto other = engine::testing::FakeLlamaServer::start(QUORVEL_FAKE_LLAMA_SERVER, {.api_key = "another-key"});
  ASSERT_TRUE(other.has_value()) << other.error().text();
  auto timings = quick_timings();
  auto picks = std::make_shared<std::atomic<int>>(0);
  timings.pick_port = [picks, port = other->port()]() -> core::Result<std::uint16_t> {
    if (picks->fetch_add(1) == 0) return port;
    return engine::pick_free_port();
  };
  auto manager = make(timings);
  ASSERT_TRUE(start(manager).value_or(false)) << engine::sidecar_start_problem(manager);

  const auto log = this->log();
  ASSERT_EQ(log.starts.size(), 2u) << "a child on the taken port, then one on a port of its own";
  EXPECT_EQ(log.starts[0].args.at(5), std::to_string(other->port()));
  EXPECT_EQ(log.starts[1].args.at(5), std::to_string(engine::current_port(manager)));
  EXPECT_NE(engine::current_port(manager), other->port());
  // The health answer the start took is the child's own.
  ASSERT_FALSE(log.requests.empty());
  EXPECT_EQ(log.requests.back().path, "/health");
  EXPECT_EQ(log.requests.back().status, 200);
  EXPECT_TRUE(engine::sidecar_running(manager));
  EXPECT_EQ(engine::sidecar_start_problem(manager), "");
}

// A port that stays taken is tried a few times, then the start fails with
// what the server said.
TEST_F(SidecarStart, APortThatIsAlwaysTakenFailsAfterAFewTries) {
  const HeldPort taken;
  ASSERT_NE(taken.port(), 0);
  auto timings = quick_timings();
  timings.pick_port = [port = taken.port()]() -> core::Result<std::uint16_t> { return port; };
  auto manager = make(timings);
  EXPECT_FALSE(start(manager).value_or(true));
  EXPECT_EQ(log().starts.size(), engine::kSidecarBindTries);
  const std::string problem = engine::sidecar_start_problem(manager);
  EXPECT_NE(problem.find("couldn't bind HTTP server socket"), std::string::npos) << problem;
  EXPECT_FALSE(fs::exists(manager.api_key_file()));
}

// Callers that wait while a start fails take its outcome: the server is
// spawned once for all of them.
TEST_F(SidecarStart, CallersThatWaitedForAFailedStartDoNotStartAgain) {
  script(R"({"never_healthy":true})");
  auto timings = quick_timings();
  timings.health_limit = 300ms;
  timings.health_pause = 30ms;
  auto manager = make(timings);
  std::vector<std::future<core::Result<bool>>> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back(asio::co_spawn(core::runtime(), engine::start_sidecar(manager), asio::use_future));
  for (auto& call : calls) EXPECT_FALSE(call.get().value_or(true));
  EXPECT_EQ(log().starts.size(), 1u);
  // A start after them spawns again.
  EXPECT_FALSE(start(manager).value_or(true));
  EXPECT_EQ(log().starts.size(), 2u);
}

struct FailingChild {
  const char* name;
  const char* script;
  const char* problem_start;
  const char* problem_end;
};

void PrintTo(const FailingChild& c, std::ostream* os) {
  *os << c.name;
}

class SidecarFailingChild : public SidecarStart, public ::testing::WithParamInterface<FailingChild> {};

TEST_P(SidecarFailingChild, StartAnswersFalseKillsTheChildAndPublishesNothing) {
  script(GetParam().script);
  auto timings = quick_timings();
  // Long enough for a never-healthy child to have written its start record
  // (on a loaded machine too) before it is killed.
  timings.health_limit = 2500ms;
  timings.health_pause = 100ms;
  auto manager = make(timings);

  auto started = start(manager);
  ASSERT_TRUE(started.has_value()) << started.error().text();
  EXPECT_FALSE(*started);

  const auto log = this->log();
  ASSERT_EQ(log.starts.size(), 1u);
  EXPECT_LE(log.requests.size(), 25u);
  EXPECT_FALSE(process_exists(log.starts[0].pid));
  EXPECT_FALSE(engine::sidecar_running(manager));
  EXPECT_FALSE(next_state_event(50ms).has_value());
  // The port of the failed start stays in the cell.
  EXPECT_EQ(std::to_string(engine::current_port(manager)), log.starts[0].args.at(5));

  // Why, with what the child said last, and no key left behind.
  const std::string problem = engine::sidecar_start_problem(manager);
  EXPECT_TRUE(problem.starts_with(GetParam().problem_start)) << problem;
  EXPECT_TRUE(problem.ends_with(GetParam().problem_end)) << problem;
  EXPECT_EQ(problem.find(manager.server_key()), std::string::npos);
  EXPECT_FALSE(fs::exists(manager.api_key_file()));

  // Each start after a failure spawns again, with the same key file.
  auto retried = start(manager);
  ASSERT_TRUE(retried.has_value());
  EXPECT_FALSE(*retried);
  const auto later = this->log();
  ASSERT_EQ(later.starts.size(), 2u);
  EXPECT_EQ(later.starts[1].args.at(7), later.starts[0].args.at(7));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SidecarFailingChild,
    ::testing::Values(FailingChild{"ExitsAtOnce", R"({"exit_code":3,"stderr":"line one\nbad model"})",
                                   "llama-server ended while it started (exit code 3). Its last lines:",
                                   "\nline one\nbad model"},
                      FailingChild{"NeverHealthy", R"({"never_healthy":true})",
                                   "llama-server was not ready after 2500 ms (a 4B model loads within that on a CPU), "
                                   "so Quorvel stopped it.",
                                   "It wrote nothing on stderr."},
                      FailingChild{"ExitsWhileLoading",
                                   R"({"loading_ms":5000,"exit_code":1,"exit_after_ms":30,"stderr":"out of memory"})",
                                   "llama-server ended while it started (exit code 1)", "\nout of memory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the last lines are kept, and none longer than a bound.
TEST_F(SidecarStart, AFailedStartShowsOnlyTheLastLines) {
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\\n";
  script(R"({"exit_code":1,"stderr":")" + lines + std::string(1000, 'x') + R"("})");
  auto manager = make(quick_timings());
  EXPECT_FALSE(start(manager).value_or(true));
  const std::string problem = engine::sidecar_start_problem(manager);
  EXPECT_EQ(problem.find("line 11\n"), std::string::npos) << problem;
  EXPECT_NE(problem.find("\nline 12\n"), std::string::npos) << problem;
  EXPECT_TRUE(problem.ends_with("\n" + std::string(engine::kServerOutputLineBytes, 'x'))) << problem;
}

// A server that never becomes ready is waited for until the limit, then
// stopped; the problem says so and where its log is, and the log holds what
// it wrote (the log of the start before it kept beside it).
TEST_F(SidecarStart, NeverHealthyIsWaitedForUntilItsLimit) {
  script(R"({"never_healthy":true})");
  auto timings = quick_timings();
  timings.health_limit = 500ms;
  timings.health_pause = 100ms;
  const fs::path server_log = dir_ / "logs" / "llama-server.log";
  engine::SidecarModelPaths with_log = paths();
  with_log.server_log = [server_log] { return server_log; };
  auto manager = engine::new_sidecar_manager(with_log, bus_, timings);
  ASSERT_TRUE(manager) << manager.error().text();
  const auto began = std::chrono::steady_clock::now();
  auto started = start(*manager);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(*started);
  // Probes every 100 ms until the next would come after the limit. Probes
  // that come before the child has bound its port are not in its log.
  EXPECT_LE(log().requests.size(), 5u);
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(process_exists(log().starts.at(0).pid));
  EXPECT_EQ(engine::sidecar_start_problem(*manager),
            "llama-server was not ready after 500 ms (a 4B model loads within that on a CPU), so Quorvel stopped "
            "it. Its log is at " +
                server_log.string() + ". It wrote nothing on stderr.");
  const engine::SidecarFailure failure = engine::sidecar_start_failure(*manager);
  EXPECT_EQ(failure.kind, engine::SidecarFailure::Kind::NotReady);
  EXPECT_EQ(failure.log, server_log);
  EXPECT_EQ(failure.waited, 500ms);

  // The next start writes a new log; the last one is kept beside it.
  script(R"({"exit_code":4,"stderr":"error: bad things"})");
  EXPECT_FALSE(start(*manager).value_or(true));
  EXPECT_EQ(quorvel::testing::read_file(server_log), "error: bad things\n");
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "llama-server.old.log"));
  EXPECT_EQ(quorvel::testing::file_mode(server_log), 0600u);
  EXPECT_EQ(engine::sidecar_start_failure(*manager).kind, engine::SidecarFailure::Kind::Ended);
}

TEST_F(SidecarStart, MissingModelFileSpawnsNothingAndKeepsThePort) {
  fs::remove(model());
  auto manager = make(quick_timings());
  const std::uint16_t port = engine::current_port(manager);
  auto started = start(manager);
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(*started);
  EXPECT_TRUE(log().starts.empty());
  EXPECT_EQ(engine::current_port(manager), port);
}

TEST_F(SidecarStart, MissingProgramSpawnsNothing) {
  quorvel::testing::EnvGuard bin("LLAMA_SERVER_BIN", (dir_ / "nowhere" / "llama-server").string());
  quorvel::testing::EnvGuard path("PATH", (dir_ / "run").string());
  quorvel::testing::EnvGuard data("XDG_DATA_HOME", (dir_ / "data").string());
  quorvel::testing::EnvGuard config("XDG_CONFIG_HOME", (dir_ / "config").string());
  auto manager = make(quick_timings());
  EXPECT_EQ(manager.server_binary(), fs::path("llama-server"));
  auto started = start(manager);
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(*started);
  EXPECT_TRUE(log().starts.empty());
}

TEST_F(SidecarStart, ProgramFoundLaterIsUsed) {
  // Missing when the manager was built, present at the start.
  quorvel::testing::EnvGuard path("PATH", (dir_ / "run").string());
  quorvel::testing::EnvGuard data("XDG_DATA_HOME", (dir_ / "data").string());
  quorvel::testing::EnvGuard config("XDG_CONFIG_HOME", (dir_ / "config").string());
  engine::SidecarManager manager = [&] {
    quorvel::testing::EnvGuard bin("LLAMA_SERVER_BIN", std::nullopt);
    return make(quick_timings());
  }();
  EXPECT_EQ(manager.server_binary(), fs::path("llama-server"));
  auto started = start(manager);
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(*started);
  EXPECT_EQ(log().starts.size(), 1u);
}

TEST_F(SidecarStart, OutsideServerStartsNothing) {
  auto manager = make(quick_timings());
  manager.set_external_server(true);
  auto started = start(manager);
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(*started);
  EXPECT_TRUE(log().starts.empty());

  // A managed child from before stays running, and is not reported as used.
  manager.set_external_server(false);
  ASSERT_TRUE(start(manager).value_or(false));
  manager.set_external_server(true);
  EXPECT_FALSE(start(manager).value_or(true));
  EXPECT_TRUE(engine::sidecar_running(manager));
  EXPECT_EQ(log().starts.size(), 1u);
}

TEST_F(SidecarStart, ChildThatEndedIsReplacedWithTheSameKey) {
  auto manager = make(quick_timings());
  ASSERT_TRUE(start(manager).value_or(false));
  const auto first = log();
  ASSERT_EQ(first.starts.size(), 1u);
  // It ends by itself (killed from outside, as a crash ends it): a child
  // that ended on a timer of its own could end before a loaded machine
  // found it healthy.
  ASSERT_EQ(::kill(static_cast<pid_t>(first.starts[0].pid), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return !engine::sidecar_running(manager); }));

  ASSERT_TRUE(start(manager).value_or(false));
  const auto second = log();
  ASSERT_EQ(second.starts.size(), 2u);
  EXPECT_EQ(second.starts[1].args.at(7), manager.api_key_file().string());
  EXPECT_EQ(second.starts[1].args.at(5), std::to_string(engine::current_port(manager)));
  // Both starts were announced.
  EXPECT_TRUE(next_state_event().has_value());
  EXPECT_TRUE(next_state_event().has_value());
}

TEST_F(SidecarStart, ProjectorThatTurnsUpRestartsTheServerOnlyWhenNobodyUsesIt) {
  auto manager = make(quick_timings());
  ASSERT_TRUE(start(manager).value_or(false));
  const std::int64_t first_pid = log().starts.at(0).pid;

  touch(projector());
  {
    // Someone else's request is in flight: the running server is kept.
    auto busy = manager.begin_request();
    EXPECT_TRUE(start(manager).value_or(false));
    EXPECT_EQ(log().starts.size(), 1u);
    EXPECT_TRUE(process_exists(first_pid));

    // The caller's own guard does not hold the restart back, but the other
    // one still does.
    auto mine = manager.begin_request();
    EXPECT_TRUE(start(manager, &mine).value_or(false));
    EXPECT_EQ(log().starts.size(), 1u);
  }

  // Nobody in flight now (a caller that passes its own guard counts as no
  // one): the server is restarted with the projector.
  auto mine = manager.begin_request();
  EXPECT_TRUE(start(manager, &mine).value_or(false));
  const auto log = this->log();
  ASSERT_EQ(log.starts.size(), 2u);
  EXPECT_FALSE(process_exists(first_pid));
  EXPECT_EQ(log.starts[1].args.at(2), "--mmproj");
  EXPECT_EQ(log.starts[1].args.at(3), projector().string());

  // Loaded once, it causes no further restart.
  EXPECT_TRUE(start(manager).value_or(false));
  EXPECT_EQ(this->log().starts.size(), 2u);
}

TEST_F(SidecarStart, StopSidecarEndsTheChildAndSaysSo) {
  auto manager = make(quick_timings());
  ASSERT_TRUE(start(manager).value_or(false));
  ASSERT_TRUE(next_state_event().has_value());
  const std::int64_t pid = log().starts.at(0).pid;

  core::block_on(engine::stop_sidecar(manager, "test stop"));
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(engine::sidecar_running(manager));
  auto event = next_state_event();
  ASSERT_TRUE(event.has_value());
  EXPECT_FALSE(event->running);
  EXPECT_EQ(event->port, engine::current_port(manager));
  EXPECT_EQ(event->reason, "test stop");

  // With no child, a stop publishes nothing.
  core::block_on(engine::stop_sidecar(manager, "again"));
  EXPECT_FALSE(next_state_event(50ms).has_value());
}

// On a SIGTERM llama-server stops the answers under way but does not end
// while their clients hold them open: an idle server ends at once when
// asked, one that is still answering is killed once the grace is over.
TEST_F(SidecarStart, StopAsksTheServerToEndAndKillsItAfterTheGrace) {
  script(R"({"routes":{"POST /v1/chat/completions":{"delay_ms":60000}}})");
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "answering a request" : "idle");
    engine::SidecarTimings timings = quick_timings();
    timings.stop_grace = busy ? 300ms : 60s;
    auto manager = make(timings);
    ASSERT_TRUE(start(manager).value_or(false));
    const std::int64_t pid = log().starts.back().pid;
    const std::size_t signals_before = log().signals.size();
    std::thread client;
    if (busy) {
      client = std::thread([&] {
        core::http::Request request;
        request.method = core::http::Method::Post;
        request.url = "http://127.0.0.1:" + std::to_string(engine::current_port(manager)) + "/v1/chat/completions";
        request.headers.set("Authorization", "Bearer " + manager.server_key());
        request.body = R"({"messages":[]})";
        (void)core::http::send(request);
      });
      ASSERT_TRUE(eventually([&] {
        const auto requests = log().requests;
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r.path == "/v1/chat/completions"; });
      }));
    }
    const auto began = std::chrono::steady_clock::now();
    core::block_on(engine::stop_sidecar(manager, "test stop"));
    const auto took = std::chrono::steady_clock::now() - began;
    if (client.joinable()) client.join();
    EXPECT_FALSE(process_exists(pid));
    // Asked first, with the request under way or none.
    const auto signals = log().signals;
    ASSERT_EQ(signals.size(), signals_before + 1);
    EXPECT_EQ(signals.back().name, "TERM");
    EXPECT_EQ(signals.back().busy, busy ? 1u : 0u);
    // Neither the minute of the answer nor, when idle, the minute of grace.
    EXPECT_LT(took, 20s);
    if (busy) {
      EXPECT_GE(took, 300ms);
    }
  }
}

TEST_F(SidecarStart, StatusReadsDoNotWaitForAStartInProgress) {
  script(R"({"loading_ms":400})");
  auto manager = make(quick_timings());
  auto call = asio::co_spawn(core::runtime(), engine::start_sidecar(manager), asio::use_future);
  // While the start holds the child lock, the child is spawned but the
  // server reads as not running, and the read returns at once.
  ASSERT_TRUE(eventually([&] { return !log().starts.empty(); }));
  EXPECT_FALSE(engine::sidecar_running(manager));
  auto answer = call.get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(*answer);
  EXPECT_TRUE(engine::sidecar_running(manager));
}

// A server that ends by itself takes its key folder with it, without a
// stop or a start to notice.
TEST_F(SidecarStart, TheKeyFolderGoesWhenTheServerEndsByItself) {
  // A second: on a loaded machine a start can take longer than a fifth of
  // one, and the server would be gone before the start saw it answer.
  script(R"({"exit_code":0,"exit_after_ms":1000})");
  auto manager = make(quick_timings());
  const fs::path folder = manager.api_key_file().parent_path();
  ASSERT_TRUE(start(manager).value_or(false));
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_TRUE(eventually([&] { return !fs::exists(folder); }, 10s)) << folder;
  EXPECT_FALSE(engine::sidecar_running(manager));
}

// ---- a real process that ends with its server running

constexpr const char* kChildEndVariable = "QUORVEL_TEST_SIDECAR_CHILD_END";
constexpr const char* kChildModelVariable = "QUORVEL_TEST_SIDECAR_CHILD_MODEL";

// Run only as the child of KeyFoldersGoAtExitAndThoseOfKilledRunsAtTheNextStart:
// starts a server under the parent's runtime folder and program, then ends
// as the application does ("exit": its state never taken down) or is killed.
TEST(SidecarKeyChild, StartsAServerAndEnds) {
  const char* end = std::getenv(kChildEndVariable);
  const char* model = std::getenv(kChildModelVariable);
  if (end == nullptr || model == nullptr) GTEST_SKIP() << "run by KeyFoldersGoAtExitAndThoseOfKilledRunsAtTheNextStart";
  engine::SidecarModelPaths paths;
  paths.primary_model = [model] { return fs::path(model); };
  auto manager = engine::new_sidecar_manager(std::move(paths), core::event_channel(8), quick_timings());
  if (!manager || !core::block_on(engine::start_sidecar(*manager, nullptr)).value_or(false)) std::_Exit(3);
  // As the application's state, never destroyed.
  new engine::SidecarManager(std::move(*manager));
  if (std::string_view(end) == "kill") ::kill(::getpid(), SIGKILL);
  std::exit(0);
}

std::vector<std::string> key_folders_in(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(engine::kKeyFolderPrefix)) names.push_back(name);
  }
  return names;
}

TEST_F(SidecarStart, KeyFoldersGoAtExitAndThoseOfKilledRunsAtTheNextStart) {
  const std::vector<std::pair<std::string, std::string>> exit_env = {{kChildEndVariable, "exit"},
                                                                     {kChildModelVariable, model().string()}};
  EXPECT_EQ(quorvel::testing::run_test_in_child("SidecarKeyChild.StartsAServerAndEnds", exit_env), 0);
  EXPECT_EQ(log().starts.size(), 1u);
  EXPECT_TRUE(key_folders_in(dir_ / "run").empty());

  // A killed run leaves its folder, named for it; the next start removes it
  // at once, though it was made a moment ago.
  const std::vector<std::pair<std::string, std::string>> kill_env = {{kChildEndVariable, "kill"},
                                                                     {kChildModelVariable, model().string()}};
  EXPECT_EQ(quorvel::testing::run_test_in_child("SidecarKeyChild.StartsAServerAndEnds", kill_env), SIGKILL);
  EXPECT_EQ(log().starts.size(), 2u);
  const std::vector<std::string> left = key_folders_in(dir_ / "run");
  ASSERT_EQ(left.size(), 1u);
  const std::string own_prefix = std::string(engine::kKeyFolderPrefix) + std::to_string(::getpid()) + "-";
  EXPECT_FALSE(left[0].starts_with(own_prefix)) << left[0];
  auto manager = make(quick_timings());
  EXPECT_TRUE(key_folders_in(dir_ / "run").empty());
  EXPECT_TRUE(manager.api_key_file().parent_path().filename().string().starts_with(own_prefix));
}

}  // namespace
