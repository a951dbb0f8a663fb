/*
 * Reads the strings of one array in a part's props; props that are no object, or a missing key,
 * give an empty list.
 */
#include "quorvel/builder/collections/json_value_filters_and_collectors.hpp"

#include <string>

#include "quorvel/builder/collections/json_string_collectors.hpp"

namespace quorvel::builder {

std::vector<std::string> props_array_texts(const core::WidgetNode& part, std::string_view key) {
  if (!part.props.is_object()) return {};
  const auto found = part.props.find(std::string(key));
  if (found == part.props.end()) return {};
  return collect_json_strings(*found);
}

}  // namespace quorvel::builder
