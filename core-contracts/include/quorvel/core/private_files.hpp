#pragma once
// Files only this user can reach. Temporary ones: a fresh 0700 folder of its
// own (under $XDG_RUNTIME_DIR when that is an absolute folder, else the
// temporary folder), files in it created anew with mode 0600, never through
// a link; a shared, predictable name in /tmp would let another user read,
// swap or redirect them. And the application's own folders (data, cache):
// 0700 folders, 0600 files.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "quorvel/core/error.hpp"

namespace quorvel::core {

// The folder and everything in it go away with the object.
class PrivateFolder {
 public:
  // "<prefix>XXXXXX", the X's chosen by mkdtemp; on failure a Storage error
  // with the system's text.
  static Result<PrivateFolder> make(std::string_view prefix);

  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Creates `file` (which must not exist yet) with mode 0600 and writes the
// bytes; on failure a Storage error with the system's text.
Result<void> write_new_private_file(const std::filesystem::path& file, std::string_view bytes);

// ---- the application's own folders: this user's alone

// Makes `folder` and every missing folder above it with mode 0700 whatever
// the umask; folders that exist keep their mode. The system's error for the
// first one that cannot be made.
std::error_code make_private_folders(const std::filesystem::path& folder);

// Creates `file` empty with mode 0600 when it is missing, and takes group
// and other permissions off it when it has them (never through a link), so
// that a program which makes the file itself (SQLite) finds it private.
void make_private_file(const std::filesystem::path& file);

// Takes group and other permissions off `root` and everything below it:
// what earlier releases made readable by every account. Links are neither
// followed nor changed; what cannot be changed is passed over.
void tighten_private_tree(const std::filesystem::path& root);

}  // namespace quorvel::core
