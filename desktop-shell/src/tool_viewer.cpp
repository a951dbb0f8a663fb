#include "quorvel/shell/tool_viewer.hpp"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/tool_app_icons.hpp"
#include "quorvel/platform/shortcuts.hpp"
#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/bridge_port.hpp"
#include "quorvel/shell/caller_rules.hpp"
#include "quorvel/shell/command_args.hpp"
#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/notices.hpp"
#include "quorvel/shell/page_log.hpp"

namespace quorvel::shell {

namespace json = core::json;

namespace {

// The viewer's messages to the app. Once the closing message has gone, no
// heartbeat follows it: a late first beat of the heartbeat thread (a window
// that fails at once) would otherwise make the app count a viewer that is
// gone for another 35 s.
class ViewerMessages {
 public:
  explicit ViewerMessages(std::function<bool(std::string_view, const json::Value&)> post) : post_(std::move(post)) {}

  // False once the closing message has gone: the heartbeat then stops.
  bool alive(const json::Value& body) {
    std::lock_guard guard(lock_);
    if (closed_) return false;
    if (post_) (void)post_("viewer-alive", body);
    return true;
  }
  void closed(const json::Value& body) {
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
    if (post_) (void)post_("viewer-closed", body);
  }

 private:
  std::function<bool(std::string_view, const json::Value&)> post_;
  std::mutex lock_;
  bool closed_ = false;
};

// The heartbeat thread's body: `viewer-alive` at once, then every
// `every`, until the closing message has gone.
void viewer_heartbeat(const std::shared_ptr<ViewerMessages>& messages, const json::Value& alive,
                      std::chrono::milliseconds every) {
  while (messages->alive(alive)) std::this_thread::sleep_for(every);
}

// The run-event handler: the loop's final exit tells the app the viewer
// closed.
void on_viewer_run_event(ViewerMessages& messages, const json::Value& closing, const platform::RunEvent& event) {
  if (event.kind == platform::RunEventKind::Exit) messages.closed(closing);
}

// The setup: window "tool" on the tool's page, then the crash test.
core::Result<void> build_tool_window(platform::WindowFramework& windows, const ShellSeams& seams, std::string address,
                                     std::string title, std::optional<platform::RgbaImage> icon) {
  platform::WindowSpec spec;
  spec.label = "tool";
  spec.title = std::move(title);
  spec.url = std::move(address);
  spec.width = 1180;
  spec.height = 800;
  spec.min_width = 640;
  spec.min_height = 480;
  spec.decorations = false;
  spec.icon = std::move(icon);
  if (auto made = windows.create_window(spec); !made) return std::unexpected(std::move(made.error()));
  if (seams.start_crash_test) seams.start_crash_test(windows);
  return {};
}

}  // namespace

std::string percent_encode_title(std::string_view title) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : title) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string viewer_key(std::uint32_t pid, std::string_view app_id) {
  return std::to_string(pid) + ":" + std::string(app_id);
}

std::string tool_window_address(std::string_view app_id, std::uint16_t port, std::string_view title,
                                std::string_view bridge_token) {
  std::string address = std::string(kAppOrigin) + "/index.html?toolwindow=" + std::string(app_id) +
                        "&port=" + std::to_string(port) + "&title=" + percent_encode_title(title);
  if (!bridge_token.empty()) address += "&token=" + percent_encode_title(bridge_token);
  return address;
}

json::Value viewer_heartbeat_body(std::string_view key, std::string_view app_id) {
  json::Value body = json::Value::object();
  body["viewer"] = std::string(key);
  body["app_id"] = std::string(app_id);
  return body;
}

json::Value viewer_closing_body(std::string_view key) {
  json::Value body = json::Value::object();
  body["viewer"] = std::string(key);
  return body;
}

void viewer_invoke_handler(platform::WindowFramework& windows, std::string_view app_id, platform::IpcCall call,
                           platform::IpcResolver resolve) {
  const auto refuse = [&](std::string text) { resolve(platform::IpcResult::refusal(std::move(text))); };
  // A call the viewer has not got, or that the window may not make, is
  // kept in the page log as well.
  const auto refuse_call = [&](std::string text) {
    record_page_problem(call.window_label, "refused", text);
    refuse(std::move(text));
  };
  InvokePayload payload;
  if (auto args = json::parse(call.args_json)) payload.args = std::move(*args);
  const CallingWindow window{call.window_label, true, std::string(app_id)};

  if (call.command == "snap_layouts") {
    if (auto refused = caller_refusal(window, call.command, payload)) return refuse_call(std::move(*refused));
    return resolve(platform::IpcResult::answer("null"));
  }
  if (call.command != "set_tool_window_icon")
    return refuse_call("command " + core::unicode::clip_input(call.command) + " not found");

  CommandArgs args(call.command, payload);
  auto id = args.text("appId");
  if (!id) return refuse(core::shown_text(id.error()));
  auto rgba = args.text("rgba");
  if (!rgba) return refuse(core::shown_text(rgba.error()));
  if (auto refused = caller_refusal(window, call.command, payload)) return refuse_call(std::move(*refused));
  const auto folder = shell_state_folder();
  if (!folder) return refuse("no data folder");
  auto pixels = factory::save_tool_icon_rgba(*folder, *id, *rgba);
  if (!pixels) return refuse("not an icon");
  platform::RgbaImage icon{64, 64, std::move(*pixels)};
  if (auto set = windows.set_icon(call.window_label, icon); !set) return refuse(core::shown_text(set.error()));
  resolve(platform::IpcResult::answer("null"));
}

int run_tool_viewer(
    std::string_view app_id, const AppContext& context, const ShellSeams& seams,
    const std::function<std::unique_ptr<platform::WindowFramework>(platform::FrameworkConfig)>& make_windows) {
  const std::string id(app_id);
  // 1. Its identity on the desktop: the window class the tool's shortcut
  // names (StartupWMClass).
  const std::string window_class = platform::tool_app_user_model_id(id);

  // 2-3. The running app, and the tool's title in it.
  std::optional<RunningAppLink> app = seams.ensure_main_instance ? seams.ensure_main_instance() : std::nullopt;
  // Opened from a shortcut on the desktop, nobody reads the error stream:
  // what ends the viewer is also said in a notice there.
  if (!app) {
    tell_start_failure(kToolNotOpenedTitle, kAppDidNotStartText);
    return 1;
  }
  std::optional<std::string> title = app->find_app_title ? app->find_app_title(id) : std::nullopt;
  if (!title) {
    tell_start_failure(kToolNotOpenedTitle, kToolGoneText);
    return 1;
  }

  // 4-6. The viewer key and the heartbeat: one message now, then one from
  // the heartbeat thread at once and every 10 s until the closing message.
  const std::string key = viewer_key(static_cast<std::uint32_t>(::getpid()), id);
  const json::Value alive = viewer_heartbeat_body(key, id);
  auto messages = std::make_shared<ViewerMessages>(app->post);
  try {
    spawn_reporting_thread("", [messages, alive, every = seams.viewer_heartbeat_every] {
      viewer_heartbeat(messages, alive, every);
    }).detach();
  } catch (const std::system_error&) {
    seams.internal_failure("failed to spawn thread");
    return 101;
  }
  (void)messages->alive(alive);

  // 7-8. The window's page and the tool's stored icon.
  const std::string address = tool_window_address(id, app->port, *title, app->bridge_token);
  std::optional<platform::RgbaImage> icon;
  if (const auto folder = shell_state_folder()) {
    if (auto pixels = factory::read_tool_icon_rgba(*folder, id)) icon = platform::RgbaImage{64, 64, std::move(*pixels)};
  }

  // 9. A window framework of the viewer's own: no state, hooks or threads
  // of the app.
  platform::WindowFramework* windows_ref = nullptr;
  platform::FrameworkConfig config;
  config.application_id = window_class;
  config.program_name = *title;
  config.scheme = std::string(kAppScheme);
  config.scheme_handler = [&context](std::string_view path) { return scheme_answer(context, path); };
  config.default_icon_png = context.default_icon_png;
  config.own_page = [port = app->port](std::string_view address) { return is_bridge_page(address, port); };
  config.ipc = [&windows_ref, id](platform::IpcCall call, platform::IpcResolver resolve) {
    if (windows_ref == nullptr) return resolve(platform::IpcResult::refusal("no window"));
    viewer_invoke_handler(*windows_ref, id, std::move(call), std::move(resolve));
  };
  config.on_page_failed = [&windows_ref, &seams](const std::string& label, std::string_view reason) {
    if (windows_ref != nullptr && seams.page_failed) seams.page_failed(*windows_ref, label, reason);
  };
  config.on_page_problem = [](const std::string& label, const platform::PageProblem& problem) {
    record_page_problem(label, problem.kind, problem.text);
  };
  add_page_log_secret(app->bridge_token);
  const json::Value closing = viewer_closing_body(key);
  config.on_run_event = [messages, closing](platform::RunEvent& event) {
    on_viewer_run_event(*messages, closing, event);
  };
  std::unique_ptr<platform::WindowFramework> windows = make_windows(std::move(config));
  windows_ref = windows.get();

  const auto fail_window = [&](std::string error) {
    tell_start_failure(kToolNotOpenedTitle, std::string(kToolWindowFailedText) + error);
    messages->closed(closing);
    return 1;
  };
  if (!windows) return fail_window("the window framework could not start");

  if (auto built = build_tool_window(*windows, seams, address, *title, std::move(icon)); !built) {
    return fail_window(core::shown_text(built.error()));
  }

  // 11. The loop; closing the window ends it with 0. The framework stays
  // until the process ends, as the app's does: the heartbeat thread and the
  // page's pending answers may still reach it.
  return windows.release()->run();
}

}  // namespace quorvel::shell
