/*
 * Watches for a main thread or a page that has stopped answering, writes a report and may load the
 * page again. A background thread repeats Watchdog::pass, which sleeps, measures how old the main
 * thread's last answer is, posts a new probe and then judges the pages. Pages are judged by the
 * shared heartbeat table, which record_page_heartbeat fills from outside that thread. The clock,
 * the sleep and the window calls come in through WatchdogSeams.
 */
#include "quorvel/shell/watchdog.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/shell/crash.hpp"

namespace quorvel::shell {
namespace {

constexpr std::chrono::seconds kPassEvery{5};
constexpr std::chrono::seconds kGap{30};
// Seconds. A lag of 61 or more is reported once, and the report is armed again at 10 or less; in
// between nothing changes, so one long hang gives one report.
constexpr std::uint64_t kMainThreadReportLag = 61;
constexpr std::uint64_t kMainThreadAnsweredLag = 10;
constexpr std::uint64_t kPagesNotJudgedLag = 16;
constexpr std::size_t kMostReloads = 3;

// Fractions are cut off, and a negative duration gives 0 instead of wrapping to a huge unsigned
// number.
std::uint64_t whole_seconds(WatchdogClock::duration duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

// Blanks around the number and one leading plus are allowed: " +90 " reads as 90. Anything else,
// such as "90s", an overflow or a value under the smallest limit, gives the default; a small value
// is not raised to the minimum.
std::chrono::seconds hang_limit_from_text(std::optional<std::string_view> value) {
  if (!value || !core::json::is_valid_utf8(*value)) return kDefaultHangLimit;
  std::string_view text = core::unicode::trim(*value);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefaultHangLimit;
  std::uint64_t seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultHangLimit;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (seconds > (UINT64_MAX - digit) / 10) return kDefaultHangLimit;
    seconds = seconds * 10 + digit;
  }
  if (seconds < static_cast<std::uint64_t>(kSmallestHangLimit.count())) return kDefaultHangLimit;
  // Far beyond any real limit; kept within what a duration holds.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, 1ULL << 40)));
}

std::chrono::seconds hang_limit() {
  const char* value = std::getenv("QUORVEL_HANG_SECS");
  return hang_limit_from_text(value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
}

void PageHeartbeats::record(std::string_view label, bool hidden, WatchdogClock::time_point now) {
  std::lock_guard lock(lock_);
  started_ = true;
  auto it = entries_.find(label);
  if (it == entries_.end()) it = entries_.emplace(std::string(label), Entry{}).first;
  // Time and visibility are replaced together, so a page shown again after being hidden starts
  // with fresh silence.
  it->second = Entry{now, hidden};
}

bool PageHeartbeats::started() const {
  std::lock_guard lock(lock_);
  return started_;
}

std::vector<std::string> PageHeartbeats::labels() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> labels;
  for (const auto& [label, entry] : entries_) labels.push_back(label);
  return labels;
}

// Returns a copy, which stays valid after the lock is released.
std::optional<PageHeartbeats::Entry> PageHeartbeats::entry(std::string_view label) const {
  std::lock_guard lock(lock_);
  const auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

PageHeartbeats& page_heartbeats() {
  static PageHeartbeats table;
  return table;
}

void record_page_heartbeat(std::string_view label, bool hidden) {
  page_heartbeats().record(label, hidden, WatchdogClock::now());
}

// Sets no post_to_main_thread, window_exists or reload_page. pass tests each before calling it,
// and without window_exists it takes every label as that of a closed window.
WatchdogSeams default_watchdog_seams() {
  WatchdogSeams seams;
  seams.now = [] { return WatchdogClock::now(); };
  seams.sleep = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
  seams.write_report = [](std::string_view kind, std::string_view event, std::string_view summary,
                          std::string_view body) { write_crash_report(kind, event, summary, body); };
  seams.recent_page_hangs = [] { return count_recent_reports(crashes_folder(), "window", "hang", 30); };
  seams.heartbeats = &page_heartbeats();
  return seams;
}

// start_ calls the clock in seams_, so seams_ must be declared before it. The probe is shared
// because a posted task may still be waiting when the watchdog is gone.
Watchdog::Watchdog(WatchdogSeams seams, std::chrono::seconds limit)
    : seams_(std::move(seams)),
      limit_(limit),
      start_(seams_.now()),
      probe_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::uint64_t Watchdog::seconds_since_start() const { return whole_seconds(seams_.now() - start_); }

void Watchdog::pass() {
  const auto t0 = seams_.now();
  seams_.sleep(kPassEvery);
  // 30 s and a fraction is a gap; exactly 30 s is not.
  const bool gap = seams_.now() - t0 > kGap;
  const std::uint64_t y = seconds_since_start();
  // A gap (the computer slept) is not held against the main thread.
  if (gap) probe_->exchange(y);
  const std::uint64_t probe = probe_->load();
  // The main thread may store a newer time after y was read: with y at 20 and the probe at 21 an
  // unsigned subtraction would wrap, so the lag is taken as 0.
  const std::uint64_t lag = y > probe ? y - probe : 0;

  if (lag >= kMainThreadReportLag && !reported_) {
    seams_.write_report("app", "hang", "Quorvel stopped responding",
                        "Quorvel's own process did not answer for " + std::to_string(lag) +
                            " seconds.\nRestarted: no");
    reported_ = true;
  } else if (lag <= kMainThreadAnsweredLag) {
    reported_ = false;
  }

  if (seams_.post_to_main_thread) {
    // The time is taken when the main thread runs the task, not when it is posted, so a stuck
    // thread leaves the probe old. The task holds copies and does not touch the watchdog itself.
    seams_.post_to_main_thread([probe = probe_, now = seams_.now, start = start_] {
      probe->exchange(whole_seconds(now() - start));
    });
  }

  PageHeartbeats* table = seams_.heartbeats;
  // Until a first heartbeat has come in there is no page to judge.
  if (table == nullptr || !table->started()) return;
  // Windows are looked up without the table's lock held.
  std::vector<std::string> stale;
  for (const std::string& label : table->labels()) {
    if (!seams_.window_exists || !seams_.window_exists(label)) stale.push_back(label);
  }

  std::vector<std::pair<std::string, std::uint64_t>> silent;
  {
    std::lock_guard lock(table->lock_);
    for (const std::string& label : stale) table->entries_.erase(label);
    const auto now = seams_.now();
    if (lag >= kPagesNotJudgedLag || gap) {
      // The main thread was stuck (or the computer slept): every page's
      // silence is measured afresh.
      for (auto& [label, entry] : table->entries_) entry.last = now;
    } else {
      for (auto& [label, entry] : table->entries_) {
        // Silence of exactly the limit is still accepted, and hidden pages are passed over.
        if (entry.hidden || now - entry.last <= limit_) continue;
        silent.emplace_back(label, whole_seconds(seams_.now() - entry.last));
        entry.last = now;  // judged again only after another full limit
      }
    }
  }

  // Reports and reloads happen after the table's lock is released, so they do not hold up incoming
  // heartbeats.
  for (const auto& [label, seconds] : silent) {
    // Counted before this page's own report is written: with 2 recent hangs the page is loaded
    // again, with 3 it is only reported.
    const std::size_t reloads = seams_.recent_page_hangs ? seams_.recent_page_hangs() : 0;
    const bool reload = reloads < kMostReloads;
    seams_.write_report("window", "hang", "the window stopped responding",
                        "The window's page did not answer for " + std::to_string(seconds) +
                            " seconds while it was on screen.\nRestarted: " +
                            (reload ? "yes, the page was loaded again"
                                    : "no: it had been loaded again 3 times in 30 minutes"));
    // The window is looked up again because it may have closed since the labels were checked.
    if (reload && seams_.window_exists && seams_.window_exists(label) && seams_.reload_page) seams_.reload_page(label);
  }
}

bool start_watchdog(WatchdogSeams seams) {
  // Read once, before the thread starts; a later change of the variable has no effect on a running
  // watchdog.
  const std::chrono::seconds limit = hang_limit();
  try {
    spawn_reporting_thread("quorvel-watchdog", [seams = std::move(seams), limit]() mutable {
      Watchdog watchdog(std::move(seams), limit);
      while (true) watchdog.pass();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quorvel::shell
