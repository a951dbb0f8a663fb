#pragma once
// The shell's flag-notice check: which tools want their flagged rows
// announced, one desktop notification per due notice, and the two
// process-wide flags the settings page reads (whether any tool is watched,
// whether the tray icon is up).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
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
// installs it at start-up and carries the work over to the main thread
// itself (it is called from the notices thread and from command threads);
// without one (a headless run) no tray is made.
using TrayIconMaker = std::function<bool()>;
void set_tray_icon_maker(TrayIconMaker maker);
// Sets TrayIconShown in one swap; when it was clear, makes the icon and
// clears the flag again when that fails.
void show_tray_icon();

using NoticeShower = std::function<core::Result<void>(std::string_view title, std::string_view body)>;

// Runs collect_flag_notices over the factory, stores its flag in
// NoticesFlag, makes the tray icon when the flag is set, and shows each due
// notice (platform::show_notification unless `show` is given). Answers one
// object per notice, in order: {app_id, body, error, shown, title}. Blocks
// on files and on the notifier; never fails.
core::json::Value run_notices_check(const factory::EphemeralFactory& factory, const NoticeShower& show = {});

// A notice the start has for the person, shown once, as the notices thread
// begins: what the start found damaged and put right, and where it kept it.
struct StartNotice {
  std::string title;
  std::string text;
};
// The notice of an outbox file that could not be read at the start, kept
// aside as `file` for `reason`, with a new outbox made in its place.
StartNotice kept_outbox_notice(const std::filesystem::path& file, std::string_view reason);

// A start that ends before it shows anything (another copy holds the data
// folder and does not answer, the tool asked for is gone): `text` as a line
// on the error stream and, where a display is named (a start from the
// desktop, whose error stream nobody reads), as a desktop notice under
// `title` too. A notice that cannot be shown is said on the error stream.
void tell_start_failure(std::string_view title, std::string_view text);

// The notices thread's timing: the first check 20 s after the start, then
// one every 300 s counted from the end of the last.
struct NoticesTiming {
  std::chrono::milliseconds first{20000};
  std::chrono::milliseconds every{300000};
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: sleep_for
};
// The thread's body: waits, checks, waits, checks ... without end.
void notices_loop(const std::function<void()>& check, const NoticesTiming& timing);
// Starts the notices thread over the app's factory (results discarded),
// which first shows the start's notices, each once. A thread that cannot be
// started is the internal failure "failed to spawn thread".
void start_notices_thread(std::shared_ptr<const factory::EphemeralFactory> factory, NoticesTiming timing = {},
                          std::vector<StartNotice> at_start = {});

}  // namespace quorvel::shell
