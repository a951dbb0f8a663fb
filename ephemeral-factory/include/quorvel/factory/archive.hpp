#pragma once
// Archiving an app: a Markdown and an HTML summary in the archives folder,
// then the app's folder is deleted.

#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::factory {

// The export files are the app id followed by these.
inline constexpr std::string_view kArchiveMarkdownSuffix = "_archive.md";
inline constexpr std::string_view kArchiveHtmlSuffix = "_archive.html";

struct ArchivedApp {
  std::string app_id;
  std::string title;
  std::filesystem::path markdown_path;
  std::filesystem::path html_path;
  std::string archived_at;
  std::string markdown_preview;
};

// Compact JSON, keys in field order; fails for a path that is not UTF-8.
core::json::JsonResult<std::string> archived_app_to_json(const ArchivedApp& archived);

// The Markdown summary and the HTML page of an app's data.
std::string archive_markdown(std::string_view title, std::string_view stamp, const core::json::Value& data);
std::string archive_html(std::string_view title, std::string_view stamp, std::string_view data_json);

// Writes "<id>_archive.md" and "<id>_archive.html" into the archives folder
// and deletes the app's storage_dir. The folder is deleted only when it is a
// sub-folder right inside flash_apps or project_apps (symbolic links
// resolved, a link itself never followed); otherwise the exports stay and
// the answer is a Storage error.
core::Result<ArchivedApp> archive_app_files(const FactoryFolders& folders, std::string_view app_id);

// Deletes the app's storage_dir when it is one of the factory's app folders
// as above; a Storage error, and nothing deleted, otherwise.
core::Result<void> delete_app_folder(const FactoryFolders& folders, const core::MiniAppMetadata& meta);

}  // namespace quorvel::factory
