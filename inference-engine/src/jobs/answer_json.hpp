#pragma once
// What the model jobs share about the JSON they ask for and get back.

#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::engine::answer_json {

// The object's member `key`; none when it is not an object or lacks it.
inline const core::json::Value* member(const core::json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// The object's member `field` as text; empty when it is absent or not a JSON
// string.
inline std::string field_text(const core::json::Value& object, std::string_view field) {
  if (!object.is_object()) return {};
  auto it = object.find(std::string(field));
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A closed object schema: these properties, these required, nothing else.
inline core::json::Value object_schema(core::json::Value properties, core::json::Value required) {
  core::json::Value schema = core::json::Value::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

}  // namespace quorvel::engine::answer_json
