/*
 * Answers the page's commands about connectors and connections: the handlers read their arguments,
 * pass them to the connectors layer and turn its result into a reply. An argument that cannot be
 * read ends the command with that argument's own error before the connectors layer is called.
 * Signing in through a page takes two commands in order: the begin command answers a wait_id, and
 * the finish command takes a waitId and waits for the sign-in task. The handlers keep no state of
 * their own between calls.
 */
#include "quorvel/commands/connector_commands.hpp"

#include <string>

#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/page_sign_in.hpp"
#include "quorvel/connectors/registry.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/connectors/summaries.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// Carries success or failure only: success becomes a null reply, so the page learns nothing more
// from it, and a failure goes through reply_error.
CommandReply done(const core::Result<void>& result) {
  if (!result) return shell::reply_error(result.error());
  return shell::reply_null();
}

CommandTask list_connectors(CommandCall& call) {
  const std::vector<connectors::ConnectorSummary> listed = connectors::connector_summaries(*call.state.connectors);
  // The list is already JSON text here, so it goes into the answer as text and not as a
  // json::Value.
  co_return shell::Answer::from_json_text(connectors::connector_summary_list_json(listed));
}

CommandTask tool_use_service(CommandCall& call) {
  auto connector_id = call.args.text("connectorId");
  if (!connector_id) co_return std::unexpected(std::move(connector_id.error()));
  auto settings = call.args.value("settings");
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  // The id and settings are moved into the task, so neither may be read after this line.
  auto task = connectors::use_connector_for_tool(call.state.connectors, std::move(*connector_id), std::move(*settings));
  core::Result<json::Value> answer = co_await std::move(task);
  if (!answer) co_return shell::reply_error(answer.error());
  co_return shell::reply_value(*answer);
}

CommandTask set_connection_access(CommandCall& call) {
  auto id = call.args.text("connectionId");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto level = call.args.text("level");
  if (!level) co_return std::unexpected(std::move(level.error()));
  // The parsed level is passed on unchecked, so what an unknown word means is decided in
  // parse_connection_level.
  co_return done(connectors::store_connection_access(*id, connectors::parse_connection_level(*level)));
}

CommandTask set_connection_allowed(CommandCall& call) {
  auto id = call.args.text("connectorId");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto allowed = call.args.yes_no("allowed");
  // This asks whether the argument was read, not what it says: a false passes the test and is
  // stored as false by *allowed below.
  if (!allowed) co_return std::unexpected(std::move(allowed.error()));
  co_return done(connectors::set_connector_allowed(*id, *allowed));
}

CommandTask set_connection_sign_in(CommandCall& call) {
  auto id = call.args.text("connectionId");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto secret = call.args.text("secret");
  if (!secret) co_return std::unexpected(std::move(secret.error()));
  auto keep = call.args.yes_no("keep");
  if (!keep) co_return std::unexpected(std::move(keep.error()));
  // Storing comes last, after all three arguments were read, so an unreadable keep leaves the
  // stored sign-in untouched.
  co_return done(connectors::store_connection_sign_in(*id, *secret, *keep));
}

CommandTask forget_connection_sign_in(CommandCall& call) {
  auto id = call.args.text("connectionId");
  if (!id) co_return std::unexpected(std::move(id.error()));
  co_return done(connectors::forget_sign_in(*id));
}

CommandTask begin_connection_page_sign_in(CommandCall& call) {
  auto id = call.args.text("connectionId");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto begun = connectors::begin_connection_page_sign_in(*id);
  // This error goes back as it is, not through reply_error as done would send it.
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  json::Value answer = json::Value::object();
  answer["at"] = begun->at;
  // Answer keys are written with underscores and argument names in camel case, so the page reads
  // wait_id here and sends waitId to the finish command.
  answer["wait_id"] = begun->wait_id;
  answer["would_open"] = begun->would_open;
  co_return shell::reply_value(answer);
}

CommandTask finish_connection_page_sign_in(CommandCall& call) {
  auto wait_id = call.args.text("waitId");
  if (!wait_id) co_return std::unexpected(std::move(wait_id.error()));
  auto keep = call.args.yes_no("keep");
  if (!keep) co_return std::unexpected(std::move(keep.error()));
  auto task = connectors::finish_connection_page_sign_in(std::move(*wait_id), *keep);
  core::Result<void> finished = co_await std::move(task);
  co_return done(finished);
}

}  // namespace

// The quoted names are what callers ask for. They are plain strings, so the compiler does not
// notice when one stops matching its caller.
void register_connector_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("list_connectors", list_connectors);
  dispatcher.add("tool_use_service", tool_use_service);
  dispatcher.add("set_connection_access", set_connection_access);
  dispatcher.add("set_connection_allowed", set_connection_allowed);
  dispatcher.add("set_connection_sign_in", set_connection_sign_in);
  dispatcher.add("forget_connection_sign_in", forget_connection_sign_in);
  dispatcher.add("begin_connection_page_sign_in", begin_connection_page_sign_in);
  dispatcher.add("finish_connection_page_sign_in", finish_connection_page_sign_in);
}

}  // namespace quorvel::commands
