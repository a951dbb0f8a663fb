/*
 * Lenient lookups in parsed JSON: a wrong type or missing key gives an empty or null result
 * instead of an exception. Both collectors walk arrays through the span helper and skip
 * non-strings.
 */
#include "quorvel/core/json_members.hpp"

namespace quorvel::core {

std::span<const json::Value> json_array_elements(const json::Value& array) {
  if (!array.is_array()) return {};
  const auto& elements = array.get_ref<const json::Value::array_t&>();
  // Points into the array's own storage, so the span must not outlive the array or a change to its
  // size.
  return {elements.data(), elements.size()};
}

const json::Value& json_member(const json::Value& object, std::string_view key) {
  // Static, so the reference returned for a miss stays valid after the call.
  static const json::Value null_value;
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

std::vector<std::string> collect_json_strings(const json::Value& array) {
  std::vector<std::string> texts;
  for (const json::Value& element : json_array_elements(array))
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

std::vector<std::string> collect_json_key_strings(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& element : json_array_elements(array)) {
    const json::Value& key = json_member(element, "key");
    if (key.is_string()) out.push_back(key.get<std::string>());
  }
  return out;
}

std::optional<json::Value> json_value_at_path(const json::Value& value, std::string_view path) {
  const json::Value* current = &value;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    // "a.b" gives "a", then "b"; an empty path looks up the empty key.
    const std::string_view key =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!current->is_object()) return std::nullopt;
    const auto it = current->find(key);
    if (it == current->end()) return std::nullopt;
    current = &*it;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A null at the path's end counts as absent, like a missing key.
  if (current->is_null()) return std::nullopt;
  return *current;
}

}  // namespace quorvel::core
