#include "store/stale_temps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::factory::store {

namespace {

bool is_store_file_name(std::string_view name) {
  if (name == kManifestFile || name == kDataFile || name == kBlueprintFile || name == kPageFile) return true;
  if (!name.starts_with(kUnreadableBlueprintPrefix)) return false;
  const std::string_view stamp = name.substr(kUnreadableBlueprintPrefix.size());
  if (stamp.empty()) return false;
  for (const char c : stamp)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

// A write by a process that has ended can never finish. Our own process is
// alive, and so is one that took a dead writer's number since: their files
// wait for the age rule.
bool writer_gone(const core::AtomicTempName& temp) {
  return temp.writer && *temp.writer != ::getpid() && platform::process_gone(*temp.writer);
}

}  // namespace

bool is_store_temp_name(std::string_view name) {
  const auto temp = core::read_atomic_temp_name(name);
  return temp && is_store_file_name(temp->target);
}

void clear_stale_temp_files(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  const std::time_t now = std::time(nullptr);
  const auto stale_before = now - std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge).count();
  while (const struct ::dirent* found = ::readdir(dir)) {
    const auto temp = core::read_atomic_temp_name(found->d_name);
    if (!temp || !is_store_file_name(temp->target)) continue;
    struct ::stat st {};
    // Only a plain file, never what a link points at.
    if (::fstatat(dir_fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtim.tv_sec >= stale_before && !writer_gone(*temp)) continue;
    (void)::unlinkat(dir_fd, found->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace quorvel::factory::store
