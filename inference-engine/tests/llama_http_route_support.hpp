#pragma once
// The stand-in model server's chat route, as its scripts name it.

namespace quorvel::engine::testing {

inline constexpr const char* kChatRoute = "POST /v1/chat/completions";

}  // namespace quorvel::engine::testing
