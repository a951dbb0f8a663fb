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
#include "words/word_kit.hpp"

namespace quorvel::builder::wiring_kit {

using kit::joined;
using kit::listed;
using kit::text_or_null;

// True when one of the parts is of the kind.
inline bool has_kind(std::span<const core::WidgetNode> parts, std::string_view kind) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const core::WidgetNode& part) { return part.widget_type == kind; });
}

}  // namespace quorvel::builder::wiring_kit
