/*
 * Makes, looks up and removes the app files of tools for the page. The commands on a single tool
 * all answer with a tool app state, so the page can show the outcome without a second request,
 * while removing them all answers with a count. No handler suspends: each does its work on the
 * thread that runs the command and replies when it is done.
 */
#include "quorvel/commands/tool_app_commands.hpp"

#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/tool_apps.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// The factory has already written the state as JSON text, which becomes the answer without being
// built into a json::Value first.
CommandReply state_answer(const factory::ToolAppState& state) {
  return shell::Answer::from_json_text(factory::tool_app_state_to_json(state));
}

CommandTask tool_app_state(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  co_return state_answer(factory::tool_app_made(*call.state.factory, *app_id));
}

CommandTask remove_all_tool_apps(CommandCall& call) {
  const std::uint64_t removed = factory::remove_all_tool_app_files(*call.state.factory);
  co_return shell::reply_value(json::Value(removed));
}

CommandTask remove_tool_app(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  co_return state_answer(factory::remove_tool_app_files(*call.state.factory, *app_id));
}

CommandTask make_tool_app(CommandCall& call) {
  auto request = call.args.record("request", factory::tool_app_request_from_value);
  if (!request) co_return std::unexpected(std::move(request.error()));
  const factory::EphemeralFactory& mini_apps = *call.state.factory;
  // The builder needs to know only whether the tool exists, so the app that was found is dropped
  // and just success or the lookup's error is passed on.
  auto find_tool = [&mini_apps](std::string_view app_id) -> core::Result<void> {
    auto found = mini_apps.find_app(app_id);
    if (!found) return std::unexpected(found.error());
    return {};
  };
  // The tool app's own sentences are the answer as they stand; the tool
  // lookup's error is shown as any other.
  auto made = factory::build_tool_app(mini_apps, *request, find_tool);
  if (!made) co_return std::unexpected(std::move(made.error()));
  co_return state_answer(*made);
}

}  // namespace

void register_tool_app_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("tool_app_state", tool_app_state);
  dispatcher.add("remove_all_tool_apps", remove_all_tool_apps);
  dispatcher.add("remove_tool_app", remove_tool_app);
  dispatcher.add("make_tool_app", make_tool_app);
}

}  // namespace quorvel::commands
