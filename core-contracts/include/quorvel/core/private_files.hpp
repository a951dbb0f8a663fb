#pragma once
// Temporary files only this user can reach: a fresh 0700 folder of its own
// (under $XDG_RUNTIME_DIR when that is an absolute folder, else the
// temporary folder), files in it created anew with mode 0600, never through
// a link. A shared, predictable name in /tmp would let another user read,
// swap or redirect them.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::core {

// The folder and everything in it go away with the object.
class PrivateFolder {
 public:
  // "<prefix>XXXXXX", the X's chosen by mkdtemp; the system's text on failure.
  static std::expected<PrivateFolder, std::string> make(std::string_view prefix);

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
// bytes; the system's text on failure.
std::expected<void, std::string> write_new_private_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace quorvel::core
