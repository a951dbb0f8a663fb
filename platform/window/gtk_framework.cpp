// The window framework on GTK 3 and WebKitGTK 4.1, with the tray icon on
// Ayatana AppIndicator. Everything GTK is touched on the main thread only;
// calls from other threads are carried over with g_main_context_invoke and
// waited for.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/platform/open_outside.hpp"
#include "quorvel/platform/window_framework.hpp"

namespace quorvel::platform {

namespace json = core::json;

namespace {

// Must stay the same as the name that kIpcScriptHead looks up in messageHandlers. It is passed on
// through data(), which works because a literal ends in a null byte.
constexpr std::string_view kHandlerName = "quorvelIpc";
// How long a thread waits for the main thread to do a window operation.
constexpr auto kMainWait = std::chrono::seconds(20);
// How long a window that is closed, or the program that ends, waits for its
// page to save what it holds (a page that hangs does not keep it open).
constexpr guint kPageSaveWaitMs = 2500;
// Run in a page before its window closes: what it registered with
// whenClosing, awaited.
constexpr std::string_view kClosingScript =
    "const ipc = window.__QUORVEL_IPC__;\n"
    "if (ipc && typeof ipc.closing === 'function') await ipc.closing();\n"
    "return true;";

// Why a window operation failed, worded for whoever shows it as it stands.
core::CoreError no_such_window(std::string_view label) {
  return core::CoreError::not_found("There is no window " + std::string(label) + ".");
}
// What was asked for is not taken: a label missing or in use, an address
// that is not absolute, an icon that is not the size it names, a second
// tray icon.
core::CoreError refused(std::string text) {
  // The mark is set here and in not_done, so that callers pass just the sentence.
  return core::CoreError::validation(std::move(text)).marked(core::CoreError::Mark::Worded);
}
// What the toolkit or the page process could not do, or no longer can once
// the loop has ended.
core::CoreError not_done(std::string text) {
  return core::CoreError::process(std::move(text)).marked(core::CoreError::Mark::Worded);
}

// The page side of the IPC. KEY is this window's secret: a frame that is not
// the top frame never gets this script, so it cannot make a call that the
// native side accepts even though WebKit shows it the message handler.
constexpr std::string_view kIpcScriptHead = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quorvelIpc;
  if (!handler || window.__QUORVEL_IPC__) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var KEY = )JS";

// Goes on from the `var KEY = ` that kIpcScriptHead leaves open; create_window_here puts the
// quoted key between the two. An answer is an object with `ok` and `text`. When ok is true the
// text is parsed as JSON, so the native side must answer with valid JSON, "null" included;
// otherwise the text is thrown. `reporting` stops a problem that arises while one is being
// reported from starting another report. `closing` swallows the failure of a single closer, so the
// others are still awaited.
constexpr std::string_view kIpcScriptTail = R"JS(;
  function send(message) {
    message.key = KEY;
    return post(stringify(message)).then(function (reply) {
      if (reply && reply.ok === true) return parse(reply.text);
      throw (reply && typeof reply.text === 'string') ? reply.text : 'no answer';
    });
  }
  // What the page could not do goes to the application, which keeps it in
  // its logs: errors nothing caught, rejections nobody handled, and what
  // the page writes with console.error.
  var reporting = false;
  function describe(value) {
    try {
      if (value && typeof value === 'object' && 'message' in value) {
        var text = String(value.name || 'Error') + ': ' + String(value.message);
        return value.stack ? text + '\n' + String(value.stack) : text;
      }
      if (typeof value === 'string') return value;
      var json = stringify(value);
      return json === undefined ? String(value) : json;
    } catch (e) {
      return '(a value that cannot be written)';
    }
  }
  function report(kind, text) {
    if (reporting) return;
    reporting = true;
    try {
      send({ kind: 'problem', what: kind, text: String(text).slice(0, 4000) }).catch(function () {});
    } catch (e) {
    } finally {
      reporting = false;
    }
  }
  window.addEventListener('error', function (event) {
    var where = event.filename ? ' (' + event.filename + ':' + event.lineno + ':' + event.colno + ')' : '';
    report('error', (event.error !== undefined && event.error !== null ? describe(event.error) : String(event.message)) + where);
  });
  window.addEventListener('unhandledrejection', function (event) {
    report('rejection', describe(event.reason));
  });
  var consoleError = console.error;
  console.error = function () {
    report('console', Array.prototype.map.call(arguments, describe).join(' '));
    return consoleError.apply(this, arguments);
  };
  // What the page has to do before its window closes (save what is typed):
  // the window waits, a moment at most, for the promises these answer.
  var closers = [];
  var ipc = Object.freeze({
    invoke: function (command, args) {
      return send({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
    },
    windowOp: function (op) {
      return send({ kind: 'window', op: String(op) });
    },
    whenClosing: function (fn) {
      if (typeof fn !== 'function') return function () {};
      var entry = { fn: fn };
      closers.push(entry);
      return function () {
        var at = closers.indexOf(entry);
        if (at >= 0) closers.splice(at, 1);
      };
    },
    closing: function () {
      return Promise.all(closers.slice().map(function (entry) {
        try {
          return Promise.resolve(entry.fn()).catch(function () {});
        } catch (e) {
          return undefined;
        }
      })).then(function () { return true; });
    }
  });
  var fixed = { value: ipc, writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__QUORVEL_IPC__', fixed);
  Object.defineProperty(window, '__QUORVEL__', fixed);
})();)JS";

// Makes 48 hex digits from 24 random bytes.
std::string random_key() {
  unsigned char bytes[24];
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from what it has until the array is full. A negative result adds nothing and is tried again.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // The high half of the byte comes first: 0xa7 gives "a" and then "7".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// A JSON string is also a valid JavaScript literal, so the result can be put straight into script
// source.
std::string js_string(std::string_view text) {
  std::string out;
  (void)json::append_quoted(out, text);
  return out;
}

// Addresses a frame inside a page may load besides the page's own origin;
// the page's content security policy narrows these further.
// Addresses a frame may hold that reach no host: the page's own blobs and
// data, and the empty page.
bool hostless_address(std::string_view uri) {
  // Passing this test lets a navigation begin, in a frame or at the top. For the top frame
  // on_load_changed is stricter: besides the home origin it accepts just about:blank once the load
  // commits.
  return uri.starts_with("about:") || uri.starts_with("blob:") || uri.starts_with("data:");
}

// Turns the name a server suggests into a single file name. "a/b/..profile" first becomes
// "..profile" and then "profile"; "a/" and ".." leave nothing and become "download".
std::string safe_download_name(std::string_view suggested) {
  std::string name(suggested);
  if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  std::string clean;
  // Works byte by byte. The bytes of a multi-byte UTF-8 character are all above 127, so they pass
  // unchanged.
  for (unsigned char c : name) clean += (c < 32 || c == 127 || c == '\\') ? '_' : static_cast<char>(c);
  while (!clean.empty() && (clean.front() == '.' || clean.front() == ' ')) clean.erase(clean.begin());
  if (clean.empty()) clean = "download";
  // The name may hold bytes that are not UTF-8, so the conversion comes last, over the finished
  // name.
  return core::unicode::lossy_utf8(clean);
}

// Finds a name not yet taken by counting up from 2: with report.pdf present it tries "report
// (2).pdf", then "report (3).pdf". Just the last extension is split off, so archive.tar.gz becomes
// "archive.tar (2).gz".
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path first = folder / name;
  std::error_code ec;
  // A check that fails with an error counts as free. The name can also be taken between this check
  // and the download, which is why on_decide_destination forbids overwriting.
  if (!std::filesystem::exists(first, ec)) return first;
  const std::filesystem::path stem = first.stem();
  const std::filesystem::path ext = first.extension();
  for (int n = 2;; ++n) {
    std::filesystem::path next = folder / (stem.string() + " (" + std::to_string(n) + ")" + ext.string());
    if (!std::filesystem::exists(next, ec)) return next;
  }
}

// Declared ahead because the window records and pending replies below point back to the framework.
class GtkFramework;

// The record of one open window, owned by windows_. Its address is handed to the signal handlers
// as their data, so it must not move while they are connected, and on_destroy disconnects them
// from the view and the content manager before the record is freed.
struct Window {
  GtkFramework* owner = nullptr;
  std::string label;
  // The address the window was opened with. Its origin is the one that may make calls, and the
  // page is sent back here when its top frame leaves that origin.
  std::string home;
  std::string key;
  // Null once the window has been destroyed; code that walks the records checks it first.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Holds a reference of its own from create_window_here, given back in on_destroy.
  WebKitUserContentManager* content = nullptr;
  // Set at the first finished load, so that a reload does not report a first paint again.
  bool painted = false;
  // The frame clock handler's id while a first paint is awaited, otherwise zero.
  gulong paint_handler = 0;
  // The page is asked to save what it holds before the window closes: while
  // it is (`saving`, under the number of that ask), what waits for it, and
  // the timer that ends the wait; `saved` lets the next close through.
  bool saving = false;
  bool saved = false;
  // Tells a late answer or timer of an earlier ask from those of the current one.
  unsigned saving_ask = 0;
  guint saving_timer = 0;
  // Several callers can wait on one ask, for instance a close and an exit of the program.
  std::vector<std::function<void()>> after_saving;
  // The last mouse press on the page, for dragging the window.
  bool pressed = false;
  guint button = 1;
  gdouble x_root = 0;
  gdouble y_root = 0;
  // The server time of the press, which the window manager needs to tie a drag to that press.
  guint32 time = 0;
};

// Work carried over to the main thread.
struct MainWork {
  // GLib hands a callback a single pointer, so the function travels in a small heap object.
  std::function<void()> work;
};

gboolean run_main_work(gpointer data) {
  auto* item = static_cast<MainWork*>(data);
  if (item->work) item->work();
  // Tells GLib to drop the source, so the work runs once.
  return G_SOURCE_REMOVE;
}
// Freeing is left to the destroy notice rather than to run_main_work, so the item is also freed if
// its source goes away without having run.
void drop_main_work(gpointer data) {
  delete static_cast<MainWork*>(data);
}

// One pending IPC answer: the page's reply handle and the context its value
// is made in, both held until the answer goes back on the main thread.
class PendingReply {
 public:
  // Takes its own references, since the answer may be sent long after the signal handler that
  // received the message has returned.
  PendingReply(GtkFramework* owner, WebKitScriptMessageReply* reply, JSCContext* context)
      : owner_(owner), reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A copy would give back the same references a second time.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  // On the main thread.
  void send(const IpcResult& result) {
    // An answer that has been sent or released before makes this a no-op, so the page gets one
    // answer at most.
    if (reply_ == nullptr) return;
    JSCValue* value = jsc_value_new_object(context_, nullptr, nullptr);
    JSCValue* ok = jsc_value_new_boolean(context_, result.ok ? TRUE : FALSE);
    JSCValue* text = jsc_value_new_string(context_, result.text.c_str());
    jsc_value_object_set_property(value, "ok", ok);
    jsc_value_object_set_property(value, "text", text);
    webkit_script_message_reply_return_value(reply_, value);
    // The object keeps its properties alive and the reply has been given its value, so the local
    // references can go.
    g_object_unref(text);
    g_object_unref(ok);
    g_object_unref(value);
    // Clearing the handle marks the reply as answered, and the destructor then has nothing left to
    // send.
    release();
  }

  // Gives up the references without answering. The pointers are cleared, so a second call does
  // nothing.
  void release() {
    if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
    if (context_ != nullptr) g_object_unref(context_);
    reply_ = nullptr;
    context_ = nullptr;
  }

  bool answered() const { return reply_ == nullptr; }
  GtkFramework* owner() const { return owner_; }

 private:
  GtkFramework* owner_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The public window calls may come from other threads; they pass through on_main, with_window or
// run_on_main. The window map has no lock, so code that reads it has to run on the main thread.
// The static handlers get either the framework or a Window record as their data, according to how
// they were connected.
class GtkFramework final : public WindowFramework {
 public:
  // Takes the constructing thread as the main one; run() records its own thread again when the
  // loop starts.
  explicit GtkFramework(FrameworkConfig config) : config_(std::move(config)), main_thread_(std::this_thread::get_id()) {
    g_set_prgname(config_.application_id.c_str());
    g_set_application_name(config_.program_name.c_str());
    // The framework has a web context of its own. The scheme and the download handler are attached
    // to it, so a view must be created with this context to have them.
    context_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context_, config_.scheme.c_str(), &GtkFramework::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Pages of the scheme then count as a secure context, as https pages do, for web features that
    // require one.
    webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());
    // Connected on the context, so one handler serves the downloads of the views made in it.
    g_signal_connect(context_, "download-started", G_CALLBACK(&GtkFramework::on_download_started), this);
    load_default_icon();
  }

  ~GtkFramework() override {
    for (auto& [label, window] : windows_) {
      if (window->window != nullptr) gtk_widget_destroy(window->window);
    }
    windows_.clear();
    if (default_icon_ != nullptr) g_object_unref(default_icon_);
    if (context_ != nullptr) g_object_unref(context_);
  }

  bool headless() const override { return false; }

  // ---- windows

  core::Result<void> create_window(const WindowSpec& spec) override {
    // The reference captures are sound because on_main does not return while the work may still
    // use them.
    return on_main<core::Result<void>>(
        [&]() -> core::Result<void> { return create_window_here(spec); },
        std::unexpected(not_done("The window could not be made: the event loop has ended.")));
  }

  bool has_window(std::string_view label) override {
    return on_main<bool>([&] { return find(label) != nullptr; }, false);
  }

  std::optional<bool> is_visible(std::string_view label) override {
    // Empty stands for more than an unknown label: it also comes back when the loop has ended or
    // the main thread did not get to the question in time.
    return on_main<std::optional<bool>>(
        [&]() -> std::optional<bool> {
          Window* w = find(label);
          if (w == nullptr) return std::nullopt;
          return gtk_widget_get_visible(w->window) != FALSE;
        },
        std::nullopt);
  }

  std::optional<bool> is_maximized(std::string_view label) override {
    return on_main<std::optional<bool>>(
        [&]() -> std::optional<bool> {
          Window* w = find(label);
          if (w == nullptr) return std::nullopt;
          return gtk_window_is_maximized(GTK_WINDOW(w->window)) != FALSE;
        },
        std::nullopt);
  }

  bool show(std::string_view label) override {
    // Shows the web view along with the window.
    return with_window(label, [](Window& w) { gtk_widget_show_all(w.window); });
  }
  bool hide(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_hide(w.window); });
  }
  bool focus(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_present(GTK_WINDOW(w.window)); });
  }
  bool unminimize(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }
  bool minimize(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
  }
  bool toggle_maximize(std::string_view label) override {
    return with_window(label, [](Window& w) {
      if (gtk_window_is_maximized(GTK_WINDOW(w.window)))
        gtk_window_unmaximize(GTK_WINDOW(w.window));
      else
        gtk_window_maximize(GTK_WINDOW(w.window));
    });
  }
  bool close(std::string_view label) override {
    // Asks for a close as the title bar button would, so on_delete still decides and the page may
    // save first. True means that the window was found, not that it has gone.
    return with_window(label, [](Window& w) { gtk_window_close(GTK_WINDOW(w.window)); });
  }
  bool start_dragging(std::string_view label) override {
    return with_window(label, [](Window& w) {
      // A drag can begin only from a mouse press, whose button, position and time the window
      // manager is given. Without one the call changes nothing but still returns true.
      if (!w.pressed) return;
      gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(w.button), static_cast<gint>(w.x_root),
                                 static_cast<gint>(w.y_root), w.time);
      // The press is used up, so one press starts one drag at most.
      w.pressed = false;
    });
  }
  bool reload(std::string_view label) override {
    return with_window(label, [](Window& w) { webkit_web_view_reload(w.view); });
  }

  core::Result<void> set_icon(std::string_view label, const RgbaImage& icon) override {
    return on_main<core::Result<void>>(
        [&]() -> core::Result<void> {
          Window* w = find(label);
          if (w == nullptr) return std::unexpected(no_such_window(label));
          return apply_icon(*w, icon);
        },
        std::unexpected(not_done("The event loop has ended.")));
  }

  std::optional<std::string> current_url(std::string_view label) override {
    return on_main<std::optional<std::string>>(
        [&]() -> std::optional<std::string> {
          Window* w = find(label);
          if (w == nullptr) return std::nullopt;
          // An address not yet set gives an empty string, which keeps it apart from the missing
          // window above.
          const gchar* uri = webkit_web_view_get_uri(w->view);
          return std::string(uri != nullptr ? uri : "");
        },
        std::nullopt);
  }

  core::Result<std::string> evaluate_script(std::string_view label, std::string_view script) override {
    // The answer arrives through the main loop. Waiting for it on that same thread would stop the
    // loop and run into the time-out.
    if (on_main_thread()) return std::unexpected(not_done("evaluate_script waits for the main thread"));
    // Shared between this call and the callback: after a time-out the caller is gone, and a late
    // answer still needs a promise to go into.
    auto done = std::make_shared<std::promise<core::Result<std::string>>>();
    auto answer = done->get_future();
    // Copied because the queued work may run after a time-out, when the caller's views may no
    // longer be valid.
    const std::string owned_label(label);
    const std::string owned_script(script);
    const bool queued = run_on_main([this, done, owned_label, owned_script] {
      Window* w = find(owned_label);
      if (w == nullptr) {
        done->set_value(std::unexpected(no_such_window(owned_label)));
        return;
      }
      // WebKit carries one raw pointer to the callback, so a heap copy of the shared pointer
      // travels with it; on_script_done takes it over and frees it.
      auto* held = new std::shared_ptr<std::promise<core::Result<std::string>>>(done);
      webkit_web_view_evaluate_javascript(w->view, owned_script.c_str(), static_cast<gssize>(owned_script.size()),
                                          nullptr, nullptr, nullptr, &GtkFramework::on_script_done, held);
    });
    if (!queued) return std::unexpected(not_done("The event loop has ended."));
    // Giving up here does not stop the script. Its result is then set on a promise that nobody
    // reads.
    if (answer.wait_for(kMainWait) != std::future_status::ready)
      return std::unexpected(not_done("The page did not answer in time."));
    return answer.get();
  }

  core::Result<void> save_snapshot(std::string_view label, const std::filesystem::path& png) override {
    if (on_main_thread()) return std::unexpected(not_done("save_snapshot waits for the main thread"));
    // Carries the target path along with the promise, since the picture is written in the callback
    // and not by the waiting thread.
    struct Job {
      std::promise<core::Result<void>> done;
      std::filesystem::path png;
    };
    auto job = std::make_shared<Job>();
    job->png = png;
    auto answer = job->done.get_future();
    const std::string owned_label(label);
    const bool queued = run_on_main([this, job, owned_label] {
      Window* w = find(owned_label);
      if (w == nullptr) {
        job->done.set_value(std::unexpected(no_such_window(owned_label)));
        return;
      }
      auto* held = new std::shared_ptr<Job>(job);
      // Takes the part of the page that is in view, not its full scrolled length.
      webkit_web_view_get_snapshot(
          w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership first, so the holder is freed on both the failing and the normal way
            // out.
            std::unique_ptr<std::shared_ptr<Job>> holder(static_cast<std::shared_ptr<Job>*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (surface == nullptr) {
              (*holder)->done.set_value(std::unexpected(not_done(error ? error->message : "no snapshot")));
              if (error) g_error_free(error);
              return;
            }
            const cairo_status_t written = cairo_surface_write_to_png(surface, (*holder)->png.c_str());
            cairo_surface_destroy(surface);
            // A picture that was taken but could not be written is a storage error; a picture that
            // could not be taken is a process error, above.
            if (written != CAIRO_STATUS_SUCCESS)
              (*holder)->done.set_value(std::unexpected(
                  core::CoreError::storage(cairo_status_to_string(written)).marked(core::CoreError::Mark::Worded)));
            else
              (*holder)->done.set_value({});
          },
          held);
    });
    if (!queued) return std::unexpected(not_done("The event loop has ended."));
    if (answer.wait_for(kMainWait) != std::future_status::ready)
      return std::unexpected(not_done("The snapshot was not taken in time."));
    return answer.get();
  }

  // ---- tray

  core::Result<void> show_tray(const TraySpec& spec) override {
    return on_main<core::Result<void>>([&]() -> core::Result<void> { return show_tray_here(spec); },
                                       std::unexpected(not_done("The event loop has ended.")));
  }

  // ---- loop

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  bool run_on_main(std::function<void()> work) override {
    // False tells the caller that the work will not run, so it must settle whatever depended on
    // it.
    if (ended_.load()) return false;
    auto* item = new MainWork{std::move(work)};
    // A null context means the default one, which gtk_main runs. Inside a callback of the running
    // loop the work is done before this returns; from another thread it is queued for the loop.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_main_work, item, &drop_main_work);
    return true;
  }

  // Runs the loop until finish() sets a code, then reports the Exit event, takes the remaining
  // windows down and returns the code.
  int run() override {
    main_thread_ = std::this_thread::get_id();
    // An exit that came before the loop started has left its code, and there was no loop to quit
    // then; entering one now would leave nothing to end it.
    if (!exit_code_) gtk_main();
    // Set before the Exit event and the teardown, so that calls from other threads get their
    // fallback from here on instead of waiting for a loop that no longer turns.
    ended_.store(true);
    RunEvent ending{RunEventKind::Exit, exit_code_, false};
    if (config_.on_run_event) config_.on_run_event(ending);
    // Windows go before the loop's context does.
    for (auto& [label, window] : windows_) {
      if (window->window != nullptr) {
        // Without this, destroying the window would call on_destroy, which erases the record from
        // the map being walked here.
        g_signal_handlers_disconnect_by_data(window->window, window.get());
        gtk_widget_destroy(window->window);
        window->window = nullptr;
      }
    }
    return exit_code_.value_or(0);
  }

  void exit(int code) override {
    // Collects the windows that still have a page, asks each page to save, and finishes when the
    // last has answered, timed out or been destroyed.
    run_on_main([this, code] {
      // Every page saves what it holds first (a moment at most).
      std::vector<std::string> labels;
      for (const auto& [label, window] : windows_)
        if (window->window != nullptr && window->view != nullptr) labels.push_back(label);
      // With no page to ask there would be no callback to finish from. When a code is set already,
      // finish() returns at once.
      if (labels.empty() || exit_code_) {
        finish(code, true);
        return;
      }
      // Shared by the callbacks. With two windows it starts at 2; the first answer makes it 1, the
      // second makes it 0 and ends the program.
      auto left = std::make_shared<std::size_t>(labels.size());
      for (const std::string& label : labels) {
        // The lookup cannot miss: save_page_first stores the callback and starts the ask, so no
        // window goes away during this loop. A window destroyed later is counted too, because
        // on_destroy runs what was waiting.
        save_page_first(*find(label), [this, code, left] {
          if (--*left == 0) finish(code, true);
        });
      }
    });
  }

  // ---- called back from GTK (main thread)

  Window* find(std::string_view label) {
    // The pointer is good until on_destroy erases the record. Work that finishes in a later turn
    // of the loop therefore keeps the label and looks the window up again.
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  // Brings the answer of the application's handler, from whatever thread it comes, to the main
  // thread, where the page's value has to be made.
  void send_reply(std::shared_ptr<PendingReply> pending, IpcResult result) {
    if (on_main_thread()) {
      pending->send(result);
      return;
    }
    // When the loop has ended the references are dropped without an answer, and the destructor
    // then finds nothing to send.
    if (!run_on_main([pending, result = std::move(result)] { pending->send(result); })) pending->release();
  }

 private:
  // Runs the work on the main thread and hands its result back. The caller gets when_ended if the
  // loop is over or if the work had not begun when the waiting time ran out.
  template <class R, class F>
  R on_main(F&& work, R when_ended) {
    // On the main thread the work is called directly, since waiting there for the loop would never
    // end well.
    if (on_main_thread()) return work();
    if (ended_.load()) return when_ended;
    auto done = std::make_shared<std::promise<R>>();
    auto answer = done->get_future();
    // The work refers to the caller's arguments, which stay alive while the
    // caller waits; after a time-out it is not run any more.
    auto live = std::make_shared<std::atomic<bool>>(true);
    // Stays on the caller's stack and is captured by reference; the queued work touches it only
    // after claiming `live`.
    std::function<R()> job = std::forward<F>(work);
    const bool queued = run_on_main([done, live, &job] {
      // The exchange is a claim that just one side can win. If the caller gave up first, this
      // reads false and leaves without touching the caller's variables.
      if (!live->exchange(false)) return;
      // The work has been claimed, so the caller is bound to wait for this value even beyond the
      // time limit.
      done->set_value(job());
    });
    if (!queued) return when_ended;
    if (answer.wait_for(kMainWait) == std::future_status::ready) return answer.get();
    // Time is up. If the main thread has claimed the work, it is running and using the caller's
    // arguments, so this waits for it without a limit. If not, the claim made here keeps it from
    // running later.
    if (!live->exchange(false)) return answer.get();
    return when_ended;
  }

  // The shared form of the simple window calls: true when the window was found and the work was
  // called, false for an unknown label, an ended loop or a time-out.
  template <class F>
  bool with_window(std::string_view label, F&& work) {
    return on_main<bool>(
        [&]() {
          Window* w = find(label);
          if (w == nullptr) return false;
          work(*w);
          return true;
        },
        false);
  }

  // Ends the program unless the application objects. An explicit exit passes its code in the event
  // and goes ahead whatever the handler answers; closing the last window passes no code and can be
  // prevented.
  void finish(int code, bool explicit_exit) {
    // The first code stands; later calls change nothing and send no second event.
    if (exit_code_) return;
    RunEvent requested{RunEventKind::ExitRequested, explicit_exit ? std::optional<int>(code) : std::nullopt, false};
    if (config_.on_run_event) config_.on_run_event(requested);
    // Returning before the code is set leaves the loop running, and a later close or exit can ask
    // again.
    if (!explicit_exit && requested.prevent) return;
    exit_code_ = code;
    // Outside a running loop there is nothing to quit; run() then sees the code and does not start
    // one.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void load_default_icon() {
    if (config_.default_icon_png.empty()) return;
    // The stream reads the bytes in place, without a copy. That holds because decoding is over
    // before this method returns and config_ lives on.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        config_.default_icon_png.data(), static_cast<gssize>(config_.default_icon_png.size()), nullptr);
    // Bytes that do not decode leave the pointer null, and the windows go without a default icon.
    default_icon_ = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (default_icon_ != nullptr) gtk_window_set_default_icon(default_icon_);
  }

  core::Result<void> apply_icon(Window& w, const RgbaImage& icon) {
    // The sizes are widened before they are multiplied, so large values do not overflow an int. A
    // 32 by 32 icon must bring 32 × 32 × 4 = 4096 bytes.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.pixels.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
      return std::unexpected(refused("The icon is not a picture of the size it names."));
    // Copies the pixels, so the window's icon does not depend on the caller's image.
    GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
    // Eight bits per channel with alpha, and rows without padding, so a row is four bytes per
    // pixel wide.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    if (pixbuf == nullptr) return std::unexpected(not_done("The icon could not be made."));
    gtk_window_set_icon(GTK_WINDOW(w.window), pixbuf);
    g_object_unref(pixbuf);
    return {};
  }

  // Builds a window from the inside out: checks, script channel, view, window, and then the entry
  // in windows_. Loading comes last, when the handlers are connected and the label can be found.
  core::Result<void> create_window_here(const WindowSpec& spec) {
    if (spec.label.empty()) return std::unexpected(refused("A window needs a label."));
    if (find(spec.label) != nullptr)
      return std::unexpected(refused("A window labelled " + spec.label + " already exists."));
    // An address without an origin could not be compared later, and the checks on calls and
    // navigation rest on that comparison.
    if (url_origin(spec.url).empty()) return std::unexpected(refused("The address " + spec.url + " is not absolute."));

    auto w = std::make_unique<Window>();
    w->owner = this;
    w->label = spec.label;
    w->home = spec.url;
    // A key per window, so one window's key is not accepted in another.
    w->key = random_key();

    w->content = webkit_user_content_manager_new();
    // The handler is registered before the page loads, because the script looks for it as soon as
    // it runs and gives up when it is missing.
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kHandlerName.data(), nullptr);
    const std::string detailed = "script-message-with-reply-received::" + std::string(kHandlerName);
    // The record stays at the same address when the unique_ptr is moved into the map, so the
    // pointer handed to the handlers remains valid.
    g_signal_connect(w->content, detailed.c_str(), G_CALLBACK(&GtkFramework::on_ipc_message), w.get());
    const std::string source = std::string(kIpcScriptHead) + js_string(w->key) + std::string(kIpcScriptTail);
    // Injected at document start, before the page's own scripts, so the channel exists and the
    // error listeners are in place when those run.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, script);
    webkit_user_script_unref(script);

    // The context and the content manager are passed while the view is being made, since they
    // cannot be changed on a finished view.
    w->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", w->content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkFramework::on_decide_policy), w.get());
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkFramework::on_load_changed), w.get());
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkFramework::on_page_terminated), w.get());
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(&GtkFramework::on_button_press), w.get());
    g_signal_connect(w->view, "context-menu", G_CALLBACK(&GtkFramework::on_context_menu), w.get());
    g_signal_connect(w->view, "query-tooltip", G_CALLBACK(&GtkFramework::on_query_tooltip), nullptr);
    // After the engine's own handler, which hands a key back only once the
    // page has had it and left it alone.
    g_signal_connect_after(w->view, "key-press-event", G_CALLBACK(&GtkFramework::on_key_left), nullptr);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_title(window, spec.title.c_str());
    // The window fits the screen it opens on: neither its size nor the
    // smallest it may be passes the work area (the screen less its panels).
    const GdkRectangle work = work_area();
    // Caps a size at the room there is: 1400 wanted on a work area 1280 wide gives 1280. Without a
    // known work area the room is zero and the wanted size stands.
    const auto fit = [](int wanted, int room) { return room > 0 ? std::min(wanted, room) : wanted; };
    gtk_window_set_default_size(window, fit(spec.width, work.width), fit(spec.height, work.height));
    // If just one minimum is given, the other goes in as the zero or lower value it was.
    if (spec.min_width > 0 || spec.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = fit(spec.min_width, work.width);
      geometry.min_height = fit(spec.min_height, work.height);
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, spec.decorations ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, spec.focused ? TRUE : FALSE);
    gtk_window_set_role(window, spec.label.c_str());
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    // delete-event is the request to close and can be refused; destroy is the end of the window
    // and cannot.
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkFramework::on_delete), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkFramework::on_destroy), w.get());

    if (spec.icon) {
      if (auto applied = apply_icon(*w, *spec.icon); !applied) {
        gtk_widget_destroy(w->window);
        return std::unexpected(applied.error());
      }
    }

    // Taken before the move below, which leaves w empty.
    Window* made = w.get();
    // Entered before the load begins, because closing, saving and destroying all look the window
    // up by its label.
    windows_.emplace(spec.label, std::move(w));
    webkit_web_view_load_uri(made->view, spec.url.c_str());
    if (spec.visible) {
      gtk_widget_show_all(made->window);
      if (spec.focused) gtk_window_present(window);
    } else {
      // The view is marked visible while its window stays hidden, so nothing appears on screen
      // until the window itself is shown.
      gtk_widget_show(GTK_WIDGET(made->view));
    }
    return {};
  }

  // The work area of the screen windows open on (the primary monitor, else
  // the first); empty when the display names none.
  static GdkRectangle work_area() {
    // An area of zero is how a missing display or monitor is reported; the fitting of sizes then
    // leaves them as asked.
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return area;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor, so the first one stands in.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    return area;
  }

  core::Result<void> show_tray_here(const TraySpec& spec) {
    if (tray_ != nullptr) return std::unexpected(refused("The tray icon is already shown."));
    // The copy outlives this call: on_tray_item uses its on_item whenever an entry is picked.
    tray_spec_ = spec;
    GtkWidget* menu = gtk_menu_new();
    if (menu == nullptr) return std::unexpected(not_done("The tray menu could not be made."));
    for (const TrayItem& item : tray_spec_.items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      if (entry == nullptr) {
        gtk_widget_destroy(menu);
        return std::unexpected(not_done("A tray menu item could not be made."));
      }
      // The entry owns a copy of the id, freed along with it, and on_tray_item reads it back to
      // know which entry was picked.
      g_object_set_data_full(G_OBJECT(entry), "quorvel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(&GtkFramework::on_tray_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    const std::string icon = tray_icon_file();
    // Without an icon file a stock icon name is given, which the desktop looks up in its theme.
    tray_ = app_indicator_new(spec.id.c_str(), icon.empty() ? "application-x-executable" : icon.c_str(),
                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // tray_ is still null after a failure, so show_tray can be tried again.
    if (tray_ == nullptr) {
      gtk_widget_destroy(menu);
      return std::unexpected(not_done("The tray icon could not be made."));
    }
    // The indicator shows its title where a tray icon shows its tooltip.
    app_indicator_set_title(tray_, spec.tooltip.c_str());
    app_indicator_set_menu(tray_, GTK_MENU(menu));
    // A new indicator starts out passive and is not displayed until it is made active.
    app_indicator_set_status(tray_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  // The indicator takes an icon by file; the default icon is written once
  // into the user's runtime folder.
  std::string tray_icon_file() {
    // An empty result, here and below, means that there is no file to show, and the caller takes
    // the stock icon name.
    if (config_.default_icon_png.empty()) return {};
    const gchar* runtime = g_get_user_runtime_dir();
    if (runtime == nullptr) return {};
    const std::filesystem::path folder = std::filesystem::path(runtime) / config_.application_id;
    std::error_code ec;
    // The error is not looked at, since opening the file below fails if the folder is not there.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / "tray-icon.png";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return {};
    // A short write counts as a failure, so a cut-off picture is not handed to the indicator.
    const bool written = std::fwrite(config_.default_icon_png.data(), 1, config_.default_icon_png.size(), out) ==
                         config_.default_icon_png.size();
    std::fclose(out);
    return written ? file.string() : std::string();
  }

  // ---- signal handlers

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkFramework*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    // The scheme's pages live under the one host name localhost; an address with another host is
    // answered as not found.
    const std::string expected = self->config_.scheme + "://localhost";
    std::optional<SchemeAnswer> answer;
    // After the host the address must end or go on with a slash, question mark or hash. A bare
    // prefix test would also take a longer host such as localhost2.
    if (uri.starts_with(expected) && (uri.size() == expected.size() || uri[expected.size()] == '/' ||
                                      uri[expected.size()] == '?' || uri[expected.size()] == '#')) {
      std::string path = uri.substr(expected.size());
      // The handler gets the path with its query but without the fragment: "/a?b#c" becomes
      // "/a?b", and a bare host gives an empty path.
      if (const auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);
      if (self->config_.scheme_handler) answer = self->config_.scheme_handler(path);
    }
    // Reached for a foreign host, for a missing handler and for a path the handler does not know;
    // the page sees the same error for each.
    if (!answer) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // Copied, because WebKit may read the stream after this function has returned and the answer
    // is gone.
    GBytes* bytes = g_bytes_new(answer->bytes.data(), answer->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->bytes.size()));
    webkit_uri_scheme_response_set_status(response, answer->status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer->mime_type.c_str());
    // The response takes this header list over, so it is not released below.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer->mime_type.c_str());
    for (const auto& [name, value] : answer->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request has its own hold on the response by now; these lines give back the references
    // made here.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Handles one call from a page: read the text, check key and origin, then pass it on by kind. A
  // call of kind "problem" or "window" is answered here; what remains must name a command and goes
  // to the application.
  static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkFramework* self = w->owner;
    // Made before the checks, so each way out has something to answer with. If it is dropped
    // unanswered, its destructor settles the page's promise.
    auto pending = std::make_shared<PendingReply>(self, reply, jsc_value_get_context(value));
    const auto refuse = [&](std::string text) {
      // TRUE tells WebKit that the message is dealt with, a refusal included.
      pending->send(IpcResult::refusal(std::move(text)));
      return TRUE;
    };

    // The script posts one JSON string, so another type of value did not come from its send
    // function.
    if (!jsc_value_is_string(value)) return refuse("The call was not understood.");
    gchar* raw = jsc_value_to_string(value);
    const std::string text = raw != nullptr ? raw : "";
    g_free(raw);
    auto message = json::parse(text);
    if (!message || !message->is_object()) return refuse("The call was not understood.");
    // Gives a pointer into the parsed message, valid while this handler runs, or null when the
    // member is missing.
    const auto member = [&](const char* key) -> const json::Value* {
      auto it = message->find(key);
      return it == message->end() ? nullptr : &*it;
    };
    const auto text_of = [&](const char* name) {
      const json::Value* value = member(name);
      // A member that is missing or not a string reads as empty.
      return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
    };
    const json::Value* key = member("key");
    // Asked anew for each call, because the view may have moved to another address since the last
    // one.
    const gchar* page_uri = webkit_web_view_get_uri(w->view);
    // Only the window's own top frame, on the window's own origin, speaks.
    if (key == nullptr || !key->is_string() || key->get<std::string>() != w->key || page_uri == nullptr ||
        !same_origin(page_uri, w->home)) {
      // The text comes from a page that failed the check, so it is clipped before it goes into the
      // report.
      const std::string asked = text_of("command");
      self->page_problem(*w, "refused",
                         "A call without the window's key was refused" +
                             (asked.empty() ? std::string() : " (" + core::unicode::clip_input(asked) + ")") + ".");
      return refuse("This page may not call the application.");
    }

    const json::Value* kind = member("kind");
    if (kind != nullptr && kind->is_string() && kind->get<std::string>() == "problem") {
      self->page_problem(*w, text_of("what"), text_of("text"));
      // The script parses a good answer as JSON, so even an answer without content has to be the
      // text "null".
      pending->send(IpcResult::answer("null"));
      return TRUE;
    }
    if (kind != nullptr && kind->is_string() && kind->get<std::string>() == "window") {
      const json::Value* op = member("op");
      const std::string name = op != nullptr && op->is_string() ? op->get<std::string>() : std::string();
      return self->window_op(*w, name, pending);
    }
    const json::Value* command = member("command");
    if (command == nullptr || !command->is_string()) return refuse("The call names no command.");
    IpcCall call;
    call.window_label = w->label;
    call.command = command->get<std::string>();
    const json::Value* args = member("args");
    // A call without arguments is passed on as an empty object, so the handler gets JSON text in
    // both cases.
    auto args_text = args != nullptr ? json::to_text(*args, json::Style::Compact) : core::Result<std::string>("{}");
    if (!args_text) return refuse("The call's arguments were not understood.");
    call.args_json = std::move(*args_text);
    if (!self->config_.ipc) return refuse("command " + core::unicode::clip_input(call.command) + " not found");
    // The answer may come later and from another thread. The callback holds the pending reply
    // alive until then; if the application lets go of it without calling, the page is told "no
    // answer".
    self->config_.ipc(std::move(call),
                      [pending](IpcResult result) { pending->owner()->send_reply(pending, std::move(result)); });
    return TRUE;
  }

  void page_problem(const Window& w, std::string kind, std::string text) {
    if (config_.on_page_problem) config_.on_page_problem(w.label, PageProblem{std::move(kind), std::move(text)});
  }

  gboolean window_op(Window& w, const std::string& op, const std::shared_ptr<PendingReply>& pending) {
    // The answer for operations that return nothing; the branches below replace it where there is
    // something to say.
    IpcResult result = IpcResult::answer("null");
    if (op == "minimize") {
      gtk_window_iconify(GTK_WINDOW(w.window));
    } else if (op == "toggle_maximize") {
      if (gtk_window_is_maximized(GTK_WINDOW(w.window)))
        gtk_window_unmaximize(GTK_WINDOW(w.window));
      else
        gtk_window_maximize(GTK_WINDOW(w.window));
    } else if (op == "is_maximized") {
      result = IpcResult::answer(gtk_window_is_maximized(GTK_WINDOW(w.window)) ? "true" : "false");
    } else if (op == "start_dragging") {
      // Without a press on record nothing is dragged, and the page still gets its "null".
      if (w.pressed) {
        gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(w.button), static_cast<gint>(w.x_root),
                                   static_cast<gint>(w.y_root), w.time);
        w.pressed = false;
      }
    } else if (op == "close") {
      // Answer first: closing may destroy the page that waits for it.
      pending->send(result);
      gtk_window_close(GTK_WINDOW(w.window));
      // Leaves here because the answer has been sent and the window may be on its way out.
      return TRUE;
    } else {
      result = IpcResult::refusal("There is no window operation " + op + ".");
    }
    pending->send(result);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // Returning TRUE means that the decision was made here; FALSE leaves it to WebKit, which goes
    // ahead with the load.
    auto* w = static_cast<Window*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = webkit_uri_request_get_uri(request);
        // A missing address becomes an empty one, which then has to pass the same tests as the
        // rest.
        const std::string target = uri != nullptr ? uri : "";
        // Frames inside the page may also load the app's own pages (the
        // bridge); the top frame is checked again once it commits
        // (on_load_changed).
        if (same_origin(target, w->home) || hostless_address(target) || w->owner->own_page(target)) return FALSE;
        webkit_policy_decision_ignore(decision);
        open_clicked_link(action, target);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // A new window of the app is never opened from a page; a link a
        // person clicks to open elsewhere goes to the desktop's browser.
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string target = uri != nullptr ? uri : "";
        webkit_policy_decision_ignore(decision);
        // The app's own pages are not handed to the browser either; a request to open one in a new
        // window simply comes to nothing.
        if (!same_origin(target, w->home) && !w->owner->own_page(target)) open_clicked_link(action, target);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // A type that WebKit cannot display is turned into a download, which on_download_started
        // picks up.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        return FALSE;
      }
      default: return FALSE;
    }
  }

  // A link a person clicked (a press of theirs, not a script's) that leads
  // off the app's pages opens in the desktop's browser; what a page does on
  // its own leaves nothing.
  static void open_clicked_link(WebKitNavigationAction* action, const std::string& target) {
    // Both conditions are needed: the navigation has to be a link click, and the click has to be a
    // person's, since a script can click a link as well.
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return;
    if (!webkit_navigation_action_is_user_gesture(action)) return;
    (void)open_address_outside(target);
  }

  // Without a handler in the configuration no further address counts as the app's own.
  bool own_page(std::string_view address) const { return config_.own_page && config_.own_page(address); }

  static void on_after_paint(GdkFrameClock* clock, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // The clock signals after each frame, so the handler takes itself off at the first one and
    // clears its id, which on_destroy would otherwise try to disconnect.
    g_signal_handler_disconnect(clock, w->paint_handler);
    w->paint_handler = 0;
    if (w->owner->config_.on_first_paint) w->owner->config_.on_first_paint(w->label);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Two events matter in this handler: the first finished load sets up the report of the first
    // paint, and a commit is checked for its origin.
    if (event == WEBKIT_LOAD_FINISHED && !w->painted && w->window != nullptr) {
      w->painted = true;
      if (GdkFrameClock* clock = gtk_widget_get_frame_clock(w->window)) {
        w->paint_handler = g_signal_connect(clock, "after-paint", G_CALLBACK(&GtkFramework::on_after_paint), w);
        // Asks for a new frame, so that after-paint follows even if the page has drawn everything
        // already.
        gtk_widget_queue_draw(w->window);
      }
      return;
    }
    // The commit is the point where the view's address is the one really being shown, redirects
    // included.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    const std::string now = uri != nullptr ? uri : "";
    // The empty page is let through; it is not the home origin, and without this exception it
    // would be replaced at once.
    if (same_origin(now, w->home) || now == "about:blank") return;
    // The top frame left the window's origin: take it back home.
    webkit_web_view_stop_loading(view);
    webkit_web_view_load_uri(view, w->home.c_str());
  }

  static void on_page_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    std::string_view text = kPageEndedReason;
    switch (reason) {
      case WEBKIT_WEB_PROCESS_CRASHED: text = kPageCrashedReason; break;
      case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: text = kPageOutOfMemoryReason; break;
      case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: text = kPageEndedOnPurposeReason; break;
    }
    if (w->owner->config_.on_page_failed) w->owner->config_.on_page_failed(w->label, text);
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // The second press of a double click also arrives as a separate event type, which is not
    // recorded here.
    if (event->type == GDK_BUTTON_PRESS) {
      w->pressed = true;
      w->button = event->button;
      // Root coordinates, measured on the screen and not in the view, as the window move expects
      // them.
      w->x_root = event->x_root;
      w->y_root = event->y_root;
      w->time = event->time;
    }
    // The press goes on to the page, which decides whether it starts a drag.
    return FALSE;
  }

  // The pages draw their own tooltips, which go when their control moves or
  // is pressed; the engine's stayed on screen after their control had moved
  // away, and showed empty boxes.
  static gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) {
    // Connected handlers run before the engine's own, so stopping the signal here keeps the engine
    // from setting up a tooltip.
    g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
  }

  // Undo and redo of typing, which the engine leaves to the program that
  // embeds it: Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y, on a key the page did not
  // take (a page that has an Undo of its own takes Ctrl+Z itself).
  static gboolean on_key_left(GtkWidget* view, GdkEventKey* event, gpointer) {
    // Leaves out Caps Lock, Num Lock and the mouse buttons, which would otherwise make the exact
    // comparisons below fail.
    const guint held = event->state & gtk_accelerator_get_default_mod_mask();
    // With Shift held the key arrives as a capital Z, so it is lowered before the comparison.
    const guint key = gdk_keyval_to_lower(event->keyval);
    const char* command = nullptr;
    if (held == GDK_CONTROL_MASK && key == GDK_KEY_z) command = WEBKIT_EDITING_COMMAND_UNDO;
    if ((held == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) || (held == GDK_CONTROL_MASK && key == GDK_KEY_y))
      command = WEBKIT_EDITING_COMMAND_REDO;
    // Other keys are handed on untouched.
    if (command == nullptr) return FALSE;
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
    return TRUE;
  }

  // The page's own menus replace the browser's (no "Inspect", no "Back").
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    // TRUE suppresses the menu. Text fields keep theirs.
    return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
  }

  // A close usually passes through here twice. The first time the page is asked to save and the
  // window is held open; the callback then sets `saved` and closes again, and the second time the
  // window may go.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkFramework* self = w->owner;
    // Read and cleared in one step, so the permission covers a single close. If the application
    // prevents that one, the next close asks the page again.
    const bool saved = std::exchange(w->saved, false);
    WindowEvent event{WindowEventKind::CloseRequested, false};
    // The application is asked on both passes, so its handler can see two requests for one click
    // and may refuse at either.
    if (self->config_.on_window_event) self->config_.on_window_event(w->label, event);
    if (event.prevent) return TRUE;
    if (saved) return FALSE;
    // The page saves what it holds (a cell being typed in) before the
    // window goes; then the close is made again.
    self->save_page_first(*w, [self, label = w->label] {
      Window* again = self->find(label);
      if (again == nullptr || again->window == nullptr) return;
      again->saved = true;
      gtk_window_close(GTK_WINDOW(again->window));
    });
    return TRUE;
  }

  // Asks the window's page to save what it holds; `then` runs once it has
  // answered, or the wait for it is over.
  struct SavingAsk {
    // Names a window by label and ask number, so a callback that comes after the window has gone
    // finds nothing instead of a freed record.
    GtkFramework* self;
    std::string label;
    unsigned ask;
  };
  void save_page_first(Window& w, std::function<void()> then) {
    w.after_saving.push_back(std::move(then));
    // An ask is under way already; its end will run this callback along with the others.
    if (w.saving) return;
    w.saving = true;
    // Counted over the whole framework, so a new window that takes over an old label does not
    // share a number with the old one's asks.
    w.saving_ask = ++saving_asks_;
    // The script is the body of an async function, so its awaits hold the callback back until the
    // page's promises have settled.
    webkit_web_view_call_async_javascript_function(
        w.view, kClosingScript.data(), static_cast<gssize>(kClosingScript.size()), nullptr, nullptr, nullptr, nullptr,
        &GtkFramework::on_page_saved, new SavingAsk{this, w.label, w.saving_ask});
    // The timer gets an ask object of its own, freed with the source, because the answer and the
    // timer end independently of each other.
    w.saving_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPageSaveWaitMs, &GtkFramework::on_page_save_wait_over,
        new SavingAsk{this, w.label, w.saving_ask}, [](gpointer ask) { delete static_cast<SavingAsk*>(ask); });
  }
  // Reached from the page's answer and from the timer; the first to come ends the ask and the
  // other is ignored.
  void page_save_ended(const std::string& label, unsigned ask) {
    Window* w = find(label);
    // Say ask 7 timed out, the window stayed open and ask 8 is running. A late answer to 7 fails
    // the number test and does not cut 8 short.
    if (w == nullptr || !w->saving || w->saving_ask != ask) return;
    w->saving = false;
    if (w->saving_timer != 0) g_source_remove(w->saving_timer);
    w->saving_timer = 0;
    // Taken out of the record before they run: a callback may start a new ask or lead to the
    // window's end, so the record is not touched again after this.
    std::vector<std::function<void()>> waiting = std::move(w->after_saving);
    w->after_saving.clear();
    for (auto& then : waiting) then();
  }
  static void on_page_saved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SavingAsk> ask(static_cast<SavingAsk*>(data));
    GError* error = nullptr;
    // The result is of no interest. A script that failed or a page that has gone ends the wait
    // just as an answer does.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    ask->self->page_save_ended(ask->label, ask->ask);
  }
  static gboolean on_page_save_wait_over(gpointer data) {
    const auto* ask = static_cast<const SavingAsk*>(data);
    // The source ends by returning G_SOURCE_REMOVE, so its id is cleared first and page_save_ended
    // does not remove it as well.
    if (Window* w = ask->self->find(ask->label); w != nullptr && w->saving_ask == ask->ask) w->saving_timer = 0;
    ask->self->page_save_ended(ask->label, ask->ask);
    return G_SOURCE_REMOVE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkFramework* self = w->owner;
    const std::string label = w->label;
    auto it = self->windows_.find(label);
    // A window that is not entered in the map has nothing to clean up here.
    if (it == self->windows_.end()) return;
    // Taken out of the map before the application hears of it, so its handlers find the label
    // unknown and free for a new window.
    std::unique_ptr<Window> gone = std::move(it->second);
    self->windows_.erase(it);
    gone->window = nullptr;
    // The view goes down with the window; nothing of it may call back into
    // the record freed here.
    if (gone->view != nullptr) g_signal_handlers_disconnect_by_data(gone->view, gone.get());
    if (gone->paint_handler != 0) {
      if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gone->view)))
        g_signal_handler_disconnect(clock, gone->paint_handler);
    }
    if (gone->content != nullptr) {
      g_signal_handlers_disconnect_by_data(gone->content, gone.get());
      // Gives back the reference kept since the manager was made.
      g_object_unref(gone->content);
    }
    // What waited for the page to save waits no longer: it is gone.
    if (gone->saving_timer != 0) g_source_remove(gone->saving_timer);
    std::vector<std::function<void()>> waiting = std::move(gone->after_saving);
    WindowEvent event{WindowEventKind::Destroyed, false};
    if (self->config_.on_window_event) self->config_.on_window_event(label, event);
    // Run last, with the window out of the map: a waiting close finds no window and returns, and a
    // waiting exit counts this page as done.
    for (auto& then : waiting) then();
    // If a waiting exit has just finished with its own code, this call returns at once and that
    // code stands.
    if (self->windows_.empty()) self->finish(0, false);
  }

  static void on_tray_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<GtkFramework*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quorvel-id"));
    if (id != nullptr && self->tray_spec_.on_item) self->tray_spec_.on_item(id);
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    // The destination is decided per download, so the second handler is connected to each one,
    // with the framework passed along as data.
    g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkFramework::on_decide_destination), data);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<GtkFramework*>(data);
    // The configured folder comes first, then the user's download folder as the desktop names it,
    // then Downloads in the home folder.
    std::filesystem::path folder = self->config_.download_folder;
    if (folder.empty()) {
      const gchar* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      folder = xdg != nullptr ? std::filesystem::path(xdg) : std::filesystem::path(g_get_home_dir()) / "Downloads";
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path target = free_download_path(folder, safe_download_name(suggested ? suggested : ""));
    // The destination is handed over as a file address, which also escapes spaces and other
    // special characters in the name.
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
      // Without a destination the download cannot go on, so it is cancelled, and TRUE still
      // reports the matter as settled.
      webkit_download_cancel(download);
      return TRUE;
    }
    // Covers a file that appears after free_download_path has looked: the download then fails and
    // the file is kept.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  static void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    using Promise = std::promise<core::Result<std::string>>;
    // Takes over the heap copy made in evaluate_script and frees it on both ways out.
    std::unique_ptr<std::shared_ptr<Promise>> holder(static_cast<std::shared_ptr<Promise>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
      (*holder)->set_value(std::unexpected(not_done(error ? error->message : "the script failed")));
      if (error) g_error_free(error);
      return;
    }
    // Undefined has no JSON form, so a script that returns nothing gives "null", as does a value
    // that cannot be written as JSON.
    std::string out = "null";
    if (!jsc_value_is_undefined(value)) {
      gchar* text = jsc_value_to_json(value, 0);
      if (text != nullptr) {
        out = text;
        g_free(text);
      }
    }
    g_object_unref(value);
    (*holder)->set_value(std::move(out));
  }

  FrameworkConfig config_;
  std::thread::id main_thread_;
  WebKitWebContext* context_ = nullptr;
  GdkPixbuf* default_icon_ = nullptr;
  // Holds the records by pointer, so adding or removing one window leaves the addresses of the
  // others as they were.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  AppIndicator* tray_ = nullptr;
  TraySpec tray_spec_;
  // Atomic because other threads read it before they queue work. It is set once, when the loop
  // ends, and not cleared.
  std::atomic<bool> ended_{false};
  // Empty while the program is to go on; finish() fills it once.
  std::optional<int> exit_code_;
  // Numbers the asks of pages to save before their window closes.
  unsigned saving_asks_ = 0;
};

// Defined down here because it calls the framework, whose class has to be complete first.
PendingReply::~PendingReply() {
  if (reply_ == nullptr) return;
  // Dropped without an answer: the page's promise still settles.
  if (owner_->on_main_thread()) {
    // Goes out as a refusal, so the script's send throws "no answer" to whoever made the call.
    send(IpcResult::refusal("no answer"));
    return;
  }
  // The object ends with this destructor, so the bare handles are moved into the queued work,
  // which releases them after answering.
  WebKitScriptMessageReply* reply = reply_;
  JSCContext* context = context_;
  reply_ = nullptr;
  context_ = nullptr;
  if (!owner_->run_on_main([reply, context] {
        webkit_script_message_reply_return_error_message(reply, "no answer");
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      })) {
    // The loop has ended and the work will not run, so the references are given back here without
    // an answer.
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
}

}  // namespace

}  // namespace quorvel::platform

// The module's one entry, looked up by make_window_framework: the GTK
// framework, or null when GTK cannot open the display.
extern "C" __attribute__((visibility("default"))) quorvel::platform::WindowFramework* quorvel_make_gtk_framework(
    quorvel::platform::FrameworkConfig* config) {
  // GTK reads the locale for its own texts; the program's numbers never go
  // through it (gtk_disable_setlocale keeps LC_NUMERIC as "C").
  gtk_disable_setlocale();
  // On this way out the configuration has not been touched, and the caller can still use it for
  // something else.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // The configuration is moved from and should not be read afterwards; the new object belongs to
  // the caller.
  return new quorvel::platform::GtkFramework(std::move(*config));
}
