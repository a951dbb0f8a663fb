/*
 * Gives a file a second name in its own folder, made of its name, a reason and the time in
 * milliseconds, and leaves the first name in place. A hard link is tried first and a copy of the
 * bytes where links cannot be made; a name already taken sends either way on to the next number.
 * The answer holds the new path, or nothing when there was no file to keep.
 */
#include "quorvel/core/kept_aside.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/whole_file.hpp"

namespace quorvel::core {

Result<std::optional<std::filesystem::path>> keep_file_aside(const std::filesystem::path& file, std::string_view why) {
  struct stat st {};
  // lstat looks at a link itself, so a link whose target is gone still counts as a file here.
  if (::lstat(file.c_str(), &st) != 0) return std::optional<std::filesystem::path>{};
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string stem = file.filename().string() + "." + std::string(why) + "-" + std::to_string(ms);
  for (int n = 1; n < 1000; ++n) {
    // For a.json, reason "bad" and time 1700 the names tried are a.json.bad-1700,
    // a.json.bad-1700-2 and so on.
    const std::filesystem::path aside = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    if (::link(file.c_str(), aside.c_str()) == 0) return std::optional<std::filesystem::path>{aside};
    // Saved at once, since the calls below can change errno.
    const int linking = errno;
    if (linking == EEXIST) continue;
    // A disk that makes no second links (or a link, which link() follows on
    // no system we know): a copy of the bytes.
    if (linking != EPERM && linking != EMLINK && linking != EXDEV && linking != ENOTSUP)
      return std::unexpected(storage_error_from_io(std::error_code(linking, std::generic_category())));
    const auto bytes = read_whole_file(file);
    if (!bytes) return std::unexpected(storage_error_from_io(std::error_code(linking, std::generic_category())));
    AtomicWriteOptions never_over;
    never_over.replace_existing = false;
    auto copied = write_file_atomic(aside, *bytes, never_over);
    if (copied) return std::optional<std::filesystem::path>{aside};
    if (copied.error().os_error() == EEXIST) continue;
    return std::unexpected(std::move(copied.error()));
  }
  return std::unexpected(CoreError::storage("No free name was left beside " + file.string() + " to keep it under."));
}

}  // namespace quorvel::core
