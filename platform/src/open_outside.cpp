/*
 * Hands addresses and folders to an opener program that runs on its own, apart from the app. An
 * address must first pass a check of its start, length and characters. Both kinds then go through
 * a detached start, which forks twice and learns over a pipe whether exec failed. Success
 * therefore says that the program was started, not that it opened anything.
 */
#include "quorvel/platform/open_outside.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "quorvel/platform/process.hpp"
#include "quorvel/core/unicode.hpp"

extern char** environ;

namespace quorvel::platform {
namespace {

// Compared with a lowered copy of the address, so each entry must be in lower case.
constexpr std::array<std::string_view, 6> kAllowedStarts = {"https://", "http://", "mailto:",
                                                            "tel:",     "sms:",    "ms-windows-store://"};

// Refuses control characters (below 32 and 127 to 159), the plain space and three quote marks;
// other characters beyond ASCII pass.
bool is_refused_char(char32_t c) {
  return c < 32 || (c >= 127 && c <= 159) || c == U' ' || c == U'"' || c == U'\'' || c == U'`';
}

// The program's path: as given when it names a path, else the first
// executable file of that name in an absolute PATH entry.
std::expected<std::string, std::error_code> resolve_program(const std::string& program) {
  if (program.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  // A path is returned untested; the access check in start_detached covers it.
  if (program.find('/') != std::string::npos) return program;
  if (auto found = find_on_path(program)) return found->string();
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

std::string opener_program() {
  const char* value = std::getenv("QUORVEL_OPENER");
  if (value != nullptr && *value != '\0') return value;
  return "xdg-open";
}

std::optional<std::string> checked_outside_address(std::string_view address) {
  const std::string_view trimmed = core::unicode::trim(address);
  const std::string lowered = core::unicode::to_lower(trimmed);
  bool allowed_start = false;
  for (std::string_view start : kAllowedStarts) {
    if (std::string_view(lowered).starts_with(start)) allowed_start = true;
  }
  // The limit counts bytes after trimming, not characters.
  if (!allowed_start || trimmed.size() > kMaxOutsideAddressBytes) return std::nullopt;
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    // decode_at moves pos past the character it reads; nothing else advances this loop.
    if (is_refused_char(core::unicode::decode_at(trimmed, pos))) return std::nullopt;
  }
  return std::string(trimmed);
}

core::Result<void> open_address_outside(std::string_view address) {
  const auto checked = checked_outside_address(address);
  // Both refusals are sentences a tool's page or the person reads as they
  // stand, without their kind's lead.
  constexpr auto worded = core::CoreError::Mark::Worded;
  if (!checked) return std::unexpected(core::CoreError::validation(std::string(kRefusedAddressText)).marked(worded));
  if (!start_detached(opener_program(), {*checked}))
    return std::unexpected(core::CoreError::process(std::string(kAddressNotOpenedText)).marked(worded));
  return {};
}

core::Result<void> open_folder_outside(const std::filesystem::path& folder) {
  if (!start_detached(opener_program(), {folder.string()})) {
    return std::unexpected(core::CoreError::process(std::string(kFolderNotOpenedText)));
  }
  return {};
}

// Returns once the program has replaced the forked child or a step has failed, so it blocks only
// for the start and not for the program's run.
std::expected<void, std::error_code> start_detached(const std::string& program,
                                                    const std::vector<std::string>& args) {
  const auto resolved = resolve_program(program);
  if (!resolved) return std::unexpected(resolved.error());
  if (::access(resolved->c_str(), X_OK) != 0) return std::unexpected(std::error_code(errno, std::system_category()));

  // Everything the children need is made before fork: after it only
  // async-signal-safe calls may run.
  std::vector<char*> argv;
  // Two slots beyond the arguments: the program name and the closing null. The pointers borrow
  // from program and args, which outlive their use here.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const char* exe = resolved->c_str();

  int report[2];
  // Close-on-exec makes the pipe the signal: a successful execve closes the write end unwritten,
  // while a failure sends its errno through it.
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::system_category()));

  const pid_t middle = ::fork();
  if (middle < 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  if (middle == 0) {
    // The middle child only forks the program and ends, so the program is
    // handed to init and the app has nothing to reap later.
    ::close(report[0]);
    const pid_t program_pid = ::fork();
    if (program_pid < 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(1);
    }
    if (program_pid == 0) {
      ::setsid();
      // A blocked signal mask and an ignored SIGPIPE would both survive exec, so the program gets
      // neither from the app.
      sigset_t none;
      sigemptyset(&none);
      ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      const int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        // If the app ran with a standard stream closed, null_fd may itself be 0, 1 or 2 and must
        // then stay open.
        if (null_fd > 2) ::close(null_fd);
      }
      ::execve(exe, argv.data(), environ);
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::_exit(0);
  }

  ::close(report[1]);
  int status = 0;
  // The middle child exits right after its fork, so this wait is short and leaves no zombie.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t got = 0;
  // This read can end only because the parent has closed its own write end; otherwise it would
  // wait for ever after a successful exec.
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // A whole int is the errno of the second fork or of execve; end of stream gives 0 bytes and
  // counts as started.
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    return std::unexpected(std::error_code(child_error, std::system_category()));
  }
  return {};
}

}  // namespace quorvel::platform
