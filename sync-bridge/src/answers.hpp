#pragma once
// The layers every answer of the bridge passes before it is written.

#include <optional>
#include <string_view>

#include "quorvel/bridge/request_gate.hpp"
#include "quorvel/bridge/server.hpp"

namespace quorvel::bridge::detail {

// The cross-origin headers: the origin is let read the answer when it is
// the front end's, or "null" for a tool's page the gate admitted.
void add_cors(const RequestHead& head, BridgeResponse& response, bool tool_page);

// The headers every answer gets after its route's own, as views (of the
// request's head and of constants): the cross-origin headers, then nosniff
// unless the route named it. The answer's head is written with them in
// place, so that they are not made as strings for every answer.
struct EveryAnswerHeaders {
  std::optional<std::string_view> allow_origin;
  bool nosniff = true;
};
EveryAnswerHeaders every_answer_headers(const RequestHead& head, const BridgeResponse& response, bool tool_page);
// The same added to the route's headers, for an answer written otherwise.
void add_every_answer_headers(const EveryAnswerHeaders& added, BridgeResponse& response);
inline constexpr std::string_view kAllowOriginName = "access-control-allow-origin";
inline constexpr std::string_view kVaryName = "vary";
inline constexpr std::string_view kVaryText = "origin, access-control-request-method, access-control-request-headers";
inline constexpr std::string_view kNosniffName = "X-Content-Type-Options";
inline constexpr std::string_view kNosniffText = "nosniff";

}  // namespace quorvel::bridge::detail
