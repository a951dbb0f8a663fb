/*
 * Reads whole files into strings and replaces files atomically; both directions first refuse a
 * path whose parent folder is a link. read_utf8_file adds a check on top of read_whole_file. The
 * JSON, manifest and blueprint writers build their full text first and then go through write_text,
 * so a value that cannot be turned into text never touches the disk. Writes report to
 * note_store_write afterwards, which keeps the stamps of the manifest index in step with the disk.
 */
#include "store/store_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/app_files.hpp"
#include "store/manifest_index.hpp"

namespace quorvel::factory::store {

namespace {

// Reads errno as it is now, so call it before anything else that may set errno, such as close.
core::CoreError errno_error() { return core::storage_error_from_io(std::error_code(errno, std::generic_category())); }

// lstat looks at the link itself, not its target. A path that is missing or cannot be examined
// counts as no link, which leaves the error to the open or write that follows.
bool is_link(const std::filesystem::path& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

core::CoreError link_refusal(const std::filesystem::path& link) {
  return core::CoreError::storage(link.string() +
                                  " is a link to another place; Quorvel reads and writes only the files and folders "
                                  "of its own there, so it was left alone.");
}

// A tool's files are reached only inside the store's folders: the folder a
// file is in may not be a link that leads out (the file itself is opened
// without following one, and replaced rather than written through).
std::optional<core::CoreError> leads_out(const std::filesystem::path& path) {
  // For "a/b/data.json" this tests "a/b"; a bare file name has an empty parent, which is_link
  // answers with false.
  if (is_link(path.parent_path())) return link_refusal(path.parent_path());
  return std::nullopt;
}

}  // namespace

core::Result<std::string> read_whole_file(const std::filesystem::path& path, struct stat* seen, std::size_t most) {
  if (auto out = leads_out(path)) return std::unexpected(std::move(*out));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // O_NOFOLLOW makes open fail with ELOOP when the file itself is a link.
  if (fd < 0) return std::unexpected(errno == ELOOP ? link_refusal(path) : errno_error());
  std::string out;
  struct stat st {};
  // A read-only open succeeds on a directory, so it is turned away here, before `seen` is filled.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(core::storage_error_from_io(std::make_error_code(std::errc::is_a_directory)));
  }
  // Filled before the size checks, so that a caller refused for size still learns it.
  if (seen != nullptr) *seen = st;
  const auto too_large = [fd] {
    ::close(fd);
    return std::unexpected(core::storage_error_from_io(std::make_error_code(std::errc::file_too_large)));
  };
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > most) return too_large();
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  // Reads until end of file rather than up to st_size, as the file may grow or shrink meanwhile.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = errno_error();
      ::close(fd);
      return std::unexpected(std::move(error));
    }
    if (n == 0) break;
    // `out` never exceeds `most`, so the subtraction cannot wrap, whereas a sum could when `most`
    // is SIZE_MAX. With `most` 10 and 8 bytes held, 2 more fit and 3 are refused.
    if (static_cast<std::size_t>(n) > most - out.size()) {
      // The size from fstat is outdated here; the bytes counted so far (11 in that example) show
      // the limit was passed.
      if (seen != nullptr) seen->st_size = static_cast<off_t>(out.size() + static_cast<std::size_t>(n));
      return too_large();
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

core::Result<std::string> read_utf8_file(const std::filesystem::path& path, struct stat* seen, std::size_t most) {
  auto text = read_whole_file(path, seen, most);
  if (!text) return text;
  if (!core::json::is_valid_utf8(*text)) {
    return std::unexpected(core::CoreError::storage("stream did not contain valid UTF-8"));
  }
  return text;
}

// `not_done` is a clause without a full stop, since the sentence goes on after it.
core::CoreError worded_failure(const core::CoreError& error, std::string_view not_done) {
  const auto is = [&error](int code) { return error.os_error() == code; };
  std::string lead;
  if (is(ENOSPC) || is(EDQUOT)) {
    lead = "The disk is full, so ";
  } else if (is(EROFS)) {
    lead = "The disk that holds Quorvel's tools can only be read, so ";
  } else if (is(EACCES) || is(EPERM)) {
    lead = "Quorvel may not write in the folder of its tools, so ";
  } else {
    return error;
  }
  return core::CoreError::storage(lead + std::string(not_done) + ". Nothing was changed.")
      .marked(core::CoreError::Mark::Worded);
}

void release_memory_after(std::string_view data_text) {
  if (data_text.size() >= kBigDataBytes) core::release_freed_memory_soon();
}

core::Result<void> write_text(const std::filesystem::path& path, std::string_view text) {
  // The file itself is replaced by a new one, never written through a link.
  if (auto out = leads_out(path)) return std::unexpected(std::move(*out));
  auto written = core::write_file_atomic(path, text);
  // Also when it failed: a temporary file may have come and gone.
  note_store_write();
  return written;
}

core::Result<bool> write_redrawn_page(const std::filesystem::path& path, std::string_view text) {
  if (auto out = leads_out(path)) return std::unexpected(std::move(*out));
  core::AtomicWriteOptions opts;
  opts.durable = false;
  auto written = core::write_file_atomic_if_changed(path, text, opts);
  // An unchanged page leaves the stamps alone; a failed write counts as a change, as in
  // write_text.
  if (!written || *written) note_store_write();
  return written;
}

core::Result<void> write_json_value(const std::filesystem::path& path, const core::json::Value& value) {
  auto text = core::json::to_text(value, core::json::Style::Pretty);
  if (!text) return std::unexpected(core::storage_error_from_json(text.error().message()));
  return write_text(path, *text);
}

core::Result<void> write_manifest(const core::MiniAppMetadata& meta) {
  auto text = core::mini_app_metadata_to_json_pretty(meta);
  if (!text) return std::unexpected(core::storage_error_from_json(text.error().message()));
  // storage_dir alone decides where the manifest lands, so it must be set before the call; an
  // empty one would mean the working directory.
  return write_text(meta.storage_dir / kManifestFile, *text);
}

core::Result<void> write_blueprint(const std::filesystem::path& path, const core::AppBlueprint& blueprint) {
  auto text = core::app_blueprint_to_json_pretty(blueprint);
  if (!text) return std::unexpected(core::storage_error_from_json(text.error().message()));
  return write_text(path, *text);
}

}  // namespace quorvel::factory::store
