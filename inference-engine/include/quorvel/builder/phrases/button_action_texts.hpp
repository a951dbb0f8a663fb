#pragma once
// The one-line text that says what a button's action does, for the prompt
// that asks the model which actions a button takes.

#include <string>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The action's template by its "do" ("set {} to {}{} in {}", "draw in {},
// marking the turn in {}{}{}{}", ... and "{} in {}" for any other), filled
// from its keys; a value that is not an object reads as one without keys.
std::string describe_button_actions(const core::json::Value& action);

}  // namespace quorvel::builder
