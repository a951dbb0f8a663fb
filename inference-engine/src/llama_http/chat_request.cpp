/*
 * Builds the JSON pieces of a chat request; texts and schema are copied in, so the result does not
 * depend on the caller's buffers.
 */
#include "llama_http/chat_request.hpp"

#include <string>

namespace quorvel::engine::detail {

namespace json = core::json;

json::Value chat_messages(std::string_view system_prompt, std::string_view user_text) {
  // The array order is the order of the conversation, so the system text stands before the user's.
  return json::Value::array({
      json::Value::object({{"role", "system"}, {"content", std::string(system_prompt)}}),
      json::Value::object({{"role", "user"}, {"content", std::string(user_text)}}),
  });
}

json::Value json_schema_format(std::string_view schema_name, const json::Value& schema) {
  json::Value inner = json::Value::object();
  inner["name"] = std::string(schema_name);
  inner["strict"] = true;
  inner["schema"] = schema;
  json::Value format = json::Value::object();
  format["type"] = "json_schema";
  format["json_schema"] = std::move(inner);
  return format;
}

}  // namespace quorvel::engine::detail
