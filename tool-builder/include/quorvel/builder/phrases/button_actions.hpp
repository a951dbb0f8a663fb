#pragma once
// The actions of a button part: the one-line text that says what an action
// does (for the prompt that asks the model which actions a button takes)
// and the column that takes the time an outside service was used.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The action's template by its "do" ("set {} to {}{} in {}", "draw in {},
// marking the turn in {}{}{}{}", ... and "{} in {}" for any other), filled
// from its keys; a value that is not an object reads as one without keys.
std::string describe_button_actions(const core::json::Value& action);

// Words in a column's name that make it the time of a service's use.
inline constexpr std::array<std::string_view, 9> kStampWords{"looked", "fetched",   "checked", "as_of", "updated",
                                                             "as_at",  "retrieved", "sent",    "posted"};

// Gives every "use_service" action (of a part's "actions" or of its row
// buttons) the first text column of its list's table whose name holds a
// stamp word and that the service's outputs do not fill, as its "stamp".
void set_service_stamp_columns(std::vector<core::WidgetNode>& parts);

// describe_button_actions of each action.
std::vector<std::string> describe_all_button_actions(const core::json::Value& actions);

}  // namespace quorvel::builder
