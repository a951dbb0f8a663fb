// The window framework without a display: no window can be made, and the
// event loop is a queue of work for the main thread that runs until an
// explicit exit.

#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "quorvel/core/folders.hpp"
#include "quorvel/platform/open_outside.hpp"
#include "quorvel/platform/window_framework.hpp"

namespace quorvel::platform {

namespace {

// No window, tray or page can be had without a display; the sentence is
// shown as it stands.
core::CoreError no_display() {
  return core::CoreError::not_found("There is no display to show a window on.");
}

// Window calls answer at once with a refusal, false or none; the working part is the queue shared
// by run_on_main, exit and run. mutex_ guards queue_, pending_exit_ and ended_, and changed_ wakes
// run when work or an exit arrives.
class HeadlessFramework final : public WindowFramework {
 public:
  explicit HeadlessFramework(FrameworkConfig config)
      : config_(std::move(config)), main_thread_(std::this_thread::get_id()) {}

  bool headless() const override { return true; }

  core::Result<void> create_window(const WindowSpec&) override { return std::unexpected(no_display()); }
  bool has_window(std::string_view) override { return false; }
  std::optional<bool> is_visible(std::string_view) override { return std::nullopt; }
  std::optional<bool> is_maximized(std::string_view) override { return std::nullopt; }
  bool show(std::string_view) override { return false; }
  bool hide(std::string_view) override { return false; }
  bool focus(std::string_view) override { return false; }
  bool unminimize(std::string_view) override { return false; }
  bool minimize(std::string_view) override { return false; }
  bool toggle_maximize(std::string_view) override { return false; }
  bool close(std::string_view) override { return false; }
  bool start_dragging(std::string_view) override { return false; }
  bool reload(std::string_view) override { return false; }
  core::Result<void> set_icon(std::string_view, const RgbaImage&) override { return std::unexpected(no_display()); }
  std::optional<std::string> current_url(std::string_view) override { return std::nullopt; }
  core::Result<std::string> evaluate_script(std::string_view, std::string_view) override {
    return std::unexpected(no_display());
  }
  core::Result<void> save_snapshot(std::string_view, const std::filesystem::path&) override {
    return std::unexpected(no_display());
  }
  core::Result<void> show_tray(const TraySpec&) override { return std::unexpected(no_display()); }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  bool run_on_main(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    // After the loop has ended nothing would take the work out again, so it is refused. Work
    // posted before run starts is queued and waits for it.
    if (ended_) return false;
    queue_.push_back(std::move(work));
    changed_.notify_one();
    return true;
  }

  int run() override {
    // The thread that runs the loop is the main thread from here on, even if another one built the
    // object.
    main_thread_ = std::this_thread::get_id();
    while (true) {
      std::function<void()> work;
      std::optional<int> exit_code;
      {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so work or an exit posted before run is not
        // missed.
        changed_.wait(lock, [&] { return !queue_.empty() || pending_exit_.has_value(); });
        // Work goes first: an exit is taken up only when the queue is empty, so what was queued
        // before it still runs, and so does work added by that work.
        if (!queue_.empty()) {
          work = std::move(queue_.front());
          queue_.pop_front();
        } else {
          exit_code = std::exchange(pending_exit_, std::nullopt);
        }
      }
      if (work) {
        // Called without the lock, since the work may itself call run_on_main or exit, which take
        // the same mutex.
        work();
        continue;
      }
      // An explicit exit always goes through; the handler only learns of it.
      RunEvent requested{RunEventKind::ExitRequested, exit_code, false};
      if (config_.on_run_event) config_.on_run_event(requested);
      {
        std::lock_guard lock(mutex_);
        // Ending and clearing happen under one lock, so no work can slip in between. Whatever the
        // ExitRequested handler queued is dropped, and from here on run_on_main answers false.
        ended_ = true;
        queue_.clear();
      }
      RunEvent ending{RunEventKind::Exit, exit_code, false};
      if (config_.on_run_event) config_.on_run_event(ending);
      return *exit_code;
    }
  }

  void exit(int code) override {
    std::lock_guard lock(mutex_);
    // The first code stands: after exit(3), a later exit(5) changes nothing and run answers 3.
    if (ended_ || pending_exit_) return;
    pending_exit_ = code;
    changed_.notify_one();
  }

 private:
  FrameworkConfig config_;
  std::thread::id main_thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> pending_exit_;
  bool ended_ = false;
};

// A variable set to an empty string counts as not set.
bool has_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool display_named() {
  return has_value("DISPLAY") || has_value("WAYLAND_DISPLAY");
}

std::unique_ptr<WindowFramework> make_headless_framework(FrameworkConfig config) {
  return std::make_unique<HeadlessFramework>(std::move(config));
}

// No display, a module that does not load, a missing entry point and a null from the maker all
// lead to the headless framework, so the caller does not have to handle a null.
std::unique_ptr<WindowFramework> make_window_framework(FrameworkConfig config) {
  if (config.force_headless || !display_named()) return make_headless_framework(std::move(config));
  // The GTK side is a module of its own, loaded only when there is a display
  // to show windows on: a headless app never maps the web view's libraries.
  const auto program = core::own_executable();
  const std::filesystem::path module =
      (program ? program->parent_path() : std::filesystem::path(".")) / std::string(kWindowModuleName);
  // RTLD_NOW makes unresolved functions fail here, where the headless framework can still take
  // over, and not at a first call later. RTLD_LOCAL keeps the module's symbols out of the lookup
  // for libraries loaded afterwards.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "Quorvel runs without windows: its window layer could not be loaded (%s).\n",
                 why != nullptr ? why : module.c_str());
    return make_headless_framework(std::move(config));
  }
  using Maker = WindowFramework* (*)(FrameworkConfig*);
  auto make = reinterpret_cast<Maker>(::dlsym(handle, "quorvel_make_gtk_framework"));
  if (make == nullptr) return make_headless_framework(std::move(config));
  // The module stays loaded for the life of the process.
  if (WindowFramework* gtk = make(&config)) return std::unique_ptr<WindowFramework>(gtk);
  return make_headless_framework(std::move(config));
}

std::string url_origin(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  // The first colon may belong to a path, as in /a:b; the slash before it is then refused as a
  // scheme character.
  for (char c : scheme) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return {};
  }
  if (url.substr(colon + 1, 2) != "//") return {};
  const std::size_t host_start = colon + 3;
  // A path, query or fragment may follow the host directly, so whichever comes first ends it.
  std::size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  const std::string_view authority = url.substr(host_start, host_end - host_start);
  // An address with user details is never the app's own.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  std::string origin;
  for (char c : scheme) origin += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  origin += "://";
  for (char c : authority) origin += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return origin;
}

bool same_origin(std::string_view url, std::string_view home) {
  const std::string a = url_origin(url);
  // Two addresses without an origin both give an empty string, so an empty one must not count as
  // equal. The port is compared as written: a default port spelled out differs from one left out.
  return !a.empty() && a == url_origin(home);
}

}  // namespace quorvel::platform
