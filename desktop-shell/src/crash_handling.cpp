// Catching failures: the process kind and crashes folder fixed at start, the
// signal handlers, the terminate handler, internal failures, reporting
// threads and the crash test.

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>

#include "crash_writer.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/shell/crash.hpp"

#ifndef QUORVEL_SOURCE_ROOT
#define QUORVEL_SOURCE_ROOT ""
#endif

namespace quorvel::shell {
namespace {

namespace fs = std::filesystem;
using detail::FixedText;

// ---- process-wide state, readable from a signal handler ------------------

std::mutex setup_lock;
// Each flag is set only after its buffer is filled, so a reader that sees true also sees the whole
// text. Plain arrays are used because a signal handler must not allocate memory.
std::atomic<bool> folder_fixed{false};
char fixed_folder[PATH_MAX];
std::atomic<bool> kind_fixed{false};
char fixed_kind[16];
// The program's name as the system had it at installation. New threads inherit their creator's
// name, so a thread that still carries this one was never named itself.
char main_thread_comm[32];
std::atomic<bool> signals_installed{false};
std::terminate_handler previous_terminate = nullptr;
// Set once an internal failure begins to be reported; faults are then no
// longer written.
std::atomic<bool> internal_failure_seen{false};

// Kept apart from the text so that a thread deliberately given an empty name differs from one that
// was never given a name.
thread_local bool thread_named = false;
thread_local char thread_name[64];

// On Linux the main thread's id equals the process id, which is how add_thread_name recognises it.
pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Later readers take these buffers as C strings, so the text has to end with a zero byte within
// the capacity.
void copy_into(char* out, std::size_t capacity, std::string_view text) {
  FixedText(out, capacity).add(text);
}

// The name reports give the calling thread. Signal-safe.
void add_thread_name(FixedText& out) {
  if (thread_named) {
    out.add(thread_name[0] != '\0' ? std::string_view(thread_name) : std::string_view("unnamed"));
    return;
  }
  if (current_tid() == ::getpid()) {
    out.add("main");
    return;
  }
  char name[32] = {};
  if (::prctl(PR_GET_NAME, name) != 0 || name[0] == '\0' || std::strcmp(name, main_thread_comm) == 0) {
    out.add("unnamed");  // never named: it still carries the program's name
    return;
  }
  out.add(name);
}

std::string current_thread_name() {
  char buffer[64];
  FixedText text(buffer, sizeof buffer);
  add_thread_name(text);
  return std::string(text.view());
}

// ---- alternate signal stacks ---------------------------------------------

std::size_t alt_stack_size() {
  // sysconf answers -1 when it has no value, which counts as 0 here. The result is at least 64
  // KiB: a minimum of 8192 gives 65536.
  const long minimum = ::sysconf(_SC_SIGSTKSZ);
  return std::max<std::size_t>(minimum > 0 ? static_cast<std::size_t>(minimum) : 0, 64 * 1024);
}

// Gives the calling thread an alternate stack for as long as it lives, so a
// stack overflow can still be reported.
class AltStack {
 public:
  AltStack() : size_(alt_stack_size()), memory_(new char[size_]) {
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = size_;
    active_ = ::sigaltstack(&stack, nullptr) == 0;
  }
  // Runs before memory_ is released, so the system never keeps a pointer to freed memory. An
  // alternate stack belongs to one thread, so the object must be destroyed on the thread that
  // created it.
  ~AltStack() {
    if (!active_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  // Must stay declared before memory_: members are initialised in this order, and the allocation
  // reads size_.
  std::size_t size_;
  std::unique_ptr<char[]> memory_;
  bool active_ = false;
};

// ---- faults --------------------------------------------------------------

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Room for the handler's report; only the first faulting thread uses it.
char fault_listing[32 * 1024];
// Static because the three buffers take 352 KiB on a 64-bit system (32 + 256 + 8192 pointers of 8
// bytes), far more than a 64 KiB alternate stack holds.
char fault_names[256 * 1024];
const char* fault_list[8192];

// Reads the program counter saved when the signal arrived. On other processors, or without a
// context, it falls back to the address in the signal's information, which for a memory fault is
// the data address and not the code's.
std::uintptr_t faulting_instruction(const siginfo_t* info, const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  if (uc != nullptr) return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  if (uc != nullptr) return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
#endif
  return reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr);
}

// The signal's own name; a plain table, since the handler may call nothing
// that is not safe in it.
const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void write_fault_report(int signal, const siginfo_t* info, const void* context) {
  const std::uintptr_t address = faulting_instruction(info, context);
  char body_buffer[1024];
  FixedText body(body_buffer, sizeof body_buffer);
  body.add("Signal: ").add(signal_name(signal)).add(" (").add_decimal(static_cast<std::uint64_t>(signal)).add(")\n");
  // The address the fault names, when the system gave one: a signal the
  // kernel raised for a fault (not one a program sent, as abort() does).
  if (info != nullptr && info->si_code > 0 && signal != SIGABRT)
    body.add("Address: 0x").add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr)).add("\n");
  body.add("Where: ");
  Dl_info loaded{};
  // Modules are loaded at changing addresses, so the place is written relative to the module's
  // start: an instruction at 0x7f0000001234 in a module loaded at 0x7f0000000000 becomes +0x1234.
  // An address in no known module is written whole after a question mark.
  if (::dladdr(reinterpret_cast<void*>(address), &loaded) != 0 && loaded.dli_fbase != nullptr) {
    const char* file = loaded.dli_fname != nullptr ? loaded.dli_fname : "";
    const char* slash = std::strrchr(file, '/');
    body.add(slash != nullptr ? slash + 1 : file);
    body.add("+0x").add_hex(address - reinterpret_cast<std::uintptr_t>(loaded.dli_fbase));
  } else {
    body.add("?+0x").add_hex(address);
  }
  body.add("\nThread: ");
  add_thread_name(body);

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  detail::PruneScratch scratch{fault_listing, fault_names, fault_list};
  char path_buffer[PATH_MAX];
  FixedText path(path_buffer, sizeof path_buffer);
  const std::string_view kind = kind_fixed.load() ? std::string_view(fixed_kind) : std::string_view("app");
  detail::write_report_file(fixed_folder, now.tv_sec, {kind, "crash", kSystemErrorSummary, body.view()}, scratch,
                            path);
}

void on_fault(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  static std::atomic<pid_t> reporter{0};
  const pid_t self = current_tid();
  pid_t expected = 0;
  // The first faulting thread claims the report by storing its id. If thread 41 holds the claim,
  // thread 42 finds 41 in `expected` and waits below. If 41 faults again with another signal while
  // reporting, `expected` equals its own id and it goes straight on to the system's handling, so a
  // failing report cannot loop.
  if (!internal_failure_seen.load() && reporter.compare_exchange_strong(expected, self)) {
    write_fault_report(signal, info, context);
  } else if (expected != 0 && expected != self) {
    // Another thread is writing its report and then ends the process.
    while (true) ::pause();
  }
  // The system's own handling from here: the signal ends the process.
  struct sigaction fallback{};
  // The signal is blocked while its handler runs, so raise only leaves it pending. It is delivered
  // with the default action once on_fault returns, and the process ends with the original signal
  // as its cause.
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = saved_errno;
}

void install_signal_handlers() {
  if (signals_installed.exchange(true)) return;
  static AltStack main_stack;  // the calling thread's, for the process's life
  struct sigaction action{};
  action.sa_sigaction = on_fault;
  // SA_ONSTACK moves the handler to the thread's alternate stack; after a stack overflow the
  // normal one has no room left to run it. SA_SIGINFO supplies the information and context that
  // on_fault reads.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFaultSignals) ::sigaction(signal, &action, nullptr);
}

// ---- internal failures ---------------------------------------------------

std::string demangled(const char* name) {
  int status = 0;
  // The demangler allocates with malloc, hence std::free as the deleter. Names that are not
  // mangled C++, such as "main", give a non-zero status and are returned unchanged.
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// Lists at most 64 frames, innermost first. It builds strings and so allocates, which is
// acceptable for internal failures but not in the signal handler; write_fault_report does not call
// it.
std::string backtrace_text() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  std::string text;
  for (int i = 0; i < count; ++i) {
    Dl_info loaded{};
    std::string symbol = "?";
    std::string module = "?";
    // Starts as the absolute address and becomes an offset only when the module's start is known.
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (::dladdr(frames[i], &loaded) != 0) {
      if (loaded.dli_sname != nullptr) symbol = demangled(loaded.dli_sname);
      if (loaded.dli_fname != nullptr) {
        module = loaded.dli_fname;
        if (auto slash = module.rfind('/'); slash != std::string::npos) module.erase(0, slash + 1);
      }
      if (loaded.dli_fbase != nullptr) offset -= reinterpret_cast<std::uintptr_t>(loaded.dli_fbase);
    }
    char hex[24];
    FixedText offset_text(hex, sizeof hex);
    offset_text.add_hex(offset);
    text += "  " + std::to_string(i) + ": " + symbol + " (" + module + "+0x" + std::string(offset_text.view()) + ")\n";
  }
  return text;
}

void report_internal_failure(std::string_view message, std::string_view where) {
  // Set before anything else because on_terminate ends in abort: the SIGABRT reaches on_fault,
  // which would otherwise write a second report for the same failure.
  internal_failure_seen.store(true);
  const std::string thread = current_thread_name();
  std::string body = "Error: " + std::string(message) + "\nWhere: " + std::string(where) + "\nThread: " + thread +
                     "\n\nBacktrace:\n" + backtrace_text();
  if (!body.empty() && body.back() == '\n') body.pop_back();
  const std::string kind = process_kind();
  write_crash_report(kind.empty() ? "app" : kind, "crash", kInternalErrorSummary, body);
  std::cerr << "Quorvel: thread '" << thread << "' failed at " << where << ":\n" << message << std::endl;
}

// Reports what is escaping; an InternalFailure has been reported already.
void report_current_exception() {
  // Finds an exception only inside a catch block or a terminate handler, so it has to be called
  // from one of those.
  const std::exception_ptr current = std::current_exception();
  if (!current) {
    report_internal_failure("the program ended without an active exception", failure_place("", 0));
    return;
  }
  try {
    std::rethrow_exception(current);
  } catch (const InternalFailure&) {
  } catch (const std::exception& error) {
    report_internal_failure(error.what(), failure_place("", 0));
  } catch (...) {
    report_internal_failure("an exception of an unknown type", failure_place("", 0));
  }
}

void on_terminate() {
  static std::atomic<bool> reported{false};
  // Only the first entry reports; later ones go on to end the process. The abort below covers a
  // previous handler that is absent or returns, since a terminate handler must not return.
  if (!reported.exchange(true)) report_current_exception();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

void set_calling_thread_name(std::string_view name) {
  thread_named = true;
  copy_into(thread_name, sizeof thread_name, name);
  // pthread_setname_np refuses names over 15 bytes, so the system gets a shortened copy while
  // reports use the longer one in thread_name. An empty name leaves the system's name as it was.
  if (!name.empty()) {
    char shortened[16];
    copy_into(shortened, sizeof shortened, name);  // the system keeps 15 bytes
    ::pthread_setname_np(::pthread_self(), shortened);
  }
}

// The fault the crash test asks for. The compiler cannot see that the
// address is 0, and the undefined-behaviour checker of a sanitizer build
// must let the store reach the hardware.
__attribute__((noinline, no_sanitize("undefined"))) void write_to_address_zero() {
  volatile std::uintptr_t zero = 0;
  *reinterpret_cast<volatile int*>(zero) = 1;
}

}  // namespace

// Fixes the folder, kind, program name and handlers for the process. The first call decides: a
// later call with another kind leaves the stored one alone.
void install_crash_handling(std::string_view kind) {
  {
    std::lock_guard lock(setup_lock);
    if (!folder_fixed.load()) {
      // Worked out now, because building a path allocates and so cannot wait for the signal
      // handler.
      copy_into(fixed_folder, sizeof fixed_folder, (core::logs_dir() / "crashes").string());
      folder_fixed.store(true);
    }
    if (!kind_fixed.load()) {
      copy_into(fixed_kind, sizeof fixed_kind, kind);
      kind_fixed.store(true);
    }
    if (main_thread_comm[0] == '\0') ::prctl(PR_GET_NAME, main_thread_comm);
    const std::terminate_handler before = std::set_terminate(on_terminate);
    // On a repeated call the handler replaced is on_terminate itself; storing it would make
    // on_terminate call itself without end.
    if (before != on_terminate) previous_terminate = before;
  }
  // Has to come after the block above: write_fault_report uses fixed_folder without testing
  // folder_fixed.
  install_signal_handlers();
}

std::string process_kind() { return kind_fixed.load() ? std::string(fixed_kind) : std::string(); }

// Before installation the folder is worked out afresh on each call, afterwards the stored text is
// used.
fs::path crashes_folder() {
  if (folder_fixed.load()) return fs::path(std::string(fixed_folder));
  return core::logs_dir() / "crashes";
}

std::string failure_place(std::string_view file, std::uint_least32_t line) {
  std::string path(file);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string root = QUORVEL_SOURCE_ROOT;
  for (char& c : root) {
    if (c == '\\') c = '/';
  }
  // The closing slash keeps the root /src/q from matching a neighbour such as /src/q2/a.cpp.
  if (!root.empty() && !root.ends_with('/')) root += '/';
  const bool absolute = path.starts_with('/') || (path.size() > 2 && path[1] == ':' && path[2] == '/');
  if (!root.empty() && path.starts_with(root)) {
    path.erase(0, root.size());  // this tree, from its components' folders on
  } else if (absolute) {
    if (auto slash = path.rfind('/'); slash != std::string::npos) path.erase(0, slash + 1);
  } else {
    // A relative path is this tree's already (the build maps its root
    // away), written from the build folder: "../desktop-shell/src/x.cpp".
    while (path.starts_with("./") || path.starts_with("../")) path.erase(0, path.find('/') + 1);
  }
  return path + ":" + std::to_string(line);
}

void internal_failure(std::string message, std::source_location where) {
  report_internal_failure(message, failure_place(where.file_name(), where.line()));
  // Thrown only after the report is written; report_current_exception passes over this type, so
  // one failure gives one report. The message is moved last because the report still reads it.
  throw InternalFailure{std::move(message)};
}

// An exception that leaves a std::thread's function ends the whole process, so it is caught and
// reported inside and only this thread ends. The caller must join or detach the thread returned.
std::thread spawn_reporting_thread(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    set_calling_thread_name(name);
    AltStack stack;
    try {
      body();
    } catch (...) {
      report_current_exception();
    }
  });
}

// Catching here unwinds the stack, so the destructors of the body's objects run before the exit
// code is returned.
int guard_main(const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    report_current_exception();
    return kInternalFailureExitCode;
  }
}

// An unset, blank or badly encoded variable starts nothing and gives a thread that is not
// joinable, so callers must test before joining. An unknown word does start a thread, which waits
// for the delay and ends.
std::thread start_crash_test(CrashTestSeams seams) {
  const char* raw = std::getenv("QUORVEL_CRASH_TEST");
  if (raw == nullptr) return {};
  const std::string_view given(raw);
  if (!core::json::is_valid_utf8(given)) return {};
  const std::string value(core::unicode::trim(given));
  if (value.empty()) return {};
  auto act = [value, seams = std::move(seams)] {
    std::this_thread::sleep_for(seams.delay);
    if (value == "hang") {
      // The timer lets the script call itself return before the endless loop begins to block the
      // page.
      if (seams.run_script_in_page) seams.run_script_in_page("setTimeout(() => { for (;;) {} }, 100)");
    } else if (value == "panic") {
      // The exception is caught by the reporting thread's wrapper, so a report is written and the
      // process runs on.
      internal_failure("QUORVEL_CRASH_TEST=panic");
    } else if (value == "fault") {
      write_to_address_zero();
    } else if (value == "stall") {
      if (seams.post_to_main_thread) {
        seams.post_to_main_thread([] {
          while (true) std::this_thread::sleep_for(std::chrono::seconds(3600));
        });
      }
    }
  };
  try {
    return spawn_reporting_thread("", std::move(act));
  } catch (const std::system_error&) {
    internal_failure("failed to spawn thread");
  }
}

}  // namespace quorvel::shell
