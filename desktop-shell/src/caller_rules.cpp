#include "quorvel/shell/caller_rules.hpp"

#include "quorvel/shell/app_config.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::shell {

namespace {

// The app commands of a mini app's page (window.AppAPI), named by the call's
// appId. A mini-app window shows the app's own page, which the model may have
// written, so these are all it may call.
constexpr std::string_view kAppPageCommands[] = {
    "load_mini_app_data",
    "save_mini_app_data",
    "ingest_into_mini_app",
};

// Commands that act on one tool, named by the call's appId.
constexpr std::string_view kOwnToolCommands[] = {
    "load_mini_app_data",
    "save_mini_app_data",
    "ingest_into_mini_app",
    "set_tool_window_icon",
};

constexpr std::string_view kAnyToolWindowCommands[] = {
    "page_alive",
    "tool_small_job",
    "snap_layouts",
};

bool names_own_tool(const CallingWindow& window, const InvokePayload& payload) {
  if (window.tool_app_id.empty() || payload.bytes || !payload.args.is_object()) return false;
  const auto it = payload.args.find("appId");
  return it != payload.args.end() && it->is_string() && it->get<std::string>() == window.tool_app_id;
}

}  // namespace

std::optional<std::string> caller_refusal(const CallingWindow& window, std::string_view command,
                                          const InvokePayload& payload) {
  if (window.label == "main") return std::nullopt;
  if (window.label.starts_with("miniapp-")) {
    for (std::string_view allowed : kAppPageCommands)
      if (command == allowed && names_own_tool(window, payload)) return std::nullopt;
  } else if (window_has_capability(window.label)) {
    for (std::string_view allowed : kAnyToolWindowCommands)
      if (command == allowed) return std::nullopt;
    for (std::string_view allowed : kOwnToolCommands)
      if (command == allowed && names_own_tool(window, payload)) return std::nullopt;
  }
  return "command " + std::string(command) + " not allowed in window " + window.label;
}

}  // namespace quorvel::shell
