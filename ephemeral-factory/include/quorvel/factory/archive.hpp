#pragma once
// Archiving an app: a Markdown and an HTML summary in the archives folder,
// then the app's folder is deleted.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::factory {

// The export files are the app id followed by these.
inline constexpr std::string_view kArchiveMarkdownSuffix = "_archive.md";
inline constexpr std::string_view kArchiveHtmlSuffix = "_archive.html";
// Beside them, when the tool's data.json could not be read as data: its
// bytes as they were.
inline constexpr std::string_view kArchiveDataSuffix = "_archive_data.json";
// And every file the tool had kept aside because it could not be read (a
// data.json a save replaced, a blueprint made afresh) or because it held
// changes made outside Quorvel that a save replaced, as it was, under the
// app id, this and its own name: "<id>_archive_data.json.unreadable-<ms>".
inline constexpr std::string_view kArchiveKeptInfix = "_archive_";
// And, in a folder of this name after the id, whatever else the person kept
// in the tool's folder (their own files, folders and links), as it was.
inline constexpr std::string_view kArchiveFilesSuffix = "_archive_files";

// One thing of the person's that was in the tool's folder: its name there
// (a folder's with a "/" after it), and where it is kept now (none for what
// holds no bytes to keep: a socket or a device).
struct KeptFile {
  std::string name;
  std::optional<std::filesystem::path> kept_as;
};

struct ArchivedApp {
  std::string app_id;
  std::string title;
  std::filesystem::path markdown_path;
  std::filesystem::path html_path;
  std::string archived_at;
  std::string markdown_preview;
  // What the person kept in the tool's folder, by name, in byte order.
  std::vector<KeptFile> kept_files;
};

// Compact JSON, keys in field order; fails for a path that is not UTF-8.
// After the six members of the record comes "kept_files": the person's own
// things that were in the tool's folder, each {"name", "kept_as"} (kept_as
// null for what had no bytes to keep), [] when there were none.
core::Result<std::string> archived_app_to_json(const ArchivedApp& archived);

// The Markdown summary and the HTML page of an app's data.
std::string archive_markdown(std::string_view title, std::string_view stamp, const core::json::Value& data);
// The page shows `note` (when not empty) and the data as JSON (when given).
std::string archive_html(std::string_view title, std::string_view stamp, std::optional<std::string_view> data_json,
                         std::string_view note = {});

// Takes the app's folder out of the tools in one rename, writes the exports
// "<id>_archive.md" and "<id>_archive.html" into the archives folder (with
// "<id>_archive_data.json", the data file's bytes, when they cannot be read
// as data, the files the tool kept aside, and, in "<id>_archive_files", the
// person's own things from the folder: files, folders and links as they
// were, a link never followed; the summary and the answer name them), then
// deletes the folder. An archive never replaces another: a
// second archive of the same id is "<id>-2_archive.md" and so on. The folder
// is taken only when it is a sub-folder right inside flash_apps or
// project_apps (symbolic links resolved, a link itself never followed).
// When the exports cannot be written the folder is put back, and the answer
// is a Storage error; so is a data file that cannot be read at all.
core::Result<ArchivedApp> archive_app_files(const FactoryFolders& folders, std::string_view app_id);

// Finishes a removal that ended after its folder was taken out (`folder`,
// the hidden folder it was moved to): archives and deletes it, or, when it
// cannot be archived, puts it back among the tools.
void finish_interrupted_removal(const FactoryFolders& folders, const std::filesystem::path& folder,
                                std::string_view app_id);

// Deletes the app's storage_dir when it is one of the factory's app folders
// as above; a Storage error, and nothing deleted, otherwise.
core::Result<void> delete_app_folder(const FactoryFolders& folders, const core::MiniAppMetadata& meta);

}  // namespace quorvel::factory
