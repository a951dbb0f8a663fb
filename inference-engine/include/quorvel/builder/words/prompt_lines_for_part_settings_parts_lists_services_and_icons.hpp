#pragma once
// Lines and options that the builder shows the model and the decision
// adapter about a tool's parts, lists, services and icon pictures.

#include <span>
#include <vector>

#include "quorvel/engine/decide.hpp"

namespace quorvel::builder {

// One adapter option per icon choice (glyph name, words), in order: the
// glyph name with every "-" as a space, and the words unchanged. The adapter
// reads "air vent" more readily than "air-vent"; the caller maps the chosen
// index back to the glyph name.
std::vector<engine::DecisionOption> icon_choices_spaced(std::span<const engine::DecisionOption> choices);

}  // namespace quorvel::builder
