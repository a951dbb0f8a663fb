#include "quorvel/shell/shell_seams.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvel::shell {

ShellSeams default_shell_seams() {
  ShellSeams seams;
  seams.install_crash_handling = [](std::string_view) {};
  seams.internal_failure = [](std::string_view message) {
    // A string_view need not end in a null byte, so the length is passed along.
    std::fprintf(stderr, "Quorvel stopped: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(101);
  };
  seams.page_failed = [](platform::WindowFramework&, const std::string&, std::string_view) {};
  seams.start_crash_test = [](platform::WindowFramework&) {};
  // No value means that no other copy took over, so shell_main goes on starting.
  seams.hand_over_to_running_copy = [](bool) -> std::optional<int> { return std::nullopt; };
  seams.write_instance_record = [](std::uint16_t, std::string_view) {};
  seams.remove_instance_record = [] {};
  seams.ensure_main_instance = []() -> std::optional<RunningAppLink> { return std::nullopt; };
  seams.start_notices_thread = [](platform::WindowFramework&, const AppState&) {};
  seams.start_update_thread = [] {};
  seams.start_watchdog = [](platform::WindowFramework&) {};
  return seams;
}

}  // namespace quorvel::shell
