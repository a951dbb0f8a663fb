// The hang watchdog on a fake clock: a fake main thread that runs or holds
// the probes, fake windows, and the real report files in a temporary folder
// (which is also where the reload count comes from).

#include "quorvel/shell/watchdog.hpp"

#include <set>

#include "quorvel/shell/crash.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

using shell::WatchdogClock;

class FakeWorld {
 public:
  WatchdogClock::time_point now{std::chrono::hours(1000)};
  bool main_stuck = false;
  std::chrono::seconds oversleep{0};  // added once to the next sleep
  std::set<std::string, std::less<>> windows;
  std::vector<std::string> reloads;
  shell::PageHeartbeats table;
  TempDir dir;
  fs::path folder = dir / "crashes";

  shell::WatchdogSeams seams() {
    shell::WatchdogSeams s;
    s.now = [this] { return now; };
    s.sleep = [this](std::chrono::milliseconds time) {
      now += time + oversleep;
      oversleep = {};
    };
    s.window_exists = [this](std::string_view label) { return windows.contains(label); };
    s.post_to_main_thread = [this](std::function<void()> task) {
      if (main_stuck) {
        queued_.push_back(std::move(task));
      } else {
        task();
      }
    };
    s.reload_page = [this](std::string_view label) { reloads.emplace_back(label); };
    s.write_report = [this](std::string_view kind, std::string_view event, std::string_view summary,
                            std::string_view body) {
      shell::write_crash_report_in(folder, std::chrono::system_clock::now(), kind, event, summary, body);
    };
    s.recent_page_hangs = [this] { return shell::count_recent_reports(folder, "window", "hang", 30); };
    s.heartbeats = &table;
    return s;
  }

  void unstick() {
    main_stuck = false;
    for (auto& task : queued_) task();
    queued_.clear();
  }
  void heartbeat(std::string_view label, bool hidden = false) { table.record(label, hidden, now); }
  // The bodies of the reports written so far, oldest first.
  std::vector<std::string> reports(std::string_view kind) const {
    std::vector<std::pair<fs::path, std::string>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.find("-" + std::string(kind) + "-hang") == std::string::npos) continue;
      const std::string text = read_file(entry.path());
      found.emplace_back(entry.path(), text.substr(text.find("\n\n") + 2));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      auto number = [](const fs::path& p) {
        const std::string stem = p.stem().string();
        const std::string last = stem.substr(stem.rfind('-') + 1);
        return last.find_first_not_of("0123456789") == std::string::npos ? std::stoi(last) : 1;
      };
      return number(a.first) < number(b.first);
    });
    std::vector<std::string> bodies;
    for (auto& [path, body] : found) bodies.push_back(body);
    return bodies;
  }

 private:
  std::vector<std::function<void()>> queued_;
};

std::string page_report(int seconds, bool reloaded) {
  return "The window's page did not answer for " + std::to_string(seconds) +
         " seconds while it was on screen.\nRestarted: " +
         (reloaded ? "yes, the page was loaded again" : "no: it had been loaded again 3 times in 30 minutes") + "\n";
}

TEST(HangLimit, ReadFromTheEnvironmentText) {
  struct Case {
    std::optional<std::string> text;
    int seconds;
  };
  const std::vector<Case> cases = {
      {"4", 90},  {"5", 5},    {" 120 ", 120}, {"+30", 30},  {"-30", 90},
      {"30s", 90}, {"", 90},   {std::nullopt, 90}, {"030", 30}, {"++30", 90},
      {"18446744073709551616", 90},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::hang_limit_from_text(c.text), std::chrono::seconds(c.seconds)) << c.text.value_or("(unset)");
  }
  EnvGuard env("QUORVEL_HANG_SECS", " 45\n");
  EXPECT_EQ(shell::hang_limit(), 45s);
}

TEST(Watchdog, ASilentPageIsReportedOnceAndAgainOneLimitLater) {
  FakeWorld world;
  world.windows = {"main", "tool-1"};
  shell::Watchdog watchdog(world.seams(), 12s);
  world.heartbeat("main");
  world.heartbeat("tool-1", true);  // hidden pages are never judged
  for (int i = 0; i < 2; ++i) watchdog.pass();
  EXPECT_TRUE(world.reports("window").empty());  // 10 s silent
  watchdog.pass();                               // 15 s > 12 s
  EXPECT_EQ(world.reports("window"), std::vector<std::string>{page_report(15, true)});
  EXPECT_EQ(world.reloads, std::vector<std::string>{"main"});
  for (int i = 0; i < 2; ++i) watchdog.pass();
  EXPECT_EQ(world.reports("window").size(), 1u);
  watchdog.pass();  // one more limit from the judgement
  EXPECT_EQ(world.reports("window").size(), 2u);

  // The hidden page comes back to the screen: measured from that heartbeat.
  world.heartbeat("tool-1", false);
  world.heartbeat("main");
  for (int i = 0; i < 2; ++i) watchdog.pass();
  EXPECT_EQ(world.reports("window").size(), 2u);
  watchdog.pass();
  EXPECT_EQ(world.reports("window").size(), 4u);  // both pages, 15 s each
  EXPECT_EQ(world.reports("app"), std::vector<std::string>{});
}

TEST(Watchdog, AtMostThreeReloadsInThirtyMinutes) {
  FakeWorld world;
  world.windows = {"main"};
  // Three page hangs already written (one announced since).
  fs::create_directories(world.folder);
  write_file(world.folder / "20250307-090000-window-hang.txt", "x");
  write_file(world.folder / "20250307-090100-window-hang.seen.txt", "x");
  write_file(world.folder / "20250307-090200-window-hang-2.txt", "x");
  shell::Watchdog watchdog(world.seams(), 5s);
  world.heartbeat("main");
  watchdog.pass();
  watchdog.pass();
  EXPECT_TRUE(world.reloads.empty());
  const auto reports = world.reports("window");
  EXPECT_NE(std::find(reports.begin(), reports.end(), page_report(10, false)), reports.end());
}

TEST(Watchdog, AGapIsNotHeldAgainstAnyone) {
  FakeWorld world;
  world.windows = {"main"};
  shell::Watchdog watchdog(world.seams(), 20s);
  world.heartbeat("main");
  world.main_stuck = true;
  watchdog.pass();
  world.oversleep = 56s;  // a 61 s wait: the computer slept
  watchdog.pass();
  EXPECT_TRUE(world.reports("app").empty());
  EXPECT_TRUE(world.reports("window").empty());
  // The page's silence counts from the gap (else it would be due at once).
  world.unstick();
  for (int i = 0; i < 4; ++i) watchdog.pass();
  EXPECT_TRUE(world.reports("window").empty());
  watchdog.pass();
  EXPECT_EQ(world.reports("window"), std::vector<std::string>{page_report(25, true)});

  // A wait of exactly 30 s is no gap.
  FakeWorld other;
  shell::Watchdog second(other.seams(), 20s);
  other.main_stuck = true;
  for (int i = 0; i < 5; ++i) second.pass();  // lag 25
  other.oversleep = 25s;                       // a wait of 30 s: lag 55
  second.pass();
  second.pass();  // lag 60
  EXPECT_TRUE(other.reports("app").empty());
  second.pass();  // lag 65
  EXPECT_EQ(other.reports("app"),
            std::vector<std::string>{"Quorvel's own process did not answer for 65 seconds.\nRestarted: no\n"});
}

TEST(Watchdog, AStuckMainThreadResetsThePages) {
  FakeWorld world;
  world.windows = {"main"};
  shell::Watchdog watchdog(world.seams(), 30s);
  world.heartbeat("main");  // silent from here on
  watchdog.pass();
  watchdog.pass();          // t = 10
  world.main_stuck = true;  // stuck from 10 s to 40 s
  for (int i = 0; i < 6; ++i) watchdog.pass();
  world.unstick();
  // Without the reset the page would have been due at 35 s; its silence now
  // counts from 40 s.
  for (int i = 0; i < 6; ++i) watchdog.pass();  // t = 70: 30 s silent
  EXPECT_TRUE(world.reports("window").empty());
  watchdog.pass();
  EXPECT_EQ(world.reports("window"), std::vector<std::string>{page_report(35, true)});
  EXPECT_TRUE(world.reports("app").empty());
}

TEST(Watchdog, OneReportForEachEpisodeOfAStuckMainThread) {
  FakeWorld world;  // no page has sent a heartbeat: the main thread is still checked
  shell::Watchdog watchdog(world.seams(), 90s);
  world.main_stuck = true;
  for (int i = 0; i < 120; ++i) watchdog.pass();  // ten minutes
  EXPECT_EQ(world.reports("app"),
            std::vector<std::string>{"Quorvel's own process did not answer for 65 seconds.\nRestarted: no\n"});
  world.unstick();
  EXPECT_EQ(watchdog.probe_seconds(), 600u);  // every piled-up probe stored the same time
  watchdog.pass();
  world.main_stuck = true;
  for (int i = 0; i < 13; ++i) watchdog.pass();
  EXPECT_EQ(world.reports("app").size(), 2u);
}

TEST(Watchdog, ClosedWindowsAreForgotten) {
  FakeWorld world;
  world.windows = {"main"};
  shell::Watchdog watchdog(world.seams(), 5s);
  world.heartbeat("tool-7");
  world.heartbeat("main");
  for (int i = 0; i < 3; ++i) {
    world.heartbeat("main");
    watchdog.pass();
  }
  EXPECT_EQ(world.table.entry("tool-7"), std::nullopt);
  EXPECT_TRUE(world.table.entry("main").has_value());
  EXPECT_TRUE(world.reports("window").empty());
}

}  // namespace
}  // namespace shell_test
