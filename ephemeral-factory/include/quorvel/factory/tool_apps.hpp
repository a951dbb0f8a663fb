#pragma once
// Standalone tool apps: a tool made into one or two shortcuts that start the
// program with `--tool <app id>`, plus a small folder of icon files and a
// record of what was made (made.json).
//
// The tool-apps folder lies beside the factory's project_apps folder; each
// tool app has a folder there named after its app id. Every file is written
// atomically. Removing a tool app deletes only its own regular shortcut files
// lying directly in the two known shortcut places, whatever made.json lists.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/function_ref.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::factory {

class EphemeralFactory;

// One picture of the request: the stated size and Base64 of a PNG.
struct IconPng {
  std::uint32_t size = 0;
  std::string data;
};

// The request of make_tool_app; fields in order.
struct ToolAppRequest {
  std::string app_id;
  std::string name;
  std::vector<IconPng> pngs;
  std::string rgba_64;
  bool start_menu = false;
  bool desktop = false;
};

// What was made for one tool; fields in order.
struct ToolAppState {
  bool made = false;
  std::string name;
  std::vector<std::string> places;
  std::vector<std::string> shortcuts;

  bool operator==(const ToolAppState&) const = default;
};

// What was made, or why nothing was: the tool lookup's own error, the
// missing Start menu or Desktop (NotFound), or a sentence marked Worded.
// Each is shown as core::shown_text gives it.
using ToolAppResult = core::Result<ToolAppState>;

// Whether an app id may name a tool app: one or more of A-Z a-z 0-9 _ -.
bool is_valid_tool_app_id(std::string_view app_id);

// The request in object or array form; the error texts of the record reader
// ("missing field `name`", "duplicate field `app_id`", ...).
core::Result<ToolAppRequest> tool_app_request_from_json(std::string_view text);
core::Result<ToolAppRequest> tool_app_request_from_value(const core::json::Value& value);

// made.json: the pretty form.
std::string write_made_record(const ToolAppState& state);
// The IPC answer: the compact form.
std::string tool_app_state_to_json(const ToolAppState& state);
// Reads made.json's text strictly (all four keys, nothing but white space
// after it, object or array form); none when it does not meet the rules.
std::optional<ToolAppState> parse_made_record(std::string_view text);

// The tool-apps folder for a base (project_apps) folder.
std::filesystem::path tool_apps_root(const std::filesystem::path& base);
// One tool app's folder: the app id with every character other than ASCII
// letters, digits, '_' and '-' turned into '-'. Creates nothing.
std::filesystem::path tool_app_dir(const std::filesystem::path& base, std::string_view app_id);

// Writes folder/file_name atomically; a Storage error of "Quorvel could not
// write <file name>: <system text>", marked Worded, on failure.
core::Result<void> write_tool_app_file(const std::filesystem::path& folder, std::string_view file_name,
                                       std::string_view bytes);

// The program the shortcuts start: QUORVEL_APP_EXE when set (even empty),
// else the running program's file, else "quorvel".
std::filesystem::path tool_app_executable();

// Answers whether a tool exists: success, or the lookup's error.
using ToolLookup = core::FunctionRef<core::Result<void>(std::string_view app_id)>;

// Checks that the tool exists (the lookup's error otherwise), chooses
// the executable and makes the tool app under `project_apps`.
ToolAppResult build_tool_app(const std::filesystem::path& project_apps, const ToolAppRequest& request,
                             ToolLookup find_tool);
// The whole make: pictures checked, the earlier tool app removed, icon files,
// shortcuts and made.json written. Nothing on disk changes before the
// pictures and the 256-pixel picture are checked.
ToolAppResult make_tool_shortcut(const std::filesystem::path& base, const std::filesystem::path& executable,
                                 const ToolAppRequest& request);

// The record with only the shortcuts that still exist; made exactly when one
// is left. The empty state for a missing or unreadable record or an invalid
// app id. Never fails.
ToolAppState read_made_record(const std::filesystem::path& base, std::string_view app_id);
// Removes the app's shortcuts and its folder; the empty state. Never fails.
ToolAppState remove_made_shortcuts(const std::filesystem::path& base, std::string_view app_id);
// Removes every tool app; the number that still had a shortcut.
std::uint64_t remove_all_made_shortcuts(const std::filesystem::path& base);

// The factory's operations: the same on its project_apps folder.
ToolAppResult build_tool_app(const EphemeralFactory& factory, const ToolAppRequest& request, ToolLookup find_tool);
ToolAppState tool_app_made(const EphemeralFactory& factory, std::string_view app_id);
ToolAppState remove_tool_app_files(const EphemeralFactory& factory, std::string_view app_id);
std::uint64_t remove_all_tool_app_files(const EphemeralFactory& factory);

}  // namespace quorvel::factory
