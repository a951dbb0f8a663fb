// The private folder of the server key: made at a start, removed when the
// server ends and at the process's exit, and cleared at the next start when
// a run ended without it (killed, or the power went).

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "quorvel/core/folders.hpp"
#include "quorvel/platform/process.hpp"
#include "sidecar/sidecar_state.hpp"

namespace quorvel::engine::detail {

namespace fs = std::filesystem;
using core::CoreError;

namespace {

constexpr const char* kKeyFileName = "server.key";

std::string os_error_text(int error) {
  return core::io_error_text(std::error_code(error, std::system_category()));
}

CoreError key_error(std::string_view what, int error) {
  std::string text = "Quorvel could not write the model server's key: ";
  text += what;
  if (error != 0) {
    text += ": ";
    text += os_error_text(error);
  }
  return CoreError::storage(std::move(text));
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A plain folder of this user that no one else may enter.
bool private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

int open_folder(const fs::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties a folder of its plain entries (the key file), then removes it.
void remove_folder_at(int fd, const fs::path& folder) {
  if (int dup = ::dup(fd); dup >= 0) {
    if (DIR* dir = ::fdopendir(dup)) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        (void)::unlinkat(fd, entry->d_name, 0);
      }
      ::closedir(dir);
    } else {
      ::close(dup);
    }
  }
  (void)::rmdir(folder.c_str());
}

bool is_ours(int fd, const fs::path& folder) {
  struct stat opened {};
  struct stat now {};
  return ::fstat(fd, &opened) == 0 && ::lstat(folder.c_str(), &now) == 0 && same_file(opened, now);
}

// The folders this process holds, by their open descriptors, so that its
// exit removes them.
struct HeldFolders {
  std::mutex lock;
  std::vector<std::pair<int, fs::path>> held;
};

HeldFolders& held_folders() {
  // Never destroyed: the exit handler below may run after static objects go.
  static auto* folders = new HeldFolders();
  return *folders;
}

void remove_held_folders_at_exit() {
  HeldFolders& folders = held_folders();
  std::lock_guard guard(folders.lock);
  for (const auto& [fd, folder] : folders.held)
    if (is_ours(fd, folder)) remove_folder_at(fd, folder);
  // The descriptors stay with their objects, which close them.
  folders.held.clear();
}

void hold_until_exit(int fd, const fs::path& folder) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(remove_held_folders_at_exit); });
  HeldFolders& folders = held_folders();
  std::lock_guard guard(folders.lock);
  folders.held.emplace_back(fd, folder);
}

// The process a key folder's name names; none for a name without one.
std::optional<pid_t> folder_owner(std::string_view name) {
  name.remove_prefix(kKeyFolderPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10) return std::nullopt;
  std::int64_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool owner_gone(std::string_view name) {
  const std::optional<pid_t> owner = folder_owner(name);
  return owner && *owner != ::getpid() && platform::process_gone(*owner);
}

}  // namespace

std::string key_folder_name(std::string_view random) {
  std::string name(kKeyFolderPrefix);
  name += std::to_string(::getpid());
  name += '-';
  name += random;
  return name;
}

fs::path private_temp_root() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) return runtime;
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec || temp.empty()) return "/tmp";
  return temp;
}

core::Result<KeyFolder> KeyFolder::make(const fs::path& folder, std::string_view key) {
  // Two tries: a clean-up at another start may remove the folder between
  // its making and its lock.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(key_error("no folder", errno));
    struct stat at_path {};
    if (::lstat(folder.c_str(), &at_path) != 0) continue;
    if (!private_folder(at_path))
      return std::unexpected(key_error("its folder " + folder.string() + " is not private to this user", 0));
    const int fd = open_folder(folder);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Someone else's run holds it: never removed from here.
      const int error = errno;
      ::close(fd);
      return std::unexpected(key_error("its folder is in use", error));
    }
    struct stat opened {};
    struct stat now {};
    if (::fstat(fd, &opened) != 0 || ::lstat(folder.c_str(), &now) != 0 || !same_file(opened, now)) {
      ::close(fd);
      continue;
    }
    hold_until_exit(fd, folder);
    KeyFolder hold(folder, fd);
    (void)::unlinkat(fd, kKeyFileName, 0);
    const int file = ::openat(fd, kKeyFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return std::unexpected(key_error("no key file", errno));
    std::string text(key);
    text.push_back('\n');
    std::string_view rest = text;
    int error = 0;
    while (!rest.empty()) {
      const ssize_t n = ::write(file, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(file) != 0 && error == 0) error = errno;
    if (error != 0) return std::unexpected(key_error("the key file", error));
    return hold;
  }
  return std::unexpected(key_error("its folder went away while it was made", 0));
}

KeyFolder::KeyFolder(KeyFolder&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)) {}

KeyFolder& KeyFolder::operator=(KeyFolder&& other) noexcept {
  if (this != &other) {
    remove();
    folder_ = std::move(other.folder_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

KeyFolder::~KeyFolder() {
  remove();
}

void KeyFolder::remove() noexcept {
  if (fd_ < 0) return;
  HeldFolders& folders = held_folders();
  std::lock_guard guard(folders.lock);
  std::erase_if(folders.held, [this](const auto& held) { return held.first == fd_; });
  // Only the folder this hold made: if something else took its name since
  // (or the exit removed it), it stays.
  if (is_ours(fd_, folder_)) remove_folder_at(fd_, folder_);
  ::close(fd_);
  fd_ = -1;
}

void clear_stale_key_folders(const fs::path& root, std::chrono::seconds min_age) {
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > kKeyFolderPrefix.size() && name.starts_with(kKeyFolderPrefix)) names.emplace_back(name);
  }
  ::closedir(dir);

  const auto now = std::chrono::system_clock::now();
  for (const std::string& name : names) {
    const fs::path folder = root / name;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (now - changed < min_age && !owner_gone(name)) continue;
    const int fd = open_folder(folder);
    if (fd < 0) continue;
    struct stat opened {};
    // A live run holds its folder locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && same_file(opened, st))
      remove_folder_at(fd, folder);
    ::close(fd);
  }
}

}  // namespace quorvel::engine::detail
