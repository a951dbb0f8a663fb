// The seams as the program fills them: the real single instance, crash
// reports, watchdog, notices and updates.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/whole_file.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/instance.hpp"
#include "quorvel/shell/notices.hpp"
#include "quorvel/shell/shell_seams.hpp"
#include "quorvel/shell/updates.hpp"
#include "quorvel/shell/watchdog.hpp"

namespace quorvel::shell {

namespace {

// The title of the notice of a start that gave way to another copy.
constexpr std::string_view kNotStartedTitle = "Quorvel did not start";

// This run's pairing token as the running app keeps it for the person
// running it (0600); empty when it cannot be read.
std::string kept_pairing_token() {
  const auto text = core::read_whole_file(core::app_data_dir() / bridge::kPairingTokenFileName);
  if (!text || !core::json::is_valid_utf8(*text)) return {};
  return std::string(core::unicode::trim(*text));
}

// Whether the window exists, asked on the main thread without waiting for
// it long: the watchdog must go on when the main thread is stuck, so a
// window it cannot ask about counts as still there (its page is then not
// judged, the main thread's lag already is). A loop that has ended has no
// windows.
bool window_exists_unless_stuck(platform::WindowFramework& windows, std::string_view label) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  platform::WindowFramework* held = &windows;
  if (!windows.run_on_main([held, answer, label = std::string(label)] { answer->set_value(held->has_window(label)); }))
    return false;
  if (answered.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return true;
  return answered.get();
}

}  // namespace

ShellSeams program_shell_seams() {
  ShellSeams seams = default_shell_seams();

  seams.install_crash_handling = [](std::string_view kind) { install_crash_handling(kind); };
  // Reported, then thrown to guard_main (exit code 101).
  seams.internal_failure = [](std::string_view message) { internal_failure(std::string(message)); };
  seams.page_failed = [](platform::WindowFramework& windows, const std::string& label, std::string_view reason) {
    platform::WindowFramework* held = &windows;
    on_page_process_failed(reason, [held, label] { (void)held->reload(label); });
  };
  seams.start_crash_test = [](platform::WindowFramework& windows) {
    platform::WindowFramework* held = &windows;
    CrashTestSeams test;
    test.run_script_in_page = [held](std::string_view script) {
      for (std::string_view label : {std::string_view("main"), std::string_view("tool")}) {
        if (!held->has_window(label)) continue;
        (void)held->evaluate_script(label, script);
        return;
      }
    };
    test.post_to_main_thread = [held](std::function<void()> task) { (void)held->run_on_main(std::move(task)); };
    std::thread thread = start_crash_test(std::move(test));
    if (thread.joinable()) thread.detach();
  };

  seams.hand_over_to_running_copy = [](bool background) -> std::optional<int> {
    const InstanceClaimed claimed = claim_single_instance(background, instance_wait_from_environment());
    switch (claimed.claim) {
      case InstanceClaim::BecomeApp: return std::nullopt;
      case InstanceClaim::HandedOver: return 0;
      case InstanceClaim::Blocked:
      case InstanceClaim::NoLock: break;
    }
    tell_start_failure(kNotStartedTitle, claimed.message);
    return 1;
  };
  seams.write_instance_record = [](std::uint16_t port, std::string_view token) { write_instance_record(port, token); };
  seams.remove_instance_record = [] { remove_instance_record(); };
  seams.ensure_main_instance = []() -> std::optional<RunningAppLink> {
    const std::optional<Running> record = ensure_main_instance(instance_wait_from_environment());
    if (!record) return std::nullopt;
    RunningAppLink link;
    link.port = record->port;
    link.post = [running = *record](std::string_view action, const core::json::Value& body) {
      return post_instance(running, action, body);
    };
    // The viewer runs as the same person as the app, whose token file it may
    // read; its page is the app's own front end, as in the main window.
    link.bridge_token = kept_pairing_token();
    link.find_app_title = [running = *record, token = link.bridge_token](std::string_view app_id) {
      return find_app_title(running, app_id, {}, token);
    };
    return link;
  };

  seams.start_notices_thread = [](platform::WindowFramework&, const AppState& state) {
    std::vector<StartNotice> at_start;
    if (state.bridge.outbox) {
      if (auto kept = bridge::outbox_kept_aside(*state.bridge.outbox))
        at_start.push_back(kept_outbox_notice(kept->file, kept->reason));
    }
    start_notices_thread(state.factory, {}, std::move(at_start));
  };
  seams.start_update_thread = [] { (void)start_update_thread(shared_update_state()); };
  seams.start_watchdog = [](platform::WindowFramework& windows) {
    platform::WindowFramework* held = &windows;
    WatchdogSeams watchdog = default_watchdog_seams();
    watchdog.window_exists = [held](std::string_view label) { return window_exists_unless_stuck(*held, label); };
    watchdog.post_to_main_thread = [held](std::function<void()> task) { (void)held->run_on_main(std::move(task)); };
    watchdog.reload_page = [held](std::string_view label) {
      (void)held->run_on_main([held, label = std::string(label)] { (void)held->reload(label); });
    };
    // Without it the app goes on unwatched.
    (void)start_watchdog(std::move(watchdog));
  };
  return seams;
}

}  // namespace quorvel::shell
