#include "quorvel/ingest/nolk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "quorvel/core/base64.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::ingest {

namespace fs = std::filesystem;

namespace {

std::atomic<const DocumentReader*>& reader_cell() {
  static std::atomic<const DocumentReader*> cell{nullptr};
  return cell;
}

// The base64 payload of "base64:..." or of a data URL, when there is one.
std::optional<std::string_view> base64_payload(std::string_view trimmed) {
  if (trimmed.starts_with("base64:")) return trimmed.substr(7);
  if (trimmed.starts_with("data:")) {
    const std::size_t mark = trimmed.find(";base64,");
    if (mark != std::string_view::npos) return trimmed.substr(mark + 8);
  }
  return std::nullopt;
}

// A folder only this user can enter, for documents on their way to the
// reader: the runtime folder when there is one, else the temporary folder,
// and inside it a fresh 0700 folder of our own.
std::expected<fs::path, std::string> private_folder() {
  fs::path root;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') root = runtime;
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) {
    root = fs::temp_directory_path(ec);
    if (ec || root.empty()) root = "/tmp";
  }
  std::string pattern = (root / "quorvel-nolk-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  return fs::path(pattern);
}

std::expected<void, std::string> write_private(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      ::close(fd);
      return std::unexpected(why);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

NolkResult read_file(const fs::path& file, std::string_view name, const ReadLimits& limits) {
  const DocumentReader* reader = reader_cell().load(std::memory_order_acquire);
  if (reader == nullptr) return std::unexpected(NolkError::unavailable(std::string(kNoReaderText)));
  return (*reader)(file, name, limits);
}

NolkResult read_bytes(std::string_view bytes, std::string_view name, const ReadLimits& limits) {
  auto folder = private_folder();
  if (!folder) return std::unexpected(NolkError::reader_failed("failed to write temp file for Nolk: " + folder.error()));
  const fs::path file = *folder / safe_file_name(name);
  NolkResult result = [&]() -> NolkResult {
    if (auto written = write_private(file, bytes); !written)
      return std::unexpected(NolkError::reader_failed("failed to write temp file for Nolk: " + written.error()));
    return read_file(file, name, limits);
  }();
  std::error_code ignored;
  fs::remove_all(*folder, ignored);
  return result;
}

}  // namespace

std::string nolk_error_text(const NolkError& error) {
  switch (error.kind) {
    case NolkError::Kind::Unavailable: return "Nolk Viewer is not available: " + error.text;
    case NolkError::Kind::TimedOut: return "Nolk Viewer timed out reading the file";
    case NolkError::Kind::WorkerStopped: return "Nolk Viewer worker stopped: " + error.text;
    case NolkError::Kind::ReaderFailed: break;
  }
  return "Nolk Viewer reader failed: " + error.text;
}

void set_document_reader(DocumentReader reader) {
  auto* fresh = new DocumentReader(std::move(reader));
  const DocumentReader* expected = nullptr;
  // The first reader stays for the run and is never freed, so a read in
  // progress can hold it without a lock.
  if (!reader_cell().compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

bool has_document_reader() { return reader_cell().load(std::memory_order_acquire) != nullptr; }

bool names_local_file(std::string_view content) {
  const std::string_view trimmed = core::unicode::trim(content);
  if (trimmed.empty() || trimmed.size() >= 1024 || trimmed.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(std::string(trimmed)), ec);
}

std::string safe_file_name(std::string_view name) {
  if (name.empty()) return "document.bin";
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (keep) {
      out += c;
      ++i;
      continue;
    }
    out += '_';
    const std::size_t n = core::unicode::sequence_length(name, i);
    i += n == 0 ? 1 : n;
  }
  // "." and ".." are names of folders, not of a file of ours.
  if (out == "." || out == "..") return "document.bin";
  return out;
}

NolkResult nolk_extract(std::string_view content, std::string_view file_name, std::size_t max_chars,
                        std::size_t table_rows) {
  const ReadLimits limits{max_chars, table_rows};
  const std::string_view trimmed = core::unicode::trim(content);
  if (names_local_file(content)) {
    const fs::path file{std::string(trimmed)};
    std::string name(file_name);
    if (core::unicode::trim(name).empty()) {
      const std::string last = file.filename().string();
      name = core::json::is_valid_utf8(last) ? last : "file";
    }
    return read_file(file, name, limits);
  }
  if (auto payload = base64_payload(trimmed)) {
    if (auto bytes = core::decode_base64_strict(*payload)) return read_bytes(*bytes, file_name, limits);
  }
  return read_bytes(content, file_name, limits);
}

}  // namespace quorvel::ingest
