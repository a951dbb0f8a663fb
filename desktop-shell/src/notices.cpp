/*
 * Checks at intervals for flag notices, shows them as desktop notifications and asks for a tray
 * icon while something is watched. One background thread first shows the start notices, then
 * repeats the check for the rest of the process. The checks share two atomic flags and a
 * mutex-guarded icon maker with other threads. The maker has to be set before a check can bring up
 * the icon.
 */
#include "quorvel/shell/notices.hpp"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "quorvel/factory/flag_notices.hpp"
#include "quorvel/platform/notifications.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/crash.hpp"

namespace quorvel::shell {
namespace {

spdlog::logger& notices_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("desktop_shell_lib::notices");
  return *logger;
}

std::mutex tray_maker_lock;
TrayIconMaker tray_maker;

}  // namespace

std::atomic<bool>& notices_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& tray_icon_shown() {
  static std::atomic<bool> flag{false};
  return flag;
}

void set_tray_icon_maker(TrayIconMaker maker) {
  std::lock_guard lock(tray_maker_lock);
  tray_maker = std::move(maker);
}

void show_tray_icon() {
  // The exchange lets one caller through, so two threads cannot both make an icon.
  if (tray_icon_shown().exchange(true)) return;
  TrayIconMaker maker;
  {
    // The maker is copied under the lock and called after its release, so a slow maker does not
    // hold up set_tray_icon_maker, and one that calls it does not deadlock.
    std::lock_guard lock(tray_maker_lock);
    maker = tray_maker;
  }
  // With no maker, or one that reports failure, the flag goes back to false and the next watching
  // check tries again.
  if (!maker || !maker()) tray_icon_shown().store(false);
}

core::json::Value run_notices_check(const factory::EphemeralFactory& factory, const NoticeShower& show) {
  const factory::FlagNoticeCheck check = factory::collect_flag_notices(factory);
  notices_flag().store(check.watching);
  if (check.watching) show_tray_icon();
  core::json::Value results = core::json::Value::array();
  for (const auto& notice : check.notices) {
    // A notice that fails is recorded in its own result, and the loop goes on to the next one.
    const auto shown = show ? show(notice.title, notice.text) : platform::show_notification(notice.title, notice.text);
    core::json::Value result = core::json::Value::object();
    result["app_id"] = notice.app_id;
    result["title"] = notice.title;
    result["body"] = notice.text;
    result["shown"] = shown.has_value();
    if (shown) {
      result["error"] = nullptr;
    } else {
      result["error"] = shown.error().message();
      notices_log().warn("a notice could not be shown: {}", shown.error().message());
    }
    results.push_back(std::move(result));
  }
  return results;
}

// Does not return by itself. The pause starts when a check ends: with every at 60 s and a check of
// 5 s, checks start 65 s apart.
void notices_loop(const std::function<void()>& check, const NoticesTiming& timing) {
  auto wait = [&timing](std::chrono::milliseconds time) {
    if (timing.sleep) {
      timing.sleep(time);
    } else {
      std::this_thread::sleep_for(time);
    }
  };
  wait(timing.first);
  while (true) {
    check();
    wait(timing.every);
  }
}

void tell_start_failure(std::string_view title, std::string_view text) {
  // The text goes to stderr before the display is looked at, so a start without a desktop still
  // reports it. The explicit length is needed because a string_view may lack a closing zero.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  if (!platform::display_named()) return;
  if (auto shown = platform::show_notification(title, text); !shown) {
    const std::string why = core::format_core_error(shown.error());
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
  }
}

StartNotice kept_outbox_notice(const std::filesystem::path& file, std::string_view reason) {
  return StartNotice{"Items sent from a phone",
                     "Quorvel could not read the file that keeps the items sent from a phone (" + std::string(reason) +
                         "), so it kept it as it was in " + file.string() +
                         " and started a new one. Items sent from now on are kept in the new one."};
}

void start_notices_thread(std::shared_ptr<const factory::EphemeralFactory> factory, NoticesTiming timing,
                          std::vector<StartNotice> at_start) {
  // The lambda owns a share of the factory, which keeps it alive as long as the thread uses it.
  auto check = [factory = std::move(factory)] { (void)run_notices_check(*factory); };
  try {
    spawn_reporting_thread("", [check = std::move(check), timing = std::move(timing), at_start = std::move(at_start)] {
      for (const StartNotice& notice : at_start) {
        // Kept in the log too, for a start with no one to see the notice.
        notices_log().warn("{}: {}", notice.title, notice.text);
        if (auto shown = platform::show_notification(notice.title, notice.text); !shown)
          notices_log().warn("a notice could not be shown: {}", shown.error().message());
      }
      notices_loop(check, timing);
    }).detach();
  } catch (const std::system_error&) {
    internal_failure("failed to spawn thread");
  }
}

}  // namespace quorvel::shell
