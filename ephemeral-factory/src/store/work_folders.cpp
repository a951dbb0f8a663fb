/*
 * Builds and reads the names of hidden work folders, renames tool folders to such names and clears
 * what was left behind. The name itself carries the app id, the stage and the writer's process id,
 * so the sweep needs no other record to tell what a leftover is. For that reason work_name and
 * read_work_folder_name must change together. The sweep lists the whole lifespan folder first,
 * then finishes removals, then deletes.
 */
#include "store/work_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <vector>

#include "quorvel/core/uuid.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/platform/process.hpp"
#include "store/manifest_index.hpp"
#include "store/stale_temps.hpp"

namespace quorvel::factory::store {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLetters = 6;

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

core::CoreError errno_error(int error) { return core::storage_error_from_io(std::error_code(error, std::generic_category())); }

std::string work_name(std::string_view app_id, std::string_view stage, std::string_view letters) {
  std::string name = ".";
  name += app_id;
  name += '.';
  name += stage;
  name += '-';
  name += std::to_string(::getpid());
  name += '-';
  name += letters;
  return name;
}

}  // namespace

// Takes the name apart from both ends. When the part after the app id is "making-123-Xy12Z9",
// cutting the six letters and their dash leaves "making-123", which gives stage "making" and
// writer 123. A name that fails any step is no work folder, so the sweep leaves it alone.
std::optional<WorkFolder> read_work_folder_name(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  const std::size_t dot = name.find('.', 1);
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view app_id = name.substr(1, dot - 1);
  if (!is_valid_app_id(app_id)) return std::nullopt;
  std::string_view rest = name.substr(dot + 1);
  if (rest.size() <= kLetters + 1) return std::nullopt;
  for (const char c : rest.substr(rest.size() - kLetters))
    if (!letter_or_digit(c)) return std::nullopt;
  rest.remove_suffix(kLetters);
  if (!rest.ends_with('-')) return std::nullopt;
  rest.remove_suffix(1);
  const std::size_t digits_at = rest.find_last_not_of("0123456789") + 1;
  const std::string_view digits = rest.substr(digits_at);
  // Ten digits at most keeps std::stoll from throwing on overflow; the narrower limit of pid_t is
  // checked after it. std::to_string writes no leading zero, so a name with one was not built by
  // work_name.
  if (digits.empty() || digits.size() > 10 || digits.front() == '0' || digits_at == 0 || rest[digits_at - 1] != '-')
    return std::nullopt;
  const std::string_view stage = rest.substr(0, digits_at - 1);
  if (stage != kMakingStage && stage != kRemovingStage && stage != kRemovedStage) return std::nullopt;
  const long long pid = std::stoll(std::string(digits));
  if (pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return WorkFolder{std::string(app_id), std::string(stage), static_cast<pid_t>(pid)};
}

core::Result<fs::path> make_work_folder(const fs::path& lifespan, std::string_view app_id) {
  // mkdtemp overwrites the six X's in place, so the path has to be a writable string, and their
  // number has to equal kLetters for the name to be read back.
  std::string path = (lifespan / work_name(app_id, kMakingStage, "XXXXXX")).string();
  if (::mkdtemp(path.data()) == nullptr) return std::unexpected(errno_error(errno));
  return fs::path(path);
}

core::Result<void> rename_without_replacing(const fs::path& from, const fs::path& to) {
  // The kernel checks and renames in one step here. Only EINVAL goes on to the fallback; any other
  // error, EEXIST included, is the answer.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return std::unexpected(errno_error(errno));
  // A file system that cannot refuse to replace in the rename: a rename over
  // a folder that is there replaces only an empty one, so look first.
  struct ::stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::unexpected(errno_error(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_error(errno));
  return {};
}

core::Result<fs::path> move_to_work_folder(const fs::path& folder, std::string_view app_id, std::string_view stage) {
  for (int draw = 0;; ++draw) {
    // The new name is in the same parent folder, so the rename does not have to cross file
    // systems.
    const fs::path to = folder.parent_path() / work_name(app_id, stage, core::new_uuid_v4_simple().substr(0, kLetters));
    auto moved = rename_without_replacing(folder, to);
    note_store_write();
    if (moved) return to;
    // Only a name already taken is worth another draw. Draws 0 to 8 may be followed by another and
    // draw 9 ends the loop, so at most ten renames are tried.
    if (draw > 8 || moved.error().os_error() != EEXIST)
      return std::unexpected(std::move(moved.error()));
  }
}

bool work_folder_abandoned(const fs::path& folder, const WorkFolder& work) {
  // This process is plainly still running, so its own folders are judged by age alone. Age also
  // decides when the writer's id still belongs to a running process.
  if (work.writer != ::getpid() && platform::process_gone(work.writer)) return true;
  struct ::stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge).count();
  return st.st_mtim.tv_sec < std::time(nullptr) - age;
}

void sweep_work_folders(const fs::path& lifespan,
                        const std::function<void(const fs::path& folder, const WorkFolder& work)>& finish_removal) {
  const int lifespan_fd = ::open(lifespan.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lifespan_fd < 0) return;
  // On success the stream owns the descriptor and closedir closes it; only after a failure must it
  // be closed by hand.
  DIR* dir = ::fdopendir(lifespan_fd);
  if (dir == nullptr) {
    ::close(lifespan_fd);
    return;
  }
  // Collected during the listing and acted on after closedir, so nothing is renamed or deleted
  // while readdir is still walking the folder.
  std::vector<std::pair<fs::path, WorkFolder>> removals;
  std::vector<fs::path> clear;
  while (const struct ::dirent* found = ::readdir(dir)) {
    const std::string_view name(found->d_name);
    if (name == "." || name == "..") continue;
    struct ::stat st {};
    // The entry itself is examined, so a link that points to a folder is skipped and never
    // followed.
    if (::fstatat(::dirfd(dir), found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    const fs::path folder = lifespan / std::string(name);
    if (const auto work = read_work_folder_name(name)) {
      if (!work_folder_abandoned(folder, *work)) continue;
      if (work->stage == kRemovingStage) {
        removals.emplace_back(folder, *work);
      } else {
        clear.push_back(folder);
      }
      continue;
    }
    // Any other folder may hold a person's rows, whatever it lacks: it is
    // never cleared here, and one without a record is shown as damaged.
  }
  ::closedir(dir);
  for (const auto& [folder, work] : removals) finish_removal(folder, work);
  for (const fs::path& folder : clear) {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  note_store_write();
}

}  // namespace quorvel::factory::store
