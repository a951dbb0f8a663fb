// The app's windows under a real display (CTest runs this under xvfb-run).
// The main window, with start-up as the program does it: it opens on the
// embedded front end, whose Tools page lists the tools and fills their tiles
// over the IPC; a round trip of the test's own; the assets come through the
// app's scheme and the page runs under the content security policy; frames
// without the window's key and pages elsewhere cannot call the app;
// downloads land in the download folder; a screenshot is kept; a dead page
// process is reported; closing the last window ends the app with 0; a
// tile's money reads one way whatever the engine's locale; items typed into
// a tool's checklist from the keyboard each become an item, and Ctrl+Z
// there undoes the last. Then a tool viewer against the real program
// running headless, whose window's page problems are logged as well.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <thread>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/platform/process.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/app_shell.hpp"
#include "quorvel/shell/bridge_port.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/embedded_assets.hpp"
#include "quorvel/shell/instance.hpp"
#include "quorvel/shell/page_log.hpp"
#include "quorvel/shell/startup.hpp"
#include "quorvel/shell/testing/own_folders.hpp"
#include "quorvel/shell/tool_viewer.hpp"
#include "quorvel/testing/support.hpp"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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
    last = answer ? *answer : "error: " + quorvel::core::shown_text(answer.error());
    if (last == want) return last;
    std::this_thread::sleep_for(50ms);
  }
  return last;
}

// The end of a window loop, as the thread that checks the windows waits for
// it after closing the last one: the loop's own end, not a time.
class LoopEnd {
 public:
  // Once the loop has run to its end.
  void reached() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    cv_.notify_all();
  }
  // Whether it ends within the limit.
  bool wait(std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

json::Value eval_json(platform::WindowFramework& windows, const std::string& script,
                      const std::string& label = "main") {
  auto answer = windows.evaluate_script(label, script);
  EXPECT_TRUE(answer.has_value()) << (answer ? "" : quorvel::core::shown_text(answer.error()));
  if (!answer) return json::Value();
  auto value = json::parse(*answer);
  return value ? *value : json::Value();
}

// Runs `act` on a connection to the display whose X server has the test
// extension, which presses keys and moves the pointer as a person's
// keyboard and mouse do; false when there is none.
template <typename Act>
bool with_test_input(Act act) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  const bool extension = XTestQueryExtension(display, &event, &error, &major, &minor);
  if (extension) {
    act(display);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return extension;
}

// Keystrokes as a person's keyboard makes them: each key is pressed and
// released, with the pointer over the window so that the keys go to it.
// "\n" presses Return.
bool type_keys(const std::string& text) {
  return with_test_input([&](Display* display) {
    XTestFakeMotionEvent(display, -1, 400, 300, 0);
    XSync(display, False);
    for (char c : text) {
      const std::string name = c == '\n' ? "Return" : c == ' ' ? "space" : std::string(1, c);
      const KeySym sym = XStringToKeysym(name.c_str());
      const KeyCode code = XKeysymToKeycode(display, sym);
      if (code == 0) continue;
      const bool upper = c >= 'A' && c <= 'Z';
      const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
      if (upper) XTestFakeKeyEvent(display, shift, True, 0);
      XTestFakeKeyEvent(display, code, True, 0);
      XTestFakeKeyEvent(display, code, False, 0);
      if (upper) XTestFakeKeyEvent(display, shift, False, 0);
      XSync(display, False);
      std::this_thread::sleep_for(5ms);
    }
  });
}

// Keys held down together and let go in the other order (Ctrl+Z is
// {XK_Control_L, XK_z}), into the window under the pointer as type_keys
// sends them.
bool press_keys(std::initializer_list<KeySym> keys) {
  return with_test_input([&](Display* display) {
    XTestFakeMotionEvent(display, -1, 400, 300, 0);
    std::vector<KeyCode> codes;
    for (KeySym key : keys) codes.push_back(XKeysymToKeycode(display, key));
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, 0);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, 0);
  });
}

// The pointer moved to a point of the screen, as a person's mouse moves it.
bool move_pointer(int x, int y) {
  return with_test_input([&](Display* display) { XTestFakeMotionEvent(display, -1, x, y, 0); });
}

constexpr const char* kTypedAtClose = "Typed before the window closed";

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
// A tool's own window: the bridge's page around the tool's page, which
// draws in its frame (its first colour report reaches the page around it).
void run_tool_window_checks(platform::WindowFramework& windows, shell::AppShell& app) {
  const std::string id = "app-renovation-tracker";
  ASSERT_TRUE(app.bridge.has_value());
  const std::uint16_t port = quorvel::bridge::bridge_port(*app.bridge);
  auto opened = shell::open_miniapp_window(app, id, "Renovation", port);
  ASSERT_TRUE(opened.has_value()) << quorvel::core::shown_text(opened.error());
  const std::string label = *opened;
  EXPECT_EQ(label, shell::miniapp_window_label(id));
  EXPECT_EQ(wait_for(windows, "!!document.querySelector('iframe[sandbox]')", "true", 30s, label), "true");
  eval_json(windows,
            "window.__drawn = null; addEventListener('message', (e) => { if (e.data && e.data.quorvelTool)"
            " window.__drawn = typeof e.data.quorvelTool.background; }); 0",
            label);
  EXPECT_EQ(wait_for(windows, "window.__drawn", "\"string\"", 30s, label), "\"string\"");
  const std::string top = windows.current_url(label).value_or("");
  EXPECT_TRUE(top.starts_with("http://127.0.0.1:" + std::to_string(port) + "/api/apps/" + id + "/html?token=tool-"))
      << top;
  EXPECT_EQ(eval_json(windows, "document.querySelector('iframe').getAttribute('sandbox')", label),
            json::Value("allow-scripts allow-forms allow-modals allow-downloads"));
  EXPECT_TRUE(windows.close(label));
}

void run_checks(platform::WindowFramework& windows, const fs::path& screenshot, const fs::path& downloads) {
  EXPECT_EQ(wait_for(windows, "document.readyState", "\"complete\""), "\"complete\"");
  EXPECT_EQ(windows.current_url("main").value_or(""), "quorvel://localhost/index.html");
  EXPECT_EQ(windows.is_visible("main"), std::optional<bool>(true));

  // The front end asked the app for its tools over the IPC and drew a tile
  // for each of the two example tools.
  EXPECT_EQ(wait_for(windows, "document.querySelectorAll('.tool-tile[data-app-id]').length", "2"), "2");
  EXPECT_EQ(eval_json(windows, "document.querySelector('.tools-page h1').textContent"), json::Value("Your tools"));
  // Each tile was filled: its figures read with one command over the IPC,
  // its icon drawn by the looks, a script chunk loaded when first wanted.
  EXPECT_EQ(wait_for(windows,
                     "[...document.querySelectorAll('.tool-tile[data-app-id]')].filter((t) => "
                     "t.querySelector('.tile-icon svg') && t.querySelector('.tile-fact-label')?.textContent === "
                     "'Rows').length",
                     "2"),
            "2");

  // One round trip of our own through the same object.
  eval_json(
      windows,
      "window.__trip = 'pending'; window.__QUORVEL_IPC__.invoke('list_mini_apps', {})"
      ".then(v => { window.__trip = v.map(t => t.app_id).sort(); }, e => { window.__trip = 'refused ' + e; }); 0");
  EXPECT_EQ(wait_for(windows, "window.__trip", R"(["app-renovation-tracker","app-weekend-itinerary"])"),
            R"(["app-renovation-tracker","app-weekend-itinerary"])");
  EXPECT_EQ(eval_json(windows, "window.__QUORVEL__ === window.__QUORVEL_IPC__"), json::Value(true));

  // The assets came through the app's scheme: the style sheet is applied and
  // the typefaces loaded.
  EXPECT_EQ(eval_json(windows,
                      "[...document.styleSheets].some(s => (s.href || '').startsWith('quorvel://localhost/assets/'))"),
            json::Value(true));
  eval_json(windows,
            "window.__fonts = 'pending'; document.fonts.ready.then(() => { window.__fonts ="
            " [...document.fonts].filter(f => f.status === 'loaded').map(f => f.family.replace(/\"/g, '')).sort()"
            ".filter((f, i, all) => all.indexOf(f) === i); }); 0");
  const std::string fonts = wait_for(windows, "window.__fonts", R"(["Figtree","Poppins"])");
  EXPECT_NE(fonts.find("Figtree"), std::string::npos) << fonts;

  // The policy the page runs under: an inline script is refused and the
  // refusal reported; eval is refused.
  eval_json(windows,
            "window.__violations = []; document.addEventListener('securitypolicyviolation',"
            " e => window.__violations.push(e.violatedDirective)); 0");
  eval_json(windows,
            "(() => { const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true;';"
            " document.head.append(s); return 0; })()");
  const std::string violations = wait_for(windows, "window.__violations.length > 0", "true");
  EXPECT_EQ(violations, "true");
  EXPECT_EQ(eval_json(windows, "typeof window.__inlineRan"), json::Value("undefined"));
  EXPECT_EQ(eval_json(windows, "(() => { try { eval('1'); return 'ran'; } catch (e) { return e.name; } })()"),
            json::Value("EvalError"));
  // A script from anywhere but the app's own assets is refused as well: the
  // element says it could not load (it would say it loaded had it run).
  eval_json(windows,
            "(() => { window.__blob = 'pending'; const s = document.createElement('script');"
            " s.onload = () => { window.__blob = 'loaded'; }; s.onerror = () => { window.__blob = 'refused'; };"
            " s.src = URL.createObjectURL(new Blob(['window.__blobRan = true;'], {type: 'text/javascript'}));"
            " document.head.append(s); return 0; })()");
  EXPECT_EQ(wait_for(windows, "window.__blob", "\"refused\""), "\"refused\"");
  EXPECT_EQ(eval_json(windows, "typeof window.__blobRan"), json::Value("undefined"));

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
  // Once both have their whole text, nothing is left to land anywhere.
  const auto downloaded = [&](const fs::path& file) {
    for (int i = 0; i < 200 && quorvel::testing::read_file(file) != "a,b\n1,2\n"; ++i)
      std::this_thread::sleep_for(50ms);
    return quorvel::testing::read_file(file);
  };
  eval_json(windows, click);
  EXPECT_EQ(downloaded(downloads / "export.csv"), "a,b\n1,2\n");
  eval_json(windows, click);
  EXPECT_EQ(downloaded(downloads / "export (2).csv"), "a,b\n1,2\n");
  EXPECT_FALSE(fs::exists(downloads.parent_path() / "export.csv"));

  // The screenshot of the Tools page, kept beside the build.
  auto saved = windows.save_snapshot("main", screenshot);
  EXPECT_TRUE(saved.has_value()) << (saved ? "" : quorvel::core::shown_text(saved.error()));

  // Money is written one way whatever locale the engine was started in
  // (the suite runs under a German one, where the engine's own grouping
  // would give $5.395,50): the tile's figure is the tool's first big number.
  const std::string total =
      "[...document.querySelectorAll('.tool-tile[data-app-id=\"app-renovation-tracker\"] .tile-fact')]"
      ".find((f) => f.querySelector('.tile-fact-label')?.textContent === 'Total spent (AUD)')"
      "?.querySelector('.tile-fact-value')?.textContent ?? ''";
  EXPECT_EQ(eval_json(windows, total), json::Value("$5,395.50"));

  // Items typed into a checklist, key by key: Enter adds each one and the
  // next words go into the next item; nothing is ticked on the way.
  eval_json(windows,
            "document.querySelector('.tool-tile[data-app-id=\"app-weekend-itinerary\"] .tile-open').click(); 0");
  EXPECT_EQ(wait_for(windows, "!!document.querySelector('.qp-checklist input[data-add], input[data-add]')", "true"),
            "true");
  const std::string items = "[...document.querySelectorAll('.qp-checklist li')].map((li) => li.textContent.trim())";
  const json::Value before = eval_json(windows, items);
  eval_json(windows, "document.querySelector('input[data-add]').focus(); 0");
  EXPECT_EQ(wait_for(windows, "document.activeElement === document.querySelector('input[data-add]')", "true"), "true");
  ASSERT_TRUE(type_keys("Rain jacket\nStove gas\n"));
  const std::string added =
      "(() => { const t = " + items + "; return t.includes('Rain jacket') && t.includes('Stove gas'); })()";
  EXPECT_EQ(wait_for(windows, added, "true"), "true") << eval_json(windows, items);
  EXPECT_EQ(eval_json(windows, items).size(), before.size() + 2);
  EXPECT_EQ(eval_json(windows, "document.querySelectorAll('.qp-checklist input[type=checkbox]:checked').length"),
            json::Value(0));
  EXPECT_EQ(eval_json(windows, "document.activeElement === document.querySelector('input[data-add]')"),
            json::Value(true));
  // The field holds nothing typed of its own: Ctrl+Z there undoes the tool's
  // last change, the item just added, once and only once.
  ASSERT_TRUE(press_keys({XK_Control_L, XK_z}));
  const std::string undone =
      "(() => { const t = " + items + "; return t.includes('Rain jacket') && !t.includes('Stove gas'); })()";
  EXPECT_EQ(wait_for(windows, undone, "true", 10s), "true") << eval_json(windows, items);
  EXPECT_EQ(eval_json(windows, items).size(), before.size() + 1);
  EXPECT_EQ(eval_json(windows, "document.querySelector('input[data-add]').value"), json::Value(""));

  // Leaving the app's origin is blocked: the page stays. The window hears
  // a page's calls in the order it makes them, so once calls made after the
  // navigation have been answered, the window has decided on the navigation
  // too; a page let go would have been told it is being left.
  eval_json(windows,
            "window.__leaving = false; addEventListener('beforeunload', () => { window.__leaving = true; });"
            " location.href = 'https://example.invalid/';"
            " window.__after = 'pending'; const ask = () => window.__QUORVEL_IPC__.invoke('list_mini_apps', {});"
            " setTimeout(() => ask().then(ask).then(() => { window.__after = 'answered'; },"
            " e => { window.__after = 'refused ' + e; }), 0); 0");
  EXPECT_EQ(wait_for(windows, "window.__after", "\"answered\""), "\"answered\"");
  EXPECT_EQ(eval_json(windows, "window.__leaving"), json::Value(false));
  // The page's address names the tool open in it, so that a reload comes back to it.
  EXPECT_EQ(windows.current_url("main").value_or(""),
            "quorvel://localhost/index.html?view=open-tool&tool=app-weekend-itinerary");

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

// The lines of the page log, as they are now.
std::vector<std::string> page_log_lines() {
  std::istringstream in(quorvel::testing::read_file(shell::page_log_file()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The contrast of a colour the page computed ("rgb(r, g, b)") with another.
constexpr std::string_view kContrastScript = R"JS(
  window.__contrast = (a, b) => {
    const lum = (text) => {
      const [r, g, bl] = text.match(/[\d.]+/g).slice(0, 3).map(Number).map((c) => {
        const s = c / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [x, y] = [lum(a), lum(b)];
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }; 0)JS";

// What the real window's engine makes of the page's own looks, and where
// what a page could not do is kept: a page error, a rejection nobody
// handled, a failure the page wrote and a refused call each land in the
// page log without the pairing token; a dark tool's window buttons read on
// its bar; its tick boxes have the size and border the style gives them;
// the tool's name shows whole; Ctrl+Z and Ctrl+Shift+Z or Ctrl+Y undo and
// redo typing in a field.
void run_look_and_log_checks(platform::WindowFramework& windows, const fs::path& artifacts) {
  // A reload comes back to the tool that was open; back on the Tools page
  // first, it shows the tools.
  ASSERT_TRUE(windows.reload("main"));
  EXPECT_EQ(wait_for(windows, "!!document.querySelector('.editor')", "true"), "true");
  eval_json(windows, "document.querySelector('.titlebar-home').click(); 0");
  ASSERT_TRUE(windows.reload("main"));
  EXPECT_EQ(wait_for(windows, "document.querySelectorAll('.tool-tile[data-app-id]').length", "2"), "2");
  const std::string pairing = quorvel::testing::read_file(quorvel::core::app_data_dir() / "pairing_token.txt");
  ASSERT_FALSE(pairing.empty());

  const std::size_t logged = page_log_lines().size();
  // An error nothing caught, thrown by a click handler as a broken button's
  // would be: the browser reports it at once. A timer's throw was at times
  // never reported here (WebKit under Xvfb), which made the test flaky.
  eval_json(windows,
            "{ const b = document.createElement('button');"
            "b.addEventListener('click', () => { throw new Error('a fault of the page, token=zz9'); });"
            "b.click(); } 0");
  eval_json(windows, "Promise.reject(new Error('a rejection nobody handled')); 0");
  eval_json(windows, "console.error('The app dialog could not read the tool', new Error('with " + pairing + "')); 0");
  eval_json(windows, "window.__QUORVEL_IPC__.invoke('no_such_command_here', {}).catch(() => {}); 0");
  std::vector<std::string> lines;
  const auto logged_line = [&](std::string_view kind, std::string_view text) {
    return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(), [&](const std::string& line) {
      return line.find(" main " + std::string(kind) + ": ") != std::string::npos && line.find(text) != std::string::npos;
    });
  };
  // Waited for by what each line says, not by their count: the page may log
  // a line of its own meanwhile, and the four arrive in no fixed order.
  const auto all_four = [&] {
    return logged_line("error", "a fault of the page") && logged_line("rejection", "a rejection nobody handled") &&
           logged_line("console", "The app dialog could not read the tool") &&
           logged_line("refused", "no_such_command_here");
  };
  // Up to 30 s: on a loaded machine a line has come after more than 10.
  // A rejection is reported from a task the engine queues, and WebKit under
  // the test display at times never runs that task (a timer's throw was lost
  // the same way); the rejection is made again every 5 s until one lands.
  for (int i = 0; i < 600; ++i) {
    lines = page_log_lines();
    if (lines.size() >= logged + 4 && all_four()) break;
    if (i % 100 == 99 && !logged_line("rejection", "a rejection nobody handled"))
      eval_json(windows, "Promise.reject(new Error('a rejection nobody handled')); 0");
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(lines.size(), logged + 4) << quorvel::testing::read_file(shell::page_log_file());
  EXPECT_TRUE(logged_line("error", "Error: a fault of the page, token=…"));
  EXPECT_TRUE(logged_line("rejection", "Error: a rejection nobody handled"));
  EXPECT_TRUE(logged_line("console", "The app dialog could not read the tool Error: with …"));
  EXPECT_TRUE(logged_line("refused", "command no_such_command_here not found"));
  const std::string log_text = quorvel::testing::read_file(shell::page_log_file());
  EXPECT_EQ(log_text.find(pairing), std::string::npos);
  EXPECT_EQ(log_text.find("zz9"), std::string::npos);

  // The tool's name is shown whole.
  eval_json(windows, "location.href = 'index.html?view=open-tool&tool=app-renovation-tracker'; 0");
  EXPECT_EQ(wait_for(windows, "document.querySelector('.editor-name')?.value ?? ''", "\"Home renovation & receipts\""),
            "\"Home renovation & receipts\"");
  const json::Value name = eval_json(windows,
                                     "(() => { const f = document.querySelector('.editor-name');"
                                     " return [f.scrollWidth, f.clientWidth]; })()");
  ASSERT_TRUE(name.is_array() && name.size() == 2) << name;
  EXPECT_LE(name[0].get<double>(), name[1].get<double>()) << "the name is cut: " << name;

  // Typing in a field is undone and done again from the keyboard, as in a
  // browser (the engine leaves these keys to the program around it).
  const std::string column = "document.querySelector('input[data-new-column]').value";
  eval_json(windows, "document.querySelector('input[data-new-column]').focus(); 0");
  EXPECT_EQ(wait_for(windows, "document.activeElement === document.querySelector('input[data-new-column]')", "true"),
            "true");
  ASSERT_TRUE(type_keys("Tiles"));
  EXPECT_EQ(wait_for(windows, column, "\"Tiles\""), "\"Tiles\"");
  ASSERT_TRUE(press_keys({XK_Control_L, XK_z}));
  EXPECT_EQ(wait_for(windows, column, "\"\"", 10s), "\"\"");
  ASSERT_TRUE(press_keys({XK_Control_L, XK_Shift_L, XK_z}));
  EXPECT_EQ(wait_for(windows, column, "\"Tiles\"", 10s), "\"Tiles\"");
  ASSERT_TRUE(press_keys({XK_Control_L, XK_z}));
  EXPECT_EQ(wait_for(windows, column, "\"\"", 10s), "\"\"");
  ASSERT_TRUE(press_keys({XK_Control_L, XK_y}));
  EXPECT_EQ(wait_for(windows, column, "\"Tiles\"", 10s), "\"Tiles\"");

  // The dark example in a tool's own window, as a tool viewer opens it.
  const std::string port = quorvel::testing::read_file(*shell::shell_state_folder() / "bridge_port.txt");
  ASSERT_FALSE(port.empty());
  eval_json(windows, "location.href = 'index.html?toolwindow=app-weekend-itinerary&port=" + port +
                         "&title=Weekend&token=" + shell::percent_encode_title(pairing) + "'; 0");
  EXPECT_EQ(wait_for(windows, "!!document.querySelector('.tool-window-body .editor input[type=checkbox]')", "true"),
            "true");
  eval_json(windows, std::string(kContrastScript));
  // Each window button against the bar it is drawn on, at rest.
  const json::Value contrasts = eval_json(windows,
                                          "(() => { const bar = getComputedStyle(document.querySelector("
                                          "'.tool-window-bar')).backgroundColor; return [...document"
                                          ".querySelectorAll('.tool-window-bar .winbtn')].map((b) =>"
                                          " window.__contrast(getComputedStyle(b).color, bar)); })()");
  ASSERT_TRUE(contrasts.is_array() && contrasts.size() == 3) << contrasts;
  for (const auto& ratio : contrasts) EXPECT_GE(ratio.get<double>(), 3.0) << contrasts;
  // The tick boxes: the size and border of the style, in either engine.
  const json::Value ticks = eval_json(windows,
                                      "[...document.querySelectorAll('.tool-window-body input[type=checkbox]')]"
                                      ".map((t) => { const r = t.getBoundingClientRect(), s = getComputedStyle(t);"
                                      " return [r.width, r.height, parseFloat(s.borderTopWidth)]; })");
  ASSERT_TRUE(ticks.is_array() && !ticks.empty()) << ticks;
  for (const auto& tick : ticks) {
    EXPECT_EQ(tick[0].get<double>(), 16.0) << ticks;
    EXPECT_EQ(tick[1].get<double>(), 16.0) << ticks;
    EXPECT_GE(tick[2].get<double>(), 1.0) << ticks;
  }
  // Rested on, Maximise shows the page's own tooltip (its title held aside,
  // so the engine shows none); the pointer gone, so is the tooltip.
  const json::Value at = eval_json(windows,
                                   "(() => { const r = document.querySelector('.tool-window-bar .winbtn-max')"
                                   ".getBoundingClientRect(); return [screenX + r.left + r.width / 2,"
                                   " screenY + r.top + r.height / 2]; })()");
  ASSERT_TRUE(at.is_array() && at.size() == 2) << at;
  ASSERT_TRUE(move_pointer(static_cast<int>(at[0].get<double>()), static_cast<int>(at[1].get<double>())));
  const std::string tip = "(() => { const t = document.querySelector('.tooltip');"
                          " return t && !t.hidden ? t.textContent : ''; })()";
  EXPECT_EQ(wait_for(windows, tip, "\"Maximise\"", 10s), "\"Maximise\"");
  EXPECT_EQ(eval_json(windows, "document.querySelector('.tool-window-bar .winbtn-max').getAttribute('title')"),
            json::Value());
  ASSERT_TRUE(move_pointer(400, 600));
  EXPECT_EQ(wait_for(windows, tip, "\"\"", 10s), "\"\"");
  EXPECT_EQ(eval_json(windows, "document.querySelector('.tool-window-bar .winbtn-max').getAttribute('title')"),
            json::Value("Maximise"));
  auto saved = windows.save_snapshot("main", artifacts / "tool-window-dark.png");
  EXPECT_TRUE(saved.has_value()) << (saved ? "" : quorvel::core::shown_text(saved.error()));
}

// Text typed into a table's cell, the cell not left: the window that closes
// then has it saved first. `typed` is what the cell holds.
void type_into_a_cell_before_closing(platform::WindowFramework& windows, const std::string& typed) {
  eval_json(windows, "location.href = 'index.html?view=open-tool&tool=app-renovation-tracker'; 0");
  const std::string cell = "document.querySelector('input[data-cell][data-col=\"vendor\"]:not([readonly])')";
  ASSERT_EQ(wait_for(windows, "!!" + cell, "true"), "true");
  eval_json(windows, cell + ".focus(); 0");
  ASSERT_EQ(wait_for(windows, "document.activeElement === " + cell, "true"), "true");
  ASSERT_TRUE(type_keys(typed));
  ASSERT_EQ(wait_for(windows, "document.activeElement?.value ?? ''", json::Value(typed).dump()),
            json::Value(typed).dump());
}

TEST(WindowSmoke, TheMainWindowServesTheFrontEndAndAnswersItsCalls) {
  if (!platform::display_named()) GTEST_SKIP() << "no display (run under xvfb-run)";
  quorvel::testing::TempDir dir;
  quorvel::testing::EnvGuard data("QUORVEL_DATA_DIR", (dir / "root").string());
  quorvel::testing::EnvGuard library("QUORVEL_LIBRARY_DIR", (dir / "library").string());
  quorvel::testing::EnvGuard models("QUORVEL_MODELS_DIR", (dir / "models").string());
  quorvel::testing::EnvGuard logs("QUORVEL_LOGS_DIR", (dir / "logs").string());
  ASSERT_TRUE(shell::testing::own_folders(dir.path()));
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
  LoopEnd loop_end;
  inputs.before_setup = [&](shell::AppShell& app, shell::Dispatcher&) {
    ASSERT_FALSE(app.windows->headless());
    platform::WindowFramework* windows = app.windows;
    shell::AppShell* held = &app;
    checks = std::thread([windows, held, screenshot, downloads, &loop_end] {
      run_checks(*windows, screenshot, downloads);
      run_tool_window_checks(*windows, *held);
      run_look_and_log_checks(*windows, screenshot.parent_path());
      type_into_a_cell_before_closing(*windows, kTypedAtClose);
      // Closing the last window with no viewer and no notices ends the app
      // with 0; should it not, the loop is ended with another code.
      windows->close("main");
      if (!loop_end.wait()) windows->exit(3);
    });
  };
  const int code = shell::shell_main(std::move(inputs));
  loop_end.reached();
  if (checks.joinable()) checks.join();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(fs::exists(screenshot));
  EXPECT_GT(fs::file_size(screenshot), 1000u);
  // What the cell held as the window closed was saved before it went.
  const std::string stored = quorvel::testing::read_file(dir / "root" / "data" / "project_apps" /
                                                         "app-renovation-tracker" / "data.json");
  EXPECT_NE(stored.find(kTypedAtClose), std::string::npos) << stored;
}

TEST(WindowSmoke, TheEntryPageIsServedWithThePolicyAndItsAssetsWithout) {
  auto context = shell::build_app_context(shell::embedded_front_end(), shell::embedded_icon_png());
  ASSERT_TRUE(context.has_value()) << quorvel::core::shown_text(context.error());
  const auto header = [](const platform::SchemeAnswer& answer, std::string_view name) -> std::optional<std::string> {
    for (const auto& [key, value] : answer.headers)
      if (key == name) return value;
    return std::nullopt;
  };
  for (std::string_view path : {"/", "/index.html", "/index.html?toolwindow=a&port=1&title=T"}) {
    auto page = shell::scheme_answer(*context, path);
    ASSERT_TRUE(page.has_value()) << path;
    EXPECT_EQ(page->mime_type.substr(0, 9), "text/html") << path;
    EXPECT_EQ(header(*page, "Content-Security-Policy"), shell::content_security_policy()) << path;
    EXPECT_NE(page->bytes.find("<script type=\"module\""), std::string::npos) << path;
  }
  // Every asset the entry page names is there, as itself.
  auto page = shell::scheme_answer(*context, "/index.html");
  ASSERT_TRUE(page.has_value());
  std::size_t named = 0;
  for (std::size_t at = page->bytes.find("/assets/"); at != std::string::npos;
       at = page->bytes.find("/assets/", at + 1)) {
    const std::string path = page->bytes.substr(at, page->bytes.find('"', at) - at);
    auto asset = shell::scheme_answer(*context, path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_FALSE(asset->bytes.empty()) << path;
    EXPECT_EQ(header(*asset, "X-Content-Type-Options"), std::optional<std::string>("nosniff")) << path;
    ++named;
  }
  EXPECT_GE(named, 2u);  // the script and the style sheet
  // A name that is not there gets the entry page, under the policy.
  auto fallback = shell::scheme_answer(*context, "/assets/none.js");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->bytes, page->bytes);
  EXPECT_EQ(header(*fallback, "Content-Security-Policy"), shell::content_security_policy());
  // The front end carries the pages the servers pick by the address: the
  // Tools page's frame for the app's window (with its buttons) and for a
  // browser, and the page that shows no view.
  const auto frame_of = [&](std::string_view path) {
    auto answer = shell::scheme_answer(*context, path);
    EXPECT_TRUE(answer.has_value()) << path;
    return answer ? answer->bytes : std::string();
  };
  EXPECT_NE(page->bytes.find("<div class=\"winbtns\">"), std::string::npos);
  EXPECT_EQ(page->bytes.find("Opening Quorvel"), std::string::npos);
  const std::string browser = frame_of("/tools.html");
  EXPECT_NE(browser.find("<h1>Your tools</h1>"), std::string::npos);
  EXPECT_EQ(browser.find("<div class=\"winbtns\">"), std::string::npos);
  const std::string other = frame_of("/index.html?view=settings");
  EXPECT_NE(other.find("Opening Quorvel"), std::string::npos);
  EXPECT_EQ(other.find("class=\"frame\""), std::string::npos);
  for (const std::string& text : {page->bytes, browser, other}) {
    // No script of the page's own: its policy would not run one.
    for (std::size_t at = text.find("<script"); at != std::string::npos; at = text.find("<script", at + 1))
      EXPECT_LT(text.find(" src=", at), text.find('>', at)) << text.substr(at, 80);
  }
}

// A real app (the program, headless, in a process of its own) and a tool
// viewer in this process: the viewer finds the app over the instance API,
// its window opens the front end in tool-window mode with the bridge token,
// the page reads the tool through the app's bridge, only the viewer's own
// commands answer, and closing the window tells the app, which then ends.
TEST(WindowSmoke, AToolViewerShowsItsToolThroughTheAppsBridge) {
  if (!platform::display_named()) GTEST_SKIP() << "no display (run under xvfb-run)";
  quorvel::testing::TempDir dir;
  const fs::path root = dir / "root";
  quorvel::testing::EnvGuard data("QUORVEL_DATA_DIR", root.string());
  quorvel::testing::EnvGuard library("QUORVEL_LIBRARY_DIR", (dir / "library").string());
  quorvel::testing::EnvGuard models("QUORVEL_MODELS_DIR", (dir / "models").string());
  quorvel::testing::EnvGuard logs("QUORVEL_LOGS_DIR", (dir / "logs").string());
  ASSERT_TRUE(shell::testing::own_folders(dir.path()));

  platform::Command command;
  command.program = QUORVEL_PROGRAM;
  command.args = {"--background"};
  command.remove_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  command.set_env = {{"QUORVEL_DATA_DIR", root.string()},
                     {"QUORVEL_LIBRARY_DIR", (dir / "library").string()},
                     {"QUORVEL_MODELS_DIR", (dir / "models").string()},
                     {"QUORVEL_LOGS_DIR", (dir / "logs").string()}};
  auto started = platform::spawn(command);
  ASSERT_TRUE(started.has_value());
  platform::ChildProcess app = std::move(*started);
  // The viewer is only let loose once the app answers, so that it never
  // starts a program of its own.
  std::optional<shell::Running> running;
  for (int i = 0; i < 600 && !running; ++i) {
    std::this_thread::sleep_for(50ms);
    running = shell::ping_running_instance();
  }
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->pid, static_cast<std::uint32_t>(app.pid()));
  const std::string pairing = quorvel::testing::read_file(root / "data" / "pairing_token.txt");
  ASSERT_FALSE(pairing.empty());

  auto context = shell::build_app_context(shell::embedded_front_end(), shell::embedded_icon_png());
  ASSERT_TRUE(context.has_value());
  shell::ShellSeams seams = shell::default_shell_seams();
  seams.ensure_main_instance = shell::program_shell_seams().ensure_main_instance;

  const fs::path artifacts = QUORVEL_ARTIFACTS_DIR;
  fs::create_directories(artifacts);
  const fs::path screenshot = artifacts / "tool-window-smoke.png";
  fs::remove(screenshot);
  std::thread checks;
  LoopEnd loop_end;
  const auto make = [&](platform::FrameworkConfig config) {
    auto windows = platform::make_window_framework(std::move(config));
    platform::WindowFramework* held = windows.get();
    checks = std::thread([held, pairing, screenshot, &loop_end] {
      EXPECT_EQ(wait_for(*held, "document.readyState", "\"complete\"", 30s, "tool"), "\"complete\"");
      const std::string url = held->current_url("tool").value_or("");
      EXPECT_TRUE(url.starts_with("quorvel://localhost/index.html?toolwindow=app-renovation-tracker&port=")) << url;
      EXPECT_NE(url.find("&token="), std::string::npos) << url;
      // The page reached the tool through the bridge: the editor shows it
      // in use, under the title the app lists, with the tool's own rows
      // (the example's first supplier) and no sample tool in their place.
      EXPECT_EQ(wait_for(*held, "!!document.querySelector('.tool-window-body .editor')", "true", 30s, "tool"), "true");
      EXPECT_EQ(eval_json(*held, "!!document.querySelector('.tool-window-problem')", "tool"), json::Value(false));
      EXPECT_EQ(wait_for(*held,
                         "[...document.querySelectorAll('.tool-window-body input[data-col=\"vendor\"]')]"
                         ".some((f) => f.value === 'Apex Flow Plumbing')",
                         "true", 30s, "tool"),
                "true");
      EXPECT_EQ(eval_json(*held, "document.body.innerText.includes('Sample tool')", "tool"), json::Value(false));
      const json::Value title = eval_json(*held, "document.title", "tool");
      EXPECT_TRUE(title.is_string() && !title.get<std::string>().empty()) << title;
      // The app's commands do not exist here.
      eval_json(*held,
                "window.__app = 'pending'; window.__QUORVEL_IPC__.invoke('list_mini_apps', {})"
                ".then(() => { window.__app = 'answered'; }, e => { window.__app = e; }); 0",
                "tool");
      EXPECT_EQ(wait_for(*held, "window.__app", "\"command list_mini_apps not found\"", 30s, "tool"),
                "\"command list_mini_apps not found\"");
      // What the tool's own window could not do is kept in the page log as
      // the main window's is: the refused call, and a failure the page
      // wrote, with the window's token left out of its address.
      eval_json(*held, "console.error('The app dialog could not read the tool', location.href); 0", "tool");
      std::string log;
      for (int i = 0; i < 200; ++i) {
        log = quorvel::testing::read_file(shell::page_log_file());
        if (log.find(" tool console: ") != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_NE(log.find(" tool refused: command list_mini_apps not found"), std::string::npos) << log;
      EXPECT_NE(log.find(" tool console: The app dialog could not read the tool quorvel://localhost/index.html"
                         "?toolwindow=app-renovation-tracker&port="),
                std::string::npos)
          << log;
      const std::string token = url.substr(url.find("&token=") + 7);
      EXPECT_NE(log.find("&token=…"), std::string::npos) << log;
      EXPECT_EQ(log.find(token.substr(0, token.find('&'))), std::string::npos) << log;
      // Its own icon is taken; another tool's is not.
      const std::string icon = "btoa(String.fromCharCode.apply(null, new Array(16384).fill(127)))";
      eval_json(*held,
                "window.__icon = 'pending'; window.__QUORVEL_IPC__.invoke('set_tool_window_icon', {appId: "
                "'app-renovation-tracker', rgba: " +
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
      auto saved = held->save_snapshot("tool", screenshot);
      EXPECT_TRUE(saved.has_value()) << (saved ? "" : quorvel::core::shown_text(saved.error()));
      // Closing the window ends the viewer.
      held->close("tool");
      if (!loop_end.wait()) held->exit(3);
    });
    return windows;
  };
  const int code = shell::run_tool_viewer("app-renovation-tracker", *context, seams, make);
  loop_end.reached();
  if (checks.joinable()) checks.join();
  EXPECT_EQ(code, 0);
  // The app heard that its last viewer closed; with no window of its own
  // shown and no tool asking for notices it ends, removing its record.
  auto ended = app.wait_for(20s);
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ((*ended)->code(), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(root / "data" / "project_apps" / "instance.json"));
  EXPECT_TRUE(fs::exists(screenshot));
}

// The main window on a screen smaller than it would be (CTest runs this
// under a 1280 x 900 display of its own, with no window manager): it opens
// inside the screen's work area, as wide as the work area lets it.
TEST(WindowSmallScreen, TheMainWindowFitsTheWorkArea) {
  if (!platform::display_named()) GTEST_SKIP() << "no display (run under xvfb-run)";
  platform::FrameworkConfig config;
  config.scheme = std::string(shell::kAppScheme);
  config.scheme_handler = [](std::string_view) {
    return std::optional<platform::SchemeAnswer>(platform::SchemeAnswer{200, "text/html", "<!doctype html><p>main</p>", {}});
  };
  auto windows = platform::make_window_framework(std::move(config));
  ASSERT_FALSE(windows->headless());
  ASSERT_TRUE(windows->create_window(shell::main_window_spec()).has_value());
  json::Value sizes;
  std::thread checks([&] {
    wait_for(*windows, "document.readyState", "\"complete\"");
    sizes = eval_json(*windows, "[innerWidth, innerHeight, screen.availWidth, screen.availHeight]");
    windows->exit(0);
  });
  EXPECT_EQ(windows->run(), 0);
  checks.join();
  ASSERT_TRUE(sizes.is_array() && sizes.size() == 4) << sizes;
  const double width = sizes[0].get<double>(), height = sizes[1].get<double>();
  const double room_width = sizes[2].get<double>(), room_height = sizes[3].get<double>();
  EXPECT_LT(room_width, shell::main_window_spec().width) << "the screen is not the small one this test is for";
  EXPECT_LE(width, room_width) << sizes;
  EXPECT_LE(height, room_height) << sizes;
  EXPECT_EQ(width, room_width) << sizes;
}

}  // namespace
