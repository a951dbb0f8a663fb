#pragma once
// The shell's flag-notice check: which tools want their flagged rows
// announced, one desktop notification per due notice, and the two
// process-wide flags the settings page reads (whether any tool is watched,
// whether the tray icon is up).

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::factory {
class EphemeralFactory;
}

namespace quorvel::shell {

// NoticesFlag: the last check found a tool with notices switched on.
std::atomic<bool>& notices_flag();
// TrayIconShown: the tray icon has been made in this run.
std::atomic<bool>& tray_icon_shown();

// Makes the tray icon; false when it could not be made. The window layer
// installs it at start-up; without one (a headless run) no tray is made.
using TrayIconMaker = std::function<bool()>;
void set_tray_icon_maker(TrayIconMaker maker);
// Sets TrayIconShown in one swap; when it was clear, makes the icon and
// clears the flag again when that fails.
void show_tray_icon();

using NoticeShower = std::function<std::expected<void, std::string>(std::string_view title, std::string_view body)>;

// Runs collect_flag_notices over the factory, stores its flag in
// NoticesFlag, makes the tray icon when the flag is set, and shows each due
// notice (platform::show_notification unless `show` is given). Answers one
// object per notice, in order: {app_id, body, error, shown, title}. Blocks
// on files and on the notifier; never fails.
core::json::Value run_notices_check(const factory::EphemeralFactory& factory, const NoticeShower& show = {});

}  // namespace quorvel::shell
