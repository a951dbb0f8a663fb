// The program `quorvel`: the app, or with --tool <app id> a tool viewer.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/core/runtime.hpp"
#include "quorvel/platform/window_framework.hpp"
#include "quorvel/shell/app_shell.hpp"
#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/embedded_assets.hpp"
#include "quorvel/shell/startup.hpp"

namespace {

std::atomic<quorvel::platform::WindowFramework*> g_windows{nullptr};
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int) {
  const char byte = 1;
  const int saved = errno;
  (void)!::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

// A desktop session ends its programs with SIGTERM: the app then leaves
// through its ordinary exit (code 0), which removes its instance record.
// Before the event loop exists there is nothing to tidy, so the process ends
// at once.
void watch_termination_signals() {
  if (::pipe(g_signal_pipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = &on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  std::thread([] {
    char byte = 0;
    while (true) {
      const ssize_t got = ::read(g_signal_pipe[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      if (auto* windows = g_windows.load()) {
        windows->exit(0);
      } else {
        ::_exit(0);
      }
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  watch_termination_signals();

  quorvel::shell::StartupInputs inputs;
  inputs.args.assign(argv, argv + argc);
  inputs.seams = quorvel::shell::program_shell_seams();
  inputs.assets = quorvel::shell::embedded_front_end();
  inputs.icon_png = quorvel::shell::embedded_icon_png();
  inputs.make_windows = [](quorvel::platform::FrameworkConfig config) {
    auto windows = quorvel::platform::make_window_framework(std::move(config));
    g_windows.store(windows.get());
    return windows;
  };
  // An internal failure of start-up (or of the set-up hook, which runs on
  // this thread too) has been reported by then; it ends the process with 101.
  const int code = quorvel::shell::guard_main([&] { return quorvel::shell::shell_main(std::move(inputs)); });
  g_windows.store(nullptr);
  quorvel::core::shutdown_runtime();
  return code;
}
