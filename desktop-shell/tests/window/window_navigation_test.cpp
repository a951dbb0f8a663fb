// What a window's page can reach (CTest runs this under xvfb-run): the app's
// pages and the bridge's, and no other host. Two small servers on the
// loopback interface stand for the bridge and for elsewhere (another port
// of this computer, which the page could as well name as any host): a page
// script that moves the page, opens a window, follows a link of its own or
// moves one of its frames reaches nothing there, while the bridge's page
// loads in a frame; a link a person clicks goes to the desktop's browser
// (a stand-in opener here), and nothing reaches elsewhere from the window.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "quorvel/bridge/routes.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/testing/support.hpp"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
namespace json = quorvel::core::json;
namespace platform = quorvel::platform;
namespace shell = quorvel::shell;
using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;

// An HTTP server on a free loopback port that answers every request with
// one page and keeps each request's first line. Each connection is read on
// a thread of its own: the web view may open one and send nothing on it.
class PageServer {
 public:
  explicit PageServer(std::string page) : page_(std::move(page)), acceptor_(io_, {tcp::v4(), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  // The page with a policy of its own.
  PageServer(std::string page, std::function<std::string(std::uint16_t port)> policy)
      : page_(std::move(page)), acceptor_(io_, {tcp::v4(), 0}) {
    policy_ = policy(port());
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    stopping_ = true;
    boost::system::error_code ignored;
    // A connection of our own wakes the accept.
    tcp::socket wake(io_);
    wake.connect({boost::asio::ip::make_address("127.0.0.1"), port()}, ignored);
    thread_.join();
    // Connections still open are ended, which ends their reads.
    {
      std::lock_guard lock(mutex_);
      for (auto& socket : sockets_) socket->shutdown(tcp::socket::shutdown_both, ignored);
    }
    for (std::thread& reader : readers_) reader.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      auto socket = std::make_shared<tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec || stopping_) continue;
      std::lock_guard lock(mutex_);
      sockets_.push_back(socket);
      readers_.emplace_back([this, socket] { answer(*socket); });
    }
  }

  void answer(tcp::socket& socket) {
    boost::system::error_code ec;
    boost::asio::streambuf head;
    boost::asio::read_until(socket, head, "\r\n\r\n", ec);
    if (ec) return;
    const std::string text(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(text.substr(0, text.find("\r\n")));
    }
    const std::string policy = policy_.empty() ? "" : "Content-Security-Policy: " + policy_ + "\r\n";
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + policy +
                               "Content-Length: " + std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" +
                               page_;
    boost::asio::write(socket, boost::asio::buffer(answer), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
  }

  std::string page_;
  std::string policy_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::shared_ptr<tcp::socket>> sockets_;
  std::vector<std::thread> readers_;
  std::thread thread_;
};

std::string wait_for(platform::WindowFramework& windows, const std::string& script, const std::string& want) {
  std::string last;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    auto answer = windows.evaluate_script("main", script);
    last = answer ? *answer : "error: " + quorvel::core::shown_text(answer.error());
    if (last == want) return last;
    std::this_thread::sleep_for(20ms);
  }
  return last;
}

void run(platform::WindowFramework& windows, const std::string& script) {
  auto answer = windows.evaluate_script("main", script);
  EXPECT_TRUE(answer.has_value()) << script << ": " << (answer ? "" : quorvel::core::shown_text(answer.error()));
}

// Two calls of the page answered after what it did before them: the window
// hears a page's calls in the order it makes them, so it has decided on the
// navigations the page asked for before.
void settle(platform::WindowFramework& windows) {
  run(windows,
      "window.__settled = false; { const ask = () => window.__QUORVEL_IPC__.invoke('settle', {});"
      " ask().then(ask).then(() => { window.__settled = true; }); } 0");
  EXPECT_EQ(wait_for(windows, "window.__settled", "true"), "true");
}

// A press and release of the first button where the pointer is put, as a
// person's mouse makes them; false without the X test extension.
bool click_at(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  const bool extension = XTestQueryExtension(display, &event, &error, &major, &minor);
  if (extension) {
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return extension;
}

TEST(WindowNavigation, APageReachesTheAppsPagesAndNoOtherHost) {
  if (!platform::display_named()) GTEST_SKIP() << "no display (run under xvfb-run)";
  quorvel::testing::TempDir dir;
  const fs::path record = dir / "opened.txt";
  const fs::path opener = dir / "opener.sh";
  quorvel::testing::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  ::chmod(opener.c_str(), 0755);
  quorvel::testing::EnvGuard opener_env("QUORVEL_OPENER", opener.string());

  PageServer elsewhere("<!doctype html><p>elsewhere</p>");
  const std::string away = elsewhere.origin();
  // The bridge's page, framed by the app's under the policy of a tool's
  // page (which lets the app's pages hold it): once loaded it says so, then
  // moves itself elsewhere, by a script and by a refresh.
  PageServer bridge("<!doctype html><meta http-equiv=\"refresh\" content=\"0;url=" + away +
                        "/refreshed\"><p>bridge</p><script>parent.postMessage('shown', '*'); setTimeout(() => {"
                        " location.href = '" +
                        away + "/framed-moved?rows=1'; }, 0);</script>",
                    [](std::uint16_t port) { return quorvel::bridge::tool_page_csp(port); });

  // The app's page tries every way out on its own, from its own script
  // (what the test runs in the page counts as a person's doing).
  const std::string app_page =
      "<!doctype html><style>body{margin:0}#out{position:fixed;inset:0;display:block}</style><p>app</p><script>"
      "window.__leaving = false; addEventListener('beforeunload', () => { window.__leaving = true; });"
      "addEventListener('message', (e) => { window.__heard = e.data; });"
      "addEventListener('load', () => setTimeout(() => {"
      " window.open('" +
      away + "/opened?rows=1'); window.open('" + away +
      "/named?rows=1', 'x');"
      " for (const target of ['_self', '_blank', '_top']) { const a = document.createElement('a');"
      "  a.href = '" +
      away +
      "/link' + target + '?rows=1'; a.target = target; document.body.append(a); a.click(); }"
      " const f = document.createElement('form'); f.method = 'post'; f.action = '" +
      away +
      "/form?rows=1';"
      " f.target = '_blank'; document.body.append(f); f.submit();"
      " location.href = '" +
      away +
      "/moved?rows=1';"
      " window.__tried = true; }, 0));</script>";
  platform::FrameworkConfig config;
  config.scheme = std::string(shell::kAppScheme);
  config.scheme_handler = [app_page](std::string_view) {
    return std::optional<platform::SchemeAnswer>(platform::SchemeAnswer{200, "text/html", app_page, {}});
  };
  config.own_page = [port = bridge.port()](std::string_view address) { return shell::is_bridge_page(address, port); };
  config.ipc = [](platform::IpcCall, platform::IpcResolver resolve) { resolve(platform::IpcResult::answer("null")); };
  auto windows = platform::make_window_framework(std::move(config));
  ASSERT_FALSE(windows->headless());
  platform::WindowSpec spec;
  spec.label = "main";
  spec.url = std::string(shell::kAppOrigin) + "/index.html";
  spec.width = 800;
  spec.height = 600;
  ASSERT_TRUE(windows->create_window(spec).has_value());

  std::thread checks([&] {
    EXPECT_EQ(wait_for(*windows, "document.readyState", "\"complete\""), "\"complete\"");
    EXPECT_EQ(wait_for(*windows, "window.__tried", "true"), "true");
    settle(*windows);
    // A frame of the bridge loads; it then tries to move elsewhere.
    run(*windows,
        "window.__framed = false; { const f = document.createElement('iframe'); f.onload = () => { window.__framed ="
        " true; }; f.src = '" +
            bridge.origin() + "/framed'; document.body.append(f); } 0");
    EXPECT_EQ(wait_for(*windows, "window.__framed", "true"), "true");
    EXPECT_EQ(wait_for(*windows, "window.__heard", "\"shown\""), "\"shown\"");
    for (int i = 0; i < 500 && bridge.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    // A frame that names elsewhere outright does not load it.
    run(*windows, "{ const f = document.createElement('iframe'); f.src = '" + away +
                      "/frame?rows=1'; document.body.append(f); } 0");
    settle(*windows);
    EXPECT_EQ(wait_for(*windows, "location.href", "\"quorvel://localhost/index.html\""),
              "\"quorvel://localhost/index.html\"");
    EXPECT_EQ(wait_for(*windows, "window.__leaving", "false"), "false");

    // A link a person clicks goes to the desktop's browser, in the window's
    // place or in a new one.
    for (const std::string target : {"_self", "_blank"}) {
      run(*windows,
          "document.getElementById('out')?.remove(); { const a = document.createElement('a'); a.id = 'out';"
          " a.textContent = 'out'; a.href = '" +
              away + "/clicked" + target + "'; a.target = '" + target + "'; document.body.append(a); } 0");
      const std::size_t before = quorvel::testing::read_file(record).size();
      ASSERT_TRUE(click_at(400, 300));
      for (int i = 0; i < 500 && quorvel::testing::read_file(record).size() == before; ++i)
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(quorvel::testing::read_file(record), away + "/clicked_self\n" + away + "/clicked_blank\n");
    settle(*windows);
    EXPECT_EQ(wait_for(*windows, "location.href", "\"quorvel://localhost/index.html\""),
              "\"quorvel://localhost/index.html\"");
    windows->exit(0);
  });
  EXPECT_EQ(windows->run(), 0);
  checks.join();
  EXPECT_EQ(elsewhere.requests(), std::vector<std::string>{});
  EXPECT_EQ(bridge.requests(), std::vector<std::string>{"GET /framed HTTP/1.1"});
}

}  // namespace
