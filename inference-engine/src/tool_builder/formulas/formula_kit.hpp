#pragma once
// Small helpers the formula stages share (private to them): keys joined for a
// prompt, whether a key is listed, the keys of a sheet's results, and a
// member's text.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/json.hpp"
#include "tool_builder/name_lists.hpp"

namespace quorvel::builder::formula_kit {

using detail::joined;
using detail::listed;

// The results' keys, in order.
inline std::vector<std::string> result_keys(std::span<const ResultFigure> results) {
  std::vector<std::string> keys;
  keys.reserve(results.size());
  for (const ResultFigure& result : results) keys.push_back(result.key);
  return keys;
}

// The member's text; empty when it is absent or not a text.
inline std::string_view text_member(const core::json::Value& value, std::string_view key) {
  const core::json::Value& member = json_member(value, key);
  return member.is_string() ? std::string_view(member.get_ref<const std::string&>()) : std::string_view();
}

}  // namespace quorvel::builder::formula_kit
