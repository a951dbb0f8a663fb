/*
 * Lets a page view and change the library's files, list its parts and themes, and stop a running
 * tool build. The commands that add or remove a file answer with a report made after the change,
 * so the page needs no second request to see the result. Adding a file also reloads the library's
 * connections into the connector registry the app shares. Library failures are passed through
 * shell::worded before they go back.
 */
#include "quorvel/commands/library_commands.hpp"

#include <filesystem>
#include <system_error>

#include "quorvel/builder/build_stop.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/report.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
namespace fs = std::filesystem;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// The report is made at the moment of the call, so a handler has to finish its change before
// calling this.
CommandReply fresh_report() { return shell::reply_value(library::library_report_json()); }

CommandTask open_library_folder(CommandCall& call) {
  const fs::path folder = library::library_dir();
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    // The check above may leave an error behind for a folder that does not exist, so it is cleared
    // and only the creation is judged.
    error.clear();
    fs::create_directories(folder, error);
    // The error code is tested and not the return value, because create_directories also returns
    // false when the folder already exists.
    if (error) {
      CommandReply refused = std::unexpected(shell::worded(
          core::CoreError::storage("The library folder could not be made: " + core::io_error_text(error))));
      co_return refused;
    }
  }
  // The hook may be unset, and the first test keeps it from being called then. An unset hook and a
  // failed opening give the same answer.
  if (!call.shell.open_folder || !call.shell.open_folder(folder)) {
    CommandReply refused =
        std::unexpected(shell::worded(core::CoreError::process("The folder could not be opened on this computer.")));
    co_return refused;
  }
  co_return shell::reply_null();
}

CommandTask remove_library_file(CommandCall& call) {
  auto name = call.args.text("name");
  if (!name) co_return std::unexpected(std::move(name.error()));
  auto removed = library::delete_library_file(*name);
  if (!removed) co_return std::unexpected(shell::worded(std::move(removed.error())));
  co_return fresh_report();
}

CommandTask add_library_file(CommandCall& call) {
  auto name = call.args.text("name");
  if (!name) co_return std::unexpected(std::move(name.error()));
  auto content = call.args.text("content");
  if (!content) co_return std::unexpected(std::move(content.error()));
  auto stored = library::store_library_file(*name, *content);
  if (!stored) co_return std::unexpected(shell::worded(std::move(stored.error())));
  // The connections a file describes are there at once, for the settings
  // page, tasks and tools alike; its parts wait for the next start.
  if (call.state.connectors) connectors::load_library_connections(*call.state.connectors);
  // With nothing kept aside, no earlier file was replaced and the plain report is the whole
  // answer.
  if (!stored->kept_aside) co_return fresh_report();
  // The file that was there under that name is kept, and the page says where.
  json::Value report = library::library_report_json();
  // This key is added only after a replacement: file is the path where the earlier file now lies,
  // and note is the sentence about it.
  report["kept_aside"] = json::Value{{"file", stored->kept_aside->string()},
                                     {"note", library::replaced_library_file_note(*name, *stored->kept_aside)}};
  co_return shell::reply_value(std::move(report));
}

CommandTask library_report(CommandCall&) { co_return fresh_report(); }

CommandTask part_options(CommandCall&) {
  co_return shell::Answer::from_json_text(library::write_part_options(library::all_part_options()));
}

CommandTask list_library_themes(CommandCall&) {
  // The themes are copied, so the loop below does not depend on how long the library object
  // returned here lives.
  const std::vector<core::AppTheme> themes = library::parts_library().themes;
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_array();
  for (const core::AppTheme& theme : themes) core::write_app_theme(w, theme);
  // The array must be closed before out is moved into the reply, since w writes into out. With no
  // themes the answer is an empty array.
  w.end_array();
  co_return shell::reply_written(w, std::move(out));
}

// Stops the build of the calling window's tool: the tool a tool window
// shows, and the tool a build asked from this window is running for. Builds
// of other tools go on.
CommandTask stop_tool_build(CommandCall& call) {
  const std::string& shown = call.window.tool_app_id;
  if (!shown.empty()) builder::request_build_stop(shown);
  const std::string asked = builder::tool_built_from_window(call.window.label);
  // Keeps one tool from being asked to stop twice. If the window shows app-a and also asked for
  // its build, one request is made; if it shows app-a and asked for app-b, both are stopped.
  if (!asked.empty() && asked != shown) builder::request_build_stop(asked);
  // The answer is null even when neither id was set, so it does not tell the page whether a build
  // was stopped.
  co_return shell::reply_null();
}

}  // namespace

// The handlers are local to this file, so one that is not added here cannot be reached by any
// caller.
void register_library_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("open_library_folder", open_library_folder);
  dispatcher.add("remove_library_file", remove_library_file);
  dispatcher.add("add_library_file", add_library_file);
  dispatcher.add("library_report", library_report);
  dispatcher.add("part_options", part_options);
  dispatcher.add("list_library_themes", list_library_themes);
  dispatcher.add("stop_tool_build", stop_tool_build);
}

}  // namespace quorvel::commands
