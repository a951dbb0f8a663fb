/*
 * Joins the windows, the tray, the companion server and the page commands into one running app,
 * and decides when that app may end. What keeps it going is a visible main window, a viewer heard
 * from lately or the notices flag; the close and exit rules, the viewer-closed message and the
 * keeper thread each weigh these. setup_app wires it all together in a fixed order. The callbacks
 * and threads it starts hold the AppShell's address, so the shell must stay in place for as long
 * as they can run.
 */
#include "quorvel/shell/app_shell.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <thread>

#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/bridge_hooks.hpp"
#include "quorvel/shell/bridge_port.hpp"
#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/notices.hpp"
#include "quorvel/shell/page_log.hpp"

namespace quorvel::shell {

namespace json = core::json;
using namespace std::chrono_literals;

namespace {

// Must equal the label main_window_spec sets; otherwise show_main_window would not find the window
// it made and would ask for another.
constexpr std::string_view kMainLabel = "main";

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One character of UTF-8 text: its lead byte and continuation bytes.
bool is_continuation(unsigned char c) {
  // Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF. In "é" (C3 A9) only A9 matches.
  return (c & 0xC0) == 0x80;
}

}  // namespace

void AppShell::remember_miniapp(const std::string& label, const std::string& app_id) {
  std::lock_guard guard(miniapps_lock_);
  // The first app id recorded for a label stays; a later call with the same label changes nothing.
  miniapps_.try_emplace(label, app_id);
}

std::string AppShell::miniapp_tool(std::string_view label) const {
  std::lock_guard guard(miniapps_lock_);
  auto it = miniapps_.find(label);
  // An empty string means that no mini-app was recorded for the label, as for the main window. The
  // id is copied out while the lock is held.
  return it == miniapps_.end() ? std::string() : it->second;
}

bool ends_when_unneeded(const AppShell& shell) {
  if (shell.windows == nullptr) return false;
  // A headless run that was not started in the background is the one kind with a window framework
  // that does not end by itself. True also implies that shell.windows is not null, which
  // on_instance_message relies on before it calls exit.
  return !shell.windows->headless() || shell.background;
}

bool notices_flag_set(const AppShell& shell) {
  if (shell.notices_flag) return shell.notices_flag();
  // Relaxed order is enough, since only the flag's own value is used here.
  return notices_flag().load(std::memory_order_relaxed);
}

// ---- the main window and the tray

void show_main_window(AppShell& shell) {
  if (shell.windows == nullptr) return;
  platform::WindowFramework& windows = *shell.windows;
  if (windows.has_window(kMainLabel)) {
    (void)windows.show(kMainLabel);
    (void)windows.unminimize(kMainLabel);
    (void)windows.focus(kMainLabel);
    // An existing window is brought back, even when hidden or minimized, and no second one is made
    // under the same label.
    return;
  }
  // A failure (no display, say) leaves the app without a window.
  (void)windows.create_window(main_window_spec());
}

bool main_window_visible(AppShell& shell) {
  if (shell.windows == nullptr) return false;
  // A failed query counts as not visible, so it does not keep the app running.
  return shell.windows->is_visible(kMainLabel).value_or(false);
}

bool make_tray_icon(AppShell& shell) {
  if (shell.windows == nullptr) return false;
  platform::TraySpec spec;
  spec.id = "quorvel";
  spec.tooltip = std::string(kTrayTooltip);
  spec.items = {{"open", std::string(kTrayOpenText)}, {"quit", std::string(kTrayQuitText)}};
  // The handler outlives this call, so it keeps a pointer to the shell and looks at shell.windows
  // again at each click.
  AppShell* held = &shell;
  spec.on_item = [held](std::string_view id) {
    if (id == "open") show_main_window(*held);
    if (id == "quit" && held->windows != nullptr) held->windows->exit(0);
  };
  return shell.windows->show_tray(spec).has_value();
}

// ---- close and exit rules

void on_main_window_event(AppShell& shell, const std::string& label, platform::WindowEvent& event) {
  // Other windows, mini-apps included, close without any check.
  if (label != kMainLabel || event.kind != platform::WindowEventKind::CloseRequested) return;
  if (shell.viewers.live_viewer_count() > 0 || notices_flag_set(shell)) {
    // The window is hidden in place of being closed, so the process goes on serving viewers or
    // notices and show_main_window can bring the same window back.
    event.prevent = true;
    if (shell.windows != nullptr) (void)shell.windows->hide(kMainLabel);
  }
}

void on_run_event(AppShell& shell, platform::RunEvent& event) {
  switch (event.kind) {
    case platform::RunEventKind::ExitRequested:
      // A request that carries an exit code goes through even with live viewers; only one without
      // a code can be held back.
      if (!event.code && (shell.viewers.live_viewer_count() > 0 || notices_flag_set(shell))) event.prevent = true;
      break;
    case platform::RunEventKind::Exit:
      // Done at Exit and not at ExitRequested, because a request may still be prevented and the
      // running app needs its record.
      if (shell.seams.remove_instance_record) shell.seams.remove_instance_record();
      break;
  }
}

void on_instance_message(AppShell& shell, const bridge::InstanceMessage& message) {
  using Kind = bridge::InstanceMessage::Kind;
  switch (message.kind) {
    case Kind::Ping: return;
    case Kind::ShowMain: show_main_window(shell); return;
    case Kind::ViewerAlive: shell.viewers.heard(message.viewer); return;
    case Kind::ViewerClosed:
      // The viewer is forgotten before the count, or it would count itself as live. When the last
      // viewer closes, the count is 0, and with the main window hidden and the notices flag clear
      // the app ends at once, without waiting for the keeper.
      shell.viewers.forget(message.viewer);
      if (ends_when_unneeded(shell) && shell.viewers.live_viewer_count() == 0 && !main_window_visible(shell) &&
          !notices_flag_set(shell))
        shell.windows->exit(0);
      return;
  }
}

// ---- the viewer keeper

void viewer_keeper(ViewerRegistry& viewers, const KeeperOps& ops) {
  // The wait comes first so that a window or viewer has time to appear; a check right at the start
  // could find neither and end the app.
  ops.sleep(kKeeperFirstPass);
  while (true) {
    // This covers viewers that vanish without a ViewerClosed message. Their entry goes stale 35 s
    // after they were last heard, and the next pass no longer counts it.
    const bool none_left = viewers.live_viewer_count() == 0;
    if (none_left && !ops.main_visible() && !ops.notices_flag()) {
      ops.exit_app(0);
      return;
    }
    ops.sleep(kKeeperInterval);
  }
}

// The operations refer to the shell and do not copy it, so each pass sees its current state.
KeeperOps keeper_ops(AppShell& shell) {
  KeeperOps ops;
  ops.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  ops.main_visible = [&shell] { return main_window_visible(shell); };
  ops.notices_flag = [&shell] { return notices_flag_set(shell); };
  ops.exit_app = [&shell](int code) {
    if (shell.windows != nullptr) shell.windows->exit(code);
  };
  return ops;
}

// ---- mini-app windows

std::string miniapp_window_label(std::string_view app_id) {
  std::string label = "miniapp-";
  for (std::size_t i = 0; i < app_id.size(); ++i) {
    // "café.1" becomes "miniapp-caf--1": the lead byte of "é" gives one "-", its second byte gives
    // nothing, and the "." gives the other. The prefix is what window_has_capability looks for.
    const auto c = static_cast<unsigned char>(app_id[i]);
    if (is_ascii_alnum(c)) {
      label += static_cast<char>(c);
    } else if (!is_continuation(c)) {
      // One "-" a character, however many bytes it takes.
      label += '-';
    }
  }
  return label;
}

std::string miniapp_window_address(std::uint16_t port, std::string_view app_id) {
  return "http://127.0.0.1:" + std::to_string(port) + "/api/apps/" + std::string(app_id) + "/html";
}

core::Result<std::string> open_miniapp_window(AppShell& shell, std::string_view app_id, std::string_view title,
                                              std::uint16_t port) {
  // Each failure is a whole sentence, shown as it stands.
  constexpr auto worded = core::CoreError::Mark::Worded;
  const std::string label = miniapp_window_label(app_id);
  if (shell.windows != nullptr && shell.windows->has_window(label)) {
    (void)shell.windows->show(label);
    (void)shell.windows->focus(label);
    // An open window is reused before the address is looked at, so the title and port of this call
    // have no effect on it.
    return label;
  }
  const std::string address = miniapp_window_address(port, app_id);
  // An app id such as "my notes" puts a space in the address and is refused here, before a window
  // is made or a label recorded.
  if (platform::url_origin(address).empty() || address.find_first_of(" \t\r\n") != std::string::npos)
    return std::unexpected(core::CoreError::validation("Invalid Mini-App URL '" + core::unicode::clip_input(address) +
                                                       "': the address is not an absolute URL")
                               .marked(worded));
  if (shell.windows == nullptr)
    return std::unexpected(
        core::CoreError::process("Failed to spawn app window: there is no window framework").marked(worded));
  platform::WindowSpec spec;
  spec.label = label;
  spec.title = std::string(title);
  // The page presents its own tool's token to the bridge, which opens that
  // tool's routes only (the page is the tool's generated one).
  spec.url = address;
  // The token is added only after the address check, so the error text that quotes the address
  // never contains it. Without a bridge or a pairing token the page opens with no token.
  if (shell.bridge && !shell.bridge->pairing_token.empty())
    spec.url += "?token=" + bridge::tool_page_token(shell.bridge->pairing_token, app_id);
  spec.width = 1280;
  spec.height = 840;
  spec.min_width = 760;
  spec.min_height = 560;
  spec.decorations = true;
  // Recorded before the window is made, because its page may send a command as soon as it loads
  // and handle_app_ipc finds the tool by this label. The entry stays when creation fails.
  shell.remember_miniapp(label, std::string(app_id));
  auto made = shell.windows->create_window(spec);
  if (!made)
    return std::unexpected(core::CoreError::process("Failed to spawn app window: " + core::shown_text(made.error()))
                               .marked(worded));
  return label;
}

// ---- the page's IPC

ShellHooks app_shell_hooks(AppShell& shell) {
  ShellHooks hooks = default_shell_hooks();
  AppShell* held = &shell;
  hooks.open_miniapp_window = [held](std::string_view app_id, std::string_view title, std::uint16_t port) {
    return open_miniapp_window(*held, app_id, title, port);
  };
  return hooks;
}

void handle_app_ipc(Dispatcher& dispatcher, AppShell& shell, platform::IpcCall call, platform::IpcResolver resolve) {
  // The resolver is shared because two places may need it: the reply the dispatcher gives, perhaps
  // after this function has returned, and the not-found branch at the end.
  auto slot = std::make_shared<platform::IpcResolver>(std::move(resolve));
  const auto answer = [slot](CommandReply reply) {
    if (!*slot) return;
    auto resolve_now = std::move(*slot);
    if (reply)
      resolve_now(platform::IpcResult::answer(reply->take_json_text()));
    else
      resolve_now(platform::IpcResult::refusal(core::shown_text(reply.error())));
  };

  InvokePayload payload;
  // Arguments that do not parse leave payload.args at its default, and the command is still
  // dispatched.
  if (auto args = json::parse(call.args_json)) payload.args = std::move(*args);
  InvokeMessage message;
  message.command = call.command;
  message.payload = std::move(payload);
  message.window = CallingWindow{call.window_label, true, shell.miniapp_tool(call.window_label)};
  message.resolve = answer;
  // The refusal callback gets its own copy of the label, since call is gone once this function
  // returns.
  const std::string label = call.window_label;
  message.refused = [label](std::string_view refusal) { record_page_problem(label, "refused", refusal); };
  // A false answer from invoke is treated as an unknown command: the page gets a refusal, and the
  // same text goes to the page log.
  if (!dispatcher.invoke(std::move(message)) && *slot) {
    const std::string missing = "command " + core::unicode::clip_input(call.command) + " not found";
    record_page_problem(label, "refused", missing);
    (std::move(*slot))(platform::IpcResult::refusal(missing));
  }
}

// ---- the set-up hook

void setup_app(AppShell& shell) {
  // 1-2. The companion server, on the shared runtime; it binds, serves and
  // records its port.
  if (shell.bridge) {
    bridge::ServerStart start;
    start.shell_state_folder = shell_state_folder();
    AppShell* held = &shell;
    // The instance record needs the port actually bound, so it is written from this callback and
    // not during set-up.
    start.on_bound = [held](std::uint16_t port) {
      if (held->seams.write_instance_record) held->seams.write_instance_record(port, held->instance_token);
    };
    // Set-up does not wait for the server, so the main window may open before the port is bound.
    // The bridge must outlive this detached task.
    boost::asio::co_spawn(core::runtime(), bridge::start_companion_server(*shell.bridge, std::move(start)),
                          boost::asio::detached);
    // Notes that were waiting when the app last ended (or were put back
    // because it ended while they were read) are added now, not only at the
    // next note a phone sends.
    if (shell.bridge->outbox)
      boost::asio::co_spawn(core::runtime(), bridge::flush_outbox_unanswered(*shell.bridge), boost::asio::detached);
  }
  // 3. Tool service requests.
  if (shell.state != nullptr) bridge::set_service_hook(make_tool_service_future(shell.state->connectors));
  // 4. Instance messages.
  {
    AppShell* held = &shell;
    bridge::set_instance_hook(shell.instance_token,
                              [held](bridge::InstanceMessage message) { on_instance_message(*held, message); });
  }
  // 5. The main window.
  if (!shell.background) show_main_window(shell);
  // 6. Front-end assets.
  if (shell.context != nullptr) {
    // The hook copies only the span, so the asset array itself must stay alive as long as the hook
    // is set.
    const std::span<const EmbeddedAsset> assets = shell.context->assets;
    bridge::set_asset_hook([assets](std::string_view path) { return render_front_end_asset(assets, path); });
  }
  // The notices check makes the tray icon through this.
  {
    AppShell* held = &shell;
    // Set before the notices thread starts below, so that its first check already finds the maker.
    set_tray_icon_maker([held] { return make_tray_icon(*held); });
  }
  // 7. The background threads.
  if (shell.windows != nullptr) {
    // Each starter is optional, and one that is not set is skipped. Without a window framework
    // none of them runs.
    if (shell.seams.start_notices_thread && shell.state != nullptr)
      shell.seams.start_notices_thread(*shell.windows, *shell.state);
    if (shell.seams.start_update_thread) shell.seams.start_update_thread();
    if (shell.seams.start_watchdog) shell.seams.start_watchdog(*shell.windows);
    if (shell.seams.start_crash_test) shell.seams.start_crash_test(*shell.windows);
  }
  // The keeper is started only for a run that may end by itself; any other would be closed by its
  // first pass with nothing visible.
  if (!ends_when_unneeded(shell)) return;
  try {
    // The thread is detached and never joined, so the shell and its viewer table must last until
    // the process ends. Failure to create a thread arrives as std::system_error.
    spawn_reporting_thread("", [ops = keeper_ops(shell), &shell] { viewer_keeper(shell.viewers, ops); }).detach();
  } catch (const std::system_error&) {
    shell.seams.internal_failure("failed to spawn thread");
  }
}

}  // namespace quorvel::shell
