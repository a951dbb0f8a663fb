#pragma once
// Reading a document into text. The document comes as text: the path of a
// file on this computer, base64 ("base64:..." or a data URL), or the
// document's own text. The reader itself (the Nolk Viewer worker under
// Node) is plugged in with set_document_reader; until one is, every read
// answers Unavailable.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quorvel/ingest/reading.hpp"

namespace quorvel::ingest {

struct NolkError {
  enum class Kind { Unavailable, TimedOut, WorkerStopped, ReaderFailed };
  Kind kind = Kind::Unavailable;
  std::string text;

  static NolkError unavailable(std::string text) { return {Kind::Unavailable, std::move(text)}; }
  static NolkError reader_failed(std::string text) { return {Kind::ReaderFailed, std::move(text)}; }
};

// "Nolk Viewer is not available: ...", "Nolk Viewer timed out reading the
// file", "Nolk Viewer worker stopped: ...", "Nolk Viewer reader failed: ...".
std::string nolk_error_text(const NolkError& error);

using NolkResult = std::expected<Reading, NolkError>;

struct ReadLimits {
  std::size_t max_chars = 250000;
  std::size_t table_rows = 250;
};

// Reads one file that exists on this computer; `name` is the document's own
// name, which may differ from the file's.
using DocumentReader =
    std::function<NolkResult(const std::filesystem::path& file, std::string_view name, const ReadLimits& limits)>;

// Installs the reader; the first one stays for the whole run.
void set_document_reader(DocumentReader reader);
bool has_document_reader();

inline constexpr std::string_view kNoReaderText = "the document reader is not installed with this copy of Quorvel";

// A trimmed content shorter than 1,024 bytes that names an existing regular
// file is that file (its own last name standing in for an empty name);
// otherwise "base64:..." or a data URL holding ";base64," is decoded, and
// anything else (a payload that does not decode included) is the document's
// text as it stands. Bytes go to a private temporary file (0600 in a 0700
// folder of this user's) that lives for the one read. Blocks while the
// reader works.
NolkResult nolk_extract(std::string_view content, std::string_view file_name, std::size_t max_chars,
                        std::size_t table_rows);

// Whether `content`, trimmed, is shorter than 1,024 bytes and names an
// existing regular file: the case that reads a file of this computer.
bool names_local_file(std::string_view content);

// The temporary file's name: every character but ASCII letters, digits, "-"
// and "." becomes one "_"; an empty name gives "document.bin".
std::string safe_file_name(std::string_view name);

}  // namespace quorvel::ingest
