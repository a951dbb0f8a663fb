#pragma once
// The layers every answer of the bridge passes before it is written.

#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/server.hpp"

namespace quorvel::bridge::detail {

// The cross-origin headers: the origin is let read the answer when it is
// the front end's, or "null" for a tool's page the gate admitted.
void add_cors(const RequestHead& head, BridgeResponse& response, bool tool_page);
// X-Content-Type-Options: nosniff, unless the route named it already.
void add_nosniff(BridgeResponse& response);

}  // namespace quorvel::bridge::detail
