#pragma once
// Whether a JSON value is a given text. Private to the collection helpers.

#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::builder::detail {

// True when `value` is a JSON string equal to `text`.
inline bool is_text(const core::json::Value& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace quorvel::builder::detail
