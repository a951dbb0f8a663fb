// Folders as people name them, turned into paths, and the folders a step may
// look in at all.

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "quorvel/connectors/builtin.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::connectors {

namespace fs = std::filesystem;
namespace unicode = core::unicode;

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The folders the desktop names for this user.
struct KnownFolders {
  std::optional<std::string> home;
  std::optional<std::string> desktop;
  std::optional<std::string> documents;
  std::optional<std::string> downloads;
  std::optional<std::string> pictures;
};

std::optional<std::string> home_folder() {
  if (auto home = env_text("HOME")) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0')
    return std::string(pw->pw_dir);
  return std::nullopt;
}

// One value of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/Folder" or an absolute
// path; "$HOME/" alone names the home folder itself, which means unset.
std::optional<std::string> user_dir_value(std::string_view value, const std::string& home) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  if (value.starts_with("$HOME")) {
    out = home + std::string(value.substr(5));
  } else if (value.starts_with("/")) {
    out = std::string(value);
  } else {
    return std::nullopt;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out == home) return std::nullopt;
  return out;
}

// Read afresh on every call: a folder moved in the desktop's settings takes
// effect at the next step.
KnownFolders known_folders() {
  KnownFolders k;
  k.home = home_folder();
  if (!k.home) return k;
  const fs::path config = env_text("XDG_CONFIG_HOME").value_or(*k.home + "/.config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (line.starts_with("#") || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    auto value = user_dir_value(unicode::trim(std::string_view(line).substr(eq + 1)), *k.home);
    if (key == "XDG_DESKTOP_DIR") k.desktop = value;
    if (key == "XDG_DOCUMENTS_DIR") k.documents = value;
    if (key == "XDG_DOWNLOAD_DIR") k.downloads = value;
    if (key == "XDG_PICTURES_DIR") k.pictures = value;
  }
  // A folder the file does not name (or no file at all, as on a system
  // without a desktop's user folders) is in its usual place in the home.
  if (!k.desktop) k.desktop = *k.home + "/Desktop";
  if (!k.documents) k.documents = *k.home + "/Documents";
  if (!k.downloads) k.downloads = *k.home + "/Downloads";
  if (!k.pictures) k.pictures = *k.home + "/Pictures";
  return k;
}

// The second part after one "/" (none added when the first ends in one).
std::string join(std::string_view first, std::string_view second) {
  std::string out(first);
  if (!out.empty() && out.back() != '/') out += '/';
  out += second;
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

std::string strip_quotes(std::string_view text) {
  text = unicode::trim(text);
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return std::string(unicode::trim(text));
}

enum class Word { none, documents, pictures, desktop, downloads, home };

Word folder_word(std::string_view key) {
  if (key == "docs" || key == "document" || key == "documents") return Word::documents;
  if (key == "photos" || key == "pictures") return Word::pictures;
  if (key == "desktop") return Word::desktop;
  if (key == "download" || key == "downloads") return Word::downloads;
  if (key.empty() || key == "~" || key == "home") return Word::home;
  return Word::none;
}

}  // namespace

fs::path resolve_named_folder(std::string_view named) {
  const std::string t = strip_quotes(named);
  const fs::path p(t);
  if (!t.empty() && t.front() == '/') return p;

  // Shaping: forward slashes, no leading "./" or "~/", the head and the tail.
  std::string n = t;
  replace_all(n, "\\", "/");
  std::string_view r = n;
  while (r.starts_with("./")) r.remove_prefix(2);
  while (r.starts_with("~/")) r.remove_prefix(2);
  const std::size_t slash = r.find('/');
  const std::string_view head = r.substr(0, slash);
  const std::optional<std::string_view> tail =
      slash == std::string_view::npos ? std::nullopt : std::optional(r.substr(slash + 1));
  std::string key = unicode::to_lower(head);
  replace_all(key, "my ", "");
  replace_all(key, " folder", "");

  if (auto sandbox = env_text("QUORVEL_HOME_DIR")) {
    const std::string trimmed_key(unicode::trim(key));
    std::string name(head);
    switch (folder_word(trimmed_key)) {
      case Word::documents: name = "Documents"; break;
      case Word::pictures: name = "Pictures"; break;
      case Word::desktop: name = "Desktop"; break;
      case Word::downloads: name = "Downloads"; break;
      default: break;
    }
    std::string out = join(*sandbox, name);
    if (tail && !tail->empty()) out = join(out, *tail);
    return fs::path(out);
  }

  const KnownFolders known = known_folders();
  if (!known.home) return p;
  std::string spaceless;
  for (const char c : key)
    if (c != ' ') spaceless += c;
  std::optional<std::string> folder;
  switch (folder_word(spaceless)) {
    case Word::home: folder = known.home; break;
    case Word::documents: folder = known.documents; break;
    case Word::pictures: folder = known.pictures; break;
    case Word::desktop: folder = known.desktop; break;
    case Word::downloads: folder = known.downloads; break;
    case Word::none: break;
  }
  if (folder) return fs::path(tail ? join(*folder, *tail) : *folder);
  const std::string candidate = join(*known.home, r);
  std::error_code ec;
  if (fs::exists(candidate, ec)) return fs::path(candidate);
  return p;
}

std::vector<fs::path> reachable_folders() {
  std::vector<std::string> roots;
  if (auto sandbox = env_text("QUORVEL_HOME_DIR")) {
    roots.push_back(*sandbox);
  } else {
    const KnownFolders known = known_folders();
    for (const auto& folder : {known.home, known.desktop, known.documents, known.downloads, known.pictures})
      if (folder) roots.push_back(*folder);
  }
  std::vector<fs::path> out;
  for (const std::string& root : roots) {
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (!ec) out.push_back(std::move(canonical));
  }
  return out;
}

namespace {

// The names below `root` of a path lying in it, or none when it does not.
std::optional<std::vector<std::string>> names_below(const fs::path& root, const fs::path& path) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A root's written form may end in a separator (an empty last name).
  if (root_end != root.end() && !(std::next(root_end) == root.end() && root_end->empty())) return std::nullopt;
  std::vector<std::string> names;
  for (; path_at != path.end(); ++path_at)
    if (!path_at->empty()) names.push_back(path_at->native());
  return names;
}

// The names below the innermost of `roots` that holds the path; none when
// none does.
std::optional<std::vector<std::string>> below_roots(const std::vector<fs::path>& roots, const fs::path& path) {
  std::optional<std::vector<std::string>> best;
  for (const fs::path& root : roots) {
    auto names = names_below(root, path);
    if (names && (!best || names->size() < best->size())) best = std::move(names);
  }
  return best;
}

bool names_unnamed_hidden(const std::vector<std::string>& names, std::string_view words) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return name.starts_with('.') && !words_name(words, name); });
}

bool name_character(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c >= 0x80;
}

}  // namespace

bool words_name(std::string_view words, std::string_view name) {
  if (name.empty()) return false;
  const std::string said = unicode::to_lower(words);
  const std::string wanted = unicode::to_lower(name);
  for (std::size_t at = said.find(wanted); at != std::string::npos; at = said.find(wanted, at + 1)) {
    const bool starts = at == 0 || !name_character(static_cast<unsigned char>(said[at - 1]));
    const std::size_t end = at + wanted.size();
    // A name ends where a sentence may go on: "~/.config." names ".config".
    const bool ends =
        end == said.size() || !name_character(static_cast<unsigned char>(said[end])) ||
        (said[end] == '.' && (end + 1 == said.size() || !name_character(static_cast<unsigned char>(said[end + 1]))));
    if (starts && ends) return true;
  }
  return false;
}

PathReach path_reach(const fs::path& path, std::string_view words) {
  std::error_code ec;
  // Links are followed as far as the path exists; the rest is taken as it
  // is written, so a path that does not exist is judged as one that does.
  const fs::path followed = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return PathReach::Outside;
  const std::vector<fs::path> roots = reachable_folders();
  const auto inside = below_roots(roots, followed);
  if (!inside) return PathReach::Outside;
  // The names as the path was written, below the folder as its owner names it.
  std::vector<fs::path> written_roots;
  if (auto sandbox = env_text("QUORVEL_HOME_DIR")) {
    written_roots.push_back(fs::path(*sandbox).lexically_normal());
  } else {
    const KnownFolders known = known_folders();
    for (const auto& folder : {known.home, known.desktop, known.documents, known.downloads, known.pictures})
      if (folder) written_roots.push_back(fs::path(*folder).lexically_normal());
  }
  const auto written = below_roots(written_roots, fs::absolute(path, ec).lexically_normal());
  if (names_unnamed_hidden(*inside, words) || (written && names_unnamed_hidden(*written, words)))
    return PathReach::Hidden;
  return PathReach::Open;
}

}  // namespace quorvel::connectors
