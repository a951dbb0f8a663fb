#pragma once
// Shortcuts of standalone tool apps and the tool window's identity.
//
// A shortcut is a Desktop Entry file (`.desktop`) in the user's applications
// folder (the "Start menu") and in the user's desktop folder ("Desktop"). It
// starts the program with `--tool <app id>`, shows the tool's icon.png, and
// carries the tool's window identity as StartupWMClass, the same class the
// tool viewer gives its window.
//
// A shortcut's file is named after the app id, not after the name the user
// gave it, so two tools whose names clean alike never share one file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::platform {

// The labels of the two places, as they are stored in a tool app's record.
inline constexpr std::string_view kStartMenuLabel = "Start menu";
inline constexpr std::string_view kDesktopLabel = "Desktop";

struct ShortcutPlace {
  std::string label;
  std::filesystem::path folder;
};

struct ShortcutPlaces {
  std::optional<ShortcutPlace> start_menu;
  std::optional<ShortcutPlace> desktop;
};

// Where shortcuts go. With QUORVEL_SHORTCUT_DIR set and not empty: its
// "start" and "desktop" sub-folders (made absolute), nothing else looked at.
// Otherwise the Start menu is $XDG_DATA_HOME/applications (else
// ~/.local/share/applications) and the Desktop is XDG_DESKTOP_DIR of the
// user's user-dirs.dirs (else ~/Desktop; none when it is the home folder
// itself); HOME and the XDG folders count only as absolute paths, and a place
// is left out when it cannot be worked out. Creates nothing, never fails.
ShortcutPlaces shortcut_places();

// The name a shortcut shows: the characters " * / : < > ? \ | and the control
// characters become spaces, white space runs become one space with none at
// the ends, at most 60 characters are kept, and "Tool" stands for nothing.
std::string shortcut_name(std::string_view requested);

// The tool window's identity: "Wexlan.Quorvel.Tool." followed by the first 80
// ASCII letters, digits and '-' of the text (other characters dropped).
std::string tool_app_user_model_id(std::string_view text);

// The file name of an app's shortcut in either place:
// "quorvel-tool-<app id>.desktop". The app id must already be checked
// (letters, digits, '_' and '-' only).
std::string shortcut_file_name(std::string_view app_id);

std::string start_menu_missing_text();
std::string desktop_missing_text();
// "Quorvel could not open the <label>: <error>".
std::string place_folder_error_text(std::string_view label, std::string_view system_error);

// One argument of an Exec line, quoted by the Desktop Entry rules when it
// holds a reserved character (or is empty), with '%' doubled. The result is
// the argument before the general string escapes of the file.
std::string desktop_exec_argument(std::string_view argument);
// A string value of a Desktop Entry file with the general escapes: \\ \n \t
// \r, and \s for a leading space.
std::string desktop_string_value(std::string_view value);

// The text of a tool app's Desktop Entry file.
std::string tool_shortcut_entry(std::string_view shortcut_name, const std::filesystem::path& executable,
                                std::string_view app_id, const std::filesystem::path& tool_app_folder);

// Writes (atomically, replacing an earlier file) the app's shortcut into an
// existing folder; the path of the file, or a Storage error of "Quorvel
// could not write the shortcut: " and the system's message, marked Worded.
// The app id must already be checked.
core::Result<std::filesystem::path> write_shortcut(const std::filesystem::path& folder, std::string_view shortcut_name,
                                                   const std::filesystem::path& executable, std::string_view app_id,
                                                   const std::filesystem::path& tool_app_folder);

// Whether `path` is a shortcut this app may delete: an absolute, normalised
// path whose file is the app's own shortcut file name, lying directly in one
// of the places, and a regular file (not a link, not a folder).
bool is_removable_shortcut(const std::filesystem::path& path, std::string_view app_id, const ShortcutPlaces& places);

}  // namespace quorvel::platform
