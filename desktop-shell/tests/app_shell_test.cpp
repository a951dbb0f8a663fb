// The app process's rules on a fake clock and a recording window framework:
// live viewers, closing and exiting, instance messages, the viewer keeper,
// the tray, mini-app windows and the page's IPC into the dispatcher.

#include <future>

#include <boost/asio/ip/address.hpp>

#include "fake_windows.hpp"
#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/shell/app_shell.hpp"
#include "quorvel/shell/caller_rules.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace platform = quorvel::platform;
namespace bridge = quorvel::bridge;
using Clock = shell::ViewerRegistry::Clock;

// A clock the test moves.
struct FakeClock {
  Clock::time_point at = Clock::time_point{} + std::chrono::hours(1);
  // The function returned reads the clock through this object, so a later advance() is seen at
  // once. The clock must outlive whatever was given the function.
  shell::ViewerRegistry::Now now() {
    return [this] { return at; };
  }
  void advance(std::chrono::milliseconds by) { at += by; }
};

// The clock comes before the app because the app's initializer asks it for its time function. The
// flag for notices is read anew at each question, so a test can switch it midway.
struct ShellRules : ::testing::Test {
  FakeClock clock;
  FakeWindows windows;
  shell::AppShell app{clock.now()};
  bool notices = false;
  int removed_records = 0;

  void SetUp() override {
    app.windows = &windows;
    app.notices_flag = [this] { return notices; };
    app.seams.remove_instance_record = [this] { ++removed_records; };
  }

  bridge::InstanceMessage message(bridge::InstanceMessage::Kind kind, std::string viewer = {}) {
    return bridge::InstanceMessage{kind, std::move(viewer), {}};
  }
};

TEST_F(ShellRules, AViewerCountsForFewerThan35WholeSeconds) {
  struct Case {
    std::chrono::milliseconds since;
    std::size_t live;
  };
  // Age is cut to whole seconds before it is compared: 34999 ms is 34 seconds and still counts,
  // while 35000 ms is 35 and does not.
  const Case cases[] = {{0ms, 1}, {20s, 1}, {34900ms, 1}, {34999ms, 1}, {35s, 0}, {35001ms, 0}, {90s, 0}};
  for (const Case& c : cases) {
    // Each case gets a new registry on the shared clock, which only moves forward, so only the
    // time since the heartbeat matters.
    shell::ViewerRegistry viewers(clock.now());
    viewers.heard("41:app-a");
    clock.advance(c.since);
    EXPECT_EQ(viewers.live_viewer_count(), c.live) << c.since.count() << " ms";
  }
}

TEST_F(ShellRules, TwoHeartbeatsOfOneViewerKeepOneEntryAtTheSecondTime) {
  app.viewers.heard("41:app-a");
  clock.advance(30s);
  app.viewers.heard("41:app-a");
  // A minute after the first heartbeat the second is 30 seconds old, so the viewer still counts,
  // and as one entry. Five seconds more make it 35 and it drops out.
  clock.advance(30s);
  EXPECT_EQ(app.viewers.live_viewer_count(), 1u);
  clock.advance(5s);
  EXPECT_EQ(app.viewers.live_viewer_count(), 0u);
}

TEST_F(ShellRules, ClosingMainHidesItOnlyWhileAViewerLivesOrNoticesAreOn) {
  // Only the main window can be kept. A tool or mini-app window closes even with a live viewer or
  // with notices on.
  struct Case {
    std::string label;
    std::optional<std::chrono::seconds> viewer_heard_ago;
    bool notices;
    bool kept;
  };
  const Case cases[] = {
      {"main", 20s, false, true},         {"main", std::nullopt, false, false}, {"main", 35s, false, false},
      {"main", std::nullopt, true, true}, {"tool", 20s, false, false},          {"miniapp-x", 1s, true, false},
  };
  for (const Case& c : cases) {
    FakeClock local;
    FakeWindows frames;
    shell::AppShell shell_here(local.now());
    shell_here.windows = &frames;
    shell_here.notices_flag = [&] { return c.notices; };
    frames.add(c.label, true);
    if (c.viewer_heard_ago) {
      shell_here.viewers.heard("7:app-a");
      local.advance(*c.viewer_heard_ago);
    }
    platform::WindowEvent event{platform::WindowEventKind::CloseRequested, false};
    shell::on_main_window_event(shell_here, c.label, event);
    // A kept window has its close prevented and is hidden instead. Otherwise the handler leaves
    // the window as it is and lets the close go through, so it still shows as visible here.
    EXPECT_EQ(event.prevent, c.kept) << c.label;
    EXPECT_EQ(*frames.is_visible(c.label), !c.kept) << c.label;
  }
}

TEST_F(ShellRules, AnExitWithoutACodeWaitsForViewersButAnExplicitOneGoes) {
  app.viewers.heard("7:app-a");
  // No code means that nobody asked to quit, as when the last window has closed. Such a request is
  // stopped while a viewer is live, whereas one with a code, even 0, goes through.
  platform::RunEvent last_window{platform::RunEventKind::ExitRequested, std::nullopt, false};
  shell::on_run_event(app, last_window);
  EXPECT_TRUE(last_window.prevent);

  platform::RunEvent quit{platform::RunEventKind::ExitRequested, 0, false};
  shell::on_run_event(app, quit);
  EXPECT_FALSE(quit.prevent);

  // At 35 seconds the viewer no longer counts, so the same request without a code is let through.
  clock.advance(35s);
  platform::RunEvent later{platform::RunEventKind::ExitRequested, std::nullopt, false};
  shell::on_run_event(app, later);
  EXPECT_FALSE(later.prevent);

  // Notices alone are enough to keep the app, with no viewer left.
  notices = true;
  platform::RunEvent watched{platform::RunEventKind::ExitRequested, std::nullopt, false};
  shell::on_run_event(app, watched);
  EXPECT_TRUE(watched.prevent);

  // None of the exit requests above touched the instance record, not even those let through. It is
  // removed when the app really ends, at the Exit event.
  EXPECT_EQ(removed_records, 0);
  platform::RunEvent ending{platform::RunEventKind::Exit, 0, false};
  shell::on_run_event(app, ending);
  EXPECT_EQ(removed_records, 1);
}

TEST_F(ShellRules, ShowMainRestoresAnOpenWindowAndBuildsAClosedOneFromItsDeclaration) {
  shell::on_instance_message(app, message(bridge::InstanceMessage::Kind::ShowMain));
  // The closed window is only created. It gets no show or focus call after that.
  EXPECT_EQ(windows.taken_calls(), std::vector<std::string>{"create main"});
  ASSERT_TRUE(windows.windows.contains("main"));
  const auto& spec = windows.windows["main"].spec;
  EXPECT_EQ(spec.title, "Quorvel");
  EXPECT_EQ(spec.url, "quorvel://localhost/index.html");
  EXPECT_EQ(std::make_pair(spec.width, spec.height), std::make_pair(1360, 880));
  EXPECT_EQ(std::make_pair(spec.min_width, spec.min_height), std::make_pair(1024, 700));
  EXPECT_FALSE(spec.decorations);

  windows.minimize("main");
  windows.hide("main");
  // Throws away the calls recorded so far, so that the next comparison holds only what the message
  // caused.
  windows.taken_calls();
  shell::on_instance_message(app, message(bridge::InstanceMessage::Kind::ShowMain));
  // The order matters to this check: the window is shown, then brought back from its minimized
  // state, then given focus.
  EXPECT_EQ(windows.taken_calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  EXPECT_TRUE(shell::main_window_visible(app));
}

TEST_F(ShellRules, ViewerClosedEndsTheAppOnlyWhenNothingElseKeepsIt) {
  struct Case {
    bool other_viewer;
    std::optional<bool> main_visible;  // none: no main window
    bool notices;
    bool exits;
  };
  // The app ends when no viewer is left, main is absent or hidden, and notices are off. Each of
  // the last three cases breaks one of these, and that is enough to keep it.
  const Case cases[] = {
      {false, std::nullopt, false, true}, {false, false, false, true}, {false, true, false, false},
      {true, false, false, false},        {false, false, true, false},
  };
  for (const Case& c : cases) {
    FakeClock local;
    FakeWindows frames;
    shell::AppShell shell_here(local.now());
    shell_here.windows = &frames;
    shell_here.notices_flag = [&] { return c.notices; };
    if (c.main_visible) frames.add("main", *c.main_visible);
    shell::on_instance_message(shell_here, message(bridge::InstanceMessage::Kind::ViewerAlive, "9:app-a"));
    if (c.other_viewer)
      shell::on_instance_message(shell_here, message(bridge::InstanceMessage::Kind::ViewerAlive, "10:app-b"));
    // A key the table does not hold still runs the check.
    shell::on_instance_message(shell_here, message(bridge::InstanceMessage::Kind::ViewerClosed, "99:app-z"));
    shell::on_instance_message(shell_here, message(bridge::InstanceMessage::Kind::ViewerClosed, "9:app-a"));
    // The unknown key's check still found 9:app-a alive.
    const std::vector<int> expected = c.exits ? std::vector<int>{0} : std::vector<int>{};
    // The list holds the code of each exit asked for. A single 0 shows that the app ended cleanly
    // and that only the second closing asked for it.
    EXPECT_EQ(frames.exits, expected) << c.other_viewer << " " << c.main_visible.value_or(false) << " " << c.notices;
  }
}

// Without a display an app run in the foreground has no window to show and
// nothing that would end it: it runs until it is ended. Started in the
// background (by a tool viewer) it ends as a windowed app does.
TEST_F(ShellRules, HeadlessInTheForegroundTheAppEndsOnlyWhenItIsEnded) {
  struct Case {
    bool framework;
    bool headless;
    bool background;
    bool ends;
  };
  // No case has a main window, and the only viewer leaves, so the outcome rests on these three
  // flags. With a framework the app ends unless it is both headless and in the foreground; without
  // one it does not end at all.
  const Case cases[] = {
      {true, false, false, true}, {true, false, true, true},    {true, true, false, false},
      {true, true, true, true},   {false, false, false, false},
  };
  for (const Case& c : cases) {
    FakeClock local;
    FakeWindows frames;
    frames.without_display = c.headless;
    shell::AppShell shell_here(local.now());
    // A null pointer stands for no framework, so there is nothing that could be told to exit. The
    // exits list is then expected to stay empty.
    shell_here.windows = c.framework ? &frames : nullptr;
    shell_here.background = c.background;
    shell_here.notices_flag = [] { return false; };
    const std::string what = std::to_string(c.framework) + std::to_string(c.headless) + std::to_string(c.background);
    EXPECT_EQ(shell::ends_when_unneeded(shell_here), c.ends) << what;
    shell::on_instance_message(shell_here, message(bridge::InstanceMessage::Kind::ViewerAlive, "9:app-a"));
    shell::on_instance_message(shell_here, message(bridge::InstanceMessage::Kind::ViewerClosed, "9:app-a"));
    EXPECT_EQ(frames.exits, c.ends ? std::vector<int>{0} : std::vector<int>{}) << what;
  }
}

// Sleeps move the fake clock; the keeper is stopped after `passes` sleeps.
struct KeeperRun {
  // Drives the keeper without real waiting. The test supplies the answers to its questions, and
  // exited_at stays empty if it never asked to exit.
  explicit KeeperRun(FakeClock& on) : clock(on) {}
  FakeClock& clock;
  std::vector<std::chrono::milliseconds> sleeps;
  std::optional<std::chrono::milliseconds> exited_at;
  std::chrono::milliseconds elapsed{0};
  int max_sleeps = 20;

  // Thrown out of the sleep, as the keeper's loop has no other way for the test to end it.
  struct Stop {};

  void run(shell::ViewerRegistry& viewers, std::function<bool()> main_visible, std::function<bool()> notices,
           std::function<void(std::chrono::milliseconds)> at_each_sleep = {}) {
    shell::KeeperOps ops;
    // The limit is checked before the sleep is recorded, so a keeper that never exits stops after
    // 20 sleeps.
    ops.sleep = [&](std::chrono::milliseconds wait) {
      if (static_cast<int>(sleeps.size()) >= max_sleeps) throw Stop{};
      sleeps.push_back(wait);
      // The clock moves before the callback runs, and the keeper goes on only after it. What the
      // callback changes is therefore already in force at the check that follows this sleep.
      clock.advance(wait);
      elapsed += wait;
      if (at_each_sleep) at_each_sleep(elapsed);
    };
    ops.main_visible = std::move(main_visible);
    ops.notices_flag = std::move(notices);
    // Only records the time and lets the keeper carry on, so a keeper that did not return after
    // its exit would show up as further sleeps.
    ops.exit_app = [&](int code) {
      EXPECT_EQ(code, 0);
      exited_at = elapsed;
    };
    try {
      shell::viewer_keeper(viewers, ops);
    } catch (const Stop&) {
    }
  }
};

TEST_F(ShellRules, TheKeeperEndsAnAppWithNothingToShowAtItsFirstPass) {
  KeeperRun keeper(clock);
  keeper.run(
      app.viewers, [] { return false; }, [] { return false; });
  ASSERT_TRUE(keeper.exited_at.has_value());
  EXPECT_EQ(*keeper.exited_at, 45s);
  // One sleep and no more: the first check comes only after 45 seconds, and the keeper returns
  // once it has asked to exit.
  EXPECT_EQ(keeper.sleeps, std::vector<std::chrono::milliseconds>{45s});
}

// The age is taken at each pass. A heartbeat at 10 s is exactly 35 seconds old at 45 s and the app
// ends there. One at 10.1 s is 34.9 old, which counts as 34, so the app lasts until 60 s. One at
// 40 s is 20 old at 60 s and 35 at 75 s.
TEST_F(ShellRules, TheKeeperWaitsUntilTheLastHeartbeatIs35SecondsOld) {
  struct Case {
    std::chrono::milliseconds last_heartbeat;  // after the keeper started
    std::chrono::milliseconds exits_at;
  };
  // Passes at 45, 60, 75, ... s.
  const Case cases[] = {{0ms, 45s}, {10s, 45s}, {10100ms, 60s}, {11s, 60s}, {40s, 75s}};
  for (const Case& c : cases) {
    FakeClock local;
    shell::ViewerRegistry viewers(local.now());
    const auto start = local.at;
    // A heartbeat at the very start needs no turning back of the clock and is sent before the
    // keeper runs.
    if (c.last_heartbeat == 0ms) viewers.heard("5:app-a");
    KeeperRun keeper(local);
    // The heartbeat lands during the first sleep, at its own time.
    bool sent = c.last_heartbeat == 0ms;
    keeper.run(
        viewers, [] { return false; }, [] { return false; },
        [&](std::chrono::milliseconds) {
          if (sent) return;
          // By now the clock stands at the end of the sleep. It is set back to the heartbeat's own
          // time for the one call and then restored, so the registry stores the earlier time and
          // the keeper sees no change.
          const auto now = local.at;
          local.at = start + c.last_heartbeat;
          viewers.heard("5:app-a");
          local.at = now;
          sent = true;
        });
    ASSERT_TRUE(keeper.exited_at.has_value()) << c.last_heartbeat.count();
    EXPECT_EQ(*keeper.exited_at, c.exits_at) << c.last_heartbeat.count();
  }
}

TEST_F(ShellRules, TheKeeperStaysWhileMainIsVisibleOrNoticesAreOn) {
  bool visible = true;
  bool watching = false;
  KeeperRun keeper(clock);
  // Passes fall at 45, 60, 75, 90 and 105 s. At 75 s notices take over from the visible window in
  // the same step, so no pass finds the app without a reason to stay. At 105 s the last reason
  // goes and the app ends at that pass.
  keeper.run(
      app.viewers, [&] { return visible; }, [&] { return watching; },
      [&](std::chrono::milliseconds at) {
        if (at == 75s) {
          visible = false;
          watching = true;
        }
        if (at == 105s) watching = false;
      });
  ASSERT_TRUE(keeper.exited_at.has_value());
  EXPECT_EQ(*keeper.exited_at, 105s);
}

TEST_F(ShellRules, TheTrayHasOpenAndQuitAndQuitEndsTheAppWhateverLives) {
  ASSERT_TRUE(shell::make_tray_icon(app));
  ASSERT_EQ(windows.trays.size(), 1u);
  const platform::TraySpec& tray = windows.trays[0];
  EXPECT_EQ(tray.id, "quorvel");
  EXPECT_EQ(tray.tooltip, "Quorvel is running, to show a notice when rows are flagged.");
  ASSERT_EQ(tray.items.size(), 2u);
  EXPECT_EQ(tray.items[0].id, "open");
  EXPECT_EQ(tray.items[0].text, "Open Quorvel");
  EXPECT_EQ(tray.items[1].id, "quit");
  EXPECT_EQ(tray.items[1].text, "Quit Quorvel");

  // Either of these would keep the app alive when a window closes. Quit from the tray does not ask
  // about them.
  app.viewers.heard("3:app-a");
  notices = true;
  tray.on_item("quit");
  EXPECT_EQ(windows.exits, std::vector<int>{0});
  tray.on_item("open");
  EXPECT_TRUE(windows.windows.contains("main"));
  // An unknown item does nothing, so the one exit from "quit" is still the only one.
  tray.on_item("other");
  EXPECT_EQ(windows.exits.size(), 1u);
}

TEST(MiniAppWindows, LabelsReplaceEachOtherCharacterWithOneHyphenAndAddressesKeepTheId) {
  // Hyphens replace characters and not bytes: the two bytes of the accented e give one hyphen, and
  // so do the four bytes of the emoji. Because "_" and "." become hyphens too, different ids can
  // share a label.
  const std::pair<std::string_view, std::string_view> labels[] = {
      {"app-renovation-tracker", "miniapp-app-renovation-tracker"},
      {"my_tool.x", "miniapp-my-tool-x"},
      {"Caf\xC3\xA9", "miniapp-Caf-"},
      {"\xF0\x9F\x98\x80x", "miniapp--x"},
      {"", "miniapp-"},
  };
  for (const auto& [id, label] : labels) EXPECT_EQ(shell::miniapp_window_label(id), label) << id;
  // The address keeps the id as written, since it must name the tool itself and not its window.
  EXPECT_EQ(shell::miniapp_window_address(4180, "my_tool.x"), "http://127.0.0.1:4180/api/apps/my_tool.x/html");
}

TEST_F(ShellRules, OpeningAMiniAppTwiceBringsTheFirstWindowForward) {
  auto first = shell::open_miniapp_window(app, "my_tool.x", "Bills & Costs \"2\"", 4180);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(*first, "miniapp-my-tool-x");
  const auto& spec = windows.windows["miniapp-my-tool-x"].spec;
  // The title reaches the window as given, with its ampersand and quotes unescaped.
  EXPECT_EQ(spec.title, "Bills & Costs \"2\"");
  EXPECT_EQ(spec.url, "http://127.0.0.1:4180/api/apps/my_tool.x/html");
  EXPECT_EQ(std::make_pair(spec.width, spec.height), std::make_pair(1280, 840));
  EXPECT_EQ(std::make_pair(spec.min_width, spec.min_height), std::make_pair(760, 560));
  windows.taken_calls();

  // Another tool whose id maps to the same label shows the first one.
  auto second = shell::open_miniapp_window(app, "my-tool-x", "Other", 4180);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, "miniapp-my-tool-x");
  EXPECT_EQ(windows.taken_calls(), (std::vector<std::string>{"show miniapp-my-tool-x", "focus miniapp-my-tool-x"}));
  // The window still belongs to the tool it was opened for. The second id must not take it over,
  // because what a window may call depends on the tool recorded for it.
  EXPECT_EQ(app.miniapp_tool("miniapp-my-tool-x"), "my_tool.x");

  // This needs an id whose label is not open yet. An open one would be shown again and no window
  // would be created to refuse.
  windows.refuse_windows = true;
  auto refused = shell::open_miniapp_window(app, "app-b", "B", 4180);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), quorvel::core::CoreError::process("Failed to spawn app window: refused by the test")
                                 .marked(quorvel::core::CoreError::Mark::Worded));
}

TEST_F(ShellRules, AMiniAppWindowOpensItsPageWithThatToolsOwnTokenNeverThePairingToken) {
  const quorvel::media::MediaTools media;
  const bridge::SyncBridge held{"pairing-0123456789",
                                media,
                                nullptr,
                                nullptr,
                                quorvel::core::event_channel(4),
                                std::make_shared<std::atomic<std::uint16_t>>(4180)};
  // With a bridge present the address gains a token. The tests above have none, and their
  // addresses end at "html".
  app.bridge = held;
  auto opened = shell::open_miniapp_window(app, "my_tool.x", "T", 4180);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  const std::string& url = windows.windows["miniapp-my-tool-x"].spec.url;
  // The page's token is made from the pairing token and the tool's id together, so it is bound to
  // this one tool.
  EXPECT_EQ(url, "http://127.0.0.1:4180/api/apps/my_tool.x/html?token=" +
                     bridge::tool_page_token("pairing-0123456789", "my_tool.x"));
  EXPECT_EQ(url.find("pairing-0123456789"), std::string::npos);
  // The token opens that tool's page route at the bridge's gate.
  const bridge::RequestHead head("GET", url.substr(url.find("/api/")), {{"host", "127.0.0.1:4180"}});
  const auto admission =
      bridge::bridge_request_admission(held.pairing_token, boost::asio::ip::make_address("127.0.0.1"), head, {});
  EXPECT_EQ(admission.decision, bridge::GateDecision::Admit);
  // The gate reads the tool back from the request, so the admission is for that tool and not for
  // the bridge as a whole.
  EXPECT_EQ(admission.tool, "my_tool.x");
}

// The window's label picks the rule. Main is not limited here, not even for a command that does
// not exist. A mini-app window has three data commands, and a tool window some more. Where a
// command names an app, it must be the window's own. Any other label is refused, and "Main" is not
// "main".
TEST(CallerRules, MainMayCallAllToolWindowsTheirToolsNeedsAndAppPagesTheirAppCommands) {
  struct Case {
    std::string label;
    std::string own_tool;
    std::string command;
    std::string args;
    bool allowed;
  };
  // The id in the arguments must be text equal to the window's own tool, so a missing id, a number
  // or another tool's id is refused. A window without a tool is refused even when the id is empty
  // as well, though the two would compare equal.
  const Case cases[] = {
      {"main", "", "archive_and_destroy_mini_app", R"({"appId":"a"})", true},
      {"main", "", "no_such_command_here", "{}", true},
      {"miniapp-a", "a", "load_mini_app_data", R"({"appId":"a"})", true},
      {"miniapp-a", "a", "save_mini_app_data", R"({"appId":"a","data":{}})", true},
      {"miniapp-a", "a", "ingest_into_mini_app", R"({"appId":"a"})", true},
      {"miniapp-a", "a", "load_mini_app_data", R"({"appId":"b"})", false},
      {"miniapp-a", "a", "load_mini_app_data", "{}", false},
      {"miniapp-a", "a", "load_mini_app_data", R"({"appId":7})", false},
      {"miniapp-a", "", "load_mini_app_data", R"({"appId":""})", false},
      // A mini-app window's page may have been written by the model: the
      // three app commands are all it may call.
      {"miniapp-a", "a", "page_alive", R"({"hidden":false})", false},
      {"miniapp-a", "a", "tool_small_job", R"({"task":{}})", false},
      {"miniapp-a", "a", "snap_layouts", "{}", false},
      {"miniapp-a", "a", "set_tool_window_icon", R"({"appId":"a","rgba":""})", false},
      {"miniapp-a", "a", "create_mini_app", R"({"title":"x","prompt":"","lifespan":"Flash"})", false},
      {"tool", "a", "load_mini_app_data", R"({"appId":"a"})", true},
      {"tool", "a", "page_alive", R"({"hidden":false})", true},
      {"tool", "a", "tool_small_job", R"({"task":{}})", true},
      {"tool", "a", "snap_layouts", "{}", true},
      {"miniapp-a", "a", "load_app_blueprint", R"({"appId":"a"})", false},
      {"miniapp-a", "a", "list_mini_apps", "{}", false},
      {"miniapp-a", "a", "tool_open_outside", R"({"address":"https://x.example"})", false},
      {"tool", "a", "set_tool_window_icon", R"({"appId":"a","rgba":""})", true},
      {"tool", "a", "set_tool_window_icon", R"({"appId":"b","rgba":""})", false},
      {"tool", "a", "archive_and_destroy_mini_app", R"({"appId":"a"})", false},
      {"", "", "list_mini_apps", "{}", false},
      {"Main", "", "list_mini_apps", "{}", false},
      {"settings", "", "page_alive", "{}", false},
  };
  for (const Case& c : cases) {
    shell::InvokePayload payload;
    payload.args = j(c.args);
    const shell::CallingWindow window{c.label, true, c.own_tool};
    // An empty result means the call is allowed; otherwise it holds the text of the refusal.
    const auto refused = shell::caller_refusal(window, c.command, payload);
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.label << " " << c.command << " " << c.args;
    if (refused) {
      // The text is the same for each reason, so it does not tell a forbidden command from a wrong
      // id.
      EXPECT_EQ(*refused, "command " + c.command + " not allowed in window " + c.label);
    }
  }
}

struct ShellIpc : ShellFixture {
  FakeWindows windows;
  shell::AppShell app;

  void SetUp() override {
    ShellFixture::SetUp();
    app.windows = &windows;
    // The app only borrows the state, which the base fixture owns and has to build first.
    app.state = state.get();
  }

  // The answer comes through a callback, perhaps on another thread, so a promise carries it back
  // to the test. The callback must be called exactly once, as a second set_value would throw.
  platform::IpcResult ipc(std::string label, std::string command, std::string args) {
    std::promise<platform::IpcResult> done;
    auto answer = done.get_future();
    shell::handle_app_ipc(*dispatcher, app, platform::IpcCall{std::move(label), std::move(command), std::move(args)},
                          [&done](platform::IpcResult result) { done.set_value(std::move(result)); });
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
    return answer.get();
  }
};

TEST_F(ShellIpc, AMiniAppWindowReachesItsOwnToolOnlyAndUnknownCommandsAreNamed) {
  make_tool("app-a-000001", j(R"({"rows":[1]})"));
  make_tool("app-b-000002", j(R"({"rows":[2]})"));
  // Opening the window is what records its tool. The label alone does not give it one, as the call
  // from a window never opened shows further down.
  ASSERT_TRUE(shell::open_miniapp_window(app, "app-a-000001", "A", 4180).has_value());

  const auto own = ipc("miniapp-app-a-000001", "load_mini_app_data", R"({"appId":"app-a-000001"})");
  EXPECT_TRUE(own.ok) << own.text;
  EXPECT_EQ(own.text, data_answer(R"({"rows":[1]})"));

  const auto other = ipc("miniapp-app-a-000001", "load_mini_app_data", R"({"appId":"app-b-000002"})");
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.text, "command load_mini_app_data not allowed in window miniapp-app-a-000001");

  const auto listing = ipc("miniapp-app-a-000001", "list_mini_apps", "{}");
  EXPECT_FALSE(listing.ok);
  EXPECT_EQ(listing.text, "command list_mini_apps not allowed in window miniapp-app-a-000001");

  // A window that was never opened as this tool's has no tool at all.
  const auto stranger = ipc("miniapp-app-b-000002", "load_mini_app_data", R"({"appId":"app-b-000002"})");
  EXPECT_FALSE(stranger.ok);

  // Main reads the same tool that the mini-app window was refused.
  const auto main_all = ipc("main", "load_mini_app_data", R"({"appId":"app-b-000002"})");
  EXPECT_TRUE(main_all.ok) << main_all.text;

  // Asked from main, an unknown command passes the caller rules and fails in the dispatcher, so
  // the text says "not found" and not "not allowed".
  const auto unknown = ipc("main", "no_such_command", "{}");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "command no_such_command not found");

  // Sent from main on purpose: a mini-app window that leaves out the id is already refused by the
  // caller rules and would not get as far as the arguments.
  const auto bad_args = ipc("main", "load_mini_app_data", "{}");
  EXPECT_FALSE(bad_args.ok);
  EXPECT_NE(bad_args.text.find("`appId`"), std::string::npos) << bad_args.text;
}

// The page receives each failure as the person reads it: a worded one as it
// stands, any other after its kind's lead, and what is missing in its own
// sentence.
TEST_F(ShellIpc, AFailureReachesThePageAsItsText) {
  // Makes the opener report failure, which the second case relies on.
  folder_opens = false;
  struct Case {
    const char* command;
    const char* args;
    const char* text;
  };
  // The first three texts arrive without a lead. The last one begins with "Validation error:", the
  // lead of its kind.
  const Case cases[] = {
      {"load_mini_app_data", "{}",
       "invalid args `appId` for command `load_mini_app_data`: command load_mini_app_data missing required key appId"},
      {"open_data_folder", "{}", "The folder could not be opened on this computer."},
      {"load_mini_app_data", R"({"appId":"app-none-000000"})", "There is no tool app-none-000000 on this computer."},
      {"finish_connection_page_sign_in", R"({"waitId":"never","keep":false})",
       "Validation error: That sign-in is not under way."},
  };
  for (const Case& c : cases) {
    const auto answer = ipc("main", c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.text, c.text) << c.command;
  }
}

TEST_F(ShellIpc, TheShellsOwnCommandsAnswerAtOnce) {
  // A payload with keys is ignored; calling twice answers twice.
  for (int i = 0; i < 2; ++i) {
    const auto snap = ipc("main", "snap_layouts", R"({"x":1})");
    EXPECT_TRUE(snap.ok);
    EXPECT_EQ(snap.text, "null");
  }
  // No crash report has been written in this test, so there is no notice to give and no folder to
  // open.
  const auto notice = ipc("main", "crash_notice", "{}");
  EXPECT_TRUE(notice.ok);
  EXPECT_EQ(notice.text, "null");
  const auto folder = ipc("main", "crash_folder", "{}");
  EXPECT_EQ(folder.text, "false");
  const auto updates = ipc("main", "updates_state", "{}");
  EXPECT_TRUE(updates.ok);
  EXPECT_EQ(updates.text, R"({"offered":false})");
  // "snap_layouts" with a capital S is another name.
  EXPECT_EQ(ipc("main", "Snap_layouts", "{}").text, "command Snap_layouts not found");
}

}  // namespace
}  // namespace shell_test
