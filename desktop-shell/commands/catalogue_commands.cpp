/*
 * Passes the page's requests on to the catalogue and returns the answer as text. Three of the
 * commands are thin fronts for one coroutine, request, and differ only in the kind they hand it;
 * the fourth tells whether a catalogue is configured.
 */
#include "quorvel/commands/catalogue_commands.hpp"

#include "quorvel/connectors/catalogue.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using connectors::CatalogueCall;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// The answer's whole text, as a JSON string the page parses itself.
CommandTask request(CommandCall& call, CatalogueCall kind) {
  auto path = call.args.text("path");
  if (!path) co_return std::unexpected(std::move(path.error()));
  // Reads keep this null body. Only Send asks the call for one, so a missing body is an error
  // there and goes unnoticed for the two reading kinds.
  json::Value body = nullptr;
  if (kind == CatalogueCall::Send) {
    auto given = call.args.value("body");
    if (!given) co_return std::unexpected(std::move(given.error()));
    body = std::move(*given);
  }
  auto task = connectors::catalogue_request(kind, std::move(*path), std::move(body));
  core::Result<std::string> answer = co_await std::move(task);
  // The catalogue's failures are sentences of their own.
  if (!answer) co_return std::unexpected(shell::worded(std::move(answer.error())));
  co_return shell::reply_value(json::Value(std::move(*answer)));
}

CommandTask catalogue_open(CommandCall&) {
  // Looks only at whether a base address exists; the catalogue itself is not contacted.
  co_return shell::reply_value(json::Value(connectors::catalogue_base().has_value()));
}

CommandTask catalogue_read(CommandCall& call) {
  // The inner coroutine holds call by reference, so it is awaited to its end here, while call is
  // still alive.
  auto task = request(call, CatalogueCall::Read);
  co_return co_await std::move(task);
}

CommandTask catalogue_read_mine(CommandCall& call) {
  auto task = request(call, CatalogueCall::ReadMine);
  co_return co_await std::move(task);
}

CommandTask catalogue_send(CommandCall& call) {
  auto task = request(call, CatalogueCall::Send);
  co_return co_await std::move(task);
}

}  // namespace

void register_catalogue_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("catalogue_open", catalogue_open);
  dispatcher.add("catalogue_read", catalogue_read);
  dispatcher.add("catalogue_read_mine", catalogue_read_mine);
  dispatcher.add("catalogue_send", catalogue_send);
}

}  // namespace quorvel::commands
