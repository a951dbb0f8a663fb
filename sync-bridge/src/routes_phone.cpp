// What a paired phone is answered. It sends notes into the tools of this
// computer and follows what became of them: it is told each tool's id (what
// a note's target_app_id is filled with) and title, and nothing else of a
// tool; of the outbox it sees the items phones sent.

#include <string>

#include "quorvel/bridge/routes.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::bridge {

namespace json = core::json;

BridgeResponse phone_tool_list(const SyncBridge& bridge) {
  if (!bridge.factory) return no_factory();
  auto apps = bridge.factory->list_apps();
  if (!apps) return error_response(500, core::format_core_error(apps.error()));
  json::Value list = json::Value::array();
  for (const core::MiniAppMetadata& app : *apps)
    list.push_back(json::Value::object({{"app_id", app.app_id}, {"title", app.title}}));
  return json_response(200, list);
}

bool phone_may_send_to(const SyncBridge& bridge, std::string_view app_id) {
  return bridge.factory && bridge.factory->find_app(app_id).has_value();
}

}  // namespace quorvel::bridge
