#include "quorvel/commands/outbox_commands.hpp"

#include <string>
#include <utility>

#include "quorvel/bridge/outbox.hpp"
#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/bridge/qr.hpp"
#include "quorvel/bridge/share.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// The outbox in the IPC form: keys in the item's field order.
CommandReply outbox_reply(const core::Result<std::vector<bridge::OutboxItem>>& items) {
  if (!items) return shell::reply_error(items.error());
  return shell::reply_json(bridge::outbox_items_to_ipc_text(*items));
}

// The person adds every waiting item, those kept for later too.
CommandTask flush_outbox_queue(CommandCall& call) {
  auto sending = bridge::send_waiting_outbox(call.state.bridge);
  auto sent = co_await std::move(sending);
  co_return outbox_reply(sent);
}

CommandTask enqueue_outbox_item(CommandCall& call) {
  auto target = call.args.text("targetAppId");
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto media_type = call.args.text("mediaType");
  if (!media_type) co_return std::unexpected(std::move(media_type.error()));
  auto payload = call.args.text("payload");
  if (!payload) co_return std::unexpected(std::move(payload.error()));
  auto auto_flush = call.args.yes_no("autoFlush");
  if (!auto_flush) co_return std::unexpected(std::move(auto_flush.error()));
  // A note kept for later waits until the person sends it: the next
  // note's processing leaves it.
  auto item = bridge::enqueue_outbox(call.state.bridge, *target, *media_type, *payload, bridge::OutboxSender::Computer,
                                     *auto_flush ? bridge::OutboxWhen::Next : bridge::OutboxWhen::Later);
  if (!item) co_return shell::reply_error(item.error());
  if (*auto_flush) {
    auto flushing = bridge::flush_outbox(call.state.bridge);
    auto flushed = co_await std::move(flushing);
    co_return outbox_reply(flushed);
  }
  co_return outbox_reply(bridge::list_outbox(call.state.bridge));
}

CommandTask list_outbox_items(CommandCall& call) {
  co_return outbox_reply(bridge::list_outbox(call.state.bridge));
}

// The pairing information, keys in the record's order. After them,
// server_error: null while the bridge listens (or has not started yet), else
// why it could not listen, so that the page can tell the person that phones
// cannot connect.
CommandTask get_companion_info(CommandCall& call) {
  const bridge::SyncBridge& state = call.state.bridge;
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  bridge::write_companion_info_members(writer, bridge::companion_info(state));
  writer.key("server_error");
  writer.optional_string(bridge::bridge_server_failure(state));
  writer.end_object();
  co_return shell::reply_written(writer, std::move(out));
}

}  // namespace

void register_outbox_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("flush_outbox_queue", flush_outbox_queue);
  dispatcher.add("enqueue_outbox_item", enqueue_outbox_item);
  dispatcher.add("list_outbox_items", list_outbox_items);
  dispatcher.add("get_companion_info", get_companion_info);
}

}  // namespace quorvel::commands
