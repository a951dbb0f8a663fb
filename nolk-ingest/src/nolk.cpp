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

// A notice with its first word in small letters, to follow a name and a
// colon: "Only the first ..." as "only the first ...".
std::string lowered_first(std::string_view notice) {
  std::string out(notice);
  const std::size_t space = out.find(' ');
  const std::size_t word = space == std::string::npos ? out.size() : space;
  // A word of capitals ("PDF"), or one that is a name ("Sheet1:"), stays
  // as it is.
  if (word < 2 || out[0] < 'A' || out[0] > 'Z') return out;
  for (std::size_t i = 1; i < word; ++i)
    if (out[i] < 'a' || out[i] > 'z') return out;
  out[0] = char(out[0] - 'A' + 'a');
  return out;
}

// A part's notice as the whole reading's, named for the part: "big.txt:
// only the first 250000 of 300000 characters are kept."
std::string part_notice(std::string_view part_name, std::string_view notice) {
  return std::string(part_name) + ": " + lowered_first(notice);
}

// The notice of a part whose text is not in the reading, with why.
std::string left_out(std::string_view part_name, std::string_view why) {
  std::string reason(why);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  return std::string(part_name) + std::string(kLeftOutMark) + reason + ".";
}

// Why a part read without an error gave no text, when it is not simply an
// empty file: a picture or a recording is not read inside an archive, and
// the part's own notices say why else (an archive inside it, a PDF whose
// pages are pictures).
std::optional<std::string> why_no_text(const Reading& part) {
  if (part.family == "image") return "a picture inside an archive is not read";
  if (part.family == "audio") return "a recording inside an archive is not read";
  if (!part.notices.empty()) {
    std::string why;
    for (const std::string& notice : part.notices) {
      if (!why.empty()) why += "; ";
      why += lowered_first(notice);
    }
    return why;
  }
  if (part.status != "ok") return "it holds no text Quorvel reads";
  return std::nullopt;
}

// How many files the reader found in the document: its count when it gave
// one ("files" in its stats, which can be more than it listed), else the
// parts it listed.
std::size_t files_found(const Reading& reading) {
  std::size_t found = reading.parts.size();
  if (reading.stats.is_object()) {
    const auto files = reading.stats.find("files");
    if (files != reading.stats.end() && files->is_number_unsigned()) found = std::max(found, files->get<std::size_t>());
  }
  return found;
}

// The parts' texts folded into the reading's own. What of them is left out
// (the parts past the cap, the rest of a part the reader cut short, a part
// that could not be read or holds no text that is read) is said in the
// reading's notices, so that the text is never taken for all of the file's.
void fold_parts(NolkPool& pool, Reading& reading, std::size_t max_chars, std::size_t table_rows,
                std::size_t parts_cap) {
  std::vector<std::string> texts;
  if (const std::string_view own = core::unicode::trim(reading.text); !own.empty()) texts.emplace_back(own);
  const std::size_t count = std::min(parts_cap, reading.parts.size());
  if (const std::size_t found = files_found(reading); count < found)
    reading.notices.push_back("Only the first " + std::to_string(count) + " of " + std::to_string(found) +
                              " files in it are kept.");
  for (std::size_t i = 0; i < count; ++i) {
    const ReadingPart& entry = reading.parts[i];
    if (entry.address.empty()) continue;
    auto part = nolk_read_entry(pool, entry.address, max_chars, table_rows);
    if (!part) {
      const std::string why =
          part.error().kind == NolkError::Kind::ReaderFailed ? part.error().text : nolk_error_text(part.error());
      reading.notices.push_back(left_out(entry.name, "it could not be read (" + why + ")"));
      continue;
    }
    const std::string_view text = core::unicode::trim(part->text);
    if (text.empty()) {
      if (const auto why = why_no_text(*part)) reading.notices.push_back(left_out(entry.name, *why));
      continue;
    }
    for (const std::string& notice : part->notices) reading.notices.push_back(part_notice(entry.name, notice));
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
