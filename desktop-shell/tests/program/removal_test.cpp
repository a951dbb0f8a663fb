// A tool's removal killed half-way, again and again. The removal runs in the
// development bridge (the program's own command dispatcher over the real
// application state) and is killed at one of the moments it changes the
// tools' or the archives' folder; the real program, started headless on the
// same data folder, then shows the tool whole or not at all, and a removal
// done again (the obvious next step) archives it. No archive ever takes the
// place of another: every row of every tool removed is in an archive at the
// end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "dev_bridge_process.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/testing/support.hpp"

namespace removal_test {
namespace {

namespace fs = std::filesystem;
namespace http = quorvel::core::http;
namespace json = quorvel::core::json;
namespace platform = quorvel::platform;
using namespace std::chrono_literals;
using program_test::DevBridge;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;

// The real program, headless, on the application folder `root`.
struct Program {
  std::optional<platform::ChildProcess> child;
  std::string base;
  std::string token;

  explicit Program(const fs::path& root) {
    platform::Command command;
    command.program = QUORVEL_PROGRAM;
    command.remove_env = {"DISPLAY", "WAYLAND_DISPLAY", "QUORVEL_CRASH_TEST"};
    command.set_env = {{"QUORVEL_DATA_DIR", root.string()},
                       {"QUORVEL_EXAMPLE_TOOLS", "off"},
                       {"QUORVEL_LIBRARY_DIR", (root / "library").string()},
                       {"QUORVEL_MODELS_DIR", (root / "models").string()},
                       {"QUORVEL_LOGS_DIR", (root / "logs").string()}};
    auto started = platform::spawn(command);
    EXPECT_TRUE(started.has_value());
    if (!started) return;
    child.emplace(std::move(*started));
    for (int i = 0; i < 1500 && base.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
      const std::string port = read_file(root / "data" / "project_apps" / "bridge_port.txt");
      token = read_file(root / "data" / "pairing_token.txt");
      if (port.empty() || token.empty()) continue;
      if (get("http://127.0.0.1:" + port, "/api/apps")) base = "http://127.0.0.1:" + port;
    }
  }

  std::optional<json::Value> get(const std::string& at, const std::string& path) const {
    http::Request request;
    request.url = at + path;
    request.headers.add("x-quorvel-token", token);
    request.timeout = 10s;
    auto answer = http::send(request);
    if (!answer || answer->status != 200) return std::nullopt;
    return json::parse(answer->body).value_or(json::Value());
  }
  std::optional<json::Value> get(const std::string& path) const { return get(base, path); }

  ~Program() {
    if (!child) return;
    ::kill(child->pid(), SIGTERM);
    (void)child->wait_for(20s);
  }
};

// Counts the changes made to the folders it watches (the tools' and the
// archives'), so that a test can act at the n-th.
class FolderChanges {
 public:
  explicit FolderChanges(const std::vector<fs::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& folder : folders) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~FolderChanges() { ::close(fd_); }
  // Waits until `count` changes have come, or `done` says the work ended.
  void wait_for(int count, const std::function<bool()>& done) {
    alignas(struct inotify_event) char buffer[8192];
    while (seen_ < count && !done()) {
      struct pollfd one {fd_, POLLIN, 0};
      if (::poll(&one, 1, 5) <= 0) continue;
      for (ssize_t n = ::read(fd_, buffer, sizeof buffer), at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        ++seen_;
      }
    }
  }

 private:
  int fd_;
  int seen_ = 0;
};

// Every vendor named in the archives' Markdown summaries, with how often.
std::map<std::string, int> archived_rows(const fs::path& archives) {
  std::map<std::string, int> rows;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(archives, ec)) {
    if (!entry.path().string().ends_with("_archive.md")) continue;
    const std::string text = read_file(entry.path());
    for (std::size_t at = text.find("| R"); at != std::string::npos; at = text.find("| R", at + 1)) {
      const std::size_t end = text.find(" |", at + 2);
      ++rows[text.substr(at + 2, end - at - 2)];
    }
  }
  return rows;
}

TEST(ProgramRemoval, ARemovalKilledHalfWayLosesNoRow) {
  TempDir dir;
  const fs::path root = dir / "root";
  const fs::path tools = root / "data" / "project_apps";
  const fs::path archives = root / "data" / "archives";
  constexpr int kRounds = 40;
  constexpr int kRows = 5;
  int listed_after_kill = 0;
  int left_half_way = 0;
  int gone_after_kill = 0;
  std::set<std::string> removed_ids;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string id;
    {
      DevBridge dev(dir.path());
      ASSERT_NE(dev.port, 0u);
      auto [made_status, made] =
          dev.invoke("create_mini_app", json::Value{{"title", "Kept " + std::to_string(round)}, {"prompt", ""},
                                                    {"lifespan", "Project"}});
      ASSERT_EQ(made_status, 200) << made.dump();
      id = made["app_id"].get<std::string>();
      json::Value rows = json::Value::array();
      for (int n = 0; n < kRows; ++n)
        rows.push_back(json::Value{{"id", "row-" + std::to_string(n)},
                                   {"vendor", "R" + std::to_string(round) + "-" + std::to_string(n)},
                                   {"amount", n + 1}});
      ASSERT_EQ(dev.invoke("save_mini_app_data", json::Value{{"appId", id}, {"data", {{"expenses", rows}}}}).first, 200);
      // Killed at the round's moment of the removal: at the n-th change it
      // makes to the two folders (the first rounds early, the last ones
      // after it has answered).
      FolderChanges changes({tools, archives, tools / id});
      auto removing = std::async(std::launch::async, [&dev, &id] {
        return dev.invoke("archive_and_destroy_mini_app", json::Value{{"appId", id}}).first;
      });
      changes.wait_for(round % 16, [&removing] { return removing.wait_for(0s) == std::future_status::ready; });
      dev.kill();
      removing.wait();
    }
    // What the kill left: the tool among the tools, or taken out of them
    // (a hidden folder the next start finishes with), or gone.
    for (const auto& entry : fs::directory_iterator(tools))
      if (entry.path().filename().string().starts_with("." + id + ".")) ++left_half_way;
    {
      // What the person sees after starting the app again.
      Program app(root);
      ASSERT_FALSE(app.base.empty());
      const auto listed = app.get("/api/apps");
      ASSERT_TRUE(listed.has_value());
      bool there = false;
      for (const json::Value& tool : *listed) there = there || tool["app_id"] == id;
      if (there) {
        ++listed_after_kill;
        const auto data = app.get("/api/apps/" + id + "/data");
        ASSERT_TRUE(data.has_value()) << id;
        EXPECT_EQ((*data)["expenses"].size(), static_cast<std::size_t>(kRows)) << id;
      } else {
        ++gone_after_kill;
      }
      const auto damaged = app.get("/api/apps/" + id + "/blueprint");
      EXPECT_EQ(damaged.has_value(), there);
    }
    // Removed again, as a person would; a tool gone already is not there to
    // remove.
    {
      DevBridge dev(dir.path());
      ASSERT_NE(dev.port, 0u);
      const auto [status, answer] = dev.invoke("archive_and_destroy_mini_app", json::Value{{"appId", id}});
      EXPECT_TRUE(status == 200 || answer.dump().find("There is no tool") != std::string::npos) << answer.dump();
    }
    removed_ids.insert(id);
  }

  // Every row of every tool is in an archive, once at least; nothing of the
  // removals is left among the tools.
  const auto rows = archived_rows(archives);
  int lost = 0;
  for (int round = 0; round < kRounds; ++round)
    for (int n = 0; n < kRows; ++n)
      if (!rows.contains("R" + std::to_string(round) + "-" + std::to_string(n))) ++lost;
  EXPECT_EQ(lost, 0);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(tools))
    if (entry.is_directory()) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{});
  std::printf("%d removals killed half-way: %d left half-way and finished at the next start; after it %d tools "
              "listed whole, %d gone with their archive; %d rows lost\n",
              kRounds, left_half_way, listed_after_kill, gone_after_kill, lost);
}

}  // namespace
}  // namespace removal_test
