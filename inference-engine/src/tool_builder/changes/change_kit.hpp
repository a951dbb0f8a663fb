#pragma once
// Small helpers the change steps share: a column key as the person reads it,
// whether a props array holds a column's name, and how much of the request a
// part's settings are told.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::builder::change_kit {

// How much of the request follows a change's words when a part's settings
// are worked out for it.
inline constexpr std::size_t kSettingsChars = 300;

// The key with its underscores as blanks ("days_left" reads "days left").
inline std::string key_with_blanks(std::string_view key) {
  std::string text(key);
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// True when `array` is an array with `text` among its texts.
inline bool holds_text(const core::json::Value& array, std::string_view text) {
  return array.is_array() && std::any_of(array.begin(), array.end(), [&](const core::json::Value& element) {
           return element.is_string() && element.get_ref<const std::string&>() == text;
         });
}

}  // namespace quorvel::builder::change_kit
