#pragma once
// The window framework: our own small layer over GTK 3 and WebKitGTK 4.1 that
// gives the shell its windows, their web views, the app's custom scheme, the
// page's IPC, the tray icon and the event loop. Without a display (no DISPLAY
// or WAYLAND_DISPLAY, or GTK cannot open one) the same interface runs
// headless: no window can be made, and the event loop is a plain wait for
// work posted to the main thread until something asks for an exit.
//
// No GTK type appears here; the GTK side lives in platform/window/ and is
// built as a module beside the program (libquorvel-window.so), loaded only
// when there is a display.
//
// Threads: run() owns the calling (main) thread. Every window and tray
// operation may be called from any thread: off the main thread it is carried
// over to the main thread and waited for. Handlers in FrameworkConfig are
// called on the main thread, except the IPC resolver, which may be called
// from any thread once.
//
// The page side of the IPC (for the front end's command client). Inside every
// window the top frame finds, before any page script runs:
//
//   window.__QUORVEL_IPC__.invoke(command, args) -> Promise
//       resolves with the command's JSON answer (already parsed), rejects
//       with the error's text (a string);
//   window.__QUORVEL_IPC__.windowOp(op) -> Promise
//       op is "minimize", "toggle_maximize", "close", "is_maximized" (answers
//       a boolean) or "start_dragging" (call it from a mousedown on the
//       page's own title bar); the others answer null.
//
// window.__QUORVEL__ names the same object (the tool page's app script looks
// for that name). The object cannot be replaced by page scripts, and frames
// inside the page do not get it.
//
// The same script hands the framework what the page could not do: errors
// nothing caught, promises rejected with nobody to handle them, and what
// the page writes with console.error (on_page_problem).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/error.hpp"

namespace quorvel::platform {

// 8-bit RGBA pixels, row by row.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::string pixels;  // width * height * 4 bytes
};

struct WindowSpec {
  std::string label;
  std::string title;
  // The page: an address on the app's scheme ("quorvel://localhost/...") or
  // an http address on the loopback interface. The window's page may never
  // leave this address's origin, and its frames only go to it and to the
  // app's own pages (FrameworkConfig::own_page): navigations and new
  // windows elsewhere are refused before any request is made, and a link a
  // person clicks that leads elsewhere is handed to the desktop's browser.
  std::string url;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  // The system frame; the app's pages draw their own title bar.
  bool decorations = false;
  bool visible = true;
  bool focused = true;
  std::optional<RgbaImage> icon;
};

// One answer of the custom scheme.
struct SchemeAnswer {
  unsigned status = 200;
  std::string mime_type;
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> headers;
};
// Given the request's path (with its query, without scheme and host); none
// answers 404.
using SchemeHandler = std::function<std::optional<SchemeAnswer>(std::string_view path)>;

// One call of window.__QUORVEL_IPC__.invoke.
struct IpcCall {
  std::string window_label;
  std::string command;
  // The compact JSON text of the page's argument object ("{}" when none).
  std::string args_json;
};
struct IpcResult {
  bool ok = false;
  // ok: the answer's JSON text; otherwise the rejection's text.
  std::string text;
  static IpcResult answer(std::string json_text) { return {true, std::move(json_text)}; }
  static IpcResult refusal(std::string message) { return {false, std::move(message)}; }
};
// Must be called exactly once, from any thread. Dropping it uncalled rejects
// the page's promise with "no answer".
using IpcResolver = std::move_only_function<void(IpcResult)>;
using IpcHandler = std::function<void(IpcCall call, IpcResolver resolve)>;

enum class WindowEventKind { CloseRequested, Destroyed };
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
  // Set by the handler of CloseRequested to keep the window.
  bool prevent = false;
};

enum class RunEventKind {
  // An exit was asked for: with a code by exit(), without one when the last
  // window has closed.
  ExitRequested,
  // The loop is ending; the last event.
  Exit,
};
struct RunEvent {
  RunEventKind kind = RunEventKind::ExitRequested;
  std::optional<int> code;
  // Set by the handler of ExitRequested (without a code) to keep running.
  bool prevent = false;
};

struct TrayItem {
  std::string id;
  std::string text;
};
struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayItem> items;
  // Called on the main thread with the chosen item's id.
  std::function<void(std::string_view id)> on_item;
};

// Something a window's page could not do.
struct PageProblem {
  // "error": thrown and caught by nothing; "rejection": a promise rejected
  // with nobody to handle it; "console": a failure the page wrote with
  // console.error; "refused": a call of the page the framework refused.
  std::string kind;
  // As the page gave it (a message, where it happened, the stack), or the
  // refusal; at most a few thousand bytes, any bytes.
  std::string text;
};

// The reasons on_page_failed gives for a page process that crashed, ran out
// of memory, was ended by the program, or ended for a reason not known.
inline constexpr std::string_view kPageCrashedReason = "the page process crashed";
inline constexpr std::string_view kPageOutOfMemoryReason = "the page process ran out of memory";
inline constexpr std::string_view kPageEndedOnPurposeReason = "the page process was ended";
inline constexpr std::string_view kPageEndedReason = "the page process ended";

struct FrameworkConfig {
  // The desktop's name for the program (window class, tray).
  std::string application_id = "quorvel";
  std::string program_name = "Quorvel";
  // The custom scheme whose host "localhost" serves the handler's answers.
  std::string scheme = "quorvel";
  SchemeHandler scheme_handler;
  IpcHandler ipc;
  std::function<void(const std::string& label, WindowEvent& event)> on_window_event;
  std::function<void(RunEvent& event)> on_run_event;
  // A window drew itself for the first time after its page finished
  // loading (once per window).
  std::function<void(const std::string& label)> on_first_paint;
  // A window's page process ended (crashed, ran out of memory, or was ended).
  std::function<void(const std::string& label, std::string_view reason)> on_page_failed;
  // A window's page could not do something (on the main thread).
  std::function<void(const std::string& label, const PageProblem& problem)> on_page_problem;
  // PNG bytes of the default window and tray icon; empty: none.
  std::string default_icon_png;
  // Whether an address is one of the app's own pages besides a window's own
  // origin (the companion bridge), where a window's frames may go. Asked on
  // any thread, at every navigation; null: none.
  std::function<bool(std::string_view address)> own_page;
  // Where downloads go; empty: the XDG download folder (else ~/Downloads).
  std::filesystem::path download_folder;
  // Never try to open a display.
  bool force_headless = false;
};

class WindowFramework {
 public:
  virtual ~WindowFramework() = default;

  virtual bool headless() const = 0;

  // Windows by label. A second window with a label in use is refused.
  //
  // What these answer when they fail is worded for a person as it stands
  // (a missing window or display as NotFound, anything else marked Worded),
  // so whoever shows it shows core::shown_text of it.
  virtual core::Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) = 0;
  // None when there is no such window or it cannot say.
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<bool> is_maximized(std::string_view label) = 0;
  // Each false when there is no such window.
  virtual bool show(std::string_view label) = 0;
  virtual bool hide(std::string_view label) = 0;
  virtual bool focus(std::string_view label) = 0;
  virtual bool unminimize(std::string_view label) = 0;
  virtual bool minimize(std::string_view label) = 0;
  virtual bool toggle_maximize(std::string_view label) = 0;
  // Asks to close, as the window's close button does (the close handler may
  // keep it).
  virtual bool close(std::string_view label) = 0;
  // Starts moving the window with the mouse button last pressed on its page.
  virtual bool start_dragging(std::string_view label) = 0;
  virtual bool reload(std::string_view label) = 0;
  virtual core::Result<void> set_icon(std::string_view label, const RgbaImage& icon) = 0;
  virtual std::optional<std::string> current_url(std::string_view label) = 0;
  // Runs a script in the window's page and answers its result as JSON text
  // (for tests and diagnosis).
  virtual core::Result<std::string> evaluate_script(std::string_view label, std::string_view script) = 0;
  // Saves what the window shows as a PNG file.
  virtual core::Result<void> save_snapshot(std::string_view label, const std::filesystem::path& png) = 0;

  // The tray icon with its menu; at most one.
  virtual core::Result<void> show_tray(const TraySpec& spec) = 0;

  virtual bool on_main_thread() const = 0;
  // Queues work for the main thread; false when the loop has ended.
  virtual bool run_on_main(std::function<void()> work) = 0;
  // Runs the event loop on the calling thread until an exit goes through;
  // answers the exit code.
  virtual int run() = 0;
  // An explicit exit with a code; from any thread.
  virtual void exit(int code) = 0;
};

// The GTK side's module, beside the program.
inline constexpr std::string_view kWindowModuleName = "libquorvel-window.so";

// Whether the environment names a display at all.
bool display_named();

// GTK (the window module) when a display is named, the module loads and
// the display opens; headless otherwise.
std::unique_ptr<WindowFramework> make_window_framework(FrameworkConfig config);
std::unique_ptr<WindowFramework> make_headless_framework(FrameworkConfig config);

// Whether `url` lies in the origin of `home` (scheme, host and port equal).
bool same_origin(std::string_view url, std::string_view home);
// The origin of an absolute address: "scheme://host[:port]"; empty when it
// has none.
std::string url_origin(std::string_view url);

}  // namespace quorvel::platform
