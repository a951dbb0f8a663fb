/*
 * Makes files and folders that only their owner can use, and takes group and other permissions off
 * existing ones. New entries get their narrow mode in the very call that creates them, so they are
 * at no moment open to others. Making a folder or writing a new file reports its errors, while the
 * tightening functions return nothing and go on or give up silently.
 */
#include "quorvel/core/private_files.hpp"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace quorvel::core {

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

fs::path private_root() {
  std::error_code ec;
  // A relative path is not taken, since it would depend on the working folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    if (fs::is_directory(runtime, ec)) return runtime;
  }
  fs::path temp = fs::temp_directory_path(ec);
  if (ec || temp.empty()) temp = "/tmp";
  return temp;
}

// Group and other permissions off one entry that nftw met.
int tighten_entry(const char* path, const struct stat* st, int kind, struct FTW*) {
  // The mask keeps the owner's bits and the special ones: 0644 becomes 0600 and 0755 becomes 0700.
  // Symbolic links are left out because chmod would change their target.
  if ((kind == FTW_F || kind == FTW_D) && (st->st_mode & 077) != 0) (void)::chmod(path, st->st_mode & 07700);
  return 0;  // go on whatever happened
}

}  // namespace

Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
  // mkdtemp writes the chosen name over the six X in place, so `pattern` holds the real path
  // afterwards.
  std::string pattern = (private_root() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(CoreError::storage(system_text(errno)));
  return PrivateFolder(fs::path(pattern));
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Result<void> write_new_private_file(const fs::path& file, std::string_view bytes) {
  // O_EXCL makes an existing name, even a dangling link, an error, so nothing is written over.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(CoreError::storage(system_text(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before the close, which can change errno.
      const std::string why = system_text(errno);
      ::close(fd);
      return std::unexpected(CoreError::storage(why));
    }
    // One write may take only some of the bytes; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(CoreError::storage(system_text(errno)));
  return {};
}

std::error_code make_private_folders(const fs::path& folder) {
  // The missing folders, innermost first.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    if (fs::exists(fs::symlink_status(at, ec))) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is let through because another process may have made the folder since the look above.
    // If something else has the name, a later mkdir or the last check fails.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::system_category()};
  }
  if (!fs::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

void make_private_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  // Works on the open descriptor, so the file examined is the one changed. Existing content stays,
  // as the open does not truncate.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 07700);
  ::close(fd);
}

void tighten_private_tree(const fs::path& root) {
  // FTW_PHYS: links are met as links, never followed.
  (void)::nftw(root.c_str(), &tighten_entry, 16, FTW_PHYS);
}

}  // namespace quorvel::core
