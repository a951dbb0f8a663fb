#pragma once
// The tick columns whose ticked rows a picking button passes over.

#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Adds the column to the action's "unless_ticked" (one text, a list of
// texts, or nothing yet), written as a text while it holds one column and as
// a list once it holds more. Nothing changes when the column is the action's
// "marks" or "among_ticked", or is already there.
void add_unless_ticked_column(core::json::Value& action, std::string_view column);

}  // namespace quorvel::builder
