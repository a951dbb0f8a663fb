#pragma once
// Small text and JSON helpers only the wiring steps take, beside the
// builder's kit (private to them).

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "tool_builder/words/word_kit.hpp"

namespace quorvel::builder::wiring_kit {

using kit::joined;
using kit::listed;

// The text, or null without one.
inline core::json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? core::json::Value(*text) : core::json::Value();
}

// The text "key" of each object of the spec's "worked_out" array, in order.
inline std::vector<std::string> worked_out_keys(const core::json::Value& spec) {
  std::vector<std::string> out;
  if (!spec.is_object()) return out;
  const auto found = spec.find("worked_out");
  if (found == spec.end() || !found->is_array()) return out;
  for (const core::json::Value& entry : *found)
    if (entry.is_object())
      if (const auto key = entry.find("key"); key != entry.end() && key->is_string())
        out.push_back(key->get<std::string>());
  return out;
}

// True when one of the parts is of the kind.
inline bool has_kind(std::span<const core::WidgetNode> parts, std::string_view kind) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const core::WidgetNode& part) { return part.widget_type == kind; });
}

}  // namespace quorvel::builder::wiring_kit
