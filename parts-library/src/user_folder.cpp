/*
 * Reads the library files of a folder and adds the parts and themes that pass the checks here to a
 * PartsLibrary. load_library_folder goes through the files in sorted order and hands each readable
 * text to check_library_file, which parses it, fetches the page a part brings, and runs check_part
 * or check_theme. A refused part or theme becomes one sentence in the shared problems list and in
 * that file's report, while the rest of the file still loads. Order matters: a part with its own
 * page joins drawable_kinds when it is accepted, so modules and templates can use it only from
 * then on.
 */
#include "quorvel/library/user_folder.hpp"
#include "quorvel/library/theme_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <expected>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "quorvel/library/collectors.hpp"
#include "quorvel/library/orderings.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "theme_colour_keys.hpp"

namespace quorvel::library {
namespace fs = std::filesystem;
namespace {

using core::json::Value;
namespace unicode = core::unicode;

// Atomic, so set_theme_value_check can swap the check while another thread is reading it.
std::atomic<ThemeValueCheck> g_theme_value_check{&theme_value_allowed};

bool theme_value_ok(std::string_view key, std::string_view value) {
  // Loaded once, so the null test and the call use the same pointer even if the check is swapped
  // in between. With a null check each value is refused.
  const ThemeValueCheck check = g_theme_value_check.load();
  return check != nullptr && check(key, value);
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> texts) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// Leaves out upper case, unlike is_ascii_alnum. Parts that bring a page are held to this narrower
// set for their ids and setting names.
bool is_lower_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string lossy_text(std::string_view bytes) { return unicode::lossy_utf8(bytes); }

// Compares whole path components, so /a/lib holds /a/lib/x but not /a/library. Both paths must
// already be canonical, because links and ".." are compared as written.
bool inside(const fs::path& folder, const fs::path& target) {
  auto f = folder.begin();
  auto t = target.begin();
  for (; f != folder.end(); ++f, ++t) {
    if (t == target.end() || *f != *t) return false;
  }
  return true;
}

enum class ReadFault { Missing, TooLarge, Unreadable };

// Reads a regular file of the folder, up to `max_bytes`. A link is followed
// only when it ends inside the folder; nothing that is not a regular file is
// read (a folder, a device, a pipe).
std::expected<std::string, ReadFault> read_folder_file(const fs::path& folder, const fs::path& path,
                                                       std::uintmax_t max_bytes) {
  std::error_code ec;
  // symlink_status describes the link itself, not what it points to, which is what lets the branch
  // below recognise a link and resolve it.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return std::unexpected(ReadFault::Missing);
  fs::path open_path = path;
  if (fs::is_symlink(st)) {
    const fs::path home = fs::canonical(folder, ec);
    if (ec) return std::unexpected(ReadFault::Unreadable);
    // A link that cannot be resolved, such as one whose end is gone, is reported as missing rather
    // than unreadable.
    const fs::path target = fs::canonical(path, ec);
    if (ec) return std::unexpected(ReadFault::Missing);
    if (!inside(home, target)) return std::unexpected(ReadFault::Unreadable);
    open_path = target;
  }
  // O_NOFOLLOW makes the open fail if the last component has become a link since the check above.
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging before fstat can refuse it.
  const int fd = ::open(open_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno == ENOENT ? ReadFault::Missing : ReadFault::Unreadable);
  // Closes the descriptor on each of the return paths below.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Asks the open descriptor, not the path, so the answer is about the very file that will be
  // read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(ReadFault::Unreadable);
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return std::unexpected(ReadFault::TooLarge);
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal arrived before any byte was read, so the same read is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(ReadFault::Unreadable);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked again while reading because the file can grow after fstat reported its size.
    if (text.size() > max_bytes) return std::unexpected(ReadFault::TooLarge);
  }
  return text;
}

// Missing, not a string and blank all come back as empty text, so callers need only one test. A
// caller that must tell them apart has to look at the member itself.
std::string trimmed_member(const Value& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return std::string(unicode::trim(it->get_ref<const std::string&>()));
}

bool is_page_file_name(std::string_view frame) {
  if (frame.empty() || frame == "." || frame == "..") return false;
  // The explicit length 4 keeps the NUL byte in the set; without it the view would stop after the
  // colon. Refusing separators means the name, joined to the folder, cannot climb out of it or
  // replace it with an absolute path.
  if (frame.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
  return unicode::to_lower(frame).ends_with(".html");
}

bool is_page_part_id(std::string_view id) {
  // Lengths are in bytes. The id becomes a drawable kind once the part is accepted, and the fixed
  // "ext." start sets it apart from kinds such as "viz.bar".
  if (id.size() < 4 || id.size() > 60 || !id.starts_with("ext.")) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return is_lower_word_char(c) || c == '.'; });
}

// The page a part brings: its text, or the reason it cannot be had.
std::expected<std::string, std::string> part_page(const Part& part, const LibraryFile& file,
                                                  const fs::path& folder) {
  if (part.level != "control" && part.level != "visual") {
    return std::unexpected("only a control or a visual can bring a page");
  }
  if (!is_page_part_id(part.id)) {
    return std::unexpected("a part that brings its own page needs an id starting \"ext.\" in lower case");
  }
  if (!is_page_file_name(part.frame)) return std::unexpected("its page must be an .html file in the same folder");
  // A page carried inside the library file wins over a file of the same name in the folder; the
  // folder is not looked at in that case.
  const auto given = file.pages.find(part.frame);
  if (given != file.pages.end()) {
    // The limit comes from kMaxPartPageBytes, but the size in the message is plain text here and
    // below, so both messages must change along with the constant.
    if (given->second.size() > kMaxPartPageBytes) return std::unexpected("its page is larger than 300 KB");
    if (unicode::trim(given->second).empty()) return std::unexpected("its page is empty");
    return given->second;
  }
  auto text = read_folder_file(folder, folder / part.frame, kMaxPartPageBytes);
  if (!text) {
    switch (text.error()) {
      case ReadFault::Missing: return std::unexpected("its page was not found");
      case ReadFault::TooLarge: return std::unexpected("its page is larger than 300 KB");
      case ReadFault::Unreadable: break;
    }
    return std::unexpected("its page could not be read");
  }
  // The bytes come straight from disk, so they are checked as UTF-8 before they become the part's
  // page text.
  if (!core::json::is_valid_utf8(*text)) return std::unexpected("its page could not be read");
  return std::move(*text);
}

// Builds the theme field by field and stops at the first fault. The id, the name, the colours, the
// font family and the radius can each refuse the whole theme; a bad style entry is merely dropped.
std::expected<core::AppTheme, std::string> check_theme(const Value& value) {
  core::AppTheme theme;
  theme.id = trimmed_member(value, "id");
  theme.name = trimmed_member(value, "name");
  if (theme.id.empty() || theme.name.empty() || theme.name.size() > 60) {
    return std::unexpected("a theme needs an id and a short name");
  }
  const std::string who = "theme " + in_quotes(theme.id) + ": ";
  if (!std::all_of(theme.id.begin(), theme.id.end(),
                   [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_' || c == '.'; })) {
    return std::unexpected(who + "the id may hold only letters, digits, - _ and .");
  }
  // Paired by index with detail::kThemeColourKeys, so the two must keep the same order, and the
  // key list must not grow beyond these six pointers.
  std::string* colours[] = {&theme.canvas_bg,    &theme.card_bg,      &theme.text_color,
                            &theme.muted_color,  &theme.accent_color, &theme.border_color};
  for (std::size_t i = 0; i < std::size(detail::kThemeColourKeys); ++i) {
    const auto it = value.find(detail::kThemeColourKeys[i]);
    // Kept apart from the text because trimmed_member gives empty text for a missing key too, and
    // a replaced value check might accept empty text.
    const bool present = it != value.end() && it->is_string();
    *colours[i] = trimmed_member(value, detail::kThemeColourKeys[i]);
    if (!present || !theme_value_ok(detail::kThemeColourKeys[i], *colours[i])) {
      return std::unexpected(who + std::string(detail::kThemeColourKeys[i]) + " must be a colour such as #1F2937");
    }
  }
  // There is no separate test for presence here or for border_radius: a missing member reaches the
  // value check as empty text, and that check decides.
  theme.font_family = trimmed_member(value, "font_family");
  if (!theme_value_ok("font_family", theme.font_family)) {
    return std::unexpected(who + "font_family must be a list of typeface names");
  }
  theme.border_radius = trimmed_member(value, "border_radius");
  if (!theme_value_ok("border_radius", theme.border_radius)) {
    return std::unexpected(who + "border_radius must be a size such as 8px");
  }
  // Stays null unless at least one style entry is kept, so an empty style object and no style at
  // all end up the same.
  theme.style = nullptr;
  const auto style = value.find("style");
  if (style != value.end() && style->is_object()) {
    struct Choice {
      std::string_view key;
      std::initializer_list<std::string_view> allowed;
    };
    const Choice choices[] = {
        {"card_style", {"outlined", "shadow", "flat", "ruled", "ink"}},
        {"density", {"compact", "regular", "roomy"}},
        {"pattern", {"none", "grid", "dots", "lines"}},
        {"heading_case", {"normal", "upper"}},
        {"figure_font", {"mono", "sans", "serif"}},
    };
    Value kept = Value::object();
    // Only known keys with an allowed value are copied. For {"density": "roomy", "pattern":
    // "stars"} the density is kept and the pattern is dropped without a message.
    for (const auto& c : choices) {
      const auto it = style->find(c.key);
      if (it != style->end() && it->is_string() && one_of(it->get_ref<const std::string&>(), c.allowed)) {
        kept[std::string(c.key)] = *it;
      }
    }
    const auto font = style->find("heading_font");
    if (font != style->end() && font->is_string() &&
        theme_value_ok("heading_font", font->get_ref<const std::string&>())) {
      kept["heading_font"] = *font;
    }
    if (!kept.empty()) theme.style = std::move(kept);
  }
  return theme;
}

}  // namespace

// Replaces the check for the whole process. It applies to themes checked afterwards; those already
// in a library are not looked at again.
void set_theme_value_check(ThemeValueCheck check) { g_theme_value_check.store(check); }

std::optional<std::string> check_pieces(const std::vector<std::string>& drawable_kinds,
                                        const std::vector<Piece>& pieces) {
  // Shared by modules and by each page of a template, so a template page without pieces is refused
  // as well.
  if (pieces.empty() || pieces.size() > 8) return "a group needs between one and eight pieces";
  for (const auto& p : pieces) {
    if (!contains(drawable_kinds, p.kind)) return "it needs a control this version cannot draw (" + p.kind + ")";
    if (!one_of(p.shows, {"none", "total", "count", "average", "highest", "lowest", "gst"})) {
      return in_quotes(p.shows) + " is not something a figure can show";
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_option(const PartOption& option, bool brings_page) {
  const std::string who = "the setting " + in_quotes(option.prop);
  // For a part without its own page, leading @ signs are skipped before the name is checked, so
  // "@@rate" is judged as "rate". With its own page the sign stays and fails the character test.
  std::string_view place = option.prop;
  if (!brings_page) {
    while (place.starts_with('@')) place.remove_prefix(1);
  }
  std::vector<std::string_view> segments;
  // Splits at the dots and keeps empty pieces, so "a." gives "a" and "" and is then refused for
  // the empty one. The loop ends after the piece that has no dot behind it.
  for (std::size_t start = 0;;) {
    const std::size_t dot = place.find('.', start);
    segments.push_back(place.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const auto well_formed = [&](std::string_view s) {
    if (s.empty() || s.size() > 40) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) {
      return brings_page ? is_lower_word_char(c) : (is_ascii_alnum(c) || c == '_');
    });
  };
  if (segments.size() > 2 || !std::all_of(segments.begin(), segments.end(), well_formed)) {
    return who + " is kept under a plain name, with at most one dot";
  }
  // With a page, exactly two segments are needed: "settings.rate" passes, while "rate" and
  // "other.rate" do not.
  if (brings_page && (segments.size() != 2 || segments[0] != "settings")) {
    return who + " of a part with its own page is kept under \"settings.\"";
  }
  if (unicode::trim(option.name).empty() || option.name.size() > 40 || unicode::trim(option.says).empty() ||
      option.says.size() > 200) {
    return who + " needs a short name and one line saying what it does";
  }
  if (!one_of(option.takes, {"text", "date", "time", "words", "number", "yes_no", "column", "choice"})) {
    return who + " takes a number, yes_no, a choice, a column, text, words, a date or a time, not " +
           in_quotes(option.takes);
  }
  if (option.takes == "choice") {
    const bool ok = option.choices.size() >= 2 && option.choices.size() <= 12 &&
                    std::all_of(option.choices.begin(), option.choices.end(), [](const std::string& c) {
                      return !unicode::trim(c).empty() && c.size() <= 40;
                    });
    if (!ok) return who + " lists between two and twelve choices";
  }
  // ask may be empty; only the number of entries and the length of each in bytes are limited.
  if (option.ask.size() > 12 ||
      std::any_of(option.ask.begin(), option.ask.end(), [](const std::string& a) { return a.size() > 40; })) {
    return who + " lists at most twelve short ways of asking for it";
  }
  return std::nullopt;
}

// Returns the first reason for refusing the part, or nothing when it passes. For a part with a
// frame, page_text must be filled in first, because it decides below whether an unknown kind can
// be drawn.
std::optional<std::string> check_part(const std::vector<std::string>& drawable_kinds, const Part& part) {
  if (unicode::trim(part.id).empty() || unicode::trim(part.name).empty() || unicode::trim(part.about).empty()) {
    return "it needs an id, a name and a line saying what it is";
  }
  if (part.options.size() > 16) return "a part has at most sixteen settings";
  const bool drawn = part.level == "control" || part.level == "visual";
  if (!part.options.empty() && !drawn) return "only a control or a visual has settings";
  for (const auto& o : part.options) {
    if (auto reason = check_option(o, !part.frame.empty())) return reason;
  }
  if (drawn) {
    // A control or visual passes either because its id is already drawable or because it carries
    // its own page text.
    if (!contains(drawable_kinds, part.id) && part.page_text.empty()) {
      return "it needs a control this version cannot draw";
    }
    return std::nullopt;
  }
  if (part.level == "module") return check_pieces(drawable_kinds, part.parts);
  if (part.level != "template") return in_quotes(part.level) + " is not a level (control, visual, module or template)";

  if (part.pages.empty() || part.pages.size() > 6) return "a template needs between one and six pages";
  for (const auto& page : part.pages) {
    if (unicode::trim(page.title).empty()) return "every page of a template needs a name";
    if (!one_of(page.show_as, {"", "tab", "popup", "panel"})) {
      return "a page opens as a tab, a popup or a panel, not " + in_quotes(page.show_as);
    }
    const std::string on_page = "page " + in_quotes(page.title) + ": ";
    if (auto reason = check_pieces(drawable_kinds, page.parts)) return on_page + *reason;
    // No columns at all is allowed and means the page has no table; a single column is not.
    if (page.columns.size() == 1 || page.columns.size() > 8) {
      return on_page + "a table has between two and eight columns";
    }
    std::vector<std::string> names;
    for (const auto& column : page.columns) {
      std::string name = trimmed_member(column, "name");
      // find is used only on an object. For anything else holds is the end iterator, and holds_ok
      // tests is_object before comparing or reading it.
      const auto holds = column.is_object() ? column.find("holds") : column.end();
      const bool holds_ok = column.is_object() && holds != column.end() && holds->is_string() &&
                            one_of(holds->get_ref<const std::string&>(),
                                   {"text", "number", "money", "date", "tick", "photo", "worked out"});
      if (name.empty() || !holds_ok) {
        return on_page + "a column needs a name and holds text, number, money, date, tick, photo or worked out";
      }
      // Both counts run over the whole column list, so the number or date column may stand after
      // the worked-out one.
      if (holds->get_ref<const std::string&>() == "worked out" &&
          count_number_columns(page.columns) == 0 && count_date_columns(page.columns) == 0) {
        return on_page + "the worked-out column " + in_quotes(name) +
               " needs a number column or a date to be worked out from";
      }
      names.push_back(std::move(name));
    }
    for (const auto& piece : page.parts) {
      // Runs once all the column names are gathered. Both sides are trimmed, so " Cost " finds
      // "Cost", but case must match. A piece that names no column is skipped.
      const std::string_view of = unicode::trim(piece.of);
      if (of.empty() || contains(names, of)) continue;
      return on_page + in_quotes(piece.title) + " reads the column " + in_quotes(of) + ", which the page does not have";
    }
  }
  return std::nullopt;
}

// Changes the library as it goes: parts accepted before a faulty one stay in. Text that cannot be
// parsed adds nothing and gives a report with a single left_out line.
LibraryFileReport check_library_file(PartsLibrary& library, std::string_view file_name, std::string_view text,
                                     const fs::path& folder, std::vector<std::string>& problems) {
  LibraryFileReport report;
  report.file = std::string(file_name);
  const std::string prefix = report.file + ": ";
  auto file = read_library_file(text);
  if (!file) {
    problems.push_back(prefix + file.error().message());
    report.left_out = {"The file is not laid out as a library file: " + file.error().message()};
    return report;
  }
  // problems is shared by all the files of a folder, so this marks where the entries of the
  // present file begin.
  const std::size_t first_problem = problems.size();

  // Connectors are only listed in the report. One without a usable id is skipped without a
  // message, and one without a name is shown by its id.
  for (const auto& c : file->connectors) {
    if (!c.is_object()) continue;
    const auto id = c.find("id");
    if (id == c.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
    const auto name = c.find("name");
    const bool named = name != c.end() && name->is_string() && !name->get_ref<const std::string&>().empty();
    report.connections.push_back({id->get<std::string>(), named ? name->get<std::string>() : id->get<std::string>()});
  }

  for (auto& part : file->parts) {
    std::optional<std::string> reason;
    if (!part.frame.empty()) {
      auto page = part_page(part, *file, folder);
      if (page) {
        part.page_text = std::move(*page);
      } else {
        reason = std::move(page.error());
      }
    }
    // A page failure already explains the refusal, so the other checks run only when there is
    // none.
    if (!reason) reason = check_part(library.drawable_kinds, part);
    if (reason) {
      problems.push_back(prefix + in_quotes(part.id) + " was left out; " + *reason);
      continue;
    }
    // Must come before the next part is checked, so that a later module, template or file may use
    // this id as a piece.
    if (!part.page_text.empty() && !contains(library.drawable_kinds, part.id)) {
      library.drawable_kinds.push_back(part.id);
    }
    // Copied into the report before the part is moved into the library on the next step.
    report.parts.push_back({part.id, part.level, part.name});
    add_library_part(library, std::move(part));
  }

  for (const auto& value : file->themes) {
    auto theme = value.is_object() ? check_theme(value)
                                   : std::expected<core::AppTheme, std::string>(
                                         std::unexpected("a theme needs an id and a short name"));
    if (!theme) {
      problems.push_back(prefix + theme.error());
      continue;
    }
    report.themes.push_back(theme->name);
    // A later theme with the same id replaces the earlier one and goes to the end of the list.
    std::erase_if(library.themes, [&](const core::AppTheme& t) { return t.id == theme->id; });
    library.themes.push_back(std::move(*theme));
  }

  // The report already names its file, so the file prefix is cut from the messages: "a.json: x was
  // left out" becomes "x was left out".
  for (std::size_t i = first_problem; i < problems.size(); ++i) {
    std::string_view p = problems[i];
    if (p.starts_with(prefix)) p.remove_prefix(prefix.size());
    report.left_out.emplace_back(p);
  }
  return report;
}

// Gives back all the messages of the run. Each path also leaves one entry in library.file_reports,
// whether or not it could be read.
std::vector<std::string> load_library_folder(PartsLibrary& library, const fs::path& folder) {
  std::vector<std::string> problems;
  std::vector<fs::path> paths = json_files_in_folder(folder);
  sort_paths(paths);

  for (const auto& path : paths) {
    // A file name on disk need not be valid UTF-8, so it is repaired for use in messages; the
    // original path is still the one opened.
    const std::string name = lossy_text(path.filename().string());
    auto text = read_folder_file(folder, path, kMaxLibraryFileBytes);
    if (!text || !core::json::is_valid_utf8(*text)) {
      problems.push_back(name + ": could not be read");
      LibraryFileReport report;
      report.file = name;
      report.left_out = {"The file could not be read."};
      library.file_reports.push_back(std::move(report));
      continue;
    }
    library.file_reports.push_back(check_library_file(library, name, *text, folder, problems));
  }
  return problems;
}

}  // namespace quorvel::library
