/*
 * Makes, records and removes the shortcuts that open a tool as an app of its own. A request is
 * read from JSON, checked in full, and then turned into icon files in the tool's folder, shortcuts
 * in the chosen places and a made.json that lists them. That record is how later calls find the
 * shortcuts again, so it is read before the folder holding it is deleted. The functions that take
 * a factory only pass its project_apps folder on as the base from which the paths are worked out.
 */
#include "quorvel/factory/tool_apps.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/json_read.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/tool_app_icons.hpp"
#include "quorvel/platform/shortcuts.hpp"

namespace quorvel::factory {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

// A key's position in its list is the field number that the matching switch receives, so keys and
// cases have to be reordered together.
constexpr std::string_view kIconPngKeys[] = {"size", "data"};
constexpr json::StructShape kIconPng{"IconPng", kIconPngKeys, 0b11};
constexpr std::string_view kRequestKeys[] = {"app_id", "name", "pngs", "rgba_64", "start_menu", "desktop"};
constexpr json::StructShape kRequest{"ToolAppRequest", kRequestKeys, 0b000111};
constexpr std::string_view kStateKeys[] = {"made", "name", "places", "shortcuts"};
constexpr json::StructShape kState{"ToolAppState", kStateKeys, 0b1111};

using core::CoreError;

// A sentence of the request's own that is shown as it stands.
CoreError refused(std::string text) {
  return CoreError::validation(std::move(text)).marked(CoreError::Mark::Worded);
}
// A folder or file of the tool app that could not be made, said whole.
CoreError not_written(std::string text) {
  return CoreError::storage(std::move(text)).marked(CoreError::Mark::Worded);
}

template <class Src>
bool read_icon_png(Src& src, IconPng& out) {
  // Reset first, so a field the JSON leaves out keeps its default and nothing of an earlier value
  // stays.
  out = IconPng{};
  return src.read_struct(kIconPng, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return json::read_uint(src, out.size, json::kU32);
      case 1: return src.read_string(out.data);
      default: return true;
    }
  });
}

template <class Src>
bool read_request(Src& src, ToolAppRequest& out) {
  out = ToolAppRequest{};
  return src.read_struct(kRequest, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.app_id);
      case 1: return src.read_string(out.name);
      case 2:
        // Each picture is read into its own IconPng and added only once it was read whole; the
        // first that fails ends the list and the request with it.
        return src.read_list([&]() -> bool {
          IconPng png;
          if (!read_icon_png(src, png)) return false;
          out.pngs.push_back(std::move(png));
          return true;
        });
      case 3: return src.read_string(out.rgba_64);
      case 4: return src.read_bool(out.start_menu);
      case 5: return src.read_bool(out.desktop);
      default: return true;
    }
  });
}

template <class Src>
bool read_text_list(Src& src, std::vector<std::string>& out) {
  out.clear();
  return src.read_list([&]() -> bool {
    std::string text;
    if (!src.read_string(text)) return false;
    out.push_back(std::move(text));
    return true;
  });
}

// The keys written here must stay the same as kStateKeys, through which parse_made_record reads
// the record back.
void write_state(json::Writer& w, const ToolAppState& state) {
  w.begin_object();
  w.key("made");
  w.boolean(state.made);
  w.key("name");
  w.string(state.name);
  w.key("places");
  w.begin_array();
  for (const auto& place : state.places) w.string(place);
  w.end_array();
  w.key("shortcuts");
  w.begin_array();
  for (const auto& path : state.shortcuts) w.string(path);
  w.end_array();
  w.end_object();
}

std::string state_text(const ToolAppState& state, json::Style style) {
  std::string out;
  json::Writer w(out, style);
  write_state(w, state);
  // Every text of the record was read as UTF-8 or made from the path's text
  // with replacement characters, so the writer has nothing to refuse.
  return out;
}

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  if (json::is_valid_utf8(raw)) return raw;
  std::string out;
  for (std::size_t pos = 0; pos < raw.size();) {
    const std::size_t len = core::unicode::sequence_length(raw, pos);
    // Only the one invalid byte is replaced and the scan goes on at the next, so valid text around
    // it survives: the bytes 'a', 0xFF, 'b' become 'a', U+FFFD, 'b'.
    if (len == 0) {
      core::unicode::append_utf8(out, U'\uFFFD');
      ++pos;
    } else {
      out.append(raw, pos, len);
      pos += len;
    }
  }
  return out;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Removes a shortcut listed in a record only when it is one of this app's
// own shortcut files in one of the places; anything else the record names
// (a folder, a path elsewhere, a link, another app's shortcut) stays.
void remove_listed_shortcut(const std::string& listed, std::string_view app_id,
                            const platform::ShortcutPlaces& places) {
  const fs::path path(listed);
  if (!platform::is_removable_shortcut(path, app_id, places)) return;
  std::error_code ec;
  // A failure is dropped, so one shortcut that cannot be removed does not stop the removal of the
  // others.
  fs::remove(path, ec);
}

}  // namespace

// Letters, digits, '_' and '-' only: with no dot or slash allowed, an id stays a single path
// component and cannot be "..". An empty id is refused because all_of is true for an empty range.
bool is_valid_tool_app_id(std::string_view app_id) {
  if (app_id.empty()) return false;
  return std::all_of(app_id.begin(), app_id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

core::Result<ToolAppRequest> tool_app_request_from_json(std::string_view text) {
  json::TextSource src(text);
  ToolAppRequest out;
  // A request counts as read only when the struct and the end of the source are both accepted;
  // either failure is reported with the source's own error text.
  if (!read_request(src, out) || !src.finish()) return std::unexpected(core::CoreError::validation(src.error_text()));
  return out;
}

core::Result<ToolAppRequest> tool_app_request_from_value(const json::Value& value) {
  json::ValueSource src(value);
  ToolAppRequest out;
  if (!read_request(src, out) || !src.finish()) return std::unexpected(core::CoreError::validation(src.error_text()));
  return out;
}

std::string write_made_record(const ToolAppState& state) {
  return state_text(state, json::Style::Pretty);
}

std::string tool_app_state_to_json(const ToolAppState& state) {
  return state_text(state, json::Style::Compact);
}

std::optional<ToolAppState> parse_made_record(std::string_view text) {
  // Checked before parsing, so the texts taken from a record are valid UTF-8 and can be written
  // out again.
  if (!json::is_valid_utf8(text)) return std::nullopt;
  json::TextSource src(text);
  ToolAppState out;
  const bool ok = src.read_struct(kState, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_bool(out.made);
      case 1: return src.read_string(out.name);
      case 2: return read_text_list(src, out.places);
      case 3: return read_text_list(src, out.shortcuts);
      default: return true;
    }
  });
  // A record that is damaged in any part gives nothing at all, never a half-filled state.
  if (!ok || !src.finish()) return std::nullopt;
  return out;
}

fs::path tool_apps_root(const fs::path& base) {
  if (core::is_packaged()) return core::tool_app_icons_dir();
  // A trailing separator does not make the base folder its own parent.
  fs::path folder = base;
  // For "/a/projects/" this gives "/a/projects", whose parent is "/a", so the result is
  // "/a/tool-apps". Without it the parent would be "/a/projects" itself.
  if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
  const fs::path parent = folder.parent_path();
  // A base with no usable parent holds the folder itself: "projects" gives "projects/tool-apps"
  // and "/" gives "/tool-apps".
  return parent.empty() || parent == folder ? folder / "tool-apps" : parent / "tool-apps";
}

fs::path tool_app_dir(const fs::path& base, std::string_view app_id) {
  std::string name;
  for (std::size_t pos = 0; pos < app_id.size();) {
    const char32_t c = core::unicode::decode_at(app_id, pos);
    const bool keep =
        (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
    // Each character outside the plain set becomes one '-', so "a/b" and "a-b" name the same
    // folder. Callers check is_valid_tool_app_id first, which keeps different ids in different
    // folders.
    name += keep ? static_cast<char>(c) : '-';
  }
  return tool_apps_root(base) / name;
}

core::Result<void> write_tool_app_file(const fs::path& folder, std::string_view file_name, std::string_view bytes) {
  const auto written = core::write_file_atomic(folder / file_name, bytes);
  if (!written) {
    return std::unexpected(
        not_written("Quorvel could not write " + std::string(file_name) + ": " + written.error().text()));
  }
  return {};
}

fs::path tool_app_executable() {
  // The environment variable wins over everything else. After it come the execution alias when
  // packaged, the path of the running program, and last the bare name, which leaves the finding to
  // whoever starts it.
  if (const char* exe = std::getenv("QUORVEL_APP_EXE"); exe != nullptr) return fs::path(exe);
  if (core::is_packaged()) {
    if (auto alias = core::execution_alias_path()) return *alias;
  }
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self;
  return fs::path("quorvel");
}

ToolAppResult build_tool_app(const fs::path& project_apps, const ToolAppRequest& request, ToolLookup find_tool) {
  // The look-up only has to succeed; what it finds is not used. Its error is returned before
  // anything on disk is touched.
  if (auto found = find_tool(request.app_id); !found) return std::unexpected(std::move(found.error()));
  return make_tool_shortcut(project_apps, tool_app_executable(), request);
}

// Works in a fixed order: check the request, remove what was made before, write the icons, write
// the shortcuts, write the record. Everything that can be refused from the request alone comes
// before the removal, so a bad request leaves the present tool app as it was.
ToolAppResult make_tool_shortcut(const fs::path& base, const fs::path& executable, const ToolAppRequest& request) {
  // The app id names a folder and a shortcut file and goes into a command
  // line, so only the plain form the program makes is taken.
  if (!is_valid_tool_app_id(request.app_id)) return std::unexpected(refused("That is not a tool's app id."));
  if (!request.start_menu && !request.desktop) return std::unexpected(refused("Choose where the app's shortcut goes."));

  std::vector<IconPicture> pictures;
  pictures.reserve(request.pngs.size());
  for (const IconPng& png : request.pngs) {
    auto bytes = decode_icon_picture(png.data, true);
    if (!bytes) return std::unexpected(bytes.error());
    pictures.push_back(IconPicture{png.size, std::move(*bytes)});
  }
  // The writers expect pictures sorted by size. The sort is stable, so of two pictures of the same
  // size the one that came first in the request becomes icon.png and goes into the ICNS.
  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const IconPicture& a, const IconPicture& b) { return a.size < b.size; });
  const auto png_256 =
      std::find_if(pictures.begin(), pictures.end(), [](const IconPicture& p) { return p.size == 256; });
  // icon.png is made from this picture, so without it there is nothing to write.
  if (png_256 == pictures.end()) return std::unexpected(refused("The icon needs a picture 256 pixels across."));

  // A picture that cannot be read, or a place asked for that cannot be
  // found, is said before anything of the tool app there now is taken away.
  std::optional<std::string> rgba;
  // An empty text means that no such picture was sent, which is allowed.
  if (!request.rgba_64.empty()) {
    auto decoded = decode_icon_picture(request.rgba_64, false);
    if (!decoded) return std::unexpected(decoded.error());
    rgba = std::move(*decoded);
  }
  const std::string name = platform::shortcut_name(request.name);
  const platform::ShortcutPlaces places = platform::shortcut_places();
  if (request.start_menu && !places.start_menu)
    return std::unexpected(CoreError::not_found(platform::start_menu_missing_text()));
  if (request.desktop && !places.desktop)
    return std::unexpected(CoreError::not_found(platform::desktop_missing_text()));

  (void)remove_made_shortcuts(base, request.app_id);

  // The removal above deleted this folder together with its icons and record, so it has to be made
  // anew.
  const fs::path folder = tool_app_dir(base, request.app_id);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return std::unexpected(
        not_written("Quorvel could not make the folder for the app's icon: " + core::io_error_text(ec)));

  if (auto w = write_tool_app_file(folder, "icon.ico", write_ico(pictures)); !w) return std::unexpected(w.error());
  if (auto w = write_tool_app_file(folder, "icon.icns", icns_from_pngs(pictures)); !w) {
    return std::unexpected(w.error());
  }
  if (auto w = write_tool_app_file(folder, "icon.png", png_256->bytes); !w) return std::unexpected(w.error());
  // A picture that decodes but has another length is left out without an error;
  // read_tool_icon_rgba would not accept it anyway.
  if (rgba && rgba->size() == kToolIconRgbaBytes) {
    if (auto w = write_tool_app_file(folder, "icon-64.rgba", *rgba); !w) return std::unexpected(w.error());
  }

  ToolAppState state;
  // Null stands for a place that was not asked for. The checks above made sure that a place asked
  // for holds a value, so the double dereference below is valid.
  for (const auto* place :
       {request.start_menu ? &places.start_menu : nullptr, request.desktop ? &places.desktop : nullptr}) {
    if (place == nullptr) continue;
    const platform::ShortcutPlace& p = **place;
    fs::create_directories(p.folder, ec);
    if (ec) return std::unexpected(not_written(platform::place_folder_error_text(p.label, core::io_error_text(ec))));
    auto written = platform::write_shortcut(p.folder, name, executable, request.app_id, folder);
    if (!written) return std::unexpected(std::move(written.error()));
    // Both lists grow together, so the label and the path at the same index belong to the same
    // shortcut.
    state.places.push_back(p.label);
    state.shortcuts.push_back(path_text(*written));
  }

  state.made = true;
  state.name = name;
  // Written last because it lists the paths that write_shortcut returned. remove_made_shortcuts
  // finds the shortcuts through this file.
  if (auto w = write_tool_app_file(folder, "made.json", write_made_record(state)); !w) {
    return std::unexpected(w.error());
  }
  return state;
}

// Checks the record against the disk instead of taking its word. If two shortcuts are listed and
// one was deleted by hand, the other stays in the list and made is true; if both are gone, made is
// false. No valid id, no file or a damaged record all give the empty state.
ToolAppState read_made_record(const fs::path& base, std::string_view app_id) {
  if (!is_valid_tool_app_id(app_id)) return {};
  const auto text = read_whole_file(tool_app_dir(base, app_id) / "made.json");
  if (!text) return {};
  auto state = parse_made_record(*text);
  if (!state) return {};
  std::vector<std::string> left;
  for (auto& path : state->shortcuts) {
    std::error_code ec;
    (void)fs::symlink_status(fs::path(path), ec);
    // The path itself is looked at, not what a link leads to, so a shortcut whose target is gone
    // still counts as there.
    if (!ec) left.push_back(std::move(path));
  }
  state->shortcuts = std::move(left);
  state->made = !state->shortcuts.empty();
  return std::move(*state);
}

ToolAppState remove_made_shortcuts(const fs::path& base, std::string_view app_id) {
  // An id that is not valid has no folder of its own: an empty one would
  // name the whole tool-apps folder.
  if (!is_valid_tool_app_id(app_id)) return {};
  // Read before the folder goes, since the record is a file in it.
  const ToolAppState record = read_made_record(base, app_id);
  if (!record.shortcuts.empty()) {
    const platform::ShortcutPlaces places = platform::shortcut_places();
    for (const auto& path : record.shortcuts) remove_listed_shortcut(path, app_id, places);
  }
  std::error_code ec;
  // Runs even when no record was found, so icons left without one are cleared as well.
  fs::remove_all(tool_app_dir(base, app_id), ec);
  return {};
}

// Counts the tools that still had a shortcut, not the folders cleared. With two such tools and a
// third folder that has icons but no record, all validly named, three folders are cleared and the
// result is 2.
std::uint64_t remove_all_made_shortcuts(const fs::path& base) {
  std::uint64_t count = 0;
  const fs::path root = tool_apps_root(base);
  std::error_code ec;
  // The names are taken first, so removing folders cannot disturb the listing.
  std::vector<std::string> app_ids;
  fs::directory_iterator it(root, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      // Links to folders are not tool app folders of ours.
      if (it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
      app_ids.push_back(path_text(it->path().filename()));
    }
  }
  for (const auto& app_id : app_ids) {
    // Asked before the removal, which deletes the record that answers it.
    if (read_made_record(base, app_id).made) ++count;
    (void)remove_made_shortcuts(base, app_id);
  }
  const platform::ShortcutPlaces places = platform::shortcut_places();
  // The folder goes only when it bears this name, so a start menu folder of any other name stays
  // even when it is empty.
  if (places.start_menu && places.start_menu->folder.filename() == "Quorvel tools") {
    fs::remove(places.start_menu->folder, ec);  // removes only an empty folder
  }
  return count;
}

// This and the functions below must use the same base folder, or a tool app made through one would
// not be found by the others.
ToolAppResult build_tool_app(const EphemeralFactory& factory, const ToolAppRequest& request, ToolLookup find_tool) {
  return build_tool_app(factory.folders().project_apps, request, find_tool);
}

ToolAppState tool_app_made(const EphemeralFactory& factory, std::string_view app_id) {
  return read_made_record(factory.folders().project_apps, app_id);
}

ToolAppState remove_tool_app_files(const EphemeralFactory& factory, std::string_view app_id) {
  return remove_made_shortcuts(factory.folders().project_apps, app_id);
}

std::uint64_t remove_all_tool_app_files(const EphemeralFactory& factory) {
  return remove_all_made_shortcuts(factory.folders().project_apps);
}

}  // namespace quorvel::factory
