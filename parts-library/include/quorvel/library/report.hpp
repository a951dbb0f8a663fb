#pragma once
// The Library section of the settings page: the report of what the library
// read at start against what the folder holds now, and storing or deleting a
// file of the folder. The library is never reloaded: a stored file is read
// at the next start, a deleted one stays in the library until then.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::library {

// 1 to 120 bytes, one path component not beginning with ".", ending in
// ".json" or ".html" (any letter case), made only of letters and digits (any
// script), blanks, "-", "." and "_". So no separator and no ".." component.
bool is_plain_library_file_name(std::string_view name);

// From the listing's current entry on, the next plain library file name
// (read as text, invalid bytes replaced) of a regular file of the folder (a
// link counts only when it ends at a regular file inside the folder);
// entries that cannot be read end the listing. None at the end.
std::optional<std::string> next_plain_library_file_name(const std::filesystem::path& folder,
                                                        std::filesystem::directory_iterator& listing);

// The plain names of the folder's regular files (a link counts only when it
// ends at a regular file inside the folder), in byte order; empty when the
// folder cannot be listed.
std::vector<std::string> list_library_file_names(const std::filesystem::path& folder);
std::vector<std::string> list_library_file_names();

// True when the name ends in ".json" (lower-cased) and is no report's file.
bool is_unlisted_json_file(std::string_view name, std::span<const LibraryFileReport> reports);

// {"files":[...],"folder":"...","gone":[...],"shipped":{"parts":N},"waiting":[...]},
// the folder listed afresh on every call.
core::json::Value library_report_json(const PartsLibrary& library, const std::filesystem::path& folder);
core::json::Value library_report_json();

// What storing a file did: the path written, and where the file of that
// name that was there before, with other bytes, is kept now.
struct StoredLibraryFile {
  std::filesystem::path path;
  std::optional<std::filesystem::path> kept_aside;
};
// The name a file of the folder that a stored file replaced is kept under:
// "<name>.replaced-<milliseconds since 1970>" (then "-2", "-3", ...), which
// no start reads and no report lists.
inline constexpr std::string_view kReplacedInfix = ".replaced-";

// Writes the file into the folder (atomically, in the place of a file of
// that name) and gives the path written. A file of that name that holds
// other bytes is one the person may still want (their own, or an earlier
// version of a pack): it is first kept beside it as the name above, and
// said (kept_aside). A link of that name is replaced, never written through.
// A name, size or form refused is a Validation error, a folder or file that
// could not be made (or a file there that could not be kept) a Storage
// error; their messages are the texts to show the user.
core::Result<StoredLibraryFile> store_library_file(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view text);
core::Result<StoredLibraryFile> store_library_file(std::string_view name, std::string_view text);
// The sentence that says where a replaced file is kept.
std::string replaced_library_file_note(std::string_view name, const std::filesystem::path& kept);

// Deletes the file of the folder. A name refused is a Validation error, a
// file no longer there NotFound, a removal that failed a Storage error; their
// messages are the texts to show the user.
core::Result<void> delete_library_file(const std::filesystem::path& folder, std::string_view name);
core::Result<void> delete_library_file(std::string_view name);

}  // namespace quorvel::library
