#pragma once
// Pieces of the chat request that the constrained and the streamed form share.

#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::engine::detail {

inline constexpr std::string_view kChatPath = "/v1/chat/completions";

// [{"content": system, "role": "system"}, {"content": user, "role": "user"}]
core::json::Value chat_messages(std::string_view system_prompt, std::string_view user_text);

// {"json_schema": {"name": name, "schema": schema, "strict": true}, "type": "json_schema"}
core::json::Value json_schema_format(std::string_view schema_name, const core::json::Value& schema);

}  // namespace quorvel::engine::detail
