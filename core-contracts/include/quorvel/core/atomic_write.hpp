#pragma once
// Writing a file so that readers see either its old or its new content, never
// a mix, even when the process dies half-way.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <sys/types.h>

#include "quorvel/core/error.hpp"

namespace quorvel::core {

struct AtomicWriteOptions {
  // Permission bits of the written file, applied exactly: neither the umask
  // nor the mode of the file being replaced changes them. The application's
  // files are this user's alone; a file that others must read or run says so.
  unsigned mode = 0600;
  // Whether the write waits until the bytes and the rename are on the disk.
  // Files that tell only of this run (where its bridge listens, its tokens,
  // pages drawn again at every start) need not: readers still see the old
  // bytes or the new ones, and a power cut, which ends the run they tell
  // of, may at worst leave such a file empty or gone.
  bool durable = true;
  // False: a file that is at `target` already is never replaced; the write
  // then fails with the system's "File exists" (EEXIST) and leaves it as it
  // is. For files that must never take the place of another (an archive).
  bool replace_existing = true;
  // Test seam: called with the temporary file's path once all bytes are
  // written and flushed to disk, right before it is renamed over the target.
  std::function<void(const std::filesystem::path& temp_path)> before_rename;
};

// Writes `bytes` to a new temporary file beside `target` (same folder, named
// ".<target name>.tmp-<writer's process id>-XXXXXX"), flushes it, renames it
// over `target` and flushes the folder. A symbolic link at `target` is
// replaced, not followed.
//
// On failure the temporary file is removed, `target` keeps its old content and
// the error is a storage error. The one exception is a failure to flush the
// folder after the rename: the new content is then in place, yet the error is
// answered because the rename may not survive a power cut.
//
// A process that dies between creating and renaming the temporary file leaves
// it behind: the old target stays intact and that file is the only trace.
// Writers never remove other such files, since another process may be writing
// through one at that moment; the owner of a folder clears them with the help
// of read_atomic_temp_name.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               AtomicWriteOptions opts = {});

// The same, unless `target` is a regular file (not a link) that holds these
// bytes with these permission bits already: then nothing is written. True
// when the file was written.
Result<bool> write_file_atomic_if_changed(const std::filesystem::path& target, std::string_view bytes,
                                          AtomicWriteOptions opts = {});

// What the name of one of write_file_atomic's temporary files tells: the name
// of the file it was to replace (which a very long name had shortened) and
// the process that wrote it; none for a name that an earlier release wrote,
// without a process id (".<target name>.tmp-XXXXXX").
struct AtomicTempName {
  std::string_view target;
  std::optional<pid_t> writer;
};
// None when `name` is not such a name.
std::optional<AtomicTempName> read_atomic_temp_name(std::string_view name);

}  // namespace quorvel::core
