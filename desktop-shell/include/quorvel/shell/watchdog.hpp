#pragma once
// The hang watchdog: a thread named "quorvel-watchdog" that every 5 s checks
// whether the main thread still runs the probes it posts (one report when it
// has not for 61 s) and whether a visible page has been silent for longer
// than the hang limit (a report, and the page loaded again at most 3 times
// in 30 minutes, counted from the report files). Pages say they are alive
// through the command page_alive (record_page_heartbeat).
//
// Everything that takes time or touches windows goes through WatchdogSeams,
// so tests run the passes on a fake clock.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

using WatchdogClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kDefaultHangLimit{90};
inline constexpr std::chrono::seconds kSmallestHangLimit{5};

// QUORVEL_HANG_SECS trimmed, as whole seconds (a leading "+" allowed);
// unset, not a number or below 5: 90 s.
std::chrono::seconds hang_limit_from_text(std::optional<std::string_view> value);
std::chrono::seconds hang_limit();

// The last heartbeat of each window's page, by window label.
class PageHeartbeats {
 public:
  struct Entry {
    WatchdogClock::time_point last;
    bool hidden = false;
  };

  void record(std::string_view label, bool hidden, WatchdogClock::time_point now);
  // Whether any heartbeat came yet (the table exists only from then on).
  bool started() const;
  std::vector<std::string> labels() const;
  std::optional<Entry> entry(std::string_view label) const;

 private:
  friend class Watchdog;
  mutable std::mutex lock_;
  bool started_ = false;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The process's table.
PageHeartbeats& page_heartbeats();
// The body of page_alive: the calling window's page is alive now.
void record_page_heartbeat(std::string_view label, bool hidden);

// What the watchdog needs from outside. The defaults (default_watchdog_seams)
// cover the clock, sleeping and the report files; the window layer must
// supply the three window functions.
struct WatchdogSeams {
  std::function<WatchdogClock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Whether a window with this label exists. Called off the main thread.
  std::function<bool(std::string_view label)> window_exists;
  // Runs a task on the main thread (the window framework's main-loop
  // invoke); it must not wait for the task.
  std::function<void(std::function<void()> task)> post_to_main_thread;
  // Asks the window's web view to load its page again (on the main thread).
  std::function<void(std::string_view label)> reload_page;
  // write_crash_report and the page-hang count of the last 30 minutes.
  std::function<void(std::string_view kind, std::string_view event, std::string_view summary,
                     std::string_view body)>
      write_report;
  std::function<std::size_t()> recent_page_hangs;
  PageHeartbeats* heartbeats = nullptr;
};
WatchdogSeams default_watchdog_seams();

// One watchdog's state; pass() is one turn of its loop.
class Watchdog {
 public:
  Watchdog(WatchdogSeams seams, std::chrono::seconds limit);

  // Sleeps 5 s (through the seam), then checks the main thread and the
  // pages once.
  void pass();

  // Whole seconds since start that the last probe stored.
  std::uint64_t probe_seconds() const { return probe_->load(); }

 private:
  std::uint64_t seconds_since_start() const;

  WatchdogSeams seams_;
  std::chrono::seconds limit_;
  WatchdogClock::time_point start_;
  std::shared_ptr<std::atomic<std::uint64_t>> probe_;
  bool reported_ = false;
};

// Starts the thread "quorvel-watchdog" with the hang limit from the
// environment; false when it cannot be started (the app goes on without).
bool start_watchdog(WatchdogSeams seams);

}  // namespace quorvel::shell
