#pragma once
// Collectors that gather the texts of a part's props arrays.

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// Copies of the text elements of the array under `key` in the part's props,
// in order; an empty list when the props, the key or the array is missing.
std::vector<std::string> props_array_texts(const core::WidgetNode& part, std::string_view key);

// The same, under the name the column readers use.
inline std::vector<std::string> prop_texts_of_part(const core::WidgetNode& part, std::string_view key) {
  return props_array_texts(part, key);
}

}  // namespace quorvel::builder
