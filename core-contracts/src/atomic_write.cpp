#include "quorvel/core/atomic_write.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorvel/core/unicode.hpp"

namespace quorvel::core {
namespace {

// Longest file name the common Linux file systems take.
constexpr std::size_t kNameMax = 255;
// ".<name>.tmp-<pid>-" and mkstemp's six letters or digits.
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::string_view kTempLetters = "XXXXXX";
// A process id has at most ten digits.
constexpr std::size_t kPidDigits = 10;

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

CoreError last_os_error() { return storage_error_from_io(std::error_code(errno, std::system_category())); }

// Owns the temporary file until the rename has made it the target.
class TempFile {
public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    close_quietly();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool create(std::string path_template) {
    fd_ = ::mkostemp(path_template.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    path_ = std::move(path_template);
    return true;
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the file and reports the close's own error, which is where some
  // file systems report a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void committed() { path_.clear(); }

private:
  void close_quietly() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  std::string path_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

Result<void> sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  const bool ok = sync_fd(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot flush a folder at all; there is nothing more to do then.
  if (!ok && err != EINVAL && err != ENOTSUP) {
    return std::unexpected(storage_error_from_io(std::error_code(err, std::system_category())));
  }
  return {};
}

// Whether the file is a regular one (a link is replaced, never read through)
// with exactly these bytes and permission bits.
bool holds_already(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
  const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat seen {};
  bool same = ::fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode) && (seen.st_mode & 07777) == (mode & 07777) &&
              static_cast<std::uint64_t>(seen.st_size) == bytes.size();
  char buffer[16384];
  std::size_t at = 0;
  while (same) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && at == bytes.size();
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    same = at + got <= bytes.size() && std::memcmp(buffer, bytes.data() + at, got) == 0;
    at += got;
  }
  ::close(fd);
  return same;
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes, AtomicWriteOptions opts) {
  const std::string name = target.filename().string();
  if (name.empty()) return std::unexpected(storage_error_from_io(std::make_error_code(std::errc::is_a_directory)));
  const std::filesystem::path parent = target.parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();

  // The writer's process id in the name tells a clean-up whether the write
  // may still be going on. A very long target name is shortened so that the
  // temporary file can still be made.
  std::string suffix(kTempMark);
  suffix += std::to_string(::getpid());
  suffix += '-';
  suffix += kTempLetters;
  const std::string_view stem = unicode::clip_bytes(name, kNameMax - 1 - suffix.size());
  std::string temp_name = ".";
  temp_name.append(stem);
  temp_name.append(suffix);
  std::string path_template = (parent / temp_name).string();

  TempFile temp;
  if (!temp.create(std::move(path_template))) return std::unexpected(last_os_error());
  if (!write_all(temp.fd(), bytes)) return std::unexpected(last_os_error());
  if (::fchmod(temp.fd(), static_cast<mode_t>(opts.mode & 07777)) != 0) return std::unexpected(last_os_error());
  if (opts.durable && !sync_fd(temp.fd())) return std::unexpected(last_os_error());
  if (!temp.close()) return std::unexpected(last_os_error());

  if (opts.before_rename) opts.before_rename(std::filesystem::path(temp.path()));

  if (opts.replace_existing) {
    if (::rename(temp.path().c_str(), target.c_str()) != 0) return std::unexpected(last_os_error());
  } else if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL) return std::unexpected(last_os_error());
    // A file system that cannot refuse to replace in the rename: a hard link
    // is made only where no file is.
    if (::link(temp.path().c_str(), target.c_str()) != 0) return std::unexpected(last_os_error());
    (void)::unlink(temp.path().c_str());
  }
  temp.committed();
  if (!opts.durable) return {};
  return sync_folder(folder);
}

Result<bool> write_file_atomic_if_changed(const std::filesystem::path& target, std::string_view bytes,
                                          AtomicWriteOptions opts) {
  if (holds_already(target, bytes, opts.mode)) return false;
  auto written = write_file_atomic(target, bytes, std::move(opts));
  if (!written) return std::unexpected(std::move(written.error()));
  return true;
}

std::optional<AtomicTempName> read_atomic_temp_name(std::string_view name) {
  if (name.size() < 1 + kTempMark.size() + kTempLetters.size() || name.front() != '.') return std::nullopt;
  for (const char c : name.substr(name.size() - kTempLetters.size()))
    if (!is_letter_or_digit(c)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - kTempLetters.size());
  if (rest.ends_with(kTempMark)) return AtomicTempName{rest.substr(0, rest.size() - kTempMark.size()), std::nullopt};
  // ".<target>.tmp-<digits>-"
  if (!rest.ends_with('-')) return std::nullopt;
  rest.remove_suffix(1);
  const std::size_t digits_at = rest.find_last_not_of("0123456789") + 1;
  const std::string_view digits = rest.substr(digits_at);
  if (digits.empty() || digits.size() > kPidDigits || digits.front() == '0') return std::nullopt;
  rest = rest.substr(0, digits_at);
  if (!rest.ends_with(kTempMark)) return std::nullopt;
  std::uint64_t pid = 0;
  for (const char c : digits) pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  if (pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  return AtomicTempName{rest.substr(0, rest.size() - kTempMark.size()), static_cast<pid_t>(pid)};
}

}  // namespace quorvel::core
