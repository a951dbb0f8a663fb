/*
 * Lets a tool's page put questions to the model: a small job given as a JSON value, or the choice
 * of an icon for a tool. Both take the engine from the factory, wait for its answer and pass it
 * on.
 */
#include "quorvel/commands/tool_model_commands.hpp"

#include <optional>
#include <string>

#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// Both reach the model through the engine the factory holds.
CommandTask tool_small_job(CommandCall& call) {
  auto task = call.args.value("task");
  if (!task) co_return std::unexpected(std::move(task.error()));
  // This local shared_ptr holds the engine for as long as the coroutine is suspended on the job.
  const std::shared_ptr<engine::EngineService> engine = call.state.factory->engine();
  core::Result<json::Value> answer = co_await engine->run_small_job(*task);
  if (!answer) co_return shell::reply_error(answer.error());
  co_return shell::reply_value(*answer);
}

CommandTask choose_tool_icon(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto blueprint = call.state.factory->load_blueprint(*app_id);
  if (!blueprint) co_return shell::reply_error(blueprint.error());
  // The description and the prompt are joined by one space, so "Tracks water" and "Ask daily"
  // reach the engine as "Tracks water Ask daily".
  const std::string what_for = blueprint->description + " " + blueprint->global_prompt;
  const std::shared_ptr<engine::EngineService> engine = call.state.factory->engine();
  std::optional<std::string> glyph = co_await engine->choose_icon(blueprint->title, what_for);
  // No icon chosen is answered with null, not with an error, so the page can tell it from a
  // blueprint that failed to load.
  if (!glyph) co_return shell::reply_null();
  co_return shell::reply_value(json::Value(*glyph));
}

}  // namespace

void register_tool_model_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("tool_small_job", tool_small_job);
  dispatcher.add("choose_tool_icon", choose_tool_icon);
}

}  // namespace quorvel::commands
