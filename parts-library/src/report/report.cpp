#include "quorvel/library/report.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/whole_file.hpp"
#include "quorvel/library/collectors.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/orderings.hpp"
#include "quorvel/library/user_folder.hpp"

namespace quorvel::library {
namespace fs = std::filesystem;
namespace unicode = core::unicode;
using core::json::Value;

namespace {

constexpr std::size_t kMaxNameBytes = 120;

bool is_name_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '.' || c == '_';
  }
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool ends_with_json(std::string_view name) { return unicode::to_lower(name).ends_with(".json"); }

std::string lossy_text(std::string_view bytes) { return unicode::lossy_utf8(bytes); }

bool starts_with_path(const fs::path& folder, const fs::path& target) {
  auto t = target.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++t) {
    if (t == target.end() || *f != *t) return false;
  }
  return true;
}

// A regular file of the folder; a link only when it ends at one inside the
// folder, so nothing outside is ever listed or touched through a link.
bool is_folder_file(const fs::path& folder, const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return false;
  if (fs::is_regular_file(st)) return true;
  if (!fs::is_symlink(st)) return false;
  const fs::path home = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path target = fs::canonical(path, ec);
  if (ec || !starts_with_path(home, target)) return false;
  return fs::is_regular_file(target, ec) && !ec;
}

std::string system_text(const std::error_code& ec) { return core::storage_error_from_io(ec).text(); }

// Before a stored file takes the place of the regular file `target`, that
// file, when it holds other bytes than `text`, gets a second name of its
// own beside it (a link to the very file, so nothing is copied or lost);
// that name, or none when there is nothing to keep.
core::Result<std::optional<fs::path>> keep_replaced_file(const fs::path& folder, const fs::path& target,
                                                         std::string_view text) {
  using core::CoreError;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<fs::path>{};
  if (static_cast<std::uintmax_t>(st.st_size) == text.size()) {
    if (const auto there = core::read_whole_file(target); there && *there == text) return std::optional<fs::path>{};
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string stem = target.filename().string() + std::string(kReplacedInfix) + std::to_string(ms);
  for (int n = 1; n < 1000; ++n) {
    const fs::path aside = folder / (n == 1 ? stem : stem + "-" + std::to_string(n));
    if (::link(target.c_str(), aside.c_str()) == 0) return std::optional<fs::path>{aside};
    if (errno == EEXIST) continue;
    const std::error_code ec(errno, std::generic_category());
    return std::unexpected(CoreError::storage("A file named " + lossy_text(target.filename().string()) +
                                              " is in the library folder already and could not be kept aside (" +
                                              system_text(ec) + "), so the file was not added. Nothing was changed."));
  }
  return std::unexpected(CoreError::storage("A file named " + lossy_text(target.filename().string()) +
                                            " is in the library folder already and could not be kept aside, so the "
                                            "file was not added. Nothing was changed."));
}

}  // namespace

bool is_plain_library_file_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  const std::string lower = unicode::to_lower(name);
  if (!lower.ends_with(".json") && !lower.ends_with(".html")) return false;
  // The character rule leaves out "/", "\", ":" and NUL, so the name is one
  // path component; with no leading "." it is never "." or "..".
  for (std::size_t pos = 0; pos < name.size();) {
    if (unicode::sequence_length(name, pos) == 0) return false;
    if (!is_name_char(unicode::decode_at(name, pos))) return false;
  }
  return true;
}

std::optional<std::string> next_plain_library_file_name(const fs::path& folder, fs::directory_iterator& listing) {
  std::error_code ec;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = lossy_text(listing->path().filename().string());
    if (!is_plain_library_file_name(name) || !is_folder_file(folder, listing->path())) continue;
    listing.increment(ec);
    if (ec) listing = fs::directory_iterator();
    return name;
  }
  return std::nullopt;
}

std::vector<std::string> list_library_file_names(const fs::path& folder) {
  std::vector<std::string> names = library_file_names_in_folder(folder);
  sort_texts(names);
  return names;
}

std::vector<std::string> list_library_file_names() { return list_library_file_names(library_dir()); }

bool is_unlisted_json_file(std::string_view name, std::span<const LibraryFileReport> reports) {
  if (!ends_with_json(name)) return false;
  return std::none_of(reports.begin(), reports.end(), [&](const LibraryFileReport& r) { return r.file == name; });
}

Value library_report_json(const PartsLibrary& library, const fs::path& folder) {
  const std::vector<std::string> listed = list_library_file_names(folder);
  const std::span<const LibraryFileReport> reports = library.file_reports;

  Value files = Value::array();
  Value gone = Value::array();
  for (const auto& report : reports) {
    files.push_back(library_report_record(report));
    if (std::find(listed.begin(), listed.end(), report.file) == listed.end()) gone.push_back(report.file);
  }
  Value waiting = Value::array();
  for (const auto& name : listed) {
    if (is_unlisted_json_file(name, reports)) waiting.push_back(name);
  }

  Value report = Value::object();
  report["files"] = std::move(files);
  report["folder"] = lossy_text(folder.string());
  report["gone"] = std::move(gone);
  // What the program ships, whatever the folder's files added or put in
  // the place of shipped parts: the library's count less the files' parts
  // fell short by each shipped part a file replaced.
  report["shipped"] = Value::object({{"parts", static_cast<std::uint64_t>(library.builtin_part_count)}});
  report["waiting"] = std::move(waiting);
  return report;
}

Value library_report_json() { return library_report_json(parts_library(), library_dir()); }

core::Result<StoredLibraryFile> store_library_file(const fs::path& folder, std::string_view name,
                                                   std::string_view text) {
  using core::CoreError;
  if (!is_plain_library_file_name(name)) {
    return std::unexpected(CoreError::validation(
        "A library file is one file ending in .json, or the .html page of a control one brings, with a plain name."));
  }
  if (text.size() > kMaxLibraryFileBytes) {
    return std::unexpected(CoreError::validation("That file is too large for the library (the most is 4 MB)."));
  }
  // Only the form is checked here; what the file brings is checked when the
  // library reads it at the next start. A page is stored as it is.
  if (ends_with_json(name)) {
    if (auto read = read_library_file(text); !read) {
      return std::unexpected(CoreError::validation("That file is not laid out as a library file: " + read.error().message()));
    }
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(CoreError::storage("The library folder could not be made: " + system_text(ec)));
  const fs::path target = folder / fs::path(std::string(name));
  auto kept = keep_replaced_file(folder, target, text);
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (auto written = core::write_file_atomic(target, text); !written) {
    // Nothing was replaced: the second name goes again.
    if (*kept) ::unlink((*kept)->c_str());
    return std::unexpected(CoreError::storage("The file could not be written: " + written.error().text()));
  }
  return StoredLibraryFile{target, std::move(*kept)};
}

core::Result<StoredLibraryFile> store_library_file(std::string_view name, std::string_view text) {
  return store_library_file(library_dir(), name, text);
}

std::string replaced_library_file_note(std::string_view name, const fs::path& kept) {
  return "A file named " + std::string(name) +
         " was in the library folder already, with other contents; it is kept as " +
         lossy_text(kept.filename().string()) + " in the same folder, and the file added takes its place.";
}

core::Result<void> delete_library_file(const fs::path& folder, std::string_view name) {
  using core::CoreError;
  if (!is_plain_library_file_name(name))
    return std::unexpected(CoreError::validation("That is not a file in the library folder."));
  const fs::path target = folder / fs::path(std::string(name));
  if (!is_folder_file(folder, target))
    return std::unexpected(CoreError::not_found("That file is no longer in the library folder."));
  // A link is removed itself; what it points at stays.
  std::error_code ec;
  fs::remove(target, ec);
  if (ec) return std::unexpected(CoreError::storage("The file could not be removed: " + system_text(ec)));
  return {};
}

core::Result<void> delete_library_file(std::string_view name) {
  return delete_library_file(library_dir(), name);
}

}  // namespace quorvel::library
