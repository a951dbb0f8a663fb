/*
 * Implements the helpers that tests use to change their surroundings for a while and to work with
 * files, ports and processes. The guard classes note the old state in the constructor and put it
 * back in the destructor, so guards for the same variable must end in the reverse order of their
 * making, as locals of a block do. Environment variables belong to the whole process, so a guard
 * acts on its other threads too.
 */
#include "quorvel/testing/support.hpp"

#include <netinet/in.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quorvel::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, hence the string of its own.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With the error code a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once, since the setenv below may make the pointer from getenv invalid.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

EnvGuard::~EnvGuard() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

namespace {

std::string day_text(const std::tm& t) {
  char text[48];
  // tm counts years from 1900 and months from 0: 124, 0 and 5 give "2024-01-05".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

}  // namespace

ZoneOfAnotherDay::ZoneOfAnotherDay() {
  if (const char* old = std::getenv("TZ")) old_ = old;
  // One moment serves for UTC and for the zones, so a midnight passing meanwhile cannot make the
  // days differ.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  utc_day_ = day_text(utc);
  // Melbourne is the next day from 13:00 or 14:00 UTC on, Kiritimati (UTC+14)
  // from 10:00, Pago Pago (UTC-11) the day before until 11:00: at every hour
  // one of them is of another day.
  for (const char* zone : {"Australia/Melbourne", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    setenv("TZ", zone, 1);
    ::tzset();
    std::tm local{};
    ::localtime_r(&now, &local);
    // At 12:00 UTC it is 22:00 or 23:00 of the same day in Melbourne, so the loop goes on to
    // Kiritimati, where it is 02:00 of the next day.
    if (day_text(local) == utc_day_) continue;
    zone_ = zone;
    day_ = day_text(local);
    return;
  }
  // Here zone_ and day_ stay empty, and TZ keeps the last zone tried until the destructor runs.
  ADD_FAILURE() << "no time zone of another day than " << utc_day_ << " UTC (is tzdata installed?)";
}

ZoneOfAnotherDay::~ZoneOfAnotherDay() {
  if (old_) {
    setenv("TZ", old_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  ::tzset();
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
  // The mask drops the file type and keeps the set-id and sticky bits: 0100644 gives 0644.
  return st.st_mode & 07777;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::uint16_t free_port_below_ephemeral() {
  unsigned first_ephemeral = 32768;
  if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    unsigned low = 0;
    unsigned high = 0;
    // A lower bound of 2048 or less would leave few ports or none above 1024, so the default stays
    // in use then.
    if (std::fscanf(range, "%u %u", &low, &high) == 2 && low > 2048 && low <= 65535) first_ephemeral = low;
    std::fclose(range);
  }
  // Each test process starts its search elsewhere, so parallel tests rarely
  // try the same ports.
  const unsigned count = first_ephemeral - 1024;
  // With 32768 as the bound, count is 31744; process 40000 starts at 8256, so it tries port 9280
  // first, goes up to 32767 and then on from 1024.
  const unsigned start = static_cast<unsigned>(::getpid()) % count;
  for (unsigned i = 0; i < count; ++i) {
    const auto port = static_cast<std::uint16_t>(1024 + (start + i) % count);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding to any address fails when the port is in use on a single one, so the port found is
    // free on each of them.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (bound) return port;
  }
  ADD_FAILURE() << "no free port below " << first_ephemeral;
  return 0;
}

int ended_process_id() {
  char name[] = "true";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) != 0) return 0;
  int status = 0;
  // The wait also reaps the child; until then its id would still be taken. A signal may interrupt
  // the wait, which is then made again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return pid;
}

int run_test_in_child(std::string_view test_name, const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken once env_text is complete, because a growing vector moves its strings.
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + std::string(test_name);
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  // -1000 cannot be mistaken for a result of the child, whose exit codes give 0 to -255.
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1000;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1000;
  }
  // A child ended by signal 9 gives 9, one that exits with code 1 gives -1, and success gives 0.
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

}  // namespace quorvel::testing
