/*
 * Copies the strings of a JSON array in order, skipping other elements; a value that is no array
 * gives an empty list.
 */
#include "quorvel/builder/collections/json_string_collectors.hpp"

namespace quorvel::builder {

std::vector<std::string> collect_json_strings(const core::json::Value& array) {
  std::vector<std::string> texts;
  if (!array.is_array()) return texts;
  for (const auto& element : array)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

}  // namespace quorvel::builder
