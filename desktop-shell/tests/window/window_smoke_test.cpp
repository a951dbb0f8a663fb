// The app's main window under a real display (CTest runs this under
// xvfb-run): start-up as the program does it, the window opens on the
// embedded front end, the page's script makes an IPC round trip, the pages
// run under the content security policy, frames without the window's key
// and pages elsewhere cannot call the app, downloads land in the download
// folder, a screenshot is kept, a dead page process is reported, and closing
// the last window ends the app with 0. Then a tool viewer's window.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "quorvel/core/json.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/app_shell.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/embedded_assets.hpp"
#include "quorvel/shell/startup.hpp"
#include "quorvel/shell/tool_viewer.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = quorvel::core::json;
namespace platform = quorvel::platform;
namespace shell = quorvel::shell;
using namespace std::chrono_literals;

// Polls a script until it answers `want` (JSON text) or time runs out.
std::string wait_for(platform::WindowFramework& windows, const std::string& script, const std::string& want,
                     std::chrono::seconds limit = 30s, const std::string& label = "main") {
  std::string last;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto answer = windows.evaluate_script(label, script);
    last = answer ? *answer : "error: " + answer.error();
    if (last == want) return last;
    std::this_thread::sleep_for(50ms);
  }
  return last;
}

json::Value eval_json(platform::WindowFramework& windows, const std::string& script,
                      const std::string& label = "main") {
  auto answer = windows.evaluate_script(label, script);
  EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error());
  if (!answer) return json::Value();
  auto value = json::parse(*answer);
  return value ? *value : json::Value();
}

std::mutex g_failures_mutex;
std::vector<std::string> g_failures;

// The page processes the web view started for this test's process.
std::vector<pid_t> page_processes() {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// Everything the test looks at, from a thread of its own while the main
// thread runs the loop.
void run_checks(platform::WindowFramework& windows, const fs::path& screenshot, const fs::path& downloads) {
  EXPECT_EQ(wait_for(windows, "document.readyState", "\"complete\""), "\"complete\"");
  EXPECT_EQ(windows.current_url("main").value_or(""), "quorvel://localhost/index.html");
  EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(true));

  // The page's own script asked the app for its tools and got them.
  EXPECT_EQ(wait_for(windows, "window.__smoke && window.__smoke.ipc", "\"answered\""), "\"answered\"");
  const json::Value smoke = eval_json(windows, "window.__smoke");
  ASSERT_TRUE(smoke.is_object()) << smoke;
  ASSERT_TRUE(smoke["answer"].is_array()) << smoke;
  EXPECT_EQ(smoke["answer"].size(), 2u) << smoke;  // the two example tools
  EXPECT_EQ(smoke["windowOp"], json::Value(false)) << smoke;

  // The policy: no eval, no inline script, and the style sheet applied.
  EXPECT_EQ(smoke["evalBlocked"], json::Value(true)) << smoke;
  EXPECT_EQ(smoke["inlineRan"], json::Value(false)) << smoke;
  EXPECT_EQ(eval_json(windows, "getComputedStyle(document.querySelector('h1')).color"),
            json::Value("rgb(51, 85, 221)"));
  EXPECT_EQ(eval_json(windows, "typeof window.__smokeInlineRan"), json::Value("undefined"));

  // The IPC object cannot be replaced by the page.
  EXPECT_EQ(eval_json(windows, "window.__QUORVEL_IPC__ = null; window.__QUORVEL_IPC__ === null"), json::Value(false));

  // A call without the window's key (as a frame would make it) is refused.
  eval_json(windows,
            "window.__keyless = 'pending';"
            "window.webkit.messageHandlers.quorvelIpc.postMessage(JSON.stringify({kind:'invoke',"
            "command:'list_mini_apps',args:{}})).then(r => { window.__keyless = r.ok ? 'answered' : r.text; },"
            " e => { window.__keyless = 'error ' + e; }); 0");
  EXPECT_EQ(wait_for(windows, "window.__keyless", "\"This page may not call the application.\""),
            "\"This page may not call the application.\"");

  // An unknown command is named in the refusal.
  eval_json(windows,
            "window.__unknown = 'pending'; window.__QUORVEL_IPC__.invoke('no_such_command', {})"
            ".then(() => { window.__unknown = 'answered'; }, e => { window.__unknown = e; }); 0");
  EXPECT_EQ(wait_for(windows, "window.__unknown", "\"command no_such_command not found\""),
            "\"command no_such_command not found\"");

  // A download from the page lands in the download folder under a plain
  // name of its own, never over another file.
  const std::string click =
      "(() => { const a = document.createElement('a');"
      " a.href = URL.createObjectURL(new Blob(['a,b\\n1,2\\n'], {type: 'text/csv'}));"
      " a.download = '../export.csv'; document.body.append(a); a.click(); a.remove(); return 0; })()";
  eval_json(windows, click);
  for (int i = 0; i < 200 && !fs::exists(downloads / "export.csv"); ++i) std::this_thread::sleep_for(50ms);
  eval_json(windows, click);
  for (int i = 0; i < 200 && !fs::exists(downloads / "export (2).csv"); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(quorvel::testing::read_file(downloads / "export.csv"), "a,b\n1,2\n");
  EXPECT_EQ(quorvel::testing::read_file(downloads / "export (2).csv"), "a,b\n1,2\n");
  EXPECT_FALSE(fs::exists(downloads.parent_path() / "export.csv"));

  // The screenshot, kept beside the build.
  auto saved = windows.save_snapshot("main", screenshot);
  EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error());

  // Leaving the app's origin is blocked: the page stays.
  eval_json(windows, "location.href = 'https://example.invalid/'; 0");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(windows.current_url("main").value_or(""), "quorvel://localhost/index.html");

  // A page process that dies is reported with the window's label.
  const std::vector<pid_t> pages = page_processes();
  ASSERT_FALSE(pages.empty());
  for (pid_t page : pages) ::kill(page, SIGKILL);
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(g_failures_mutex);
      if (!g_failures.empty()) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  std::lock_guard lock(g_failures_mutex);
  EXPECT_EQ(g_failures, std::vector<std::string>{"main: the page process crashed"});
}

TEST(WindowSmoke, TheMainWindowServesTheFrontEndAndAnswersItsCalls) {
  if (!platform::display_named()) GTEST_SKIP() << "no display (run under xvfb-run)";
  quorvel::testing::TempDir dir;
  quorvel::testing::EnvGuard data("QUORVEL_DATA_DIR", (dir / "root").string());
  quorvel::testing::EnvGuard library("QUORVEL_LIBRARY_DIR", (dir / "library").string());
  // The desktop's download folder, as the user's folder settings name it.
  const fs::path downloads = dir / "downloads";
  fs::create_directories(dir / "config");
  quorvel::testing::write_file(dir / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads.string() + "\"\n");
  quorvel::testing::EnvGuard config("XDG_CONFIG_HOME", (dir / "config").string());
  const fs::path artifacts = QUORVEL_ARTIFACTS_DIR;
  fs::create_directories(artifacts);
  const fs::path screenshot = artifacts / "window-smoke.png";
  fs::remove(screenshot);

  shell::StartupInputs inputs;
  inputs.args = {"quorvel"};
  inputs.assets = shell::embedded_front_end();
  inputs.icon_png = shell::embedded_icon_png();
  inputs.seams.page_failed = [](platform::WindowFramework&, const std::string& label, std::string_view reason) {
    std::lock_guard lock(g_failures_mutex);
    g_failures.push_back(label + ": " + std::string(reason));
  };
  std::thread checks;
  inputs.before_setup = [&](shell::AppShell& app, shell::Dispatcher&) {
    ASSERT_FALSE(app.windows->headless());
    platform::WindowFramework* windows = app.windows;
    checks = std::thread([windows, screenshot, downloads] {
      run_checks(*windows, screenshot, downloads);
      // Closing the last window with no viewer and no notices ends the app
      // with 0; should it not, the loop is ended with another code.
      windows->close("main");
      for (int i = 0; i < 100 && windows->has_window("main"); ++i) std::this_thread::sleep_for(50ms);
      std::this_thread::sleep_for(200ms);
      windows->exit(3);
    });
  };
  const int code = shell::shell_main(std::move(inputs));
  if (checks.joinable()) checks.join();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(fs::exists(screenshot));
  EXPECT_GT(fs::file_size(screenshot), 1000u);
}

TEST(WindowSmoke, AToolViewerShowsItsToolAndAnswersOnlyItsOwnCommands) {
  if (!platform::display_named()) GTEST_SKIP() << "no display (run under xvfb-run)";
  quorvel::testing::TempDir dir;
  quorvel::testing::EnvGuard data("QUORVEL_DATA_DIR", (dir / "root").string());

  auto context = shell::build_app_context(shell::embedded_front_end(), shell::embedded_icon_png());
  ASSERT_TRUE(context.has_value());
  std::mutex mutex;
  std::vector<std::string> posts;
  shell::ShellSeams seams = shell::default_shell_seams();
  seams.ensure_main_instance = [&]() -> std::optional<shell::RunningAppLink> {
    shell::RunningAppLink link;
    link.port = 4180;
    link.post = [&](std::string_view action, const json::Value&) {
      std::lock_guard lock(mutex);
      posts.emplace_back(action);
      return true;
    };
    link.find_app_title = [](std::string_view) { return std::optional<std::string>("Bills & Costs"); };
    return link;
  };

  std::thread checks;
  const auto make = [&](platform::FrameworkConfig config) {
    auto windows = platform::make_window_framework(std::move(config));
    platform::WindowFramework* held = windows.get();
    checks = std::thread([held] {
      EXPECT_EQ(wait_for(*held, "document.readyState", "\"complete\"", 30s, "tool"), "\"complete\"");
      EXPECT_EQ(held->current_url("tool").value_or(""),
                "quorvel://localhost/index.html?toolwindow=app-a&port=4180&title=Bills%20%26%20Costs");
      // The app's commands do not exist here.
      EXPECT_EQ(wait_for(*held, "window.__smoke && window.__smoke.answer", "\"command list_mini_apps not found\"", 30s,
                         "tool"),
                "\"command list_mini_apps not found\"");
      // Its own icon is taken; another tool's is not.
      const std::string icon = "btoa(String.fromCharCode.apply(null, new Array(16384).fill(127)))";
      eval_json(*held,
                "window.__icon = 'pending'; window.__QUORVEL_IPC__.invoke('set_tool_window_icon', {appId: 'app-a', "
                "rgba: " +
                    icon + "}).then(v => { window.__icon = v; }, e => { window.__icon = 'refused ' + e; }); 0",
                "tool");
      EXPECT_EQ(wait_for(*held, "window.__icon", "null", 30s, "tool"), "null");
      eval_json(*held,
                "window.__other = 'pending'; window.__QUORVEL_IPC__.invoke('set_tool_window_icon', {appId: 'app-b', "
                "rgba: ''}).then(v => { window.__other = v; }, e => { window.__other = e; }); 0",
                "tool");
      EXPECT_EQ(
          wait_for(*held, "window.__other", "\"command set_tool_window_icon not allowed in window tool\"", 30s, "tool"),
          "\"command set_tool_window_icon not allowed in window tool\"");
      // Closing the window ends the viewer.
      held->close("tool");
      for (int i = 0; i < 100 && held->has_window("tool"); ++i) std::this_thread::sleep_for(50ms);
      std::this_thread::sleep_for(200ms);
      held->exit(3);
    });
    return windows;
  };
  const int code = shell::run_tool_viewer("app-a", *context, seams, make);
  if (checks.joinable()) checks.join();
  EXPECT_EQ(code, 0);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.front(), "viewer-alive");
  EXPECT_EQ(posts.back(), "viewer-closed");
}

}  // namespace
