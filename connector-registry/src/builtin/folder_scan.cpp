// "Folders and files" (fs.scan_directory): the files of one folder, newest
// first, kept by a name pattern and, for goals about invoices, by an amount
// of money inside (in any currency: an invoice in euros is an invoice). It
// only reads, and only inside the person's own folders. The files it leaves
// out for want of an amount are named in its output, so that the end of a
// task can say which were not added and why.

#include <algorithm>

#include "builtin_connector.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "written_money.hpp"

namespace quorvel::connectors {

namespace fs = std::filesystem;
namespace json = core::json;
namespace unicode = core::unicode;

// Turns a request for a folder's files into a JSON listing, or into a failure with a message for
// the user. The folder name becomes a path, which must pass path_reach before the disk is asked
// about it; then the pattern text is split into single names and joined into one expression that
// filters the entries. What remains is sorted newest first, optionally opened file by file to look
// for money, and cut to the result limit. The connector class at the end only passes settings and
// task words to that coroutine and keeps no state of its own.
std::string file_pattern_to_regex(std::string_view pattern) {
  std::string out;
  bool wild = false;
  for (const char c : pattern) {
    if (c == '*') {
      out += ".*";
      wild = true;
    } else if (c == '?') {
      out += '.';
      wild = true;
    } else {
      // Escaping makes the character stand for itself: without it the dot in "*.pdf" would match
      // any character.
      if (std::string_view("\\^$.|+()[]{}/#-").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  // With a wildcard the whole name must match: "*.pdf" becomes "^.*\.pdf$". Without one there are
  // no anchors, so "invoice" also finds "my-invoice-3.pdf".
  return wild ? "^" + out + "$" : out;
}

namespace builtin {

namespace {

constexpr std::size_t kDefaultMaxResults = 25;
constexpr std::size_t kMostResults = 100;
// Counts every file tried for an amount, including those that turn out to have none, so a large
// folder cannot keep a step reading without end.
constexpr std::size_t kMostOpened = 60;

// The keys must stay the same as those run_fs_scan_directory looks up. The closing list leaves out
// max_results, for which max_results_of has a default.
json::Value scan_schema() {
  return object_schema(
      {{"directory", property("string",
                              "The folder, as the user named it: Downloads, Documents, Desktop, a folder inside one "
                              "of those such as Documents/Quotes, or a full path.")},
       {"max_results", property("integer", "The most files to return. Use 25.")},
       {"only_files_with_amounts",
        property("boolean",
                 "true when the goal is about invoices, receipts, quotes or bills: keeps only the files that have an "
                 "amount of money inside. false for any other kind of file.")},
       {"pattern", property("string",
                            "Which file names to keep. Use * for every file. Only when the goal names a file type, use "
                            "it, such as *.pdf.")}},
      {"directory", "only_files_with_amounts", "pattern"});
}

std::optional<std::string> scan_note() {
  return "Give the folder as the user named it (Downloads, Documents, Desktop or a full path). It returns the list of "
         "files, newest first, and latest_file is the newest one. It does not read what is inside them.";
}

// A missing, negative, fractional or non-numeric setting gives 25; other numbers are brought into
// 1 to 100, so 0 gives 1 and 500 gives 100.
std::size_t max_results_of(const json::Value& settings) {
  const json::Value* v = setting(settings, "max_results");
  if (v == nullptr) return kDefaultMaxResults;
  std::uint64_t n = 0;
  if (v->is_number_unsigned()) {
    n = v->get<std::uint64_t>();
  } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    // The sign is tested before this cast, since -1 would otherwise wrap to a huge number and be
    // clamped to 100.
    n = static_cast<std::uint64_t>(v->get<std::int64_t>());
  } else {
    return kDefaultMaxResults;
  }
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(n, 1, kMostResults));
}

// The name patterns of a pattern text, each as one expression alternative.
std::vector<std::string> name_patterns(std::string_view pattern) {
  static const core::Regex brace(R"(^(.*)\{([^}]*)\}(.*)$)");
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    // "|" and ";" separate alternatives before braces are looked at, so neither can be used inside
    // a brace group.
    const std::size_t cut = pattern.find_first_of("|;", start);
    const std::string_view alt =
        unicode::trim(pattern.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (auto m = brace.search(alt)) {
      const std::string before((*m)[1].text);
      const std::string after((*m)[3].text);
      std::string_view inside = (*m)[2].text;
      std::size_t from = 0;
      for (;;) {
        const std::size_t comma = inside.find(',', from);
        const std::string_view part =
            unicode::trim(inside.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        // The text around the braces is repeated for each part: "*.{pdf,docx}" gives "*.pdf" and
        // "*.docx". Spaces in that text are kept, unlike in an alternative without braces.
        out.push_back(before + std::string(part) + after);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
      }
    } else {
      std::string piece;
      std::size_t pos = 0;
      while (pos < alt.size()) {
        const std::size_t at = pos;
        // decode_at moves pos past the character, so the bytes from at to pos are one whole
        // character and are copied unchanged.
        const char32_t c = unicode::decode_at(alt, pos);
        if (c == U',' || unicode::is_white_space(c)) {
          // Empty pieces are skipped, so "*.pdf, *.csv" gives two names although a comma and a
          // space stand between them. The clear puts the moved-from string back into a known
          // state.
          if (!piece.empty()) out.push_back(std::move(piece));
          piece.clear();
        } else {
          piece.append(alt.substr(at, pos - at));
        }
      }
      if (!piece.empty()) out.push_back(std::move(piece));
    }
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return out;
}

// No value means no filtering, so every name passes. That is also the result for a pattern of
// separators alone, such as ";", and for an expression that does not compile.
std::optional<core::Regex> name_filter(std::string_view pattern) {
  const std::string_view trimmed = unicode::trim(pattern);
  if (trimmed.empty() || trimmed == "*" || trimmed == "*.*") return std::nullopt;
  std::string expression;
  for (const std::string& name : name_patterns(trimmed)) {
    if (!expression.empty()) expression += '|';
    // Each name brings its own anchors, so they can be joined directly: "*.pdf;*.csv" becomes
    // "^.*\.pdf$|^.*\.csv$".
    expression += file_pattern_to_regex(name);
  }
  if (expression.empty()) return std::nullopt;
  core::Regex compiled(expression, true);
  if (!compiled.valid()) return std::nullopt;
  return compiled;
}

// Ignores case for ASCII letters only. The length test comes first and keeps the index into kName
// in range.
bool is_desktop_ini(std::string_view name) {
  static constexpr std::string_view kName = "desktop.ini";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kName[i]) return false;
  }
  return true;
}

// The time is a raw tick count of the file clock, fit for comparing files with each other but not
// for showing as a date.
struct ListedFile {
  fs::path path;
  std::int64_t modified = 0;
};

// Paths on disk may hold bytes that are not UTF-8, which JSON text cannot carry. The scan skips
// file names like that, but a folder above them can still have one.
std::string path_text(const fs::path& path) {
  return unicode::lossy_utf8(path.native());
}

}  // namespace

// Settings and words are taken by value so that they live in the coroutine across its awaits.
ConnectorTask run_fs_scan_directory(json::Value settings, std::string words) {
  using Out = core::Result<json::Value>;
  const std::string_view id = scan_info().id;
  const auto fail = [id](std::string message) { return Out(std::unexpected(connector_error(id, message))); };

  const std::string directory = text_setting(settings, "directory").value_or("");
  if (unicode::trim(directory).empty())
    co_return fail("No folder was named. Say which folder to look in, for example Downloads.");
  const std::string pattern = text_setting(settings, "pattern").value_or("*");
  const std::size_t max_results = max_results_of(settings);
  const json::Value* amounts_flag = setting(settings, "only_files_with_amounts");
  // Only a real boolean true turns this on; the string "true" leaves it off.
  const bool only_amounts = amounts_flag != nullptr && amounts_flag->is_boolean() && amounts_flag->get<bool>();

  const fs::path folder = resolve_named_folder(directory);
  const std::string shown = path_text(folder);
  // Where the folder lies is judged before whether it is there, so that the
  // answer for a path outside (or hidden) is the same whether or not it
  // exists.
  switch (path_reach(folder, words)) {
    case PathReach::Outside:
      co_return fail("Quorvel looks only in your home folder and the folders in it, so it did not look in " + shown +
                     ".");
    case PathReach::Hidden: co_return fail(std::string(kHiddenFolderText) + shown + ".");
    case PathReach::Open: break;
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) co_return fail("There is no folder at " + shown + ".");

  const std::optional<core::Regex> filter = name_filter(pattern);
  std::vector<ListedFile> files;
  fs::directory_iterator it(folder, ec);
  if (ec) co_return Out(std::unexpected(core::storage_error_from_io(ec)));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error partway ends the walk, and the files gathered so far are still used.
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    // This test follows links, so a link to a regular file passes here and is judged by path_reach
    // further down.
    if (!entry.is_regular_file(entry_ec) || entry_ec) continue;
    const std::string name = entry.path().filename().native();
    if (name.empty() || !json::is_valid_utf8(name) || name.front() == '.' || is_desktop_ini(name)) continue;
    // The name is tested before the link check because path_reach works out the reachable folders
    // again on each call.
    if (filter && !filter->contains(name)) continue;
    // A link that leads out of the person's folders, or into a hidden one
    // their words do not name, is not listed.
    if (entry.is_symlink(entry_ec) && path_reach(entry.path(), words) != PathReach::Open) continue;
    const auto time = entry.last_write_time(entry_ec);
    if (entry_ec) continue;
    files.push_back({entry.path(), static_cast<std::int64_t>(time.time_since_epoch().count())});
  }
  // latest_file relies on this order. Files with equal times stay in the order the directory gave
  // them.
  std::stable_sort(files.begin(), files.end(),
                   [](const ListedFile& a, const ListedFile& b) { return a.modified > b.modified; });

  json::Value left_out = json::Value::array();
  if (only_amounts) {
    std::vector<ListedFile> with_amounts;
    std::size_t opened = 0;
    for (const ListedFile& file : files) {
      // Files after the stopping point are not opened and appear in neither list, so left_out
      // names only files that were tried.
      if (opened == kMostOpened || with_amounts.size() == max_results) break;
      ++opened;
      auto reading = read_document_text(file.path, 2);
      std::optional<ingest::Reading> read = co_await std::move(reading);
      // A file that could not be read counts as one without an amount and is left out too.
      if (read && holds_money(read->text)) {
        with_amounts.push_back(file);
      } else {
        left_out.push_back(path_text(file.path.filename()));
      }
    }
    files = std::move(with_amounts);
  }
  // Taken before the cut: 40 matches with a limit of 25 give count 25 and total_matching 40. With
  // only_amounts the loop has already stopped at the limit, so the two are equal.
  const std::size_t total = files.size();
  if (files.size() > max_results) files.resize(max_results);
  if (files.empty()) {
    if (only_amounts) co_return fail("None of the files in " + shown + " has an amount of money in it.");
    if (filter) co_return fail("No files matching " + pattern + " in " + shown + ".");
    co_return fail("There are no files in " + shown + ".");
  }

  json::Value listed = json::Value::array();
  for (const ListedFile& file : files) listed.push_back(path_text(file.path));
  json::Value out = json::Value::object();
  out["count"] = static_cast<std::uint64_t>(files.size());
  out["directory"] = shown;
  // Must be copied before listed is moved from on the next line; the empty case has already
  // returned, so a first element exists.
  out["latest_file"] = listed.front();
  out["files"] = std::move(listed);
  out["left_out_files"] = left_out;
  out["left_out_without_amounts"] = static_cast<std::uint64_t>(left_out.size());
  out["pattern"] = pattern;
  out["total_matching"] = static_cast<std::uint64_t>(total);
  co_return out;
}

namespace {

class ScanConnector final : public ConnectorService {
 public:
  core::ConnectorDescriptor descriptor() const override { return descriptor_of(scan_info()); }
  json::Value input_schema() const override { return scan_schema(); }
  std::optional<std::string> planner_note() const override { return scan_note(); }
  ConnectorTask execute(json::Value settings) const override { return run_fs_scan_directory(std::move(settings)); }
  // Passes on the task's text, in which path_reach looks for the names of hidden folders; execute
  // has no such text to give.
  ConnectorTask execute_for_task(json::Value settings, TaskStepOrigin origin) const override {
    return run_fs_scan_directory(std::move(settings), std::move(origin.task));
  }
};

}  // namespace

SharedConnector make_fs_scan_directory() {
  return std::make_shared<ScanConnector>();
}

}  // namespace builtin

}  // namespace quorvel::connectors
