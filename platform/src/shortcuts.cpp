#include "quorvel/platform/shortcuts.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
namespace uni = core::unicode;

constexpr std::string_view kIdentityPrefix = "Wexlan.Quorvel.Tool.";
constexpr std::size_t kIdentityMaxKept = 80;
constexpr std::size_t kNameMaxChars = 60;
constexpr std::string_view kNameSpaced = "\"*/:<>?\\|";

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// An XDG base folder counts only when it is an absolute path; relative values
// are to be ignored.
std::optional<fs::path> absolute_env_path(const char* name) {
  auto value = env_value(name);
  if (!value || !fs::path(*value).is_absolute()) return std::nullopt;
  return fs::path(*value);
}

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) {
    const std::size_t len = uni::sequence_length(raw, pos);
    if (len == 0) {
      uni::append_utf8(out, U'\uFFFD');
      ++pos;
    } else {
      out.append(raw, pos, len);
      pos += len;
    }
  }
  return out;
}

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// XDG_DESKTOP_DIR from user-dirs.dirs, the file xdg-user-dir reads: a line
// XDG_DESKTOP_DIR="$HOME/<rest>" or XDG_DESKTOP_DIR="/<absolute>". Any other
// form is ignored, as that tool ignores it.
std::optional<fs::path> configured_desktop_dir(const fs::path& home) {
  const fs::path config = absolute_env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
  if (!in) return std::nullopt;
  std::optional<fs::path> found;
  std::string line;
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
  while (std::getline(in, line)) {
    std::string_view view = line;
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    if (!view.starts_with(kKey)) continue;
    view.remove_prefix(kKey.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < view.size(); ++i) {
      if (view[i] == '\\' && i + 1 < view.size()) {
        value += view[++i];
      } else if (view[i] == '"') {
        closed = true;
        break;
      } else {
        value += view[i];
      }
    }
    if (!closed) continue;
    std::string_view v = value;
    if (v.starts_with("$HOME")) {
      v.remove_prefix(5);
      if (!v.empty() && v.front() != '/') continue;
      while (!v.empty() && v.front() == '/') v.remove_prefix(1);
      found = v.empty() ? home : home / fs::path(std::string(v));
    } else if (v.starts_with("/")) {
      found = fs::path(std::string(v));
    }
  }
  return found;
}

// The characters that make an Exec argument need quotes.
constexpr std::string_view kExecReserved = " \t\n\"'\\><~|&;$*?#()`";

bool is_exec_reserved(char c) {
  return kExecReserved.find(c) != std::string_view::npos;
}

}  // namespace

ShortcutPlaces shortcut_places() {
  ShortcutPlaces places;
  if (const auto dir = env_value("QUORVEL_SHORTCUT_DIR")) {
    // Made absolute, so that the paths kept in a tool app's record still
    // name the same files (and can be removed) from another folder.
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(*dir), ec);
    if (ec) root = fs::path(*dir);
    places.start_menu = ShortcutPlace{std::string(kStartMenuLabel), root / "start"};
    places.desktop = ShortcutPlace{std::string(kDesktopLabel), root / "desktop"};
    return places;
  }
  const auto home = absolute_env_path("HOME");

  if (const auto data_home = absolute_env_path("XDG_DATA_HOME")) {
    places.start_menu = ShortcutPlace{std::string(kStartMenuLabel), *data_home / "applications"};
  } else if (home) {
    places.start_menu = ShortcutPlace{std::string(kStartMenuLabel), *home / ".local" / "share" / "applications"};
  }

  if (home) {
    fs::path desktop = configured_desktop_dir(*home).value_or(*home / "Desktop");
    // A desktop folder set to the home folder itself means the user has none;
    // shortcuts are never dropped loose into the home folder.
    if (desktop.lexically_normal() != home->lexically_normal() &&
        desktop.lexically_normal() != (*home / "").lexically_normal()) {
      places.desktop = ShortcutPlace{std::string(kDesktopLabel), std::move(desktop)};
    }
  }
  return places;
}

std::string shortcut_name(std::string_view requested) {
  std::string spaced;
  spaced.reserve(requested.size());
  for (std::size_t pos = 0; pos < requested.size();) {
    const char32_t c = uni::decode_at(requested, pos);
    // The characters a file name cannot hold on every system, and controls.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
        (c < 0x80 && kNameSpaced.find(static_cast<char>(c)) != std::string_view::npos)) {
      spaced += ' ';
      continue;
    }
    uni::append_utf8(spaced, c);
  }

  std::string joined;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
    piece.clear();
  };
  for (std::size_t pos = 0; pos < spaced.size();) {
    const std::size_t start = pos;
    const char32_t c = uni::decode_at(spaced, pos);
    if (uni::is_white_space(c)) {
      flush();
    } else {
      piece.append(spaced, start, pos - start);
    }
  }
  flush();

  std::string name(uni::clip_chars(joined, kNameMaxChars));
  if (name.empty()) name = "Tool";
  return name;
}

std::string tool_app_user_model_id(std::string_view text) {
  std::string id(kIdentityPrefix);
  std::size_t kept = 0;
  for (const char c : text) {
    if (kept == kIdentityMaxKept) break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!keep) continue;
    id += c;
    ++kept;
  }
  return id;
}

std::string shortcut_file_name(std::string_view app_id) {
  std::string name = "quorvel-tool-";
  name += app_id;
  name += ".desktop";
  return name;
}

std::string start_menu_missing_text() {
  // A copy installed the Linux way is never a packaged one, so the Windows 10
  // wording of a packaged copy cannot arise here.
  return "Quorvel could not find the Start menu on this computer.";
}

std::string desktop_missing_text() {
  return "Quorvel could not find the Desktop on this computer.";
}

std::string place_folder_error_text(std::string_view label, std::string_view system_error) {
  std::string text = "Quorvel could not open the ";
  text += label;
  text += ": ";
  text += system_error;
  return text;
}

std::string desktop_exec_argument(std::string_view argument) {
  bool quote = argument.empty();
  for (const char c : argument) quote = quote || is_exec_reserved(c);
  std::string out;
  if (quote) out += '"';
  for (const char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string desktop_string_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string tool_shortcut_entry(std::string_view shortcut_name, const fs::path& executable, std::string_view app_id,
                                const fs::path& tool_app_folder) {
  std::string exec = desktop_exec_argument(path_text(executable));
  exec += " --tool ";
  exec += desktop_exec_argument(app_id);

  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  text += "Name=" + desktop_string_value(shortcut_name) + "\n";
  text += "Exec=" + desktop_string_value(exec) + "\n";
  // The working folder is the program's own folder; a bare program name has
  // none and the launcher's default stands.
  if (const fs::path parent = executable.parent_path(); !parent.empty()) {
    text += "Path=" + desktop_string_value(path_text(parent)) + "\n";
  }
  text += "Icon=" + desktop_string_value(path_text(tool_app_folder / "icon.png")) + "\n";
  text += "StartupWMClass=" + desktop_string_value(tool_app_user_model_id(app_id)) + "\n";
  text += "Terminal=false\n";
  return text;
}

core::Result<fs::path> write_shortcut(const fs::path& folder, std::string_view shortcut_name,
                                      const fs::path& executable, std::string_view app_id,
                                      const fs::path& tool_app_folder) {
  constexpr std::string_view kFailure = "Quorvel could not write the shortcut: ";
  auto failure = [&](std::string_view why) {
    // A whole sentence, shown as it stands where the tool app is made.
    return std::unexpected(
        core::CoreError::storage(std::string(kFailure) + std::string(why)).marked(core::CoreError::Mark::Worded));
  };
  // A line break or other control character cannot stand in an Exec line or
  // a path value that every launcher reads the same way.
  if (has_control_character(path_text(executable)) || has_control_character(path_text(tool_app_folder))) {
    return failure("a path holds a control character");
  }
  // An entry must name a program to start.
  if (executable.empty()) return failure("the program's path is empty");
  fs::path path = folder / shortcut_file_name(app_id);
  // Launchers on the desktop start only entries marked executable.
  core::AtomicWriteOptions options;
  options.mode = 0755;
  const auto written =
      core::write_file_atomic(path, tool_shortcut_entry(shortcut_name, executable, app_id, tool_app_folder), options);
  if (!written) return failure(written.error().text());
  return path;
}

bool is_removable_shortcut(const fs::path& path, std::string_view app_id, const ShortcutPlaces& places) {
  if (!path.is_absolute() || path.lexically_normal() != path) return false;
  if (path.filename() != shortcut_file_name(app_id)) return false;
  const fs::path parent = path.parent_path();
  auto inside = [&](const std::optional<ShortcutPlace>& place) {
    if (!place) return false;
    fs::path folder = place->folder.lexically_normal();
    if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
    return folder.is_absolute() && folder == parent;
  };
  if (!inside(places.start_menu) && !inside(places.desktop)) return false;
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

}  // namespace quorvel::platform
