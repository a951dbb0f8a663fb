#pragma once
// Which window may call which command. Window "main" may call every
// command. A tool viewer's window ("tool") shows the front end for one tool
// and may call only what it needs: its own tool's data (load, save, dropped
// files), its heartbeat, small model jobs, its own window icon and the snap
// layouts. A mini-app window ("miniapp-...") shows the app's own page, which
// the model may have written: it may call only the three app commands (load,
// save, dropped files) for its own app. Windows of any other label may call
// nothing.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::shell {

struct CallingWindow;
struct InvokePayload;

// None when the window may make the call; otherwise the refusal's text,
// "command <name> not allowed in window <label>".
std::optional<std::string> caller_refusal(const CallingWindow& window, std::string_view command,
                                          const InvokePayload& payload);

}  // namespace quorvel::shell
