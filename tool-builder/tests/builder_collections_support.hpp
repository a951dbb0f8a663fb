#pragma once
// Test support for the collection passes over a tool's parts.

#include <optional>
#include <string>
#include <utility>

#include "quorvel/core/blueprint.hpp"

namespace collections_test {

// The part with `note` as the user's note on it (std::nullopt: no note).
inline quorvel::core::WidgetNode noted(quorvel::core::WidgetNode p, std::optional<std::string> note) {
  p.note = std::move(note);
  return p;
}

}  // namespace collections_test
