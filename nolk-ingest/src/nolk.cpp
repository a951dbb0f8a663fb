#include "quorvel/ingest/nolk.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "quorvel/core/base64.hpp"
#include "quorvel/core/private_files.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"

namespace quorvel::ingest {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLongestPath = 1023;

// The base64 payload of "base64:..." or of a data URL, when there is one.
std::optional<std::string_view> base64_payload(std::string_view trimmed) {
  if (trimmed.starts_with("base64:")) return trimmed.substr(7);
  if (trimmed.starts_with("data:")) {
    const std::size_t mark = trimmed.find(";base64,");
    if (mark != std::string_view::npos) return trimmed.substr(mark + 8);
  }
  return std::nullopt;
}

// The name a file read in place goes by when the caller gave none.
std::string local_file_name(const fs::path& file, std::string_view name) {
  if (!core::unicode::trim(name).empty()) return std::string(name);
  const std::string last = file.filename().string();
  return !last.empty() && core::json::is_valid_utf8(last) ? last : std::string("file");
}

// A part's notice as the whole reading's, named for the part: "big.txt:
// only the first 250000 of 300000 characters are kept."
std::string part_notice(std::string_view part_name, std::string_view notice) {
  std::string out = std::string(part_name) + ": " + std::string(notice);
  const std::size_t first = part_name.size() + 2;
  if (notice.starts_with("Only the first ")) out[first] = 'o';
  return out;
}

// The parts' texts folded into the reading's own. What of them is left out
// (the parts past the cap, the rest of a part the reader cut short) is said
// in the reading's notices, so that the text is never taken for all of the
// file's.
void fold_parts(NolkPool& pool, Reading& reading, std::size_t max_chars, std::size_t table_rows,
                std::size_t parts_cap) {
  std::vector<std::string> texts;
  if (const std::string_view own = core::unicode::trim(reading.text); !own.empty()) texts.emplace_back(own);
  const std::size_t count = std::min(parts_cap, reading.parts.size());
  if (count < reading.parts.size())
    reading.notices.push_back("Only the first " + std::to_string(count) + " of " +
                              std::to_string(reading.parts.size()) + " files in it are kept.");
  for (std::size_t i = 0; i < count; ++i) {
    const ReadingPart& entry = reading.parts[i];
    if (entry.address.empty()) continue;
    auto part = nolk_read_entry(pool, entry.address, max_chars, table_rows);
    if (!part) continue;
    for (const std::string& notice : part->notices) reading.notices.push_back(part_notice(entry.name, notice));
    const std::string_view text = core::unicode::trim(part->text);
    if (text.empty()) continue;
    const std::string& label = part->label.empty() ? part->kind : part->label;
    texts.push_back("# " + entry.name + " (" + label + ")\n" + std::string(text));
  }
  if (texts.empty()) return;
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  reading.text = std::move(joined);
}

}  // namespace

bool names_local_file(std::string_view content) {
  const std::string_view trimmed = core::unicode::trim(content);
  if (trimmed.empty() || trimmed.size() > kLongestPath || trimmed.find('\0') != std::string_view::npos) return false;
  // A regular file only: a pipe, a device or a socket is never read.
  std::error_code ec;
  return fs::is_regular_file(fs::path(std::string(trimmed)), ec);
}

std::string safe_file_name(std::string_view name) {
  if (name.empty()) return "document.bin";
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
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

NolkResult read_document_path(const fs::path& path, std::string_view name, std::size_t max_chars,
                              std::size_t table_rows, std::size_t parts_cap) {
  NolkPool& pool = nolk_pool();
  if (!pool.paths()) return std::unexpected(NolkError::unavailable(pool.paths().error().message()));
  auto reading = nolk_extract(pool, path, name, max_chars, table_rows);
  if (!reading) return reading;
  if (parts_cap > 0 && !reading->parts.empty()) fold_parts(pool, *reading, max_chars, table_rows, parts_cap);
  return reading;
}

NolkResult read_via_temp_file(std::string_view bytes, std::string_view name, std::size_t max_chars,
                              std::size_t table_rows) {
  // The folder, and the file in it, go away when the read is over.
  auto folder = core::PrivateFolder::make("quorvel-nolk-ingest-");
  if (!folder)
    return std::unexpected(NolkError::reader_failed("failed to write temp file for Nolk: " + folder.error().message()));
  const fs::path file = folder->path() / (core::new_uuid_v4_simple().substr(0, 8) + "-" + safe_file_name(name));
  if (auto written = core::write_new_private_file(file, bytes); !written)
    return std::unexpected(
        NolkError::reader_failed("failed to write temp file for Nolk: " + written.error().message()));
  return read_document_path(file, name, max_chars, table_rows, kContentPartsCap);
}

NolkResult read_document_content(std::string_view content, std::string_view name, std::size_t max_chars,
                                 std::size_t table_rows, bool allow_local_path) {
  const std::string_view trimmed = core::unicode::trim(content);
  if (allow_local_path && names_local_file(content)) {
    const fs::path file{std::string(trimmed)};
    return read_document_path(file, local_file_name(file, name), max_chars, table_rows, kContentPartsCap);
  }
  if (auto payload = base64_payload(trimmed)) {
    if (auto bytes = core::decode_base64_strict(core::unicode::trim(*payload)))
      return read_via_temp_file(*bytes, name, max_chars, table_rows);
  }
  return read_via_temp_file(content, name, max_chars, table_rows);
}

}  // namespace quorvel::ingest
