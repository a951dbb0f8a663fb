#pragma once
// The user's library folder: its library files are read once at start, each
// item checked on its own; a problem costs only the file, part or theme it
// concerns and becomes one plain-English text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::library {

// Library files larger than this are refused (the same bound as for storing one).
inline constexpr std::uintmax_t kMaxLibraryFileBytes = 4'000'000;
// Part pages larger than this are refused.
inline constexpr std::uintmax_t kMaxPartPageBytes = 307'200;

// Tells whether a theme value may stand in a tool's style: called with the
// key ("canvas_bg", "card_bg", "text_color", "muted_color", "accent_color",
// "border_color", "font_family", "border_radius": the trimmed value; and
// "heading_font" of "style": the value as written). The fixed word choices
// of "style" are checked here. The check is the library's theme rules
// (theme_value_allowed) unless a test sets another; with none, every value
// is refused, so no unchecked theme gets in.
using ThemeValueCheck = bool (*)(std::string_view key, std::string_view value);
void set_theme_value_check(ThemeValueCheck check);

// Loads the folder's library files (name ending ".json" in any case, in byte
// order of their names) into the library; gives the problem texts in the
// order met. A folder that cannot be listed gives nothing.
std::vector<std::string> load_library_folder(PartsLibrary& library, const std::filesystem::path& folder);

// Checks one file's text and merges what passes.
LibraryFileReport check_library_file(PartsLibrary& library, std::string_view file_name, std::string_view text,
                                     const std::filesystem::path& folder, std::vector<std::string>& problems);

// Each gives nothing when the item passes, else the reason.
std::optional<std::string> check_part(const std::vector<std::string>& drawable_kinds, const Part& part);
std::optional<std::string> check_option(const PartOption& option, bool brings_page);
std::optional<std::string> check_pieces(const std::vector<std::string>& drawable_kinds,
                                        const std::vector<Piece>& pieces);

}  // namespace quorvel::library
