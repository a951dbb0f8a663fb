/*
 * Stands in for the desktop's window system in tests by keeping its windows in a map instead of
 * opening any. Operations that change a window first append a line to a call log, then look the
 * label up, so a call on an unknown label is logged and still fails. Plain queries such as
 * visibility or the current address leave no line. One mutex guards the shared maps and lists, and
 * a test steers the outcome through public flags or by planting windows beforehand.
 */
#pragma once
// A window framework that only records: windows by label with their
// visibility, the operations asked for, the tray, and explicit exits.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "quorvel/platform/window_framework.hpp"

namespace shell_test {

class FakeWindows : public quorvel::platform::WindowFramework {
 public:
  struct Window {
    quorvel::platform::WindowSpec spec;
    bool visible = true;
    bool minimized = false;
    std::optional<quorvel::platform::RgbaImage> icon;
  };

  // Not recursive: a method that holds it must not call another method that locks. Code that reads
  // the public containers while other threads use the fake has to take it too.
  std::mutex mutex;
  // The transparent comparison lets find and contains take a string_view directly, without
  // building a std::string for each lookup.
  std::map<std::string, Window, std::less<>> windows;
  std::vector<std::string> calls;  // "show main", "create main", ...
  std::vector<int> exits;
  std::vector<quorvel::platform::TraySpec> trays;
  // Checked after the call is logged but before the label is looked at, so with a refusal switched
  // on, a taken or unknown label gets the refusal text rather than its own error.
  bool refuse_windows = false;
  bool refuse_icons = false;
  bool without_display = false;  // answers headless()

  // Plants a window without a line in the call log. For a label already present, only the label
  // and visibility are written; its icon, minimized state and the rest of its spec stay.
  void add(const std::string& label, bool visible) {
    std::lock_guard lock(mutex);
    windows[label].spec.label = label;
    windows[label].visible = visible;
  }
  // Hands over the log and leaves it empty under one lock, so the next call returns only what was
  // logged in between.
  std::vector<std::string> taken_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }

  bool headless() const override { return without_display; }
  // Its refusals are worded, as the real framework's are, under kinds
  // whose lead would show if a caller formatted them.
  static quorvel::core::CoreError worded(std::string text) {
    return quorvel::core::CoreError::process(std::move(text)).marked(quorvel::core::CoreError::Mark::Worded);
  }

  quorvel::core::Result<void> create_window(const quorvel::platform::WindowSpec& spec) override {
    std::lock_guard lock(mutex);
    calls.push_back("create " + spec.label);
    if (refuse_windows) return std::unexpected(worded("refused by the test"));
    if (windows.contains(spec.label)) return std::unexpected(worded("label " + spec.label + " taken"));
    // The window starts with the visibility and icon its spec asks for, and never minimized.
    windows[spec.label] = Window{spec, spec.visible, false, spec.icon};
    return {};
  }
  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex);
    return windows.contains(label);
  }
  std::optional<bool> is_visible(std::string_view label) override {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.visible;
  }
  std::optional<bool> is_maximized(std::string_view label) override {
    // Takes no lock of its own because has_window does; locking here as well would lock the same
    // mutex twice on one thread.
    return has_window(label) ? std::optional<bool>(false) : std::nullopt;
  }
  // The shared path of the window operations. A null change means the operation is only logged and
  // the label checked. The change runs with the mutex held, so it may touch the Window it is given
  // but must not call back into the fake.
  bool op(std::string_view name, std::string_view label, void (*change)(Window&)) {
    std::lock_guard lock(mutex);
    calls.push_back(std::string(name) + " " + std::string(label));
    auto it = windows.find(label);
    if (it == windows.end()) return false;
    if (change != nullptr) change(it->second);
    return true;
  }
  bool show(std::string_view label) override {
    return op("show", label, [](Window& w) { w.visible = true; });
  }
  bool hide(std::string_view label) override {
    return op("hide", label, [](Window& w) { w.visible = false; });
  }
  bool focus(std::string_view label) override { return op("focus", label, nullptr); }
  bool unminimize(std::string_view label) override {
    return op("unminimize", label, [](Window& w) { w.minimized = false; });
  }
  bool minimize(std::string_view label) override {
    return op("minimize", label, [](Window& w) { w.minimized = true; });
  }
  bool toggle_maximize(std::string_view label) override { return op("toggle_maximize", label, nullptr); }
  bool close(std::string_view label) override { return op("close", label, nullptr); }
  bool start_dragging(std::string_view label) override { return op("start_dragging", label, nullptr); }
  bool reload(std::string_view label) override { return op("reload", label, nullptr); }
  quorvel::core::Result<void> set_icon(std::string_view label, const quorvel::platform::RgbaImage& icon) override {
    std::lock_guard lock(mutex);
    calls.push_back("set_icon " + std::string(label));
    if (refuse_icons) return std::unexpected(worded("the icon was refused"));
    auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected(quorvel::core::CoreError::not_found("no window"));
    it->second.icon = icon;
    return {};
  }
  std::optional<std::string> current_url(std::string_view label) override {
    std::lock_guard lock(mutex);
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.spec.url;
  }
  quorvel::core::Result<std::string> evaluate_script(std::string_view, std::string_view) override {
    return std::unexpected(quorvel::core::CoreError::not_found("no page"));
  }
  quorvel::core::Result<void> save_snapshot(std::string_view, const std::filesystem::path&) override {
    return std::unexpected(quorvel::core::CoreError::not_found("no page"));
  }
  quorvel::core::Result<void> show_tray(const quorvel::platform::TraySpec& spec) override {
    std::lock_guard lock(mutex);
    trays.push_back(spec);
    return {};
  }
  bool on_main_thread() const override { return true; }
  bool run_on_main(std::function<void()> work) override {
    // Runs inline with no lock held, so the work can call the locking methods, and it has finished
    // by the time this returns.
    work();
    return true;
  }
  int run() override { return 0; }
  void exit(int code) override {
    std::lock_guard lock(mutex);
    // Returns to the caller, unlike a real exit, so code after the call still runs under test.
    exits.push_back(code);
  }
};

}  // namespace shell_test
