#include "quorvel/factory/archive.hpp"

#include "quorvel/core/records.hpp"

#include <system_error>

#include <fmt/format.h>

#include "quorvel/core/time.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "store/manifest_index.hpp"
#include "store/store_io.hpp"

namespace quorvel::factory {

namespace fs = std::filesystem;
namespace json = core::json;
using core::CoreError;

namespace {

constexpr std::string_view kFooter =
    "Kept by Quorvel when the tool was archived; the tool itself is no longer on this computer.";

constexpr std::string_view kStyle =
    ":root { color-scheme: light dark; --ground: #F4F4F4; --surface: #FFFFFF; --ink: #222222; --ink-2: #555555; "
    "--line: #E3E3E3; }\n"
    "@media (prefers-color-scheme: dark) { :root { --ground: #141414; --surface: #1C1C1C; --ink: #E9E9E9; "
    "--ink-2: #B7B7B7; --line: #2F2F2F; } }\n"
    "body { font-family: \"Figtree\", system-ui, sans-serif; max-width: 820px; margin: 32px auto; "
    "background: var(--ground); color: var(--ink); line-height: 1.5; padding: 24px; }\n"
    "h1 { font-family: \"Poppins\", system-ui, sans-serif; border-bottom: 1px solid var(--line); "
    "padding-bottom: 10px; }\n"
    "pre { background: var(--surface); border: 1px solid var(--line); padding: 16px; border-radius: 12px; "
    "overflow-x: auto; font-family: \"Cascadia Mono\", monospace; font-size: 12.5px; }\n";

std::string text_or(const json::Value& row, const char* key, std::string_view otherwise) {
  if (row.is_object()) {
    auto it = row.find(key);
    if (it != row.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(otherwise);
}

double number_or_zero(const json::Value& row, const char* key) {
  if (row.is_object()) {
    auto it = row.find(key);
    if (it != row.end() && it->is_number()) return it->get<double>();
  }
  return 0.0;
}

const json::Value* array_member(const json::Value& data, const char* key) {
  if (!data.is_object()) return nullptr;
  auto it = data.find(key);
  if (it == data.end() || !it->is_array()) return nullptr;
  return &*it;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Whether `dir` is a real folder (not a link) that sits right inside one of
// the factory's app folders once every link on the way is resolved.
bool is_own_app_folder(const fs::path& dir, const FactoryFolders& folders) {
  std::error_code ec;
  const auto status = fs::symlink_status(dir, ec);
  if (ec || !fs::is_directory(status)) return false;
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return false;
  for (const fs::path* root : {&folders.flash_apps, &folders.project_apps}) {
    std::error_code root_ec;
    const fs::path real_root = fs::canonical(*root, root_ec);
    if (!root_ec && real.parent_path() == real_root) return true;
  }
  return false;
}

}  // namespace

json::JsonResult<std::string> archived_app_to_json(const ArchivedApp& archived) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("app_id");
  w.string(archived.app_id);
  w.key("title");
  w.string(archived.title);
  for (const auto& [key, path] : {std::pair{"markdown_path", &archived.markdown_path},
                                  std::pair{"html_path", &archived.html_path}}) {
    w.key(key);
    core::write_path(w, *path);
  }
  w.key("archived_at");
  w.string(archived.archived_at);
  w.key("markdown_preview");
  w.string(archived.markdown_preview);
  w.end_object();
  if (w.failed()) return std::unexpected(w.error());
  return out;
}

std::string archive_markdown(std::string_view title, std::string_view stamp, const json::Value& data) {
  std::string md = fmt::format("# Saved Summary: {}\n\n- **Saved on:** `{}`\n\n", title, stamp);
  if (const json::Value* expenses = array_member(data, "expenses")) {
    md += "## Recorded Items\n\n";
    md += "| Date | Item / Supplier | Category | Amount | Notes |\n";
    md += "| :--- | :--- | :--- | :--- | :--- |\n";
    double total = 0.0;
    for (const auto& row : *expenses) {
      const double amount = number_or_zero(row, "amount");
      total += amount;
      md += fmt::format("| {} | {} | {} | ${:.2f} | {} |\n", text_or(row, "date", "-"), text_or(row, "vendor", "-"),
                        text_or(row, "category", "-"), amount, text_or(row, "notes", ""));
    }
    md += fmt::format("\n**Total:** **${:.2f}**\n\n", total);
  }
  if (const json::Value* activities = array_member(data, "activities")) {
    md += "## Schedule & Stops\n\n";
    md += "| Day | Time | Activity | Location | Cost |\n";
    md += "| :--- | :--- | :--- | :--- | :--- |\n";
    for (const auto& row : *activities) {
      md += fmt::format("| {} | {} | {} | {} | ${:.2f} |\n", text_or(row, "day", "-"), text_or(row, "time", "-"),
                        text_or(row, "title", "-"), text_or(row, "location", "-"), number_or_zero(row, "cost"));
    }
    md += "\n";
  }
  return md;
}

std::string archive_html(std::string_view title, std::string_view stamp, std::string_view data_json) {
  const std::string safe_title = escape_html(title);
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n";
  html += "<title>Saved Summary \u2014 " + safe_title + "</title>\n";
  html += "<style>\n";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n";
  html += "<h1>" + safe_title + "</h1>\n";
  html += "<p style=\"color:var(--ink-2);\">Saved from Quorvel on " + escape_html(stamp) + "</p>\n";
  html += "<pre>" + escape_html(data_json) + "</pre>\n";
  html += "<p style=\"color:var(--ink-2); font-size:12px;\">" + std::string(kFooter) + "</p>\n";
  html += "</body>\n</html>\n";
  return html;
}

core::Result<ArchivedApp> archive_app_files(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return std::unexpected(meta.error());
  // The id names the export files.
  if (!is_valid_app_id(meta->app_id)) {
    return std::unexpected(CoreError::storage("This app's id cannot name an archive file, so it was not archived."));
  }
  auto data = read_data_file(folders, app_id);
  const json::Value value = data ? std::move(*data) : json::Value::object();
  const std::string stamp = core::now_rfc3339();

  ArchivedApp archived;
  archived.app_id = meta->app_id;
  archived.title = meta->title;
  archived.archived_at = stamp;
  archived.markdown_preview = archive_markdown(meta->title, stamp, value);
  auto data_json = json::to_text(value, json::Style::Pretty);
  const std::string html = archive_html(meta->title, stamp, data_json ? *data_json : std::string());
  archived.markdown_path = folders.archives / (meta->app_id + std::string(kArchiveMarkdownSuffix));
  archived.html_path = folders.archives / (meta->app_id + std::string(kArchiveHtmlSuffix));

  if (auto r = store::write_text(archived.markdown_path, archived.markdown_preview); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = store::write_text(archived.html_path, html); !r) return std::unexpected(r.error());
  if (auto r = delete_app_folder(folders, *meta); !r) return std::unexpected(r.error());
  return archived;
}

core::Result<void> delete_app_folder(const FactoryFolders& folders, const core::MiniAppMetadata& meta) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(meta.storage_dir, ec))) {
    if (!is_own_app_folder(meta.storage_dir, folders)) {
      return std::unexpected(CoreError::storage("The app's folder " + meta.storage_dir.string() +
                                                " is not one of Quorvel's app folders, so it was not deleted."));
    }
    fs::remove_all(meta.storage_dir, ec);
    store::note_store_write();
    if (ec) return std::unexpected(core::storage_error_from_io(ec));
    // The texts kept of its data are no base for any later save.
    if (folders.revisions) folders.revisions->forget(meta.storage_dir / kDataFile);
  }
  return {};
}

}  // namespace quorvel::factory
