#include "store/stale_temps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "quorvel/factory/app_files.hpp"

namespace quorvel::factory::store {

namespace {

// The atomic writer's names: "." + the file's name + ".tmp-" + six letters
// or digits (mkstemp's).
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempLetters = 6;

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_store_file_name(std::string_view name) {
  if (name == kManifestFile || name == kDataFile || name == kBlueprintFile || name == kPageFile) return true;
  if (!name.starts_with(kUnreadableBlueprintPrefix)) return false;
  const std::string_view stamp = name.substr(kUnreadableBlueprintPrefix.size());
  if (stamp.empty()) return false;
  for (const char c : stamp)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

}  // namespace

bool is_store_temp_name(std::string_view name) {
  if (name.size() < 1 + kTempMark.size() + kTempLetters || name.front() != '.') return false;
  const std::string_view letters = name.substr(name.size() - kTempLetters);
  for (const char c : letters)
    if (!is_letter_or_digit(c)) return false;
  const std::string_view rest = name.substr(1, name.size() - 1 - kTempLetters);
  if (!rest.ends_with(kTempMark)) return false;
  return is_store_file_name(rest.substr(0, rest.size() - kTempMark.size()));
}

void clear_stale_temp_files(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  const std::time_t now = std::time(nullptr);
  const auto stale_before = now - std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge).count();
  while (const struct ::dirent* found = ::readdir(dir)) {
    if (!is_store_temp_name(found->d_name)) continue;
    struct ::stat st {};
    // Only a plain file, never what a link points at.
    if (::fstatat(dir_fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtim.tv_sec >= stale_before) continue;
    (void)::unlinkat(dir_fd, found->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace quorvel::factory::store
