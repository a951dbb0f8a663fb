#pragma once
// Crash reports: one plain-text file per failure in the "crashes" folder of
// the logs folder, pruned to the newest 20 ".txt" files after each report,
// announced once through a short notice and then renamed to ".seen.txt".
//
// What counts as a failure here:
//  - an internal failure: internal_failure() (the program's own unrecoverable
//    errors, which carry their message and source place), or an exception
//    that nothing caught. On a thread started with spawn_reporting_thread
//    the failure ends only that thread; on the main thread start-up's
//    guard_main turns it into exit code 101. An exception that escapes any
//    other thread reaches std::terminate, which reports it and then ends the
//    process (C++ cannot end just that thread).
//  - a fault the system reports: SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT,
//    written from the signal handler (on an alternate stack, with no memory
//    allocation) before the signal ends the process as it would have.
//  - a page whose web process ended, and the hangs the watchdog finds.
//
// A fault's report names the signal ("Signal: SIGSEGV (11)"), the address
// the fault was at when the system gave one ("Address: 0x10"), and the
// faulting instruction as <module>+0x<offset> from the loader's table of
// loaded objects ("Where:"); the header says "(linux <arch>)".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

namespace quorvel::shell {

inline constexpr std::size_t kKeptCrashReports = 20;
inline constexpr std::string_view kInternalErrorSummary = "Quorvel stopped with an internal error";
inline constexpr std::string_view kSystemErrorSummary = "Quorvel stopped with an error the system reported";
inline constexpr std::string_view kPageStoppedSummary = "the window's page stopped";
// The exit code of a process whose main thread failed before its event loop.
inline constexpr int kInternalFailureExitCode = 101;

// First thing in every process, with "app" or "tool". Fixes the process kind
// and the crashes folder (the first values win), puts the terminate handler
// in front of the one in place, and, once per process, installs the signal
// handlers with an alternate stack for the calling (main) thread.
void install_crash_handling(std::string_view kind);
// The kind given to install_crash_handling; empty before.
std::string process_kind();

// "crashes" in the logs folder: the one fixed at set-up, else worked out
// from logs_dir() on each call. Never created here.
std::filesystem::path crashes_folder();

// Writes "<stamp>-<kind>-<event>.txt" (or "-2", "-3", ... when taken) into
// the crashes folder, creating it, then prunes the folder. Callable from
// any thread; the path written, or none.
std::optional<std::filesystem::path> write_crash_report(std::string_view kind, std::string_view event,
                                                        std::string_view summary, std::string_view body);
// The same into a given folder at a given time (tests).
std::optional<std::filesystem::path> write_crash_report_in(const std::filesystem::path& folder,
                                                           std::chrono::system_clock::time_point when,
                                                           std::string_view kind, std::string_view event,
                                                           std::string_view summary, std::string_view body);

// "2025-03-07T09:05:02Z" (a time before 1970 counts as 1970).
std::string crash_timestamp(std::chrono::system_clock::time_point when);
// "20250307-090502": the timestamp's digits, 8, "-", 6; zeros when it has
// fewer than 14.
std::string crash_stamp(std::string_view timestamp);
// Files of the folder whose name holds "-<kind>-<event>" and whose last
// write is less than minutes x 60 whole seconds old (not in the future).
std::size_t count_recent_reports(const std::filesystem::path& folder, std::string_view kind,
                                 std::string_view event, std::uint64_t minutes);

// ---- internal failures -------------------------------------------------

// Thrown by internal_failure once the report is written. Not a
// std::exception, so catch-alls for ordinary errors let it pass.
struct InternalFailure {
  std::string message;
};

// Reports an internal failure of the calling thread (message, place,
// thread, backtrace), prints it to stderr and throws InternalFailure.
[[noreturn]] void internal_failure(std::string message,
                                   std::source_location where = std::source_location::current());
// The place of a source file as the report names it, "<place>:<line>":
// backslashes become "/"; a file of this source tree keeps its path from the
// tree's top (the components' folders); any other file only its name.
std::string failure_place(std::string_view file, std::uint_least32_t line);

// A thread that reports what escapes it and then ends alone. `name` is what
// reports call the thread ("unnamed" when empty); it also gets its own
// alternate signal stack.
std::thread spawn_reporting_thread(std::string name, std::function<void()> body);
// Runs start-up's body on the main thread: an internal failure (or an
// uncaught exception, reported here) gives kInternalFailureExitCode.
int guard_main(const std::function<int()>& body);

// ---- page failures -----------------------------------------------------

// The window layer calls this when a window's web process ends, with the
// reason it gives (platform::kPageCrashedReason and the like) and a
// function that reloads that window's page. Writes the report ("The page
// process crashed.") and loads the page again when its process crashed or
// ran out of memory (the report then says so).
void on_page_process_failed(std::string_view reason, const std::function<void()>& reload);
// Writes "<kind>-crash" ("tool" in a tool viewer, else "window") with the
// text, then calls `reload` when given (its failure is its own).
void record_page_stopped(std::string_view text, const std::function<void()>& reload);

// ---- the notice --------------------------------------------------------

struct CrashNotice {
  std::string title;
  std::string text;
  std::size_t count = 0;
};

// The reports not yet announced, summed up, and each renamed to its seen
// marker; none when there are none.
std::optional<CrashNotice> take_crash_notice();
std::optional<CrashNotice> take_crash_notice_in(const std::filesystem::path& folder);
// The command crash_notice's answer: {"title":…,"text":…,"count":N} in this
// order, or null.
std::string crash_notice_json(const std::optional<CrashNotice>& notice);
// Opens the crashes folder in the file manager; false when the folder does
// not exist or the opener could not be started.
bool open_crashes_folder();

// ---- the crash test ----------------------------------------------------

// What the crash test needs of the window layer. Both run their work on the
// main thread (the window framework's main-loop invoke).
struct CrashTestSeams {
  // The shipped wait before acting.
  std::chrono::milliseconds delay{6000};
  // Runs a script in the page of window "main", else of window "tool"; does
  // nothing when neither exists.
  std::function<void(std::string_view script)> run_script_in_page;
  // Hands a task to the main thread.
  std::function<void(std::function<void()> task)> post_to_main_thread;
};

// With QUORVEL_CRASH_TEST set (trimmed, not empty): starts a thread that
// waits `delay` and then makes the page hang ("hang"), fails internally
// ("panic"), writes to address 0 ("fault") or blocks the main thread for
// good ("stall"); any other value does nothing. An empty thread when the
// switch is not set; the caller detaches it. A thread that cannot be started
// is the internal failure "failed to spawn thread".
std::thread start_crash_test(CrashTestSeams seams);

}  // namespace quorvel::shell
