// The tool viewer: its command line, window address and messages, its own
// two commands, and how it ends when the app, the tool or a window is
// missing.

#include <condition_variable>
#include <mutex>

#include "fake_windows.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/startup.hpp"
#include "quorvel/shell/tool_viewer.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

namespace platform = quorvel::platform;

TEST(CommandLine, OnlyTheFirstToolOptionWithAnArgumentMakesAViewer) {
  // An option counts only in its exact spelling, so `--TOOL` and `--tool=app-x` leave the kind at
  // "app", as does a `--tool` with nothing after it. The word after `--tool` is taken as the app
  // id whatever it looks like: `--tool --background` gives the id "--background" and also turns
  // background on.
  struct Case {
    std::vector<std::string> args;
    std::string kind;
    std::string app_id;
    bool background;
  };
  const Case cases[] = {
      {{"quorvel"}, "app", "", false},
      {{"quorvel", "--tool"}, "app", "", false},
      {{"quorvel", "--background", "--tool"}, "app", "", true},
      {{"quorvel", "--tool", "app-x", "--background"}, "tool", "app-x", true},
      {{"quorvel", "--tool", "app-x", "--tool", "app-y"}, "tool", "app-x", false},
      {{"quorvel", "--TOOL", "app-x", "--Background"}, "app", "", false},
      {{"quorvel", "--tool=app-x"}, "app", "", false},
      {{"quorvel", "x", "--tool", "--background"}, "tool", "--background", true},
  };
  for (const Case& c : cases) {
    const shell::CommandLine line = shell::parse_command_line(c.args);
    EXPECT_EQ(line.kind, c.kind) << c.args.size();
    EXPECT_EQ(line.tool_app_id, c.app_id) << c.args.size();
    EXPECT_EQ(line.background, c.background) << c.args.size();
  }
}

TEST(ToolWindow, TitlesAreEncodedByteByByteAndTheIdIsNot) {
  // Each byte that isn't a letter or digit becomes its own escape, so the two UTF-8 bytes of the
  // accented letter give `%C3%A9`. The marks `-`, `_`, `.` and `~` are escaped too, which a usual
  // URL encoder would leave alone.
  const std::pair<std::string_view, std::string_view> titles[] = {
      {"Bills & Costs", "Bills%20%26%20Costs"}, {"Caf\xC3\xA9", "Caf%C3%A9"}, {"", ""},
      {"a-b_c.d~", "a%2Db%5Fc%2Ed%7E"},         {"Q1/Q2?", "Q1%2FQ2%3F"},
  };
  for (const auto& [title, encoded] : titles) EXPECT_EQ(shell::percent_encode_title(title), encoded) << title;
  EXPECT_EQ(shell::tool_window_address("my_tool.x", 4180, "Bills & Costs"),
            "quorvel://localhost/index.html?toolwindow=my_tool.x&port=4180&title=Bills%20%26%20Costs");
  // The token is left out of the address when none is given, and goes through the same encoding as
  // the title: its dash becomes `%2D`.
  EXPECT_EQ(shell::tool_window_address("a", 1, "T", "0f-9a"),
            "quorvel://localhost/index.html?toolwindow=a&port=1&title=T&token=0f%2D9a");
  EXPECT_EQ(shell::viewer_key(4242, "my_tool.x"), "4242:my_tool.x");
  EXPECT_EQ(json::to_text(shell::viewer_heartbeat_body("4242:a", "a")).value(), R"({"app_id":"a","viewer":"4242:a"})");
  EXPECT_EQ(json::to_text(shell::viewer_closing_body("4242:a")).value(), R"({"viewer":"4242:a"})");
}

// The Base64 text of `count` bytes 0x7f ("f39/" for each three, "fw==" for
// one left over).
std::string base64_of_7f(std::size_t count) {
  // Three bytes 0x7f are the 24 bits 011111 110111 111101 111111, which are the Base64 digits f,
  // 3, 9 and /. One byte left over fills up with zero bits to "fw", two to "f38", and `=` pads
  // each to four characters.
  std::string out;
  for (std::size_t i = 0; i < count / 3; ++i) out += "f39/";
  if (count % 3 == 1) out += "fw==";
  if (count % 3 == 2) out += "f38=";
  return out;
}

struct ViewerCommands : ::testing::Test {
  // Has to stay the first member: the guards below build their paths from it, and members are made
  // in the order they are declared.
  TempDir dir;
  EnvGuard data{"QUORVEL_DATA_DIR", (dir / "root").string()};
  // The page log of refused calls goes to the test's own logs folder.
  EnvGuard logs{"QUORVEL_LOGS_DIR", (dir / "logs").string()};
  FakeWindows windows;

  // The window has the same label that `call` puts in each IpcCall, so the handler can find it.
  void SetUp() override { windows.add("tool", true); }

  // Passes one command to the handler and returns its answer. The callback writes to a local, so
  // the handler must answer before it returns; an answer that never comes fails the expectation,
  // and the empty result then lets the test go on without reading an empty optional.
  platform::IpcResult call(std::string command, std::string args, std::string app_id = "app-a") {
    std::optional<platform::IpcResult> out;
    shell::viewer_invoke_handler(windows, app_id, platform::IpcCall{"tool", std::move(command), std::move(args)},
                                 [&](platform::IpcResult result) { out = std::move(result); });
    EXPECT_TRUE(out.has_value());
    return out.value_or(platform::IpcResult{});
  }
};

TEST_F(ViewerCommands, TheIconMustBeExactlyOne64PixelPicture) {
  // A picture is 64 * 64 pixels of 4 bytes, 16384 in all. 16383 is one byte short but divides by
  // three, so its Base64 is well formed without padding and only the size can be at fault.
  const std::string short_icon = base64_of_7f(16383);
  const auto refused = call("set_tool_window_icon", R"({"appId":"app-a","rgba":")" + short_icon + "\"}");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "not an icon");
  // A refused picture must not reach the window, not even in part.
  EXPECT_FALSE(windows.windows["tool"].icon.has_value());

  // 16384 is 5461 groups of three and one byte over, so this text ends in "fw==". The spaces put
  // around it below must not count as part of the picture.
  const std::string icon = base64_of_7f(16384);
  const auto set = call("set_tool_window_icon", R"({"appId":"app-a","rgba":"  )" + icon + "  \"}");
  EXPECT_TRUE(set.ok) << set.text;
  EXPECT_EQ(set.text, "null");
  ASSERT_TRUE(windows.windows["tool"].icon.has_value());
  EXPECT_EQ(windows.windows["tool"].icon->width, 64);
  EXPECT_EQ(windows.windows["tool"].icon->pixels.size(), 16384u);

  // The picture is the one just accepted, so this refusal can come only from the window, and its
  // reason has to reach the page.
  windows.refuse_icons = true;
  const auto window_refused = call("set_tool_window_icon", R"({"appId":"app-a","rgba":")" + icon + "\"}");
  EXPECT_FALSE(window_refused.ok);
  EXPECT_EQ(window_refused.text, "the icon was refused");
}

TEST_F(ViewerCommands, ArgumentsOtherToolsAndTheAppsCommandsAreRefused) {
  const auto missing = call("set_tool_window_icon", R"({"appId":"app-a"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text,
            "invalid args `rgba` for command `set_tool_window_icon`: command set_tool_window_icon "
            "missing required key rgba");
  // The viewer was opened for app-a. The empty picture would be refused as well, but the answer
  // speaks of permission, so the app id is judged before the picture is.
  const auto other = call("set_tool_window_icon", R"({"appId":"app-b","rgba":""})");
  EXPECT_EQ(other.text, "command set_tool_window_icon not allowed in window tool");
  // Commands of the main app are unknown to a viewer, even with the right app id: the answer is
  // "not found", not "not allowed".
  for (std::string_view command : {"load_mini_app_data", "list_mini_apps", "page_alive"}) {
    const auto answer = call(std::string(command), R"({"appId":"app-a"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "command " + std::string(command) + " not found");
  }
  // Answers null whatever its arguments are.
  const auto snap = call("snap_layouts", R"({"any":1})");
  EXPECT_TRUE(snap.ok);
  EXPECT_EQ(snap.text, "null");
}

// The running app as a test sees it: what was posted, whether the tool is
// listed, and whether the viewer still holds on to its link (its heartbeat
// thread does until it stops).
struct RecordedApp {
  // Guards `posts` and `links_held`, which the heartbeat thread changes while the test reads them.
  // `title` is read without it, so a test sets it before the run starts.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> posts;
  // Empty means that the app doesn't list the tool.
  std::optional<std::string> title;
  int links_held = 0;

  // Counts one holder of a link for as long as any copy of it lives.
  struct Hold {
    explicit Hold(RecordedApp& on) : app(on) {
      std::lock_guard lock(app.mutex);
      ++app.links_held;
    }
    // Notifies while the lock is still held, so a waiting test can't return and destroy the
    // condition variable in the middle of the call.
    ~Hold() {
      std::lock_guard lock(app.mutex);
      --app.links_held;
      app.changed.notify_all();
    }
    RecordedApp& app;
  };

  shell::RunningAppLink link() {
    shell::RunningAppLink out;
    out.port = 4180;
    // The hold lives inside the callback. Copies of the callback share it through the shared_ptr,
    // so `links_held` falls back to 0 only when the last copy is gone, wherever the viewer kept
    // it.
    out.post = [this, hold = std::make_shared<Hold>(*this)](std::string_view action, const json::Value& body) {
      std::lock_guard lock(mutex);
      posts.push_back(std::string(action) + " " + json::to_text(body).value());
      return true;
    };
    out.find_app_title = [this](std::string_view) { return title; };
    return out;
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return posts;
  }
  // Returns true at once if no link is held, also when none was ever made, and false if one is
  // still held when the limit runs out.
  bool released_within(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [this] { return links_held == 0; });
  }
};

struct ViewerRun : ::testing::Test {
  TempDir dir;
  EnvGuard data{"QUORVEL_DATA_DIR", (dir / "root").string()};
  std::string page = "<html></html>";
  std::string packed;
  std::vector<shell::EmbeddedAsset> table;
  std::optional<shell::AppContext> context;
  RecordedApp app;
  shell::ShellSeams seams = shell::default_shell_seams();

  void SetUp() override {
    table.push_back(shell::EmbeddedAsset{"/index.html", "", 0});
    context = shell::AppContext{table, "", {}};
  }

  // Runs the viewer in this process and hands back its exit code and what it wrote to stderr.
  // Without `with_windows` the factory gives a null framework, which suits runs that end before a
  // window is needed.
  int run(std::string& errors, bool with_windows = false) {
    testing::internal::CaptureStderr();
    const int code = shell::run_tool_viewer("app-a", *context, seams, [&](platform::FrameworkConfig config) {
      return with_windows ? platform::make_headless_framework(std::move(config))
                          : std::unique_ptr<platform::WindowFramework>();
    });
    // Ends the capture; googletest allows only one at a time, so the next `run` in the same test
    // depends on this.
    errors = testing::internal::GetCapturedStderr();
    return code;
  }
};

TEST_F(ViewerRun, WithoutARunningAppItSaysSoAndEndsWithOne) {
  std::string errors;
  EXPECT_EQ(run(errors), 1);
  EXPECT_EQ(errors, "Quorvel did not start, so the tool could not be opened.\n");
}

TEST_F(ViewerRun, AToolTheAppDoesNotListEndsWithOneBeforeAnyHeartbeat) {
  seams.ensure_main_instance = [this] { return std::optional<shell::RunningAppLink>(app.link()); };
  std::string errors;
  EXPECT_EQ(run(errors), 1);
  EXPECT_EQ(errors, "That tool is no longer in Quorvel.\n");
  // Waiting for the link to be let go comes first: after that no thread is left that could still
  // post, so the empty list is final.
  EXPECT_TRUE(app.released_within(5s));
  EXPECT_TRUE(app.taken().empty());
}

// Opened from the desktop (a display is named), whose error stream nobody
// reads, the viewer also says in a notice why it ends.
TEST_F(ViewerRun, OnADesktopWhatEndsItIsAlsoSaidInANotice) {
  TempDir dir;
  const fs::path notices = dir / "notices.txt";
  const fs::path script = dir / "notifier.sh";
  // The shell's printf repeats its format for each argument, so the file gets every argument
  // followed by `|` and shows where one ends and the next begins.
  write_file(script, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + notices.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  EnvGuard display("DISPLAY", ":quorvel-test-none");
  EnvGuard notifier("QUORVEL_NOTIFIER", script.string());
  std::string errors;
  EXPECT_EQ(run(errors), 1);
  EXPECT_EQ(errors, "Quorvel did not start, so the tool could not be opened.\n");
  seams.ensure_main_instance = [this] { return std::optional<shell::RunningAppLink>(app.link()); };
  EXPECT_EQ(run(errors), 1);
  EXPECT_EQ(errors, "That tool is no longer in Quorvel.\n");
  // Read straight after the second run, so the notifier must have finished by the time the viewer
  // returns. The `--` keeps the title and text from being taken as options.
  EXPECT_EQ(read_file(notices),
            "--app-name=Quorvel|--|The tool could not be opened|Quorvel did not start, so the tool could not be "
            "opened.|--app-name=Quorvel|--|The tool could not be opened|That tool is no longer in Quorvel.|");
}

TEST_F(ViewerRun, AWindowThatCannotBeShownIsReportedAndTheAppIsToldTheViewerClosed) {
  // With a title the tool counts as listed, which takes the run past that check and on to opening
  // the window.
  app.title = "Bills & Costs";
  seams.ensure_main_instance = [this] { return std::optional<shell::RunningAppLink>(app.link()); };
  // Heartbeats a millisecond apart, so that the thread beats while the
  // window fails and tries again after the closing message.
  seams.viewer_heartbeat_every = 1ms;
  std::string errors;
  EXPECT_EQ(run(errors, true), 1);
  EXPECT_EQ(errors, "The tool's window could not be opened: There is no display to show a window on.\n");
  // Once the closing message has gone the heartbeat thread stops and lets
  // go of the app: nothing follows that message.
  ASSERT_TRUE(app.released_within(10s)) << "the heartbeat thread still runs";
  const std::vector<std::string> posts = app.taken();
  // The viewer runs inside the test process, so its key starts with this process's own id.
  const std::string key = std::to_string(::getpid()) + ":app-a";
  const std::string alive = R"(viewer-alive {"app_id":"app-a","viewer":")" + key + "\"}";
  const std::string closed = R"(viewer-closed {"viewer":")" + key + "\"}";
  // At least one heartbeat and the closing message.
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts.back(), closed);
  EXPECT_EQ(std::count(posts.begin(), posts.end(), closed), 1);
  // Together with the count above this leaves no room for any other message: of five posts, four
  // are heartbeats and one is the closing.
  EXPECT_EQ(std::count(posts.begin(), posts.end(), alive), static_cast<long>(posts.size()) - 1);
}

}  // namespace
}  // namespace shell_test
