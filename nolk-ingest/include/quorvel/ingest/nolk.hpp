#pragma once
// Reading a document into text through the reader worker pool. The document
// comes as text (read_document_content): the path of a file on this
// computer, only where the caller may read this computer's files; base64
// ("base64:..." or a data URL holding ";base64,"); or the document's own
// text. Or it is a file by its path (read_document_path). Reads block their
// thread: callers run them on the blocking pool.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "quorvel/ingest/nolk_error.hpp"
#include "quorvel/ingest/pool.hpp"
#include "quorvel/ingest/reading.hpp"

namespace quorvel::ingest {

// The limits every caller passes.
inline constexpr std::size_t kDocumentMaxChars = 250000;
inline constexpr std::size_t kDocumentTableRows = 250;
// How many of a reading's parts a read of content folds in.
inline constexpr std::size_t kContentPartsCap = 12;

// With `allow_local_path`, a trimmed content of at most 1,023 bytes that
// names an existing regular file is read in place (named by its last path
// component when `name` is blank, "file" when that is not UTF-8). Otherwise
// a well-formed base64 payload is decoded, and anything else (a payload that
// does not decode included) is the document's text as it stands; the bytes
// go through read_via_temp_file. The reader gets `name` unchanged.
NolkResult read_document_content(std::string_view content, std::string_view name, std::size_t max_chars,
                                 std::size_t table_rows, bool allow_local_path);

// Reads the file, then up to `parts_cap` of the parts its reading lists, and
// folds their texts into the reading's text as "# <part name> (<label>)"
// sections after the document's own text; parts that fail or say nothing
// are passed over.
NolkResult read_document_path(const std::filesystem::path& path, std::string_view name, std::size_t max_chars,
                              std::size_t table_rows, std::size_t parts_cap);

// Writes the bytes to a private temporary file (0600, "<8 hex digits>-<safe
// name>", in a fresh 0700 folder of this user's), reads it with
// read_document_path and removes it whatever the outcome.
NolkResult read_via_temp_file(std::string_view bytes, std::string_view name, std::size_t max_chars,
                              std::size_t table_rows);

// Whether `content`, trimmed, is at most 1,023 bytes and names an existing
// regular file: the case in which a content is a file of this computer.
bool names_local_file(std::string_view content);

// Every character but ASCII letters, digits, "-" and "." becomes one "_";
// an empty name (and "." or "..") gives "document.bin".
std::string safe_file_name(std::string_view name);

}  // namespace quorvel::ingest
