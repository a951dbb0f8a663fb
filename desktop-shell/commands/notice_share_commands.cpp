/*
 * Answers the page's commands on notices, on sharing a tool and on opening an address outside the
 * app. Each handler reads its arguments first and returns an argument's error before it touches
 * the factory, the bridge or the platform. What those calls yield then becomes the reply. The
 * handlers keep no state of their own: they work through call.state and the shell's flags, and can
 * be reached once the register function has added them to the dispatcher.
 */
#include "quorvel/commands/notice_share_commands.hpp"

#include "quorvel/bridge/share.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/platform/open_outside.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/notices.hpp"

namespace quorvel::commands {

namespace json = core::json;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

CommandTask notices_state(CommandCall&) {
  json::Value state = json::Value::object();
  state["tray"] = shell::tray_icon_shown().load();
  state["watching"] = shell::notices_flag().load();
  co_return shell::reply_value(state);
}

CommandTask check_notices_now(CommandCall& call) {
  // The lambda holds the factory by reference, which works because this local shared_ptr stays in
  // the coroutine's frame, and so keeps the factory alive, until the blocking work has ended.
  const std::shared_ptr<factory::EphemeralFactory> factory = call.state.factory;
  // Reads every tool's files and waits for the notifier.
  json::Value results = co_await core::spawn_blocking([&factory] { return shell::run_notices_check(*factory); });
  co_return shell::reply_value(results);
}

CommandTask set_tool_shared(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  auto on = call.args.yes_no("on");
  if (!on) co_return std::unexpected(std::move(on.error()));
  core::Result<json::Value> info = co_await bridge::set_tool_shared_state(*call.state.factory, *app_id, *on);
  if (!info) co_return shell::reply_error(info.error());
  co_return shell::reply_value(*info);
}

CommandTask tool_share_info(CommandCall& call) {
  auto app_id = call.args.text("appId");
  if (!app_id) co_return std::unexpected(std::move(app_id.error()));
  co_return shell::reply_value(bridge::tool_share_link(*call.state.factory, *app_id));
}

CommandTask tool_open_outside(CommandCall& call) {
  auto address = call.args.text("address");
  if (!address) co_return std::unexpected(std::move(address.error()));
  auto opened = platform::open_address_outside(*address);
  // A failure to open goes back as the command's own error, worded by the shell first, and not
  // through reply_error as a sharing failure does.
  if (!opened) co_return std::unexpected(shell::worded(std::move(opened.error())));
  co_return shell::reply_null();
}

}  // namespace

void register_notice_share_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("notices_state", notices_state);
  dispatcher.add("check_notices_now", check_notices_now);
  dispatcher.add("set_tool_shared", set_tool_shared);
  dispatcher.add("tool_share_info", tool_share_info);
  dispatcher.add("tool_open_outside", tool_open_outside);
}

}  // namespace quorvel::commands
