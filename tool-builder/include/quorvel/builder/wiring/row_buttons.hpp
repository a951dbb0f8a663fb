#pragma once
// The label a button gets when it moves onto the rows of its table.

#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The trimmed title when it is a short label (at most 20 characters, not
// beginning "each ", "every ", "for each" or "a button"); otherwise a label
// from the first action, else the title's first 20 characters.
std::string row_button_label(std::string_view title, const core::json::Value& first_action);

}  // namespace quorvel::builder
