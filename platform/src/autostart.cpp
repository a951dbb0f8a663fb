/*
 * Turns starting the program at sign-in on and off by writing or deleting one file, whose presence
 * is the whole stored state. Switching and asking use the same path lookup, so both look at one
 * place. Normally the file is a desktop entry in the autostart folder; when QUORVEL_AUTOSTART_FILE
 * is set, it holds a bare command line at that path instead. Either form starts the running
 * program with --background.
 */
#include "quorvel/platform/autostart.hpp"

#include <cstdlib>
#include <system_error>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/platform/shortcuts.hpp"

namespace quorvel::platform {
namespace {

// Empty and relative values count as unset, so the lookup moves on to the next variable; with
// XDG_CONFIG_HOME=conf the path comes from HOME.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

bool autostart_file_overridden() {
  const char* value = std::getenv("QUORVEL_AUTOSTART_FILE");
  return value != nullptr && *value != '\0';
}

// The running program's file; the system's text when it cannot be read.
std::expected<std::filesystem::path, std::string> running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(core::io_error_text(ec));
  return path;
}

}  // namespace

std::optional<std::filesystem::path> autostart_file_path() {
  if (autostart_file_overridden()) return std::filesystem::path(std::getenv("QUORVEL_AUTOSTART_FILE"));
  if (auto config = absolute_env("XDG_CONFIG_HOME")) return *config / "autostart" / "quorvel.desktop";
  if (auto home = absolute_env("HOME")) return *home / ".config" / "autostart" / "quorvel.desktop";
  return std::nullopt;
}

std::string autostart_command_line(const std::filesystem::path& program) {
  return "\"" + program.string() + "\" --background";
}

std::string autostart_entry(const std::filesystem::path& program) {
  // The path becomes one Exec argument first, with the flag left outside it as a second one; the
  // finished command then goes through the escaping for string values.
  std::string exec = desktop_exec_argument(program.string()) + " --background";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvel\n"
         "Exec=" +
         desktop_string_value(exec) +
         "\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

core::Result<void> set_start_at_sign_in_impl(bool on) {
  using core::CoreError;
  // The command names the program, so an unreadable path fails first.
  const auto program = running_program();
  if (!program) return std::unexpected(CoreError::storage(program.error()));
  const auto path = autostart_file_path();
  if (!path) return std::unexpected(CoreError::storage("No folder for programs that start at sign-in is known."));
  std::error_code ec;
  if (!on) {
    // Removing a file that is not there sets no error, so switching off twice succeeds.
    std::filesystem::remove(*path, ec);
    if (ec) return std::unexpected(core::storage_error_from_io(ec));
    return {};
  }
  // An override that is a bare file name has no parent, and there is then no folder to make.
  if (path->has_parent_path()) {
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(core::storage_error_from_io(ec));
  }
  const std::string text = autostart_file_overridden() ? autostart_command_line(*program) : autostart_entry(*program);
  if (auto written = core::write_file_atomic(*path, text); !written) {
    return std::unexpected(CoreError::storage(written.error().text()));
  }
  return {};
}

bool get_start_at_sign_in_impl() {
  const auto path = autostart_file_path();
  if (!path) return false;
  std::error_code ec;
  return std::filesystem::exists(*path, ec) && !ec;
}

}  // namespace quorvel::platform
