#include "store/stale_temps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/archive.hpp"
#include "quorvel/factory/intake_record.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::factory::store {

namespace {

// A write by a process that has ended can never finish. Our own process is
// alive, and so is one that took a dead writer's number since: their files
// wait for the age rule.
bool writer_gone(const core::AtomicTempName& temp) {
  return temp.writer && *temp.writer != ::getpid() && platform::process_gone(*temp.writer);
}

}  // namespace

bool is_store_file_name(std::string_view name) {
  if (name == kManifestFile || name == kDataFile || name == kBlueprintFile || name == kPageFile) return true;
  return is_kept_aside_name(name);
}

bool is_kept_aside_name(std::string_view name) {
  std::string_view stamp;
  if (name.starts_with(kUnreadableBlueprintPrefix)) {
    stamp = name.substr(kUnreadableBlueprintPrefix.size());
  } else if (name.starts_with(kUnreadableDataPrefix)) {
    stamp = name.substr(kUnreadableDataPrefix.size());
  } else if (name.starts_with(kOutsideDataPrefix)) {
    stamp = name.substr(kOutsideDataPrefix.size());
  } else if (name.starts_with(kOutsideBlueprintPrefix)) {
    stamp = name.substr(kOutsideBlueprintPrefix.size());
  } else if (name.starts_with(kUnreadableIntakePrefix)) {
    stamp = name.substr(kUnreadableIntakePrefix.size());
  } else {
    return false;
  }
  if (stamp.empty()) return false;
  for (const char c : stamp)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

bool is_kept_by_store(std::string_view name) {
  if (is_store_file_name(name) || name == kIntakeFile) return true;
  const auto temp = core::read_atomic_temp_name(name);
  return temp && (is_store_file_name(temp->target) || temp->target == kIntakeFile);
}

bool is_archive_file_name(std::string_view name) {
  for (const std::string_view suffix : {kArchiveMarkdownSuffix, kArchiveHtmlSuffix, kArchiveDataSuffix})
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        is_valid_app_id(name.substr(0, name.size() - suffix.size())))
      return true;
  // An id may hold "_archive_" itself: every place it could end is tried.
  for (std::size_t at = name.find(kArchiveKeptInfix); at != std::string_view::npos;
       at = name.find(kArchiveKeptInfix, at + 1)) {
    if (is_valid_app_id(name.substr(0, at)) && is_kept_aside_name(name.substr(at + kArchiveKeptInfix.size())))
      return true;
  }
  return false;
}

bool is_store_temp_name(std::string_view name) {
  const auto temp = core::read_atomic_temp_name(name);
  return temp && is_store_file_name(temp->target);
}

void clear_stale_temp_files(const std::filesystem::path& folder, bool (*owned)(std::string_view target)) {
  // Never a folder behind a link: what is there is not the store's.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) return;
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    ::close(folder_fd);
    return;
  }
  const int dir_fd = ::dirfd(dir);
  const std::time_t now = std::time(nullptr);
  const auto stale_before = now - std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge).count();
  while (const struct ::dirent* found = ::readdir(dir)) {
    const auto temp = core::read_atomic_temp_name(found->d_name);
    if (!temp || !owned(temp->target)) continue;
    struct ::stat st {};
    // Only a plain file, never what a link points at.
    if (::fstatat(dir_fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtim.tv_sec >= stale_before && !writer_gone(*temp)) continue;
    (void)::unlinkat(dir_fd, found->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace quorvel::factory::store
