#include "quorvel/factory/archive.hpp"

#include "quorvel/core/records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/input_limits.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "store/data_checks.hpp"
#include "store/manifest_index.hpp"
#include "store/stale_temps.hpp"
#include "store/store_io.hpp"
#include "store/work_folders.hpp"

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

// A value as one table cell: a "|" would end the cell and a line break the
// row, so both are written so that the cell holds them (\| and <br>); a
// backslash is doubled first, so that one before a "|" never takes away the
// cell's escape. The value shows as it was.
std::string table_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '|': out += "\\|"; break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  return out;
}

// A value on a line of its own (the heading): a line break would start a
// line that is read as more than the value, so it is a blank.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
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

// A row's text as a table cell, or the stand-in.
std::string cell_or(const json::Value& row, const char* key, std::string_view otherwise) {
  return table_cell(text_or(row, key, otherwise));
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

core::Result<std::string> archived_app_to_json(const ArchivedApp& archived) {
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
  w.key("kept_files");
  w.begin_array();
  for (const KeptFile& kept : archived.kept_files) {
    w.begin_object();
    w.key("name");
    w.string(kept.name);
    w.key("kept_as");
    if (kept.kept_as) {
      core::write_path(w, *kept.kept_as);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}

std::string archive_markdown(std::string_view title, std::string_view stamp, const json::Value& data) {
  std::string md = fmt::format("# Saved Summary: {}\n\n- **Saved on:** `{}`\n\n", one_line(title), stamp);
  if (const json::Value* expenses = array_member(data, "expenses")) {
    md += "## Recorded Items\n\n";
    md += "| Date | Item / Supplier | Category | Amount | Notes |\n";
    md += "| :--- | :--- | :--- | :--- | :--- |\n";
    double total = 0.0;
    for (const auto& row : *expenses) {
      const double amount = number_or_zero(row, "amount");
      total += amount;
      md += fmt::format("| {} | {} | {} | ${:.2f} | {} |\n", cell_or(row, "date", "-"), cell_or(row, "vendor", "-"),
                        cell_or(row, "category", "-"), amount, cell_or(row, "notes", ""));
    }
    md += fmt::format("\n**Total:** **${:.2f}**\n\n", total);
  }
  if (const json::Value* activities = array_member(data, "activities")) {
    md += "## Schedule & Stops\n\n";
    md += "| Day | Time | Activity | Location | Cost |\n";
    md += "| :--- | :--- | :--- | :--- | :--- |\n";
    for (const auto& row : *activities) {
      md += fmt::format("| {} | {} | {} | {} | ${:.2f} |\n", cell_or(row, "day", "-"), cell_or(row, "time", "-"),
                        cell_or(row, "title", "-"), cell_or(row, "location", "-"), number_or_zero(row, "cost"));
    }
    md += "\n";
  }
  return md;
}

std::string archive_html(std::string_view title, std::string_view stamp, std::optional<std::string_view> data_json,
                         std::string_view note) {
  const std::string safe_title = escape_html(title);
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n";
  html += "<title>Saved Summary \u2014 " + safe_title + "</title>\n";
  html += "<style>\n";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n";
  html += "<h1>" + safe_title + "</h1>\n";
  html += "<p style=\"color:var(--ink-2);\">Saved from Quorvel on " + escape_html(stamp) + "</p>\n";
  if (!note.empty()) html += "<p>" + escape_html(note) + "</p>\n";
  if (data_json) html += "<pre>" + escape_html(*data_json) + "</pre>\n";
  html += "<p style=\"color:var(--ink-2); font-size:12px;\">" + std::string(kFooter) + "</p>\n";
  html += "</body>\n</html>\n";
  return html;
}

namespace {

// The data as an archive keeps it: its value, or, when data.json cannot be
// read as data, the file as it is and why.
struct KeptData {
  json::Value value = json::Value::object();
  bool raw = false;
  std::string problem;
};

core::Result<KeptData> data_to_keep(const fs::path& folder) {
  KeptData kept;
  const fs::path file = folder / kDataFile;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return kept;  // no rows to keep
  // A file too big to be a tool's data is kept without being read.
  struct stat seen {};
  auto bytes = store::read_whole_file(file, &seen, core::kToolDataFileBytes);
  if (!bytes && bytes.error().os_error() == EFBIG) {
    kept.raw = true;
    kept.problem = store::too_big_file_reason(static_cast<std::uintmax_t>(seen.st_size));
    return kept;
  }
  if (!bytes) {
    return std::unexpected(CoreError::storage("The tool's data file (data.json) cannot be read (" + bytes.error().text() +
                                              "), so the tool was not removed: its rows would be lost. Nothing was "
                                              "changed.")
                               .marked(CoreError::Mark::Worded));
  }
  if (!core::json::is_valid_utf8(*bytes)) {
    kept.problem = "it is not UTF-8 text";
  } else if (auto value = store::data_value_of(*bytes, kept.problem)) {
    kept.value = std::move(*value);
    return kept;
  }
  kept.raw = true;
  return kept;
}

// The files the tool kept aside (data.json.unreadable-…), by name.
std::vector<std::string> kept_aside_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code status_ec;
    if (store::is_kept_aside_name(name) && fs::is_regular_file(it->symlink_status(status_ec))) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The sentence that says where unreadable data was kept.
std::string kept_raw_note(const KeptData& data, const fs::path& raw_file) {
  return "The tool's data file could not be read (" + data.problem + "), so its bytes are kept as they were in " +
         raw_file.filename().string() + ".";
}

// What the summary says of the files the tool had kept aside: the Markdown
// section, and the same as one sentence for the page.
struct KeptAsideWords {
  std::string markdown;
  std::string sentence;
};
KeptAsideWords kept_aside_words(const std::vector<std::pair<std::string, fs::path>>& kept) {
  KeptAsideWords words;
  if (kept.empty()) return words;
  const bool one = kept.size() == 1;
  const auto outside = static_cast<std::size_t>(std::count_if(kept.begin(), kept.end(), [](const auto& k) {
    return k.first.starts_with(kOutsideDataPrefix) || k.first.starts_with(kOutsideBlueprintPrefix);
  }));
  const bool only_data = std::none_of(kept.begin(), kept.end(),
                                      [](const auto& k) { return k.first.starts_with(kOutsideBlueprintPrefix); });
  std::string why = " that it could not read; ";
  if (outside == kept.size())
    why = only_data ? " of its data as changed outside Quorvel before a save replaced it; "
                    : " as changed outside Quorvel before a save replaced it; ";
  else if (outside > 0) why = " that it could not read or that held changes made outside Quorvel; ";
  const std::string lead = "The tool had kept aside " +
                           (one ? std::string("a file") : std::to_string(kept.size()) + " files") + why +
                           (one ? "it is kept as it was" : "they are kept as they were");
  words.markdown = "## Kept Aside\n\n" + lead + ":\n\n";
  words.sentence = lead + ": ";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string as = kept[i].second.filename().string();
    words.markdown += "- `" + kept[i].first + "` in `" + as + "`\n";
    words.sentence += (i == 0 ? "" : "; ") + kept[i].first + " in " + as;
  }
  words.markdown += "\n";
  words.sentence += ".";
  return words;
}

core::CoreError errno_error(int code) {
  return core::storage_error_from_io(std::error_code(code, std::generic_category()));
}

// What of the tool's folder could not be read, `shown` (its name there:
// "seed-order.txt", "notes/" for a folder), said as that: a file its owner
// may not read is no folder Quorvel may not write in.
CoreError unreadable_in_tool(const std::string& shown, int code) {
  return CoreError::storage("Quorvel could not read " + shown + " in the tool's folder (" +
                            core::io_error_text(std::error_code(code, std::generic_category())) +
                            "), so it could not be kept in the archives and the tool was not removed. Let it be "
                            "read, or move it out of the tool's folder, then remove the tool again. Nothing was "
                            "changed.")
      .marked(CoreError::Mark::Worded);
}

// A copy of the file `from` (never through a link) as the new file `to`,
// with its permissions, read and written a piece at a time (a person's file
// may be of any size); removed again when it fails. What cannot be read of
// `from` is said of it by the name `shown`.
core::Result<void> copy_file_to(const fs::path& from, const fs::path& to, const std::string& shown) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return std::unexpected(unreadable_in_tool(shown, errno));
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return std::unexpected(errno_error(EINVAL));
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int opening = errno;
    ::close(in);
    return std::unexpected(errno_error(opening));
  }
  int failed = 0;
  bool reading = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = errno;
      reading = true;
    }
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && failed == 0;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) failed = errno;
      else done += w;
    }
    if (failed != 0) break;
  }
  if (failed == 0 && ::fchmod(out, st.st_mode & 07777) != 0) failed = errno;
  if (failed == 0 && ::fsync(out) != 0) failed = errno;
  ::close(in);
  if (::close(out) != 0 && failed == 0) failed = errno;
  if (failed == 0) return {};
  ::unlink(to.c_str());
  return std::unexpected(reading ? unreadable_in_tool(shown, failed) : errno_error(failed));
}

// Puts a file of the tool into the archives folder as `to`, never over
// anything there (EEXIST then): a second link to the very file when the
// two folders are on one disk, else a copy (`shown` names it in the tool's
// folder).
core::Result<void> keep_file_in_archives(const fs::path& from, const fs::path& to, const std::string& shown) {
  if (::link(from.c_str(), to.c_str()) == 0) return {};
  const int linking = errno;
  if (linking == EEXIST || linking == ENOSPC || linking == EDQUOT || linking == EROFS)
    return std::unexpected(errno_error(linking));
  return copy_file_to(from, to, shown);
}

// The person's own things in a tool's folder: every name right inside it
// that is none of the tool's own files, in byte order.
std::vector<std::string> own_names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!store::is_kept_by_store(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Puts `from` at `to` as it is: a file (a second link to it, or a copy), a
// folder with all it holds, a link as a link to the same place (never
// followed), a named pipe as a new one. False, and nothing made, for what
// holds no bytes to keep (a socket, a device). `shown` is its name in the
// tool's folder, for what of it cannot be read.
core::Result<bool> keep_as_it_is(const fs::path& from, const fs::path& to, const std::string& shown) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(unreadable_in_tool(shown, errno));
  if (S_ISREG(st.st_mode)) {
    if (auto kept = keep_file_in_archives(from, to, shown); !kept) return std::unexpected(std::move(kept.error()));
    return true;
  }
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(from, ec);
    if (ec) return std::unexpected(unreadable_in_tool(shown, ec.value()));
    if (::symlink(target.c_str(), to.c_str()) != 0) return std::unexpected(errno_error(errno));
    return true;
  }
  if (S_ISFIFO(st.st_mode)) {
    if (::mkfifo(to.c_str(), st.st_mode & 07777) != 0) return std::unexpected(errno_error(errno));
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return std::unexpected(errno_error(errno));
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_ec;
    const bool folder = fs::is_directory(it->symlink_status(kind_ec));
    auto kept = keep_as_it_is(it->path(), to / name, shown + name + (folder ? "/" : ""));
    if (!kept) return kept;
  }
  if (ec) return std::unexpected(unreadable_in_tool("the folder " + shown, ec.value()));
  // As the folder was, once nothing more is put into it.
  ::chmod(to.c_str(), st.st_mode & 07777);
  return true;
}

// Puts the person's own things of the tool's folder into `files`, a new
// folder in the archives, never over anything there (EEXIST then); answers
// what became of each. What it made is taken away again on failure.
core::Result<std::vector<KeptFile>> keep_own_files(const fs::path& folder, const std::vector<std::string>& names,
                                                   const fs::path& files) {
  std::vector<KeptFile> kept;
  if (names.empty()) return kept;
  if (::mkdir(files.c_str(), S_IRWXU) != 0) return std::unexpected(errno_error(errno));
  for (const std::string& name : names) {
    std::error_code ec;
    const bool is_folder = fs::is_directory(fs::symlink_status(folder / name, ec));
    auto done = keep_as_it_is(folder / name, files / name, is_folder ? name + "/" : name);
    if (!done) {
      fs::remove_all(files, ec);
      return std::unexpected(std::move(done.error()));
    }
    kept.push_back(KeptFile{is_folder ? name + "/" : name,
                            *done ? std::optional<fs::path>(files / name) : std::nullopt});
  }
  return kept;
}

// What the summary says of the person's own things: the Markdown section,
// and the same as one sentence for the page.
KeptAsideWords own_files_words(const std::vector<KeptFile>& kept, const fs::path& files) {
  KeptAsideWords words;
  if (kept.empty()) return words;
  const bool one = kept.size() == 1;
  const std::string lead = "The tool's folder held " +
                           (one ? std::string("one thing") : std::to_string(kept.size()) + " things") +
                           " of your own besides the tool; " + (one ? "it is" : "they are") +
                           " kept as they were in " + files.filename().string();
  words.markdown = "## Your Files\n\n" + lead + ":\n\n";
  words.sentence = lead + ": ";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string left_out = kept[i].kept_as ? "" : " (not kept: it holds no bytes to keep)";
    words.markdown += "- `" + kept[i].name + "`" + left_out + "\n";
    words.sentence += (i == 0 ? "" : ", ") + kept[i].name + left_out;
  }
  words.markdown += "\n";
  words.sentence += ".";
  return words;
}

// Writes the exports under the first stem ("<id>", "<id>-2", …) whose files
// are not there yet: an archive never takes the place of another.
core::Result<ArchivedApp> write_exports(const FactoryFolders& folders, const core::MiniAppMetadata& meta,
                                        const fs::path& folder, const KeptData& data) {
  const std::string stamp = core::now_rfc3339();
  ArchivedApp archived;
  archived.app_id = meta.app_id;
  archived.title = meta.title;
  archived.archived_at = stamp;
  core::AtomicWriteOptions never_over;
  never_over.replace_existing = false;
  const std::vector<std::string> kept_names = kept_aside_files(folder);
  std::vector<std::string> own_names = own_names_in(folder);
  std::erase_if(own_names, [&](const std::string& name) {
    return std::find(kept_names.begin(), kept_names.end(), name) != kept_names.end();
  });
  for (int n = 1; n < 10000; ++n) {
    const std::string stem = n == 1 ? meta.app_id : meta.app_id + "-" + std::to_string(n);
    archived.markdown_path = folders.archives / (stem + std::string(kArchiveMarkdownSuffix));
    archived.html_path = folders.archives / (stem + std::string(kArchiveHtmlSuffix));
    const fs::path raw_path = folders.archives / (stem + std::string(kArchiveDataSuffix));
    const fs::path files_path = folders.archives / (stem + std::string(kArchiveFilesSuffix));
    std::vector<std::pair<std::string, fs::path>> kept_as;
    for (const std::string& name : kept_names)
      kept_as.emplace_back(name, folders.archives / (stem + std::string(kArchiveKeptInfix) + name));
    // The person's own things go first: what cannot be put there (a socket)
    // is then named as not kept.
    auto own = keep_own_files(folder, own_names, files_path);
    store::note_store_write();
    if (!own) {
      if (own.error().os_error() == EEXIST) continue;
      return std::unexpected(store::worded_failure(own.error(), "the tool was not removed"));
    }
    const auto take_back_own = [&] {
      std::error_code ec;
      if (!own_names.empty()) fs::remove_all(files_path, ec);
    };
    archived.kept_files = *own;
    const KeptAsideWords kept_words = kept_aside_words(kept_as);
    const KeptAsideWords own_words = own_files_words(*own, files_path);
    std::string markdown = archive_markdown(meta.title, stamp, data.value) + kept_words.markdown + own_words.markdown;
    std::string html;
    std::string note = kept_words.sentence;
    if (!own_words.sentence.empty()) note += (note.empty() ? "" : " ") + own_words.sentence;
    if (data.raw) {
      const std::string raw_note = kept_raw_note(data, raw_path);
      markdown.insert(markdown.find("\n\n", markdown.find("Saved on")) + 2, "- **Data:** " + raw_note + "\n\n");
      note = raw_note + (note.empty() ? "" : " " + note);
      html = archive_html(meta.title, stamp, std::nullopt, note);
    } else {
      auto data_json = json::to_text(data.value, json::Style::Pretty);
      html = archive_html(meta.title, stamp, data_json ? *data_json : std::string(), note);
    }
    archived.markdown_preview = std::move(markdown);

    // Each export is its bytes or a file of the tool kept as it is.
    struct Export {
      const fs::path* path;
      std::string_view bytes;
      fs::path from = {};
    };
    std::vector<Export> exports = {{&archived.markdown_path, archived.markdown_preview}, {&archived.html_path, html}};
    if (data.raw) exports.push_back({&raw_path, {}, folder / kDataFile});
    for (std::size_t i = 0; i < kept_as.size(); ++i)
      exports.push_back({&kept_as[i].second, {}, folder / kept_names[i]});
    std::vector<const fs::path*> written;
    const auto take_back = [&written] {
      for (const fs::path* path : written) {
        std::error_code ec;
        fs::remove(*path, ec);
      }
    };
    std::optional<CoreError> failed;
    bool taken = false;
    for (const Export& e : exports) {
      auto r = e.from.empty() ? core::write_file_atomic(*e.path, e.bytes, never_over)
                              : keep_file_in_archives(e.from, *e.path, e.from.filename().string());
      store::note_store_write();
      if (r) {
        written.push_back(e.path);
        continue;
      }
      if (r.error().os_error() == EEXIST) {
        taken = true;
      } else {
        failed = store::worded_failure(r.error(), "the tool was not removed");
      }
      break;
    }
    if (!taken && !failed) return archived;
    take_back();
    take_back_own();
    if (failed) return std::unexpected(std::move(*failed));
  }
  return std::unexpected(CoreError::storage("There are too many archives of this tool to add one more."));
}

// Deletes a folder taken out of the tools (its archive written): it is
// first marked so, in one rename, so that an end while it is deleted leaves
// nothing that the next start would archive again.
void delete_taken_out(const fs::path& folder, std::string_view app_id) {
  auto marked = store::move_to_work_folder(folder, app_id, store::kRemovedStage);
  std::error_code ec;
  fs::remove_all(marked ? *marked : folder, ec);
  store::note_store_write();
}

// The exports of a tool taken out of the tools, then its folder deleted.
core::Result<ArchivedApp> archive_taken_out(const FactoryFolders& folders, const core::MiniAppMetadata& meta,
                                            const fs::path& taken_out) {
  auto data = data_to_keep(taken_out);
  if (!data) return std::unexpected(std::move(data.error()));
  auto archived = write_exports(folders, meta, taken_out, *data);
  if (!archived) return archived;
  delete_taken_out(taken_out, meta.app_id);
  return archived;
}

}  // namespace

core::Result<ArchivedApp> archive_app_files(const FactoryFolders& folders, std::string_view app_id) {
  auto meta = find_app_record(folders, app_id);
  if (!meta) return std::unexpected(meta.error());
  // The id names the export files.
  if (!is_valid_app_id(meta->app_id)) {
    return std::unexpected(CoreError::storage("This app's id cannot name an archive file, so it was not archived."));
  }
  if (!is_own_app_folder(meta->storage_dir, folders)) {
    return std::unexpected(CoreError::storage("The app's folder " + meta->storage_dir.string() +
                                              " is not one of Quorvel's app folders, so it was not deleted."));
  }
  // The tool leaves the tools in one rename before anything is written or
  // deleted: no lookup finds it from then on, so no save lands in it while
  // it is archived, and an end at any point leaves it whole, either among
  // the tools or where the next start finishes its removal.
  auto taken_out = store::move_to_work_folder(meta->storage_dir, meta->app_id, store::kRemovingStage);
  if (!taken_out) return std::unexpected(store::worded_failure(taken_out.error(), "the tool was not removed"));
  if (folders.revisions) {
    folders.revisions->forget(meta->storage_dir / kDataFile);
    folders.revisions->forget(meta->storage_dir / kBlueprintFile);
  }
  auto archived = archive_taken_out(folders, *meta, *taken_out);
  if (!archived) {
    // Put back as it was.
    if (auto back = store::rename_without_replacing(*taken_out, meta->storage_dir); !back) {
      // Said as the failure was: a sentence for the person stays one.
      return std::unexpected(CoreError::storage(archived.error().text() + " Its folder could not be put back among the "
                                                "tools (" + back.error().text() + "); it is kept as " +
                                                taken_out->string() + ".")
                                 .marked(archived.error().mark()));
    }
    store::note_store_write();
  }
  return archived;
}

void finish_interrupted_removal(const FactoryFolders& folders, const fs::path& folder, std::string_view app_id) {
  core::MiniAppMetadata meta;
  meta.app_id = std::string(app_id);
  meta.title = meta.app_id;
  if (auto text = store::read_utf8_file(folder / kManifestFile)) {
    if (auto record = core::mini_app_metadata_from_slice(*text); record && record->app_id == app_id) meta = *record;
  }
  if (archive_taken_out(folders, meta, folder)) return;
  // What cannot be archived goes back among the tools, where it is seen.
  const fs::path lifespan = folder.parent_path();
  (void)store::rename_without_replacing(folder, lifespan / meta.app_id);
  store::note_store_write();
}

core::Result<void> delete_app_folder(const FactoryFolders& folders, const core::MiniAppMetadata& meta) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(meta.storage_dir, ec))) {
    if (!is_own_app_folder(meta.storage_dir, folders)) {
      return std::unexpected(CoreError::storage("The app's folder " + meta.storage_dir.string() +
                                                " is not one of Quorvel's app folders, so it was not deleted."));
    }
    // Out of the tools in one rename, then deleted: an end half-way leaves
    // the tool whole or gone, never half deleted.
    auto taken_out = store::move_to_work_folder(meta.storage_dir, meta.app_id, store::kRemovedStage);
    if (!taken_out) return std::unexpected(taken_out.error());
    fs::remove_all(*taken_out, ec);
    store::note_store_write();
    // The texts kept of its data are no base for any later save.
    if (folders.revisions) {
      folders.revisions->forget(meta.storage_dir / kDataFile);
      folders.revisions->forget(meta.storage_dir / kBlueprintFile);
    }
  }
  return {};
}

}  // namespace quorvel::factory
