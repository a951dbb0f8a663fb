#pragma once
// The blueprints a tool gets by rule: the blank canvas, or one of the two
// example tools (a trip itinerary, renovation expenses) filled in for it;
// and the blueprint of a mini app that is its own page.

#include <optional>
#include <string_view>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::fallback {

// The blueprint for a tool from its app id, title, description (for a new
// app the text it was made with, for a rule build the request's text) and
// data: the blank canvas for a blank or "Nothing built yet" description, the
// trip itinerary for travel words (each a word of its own: "tripod" names no
// trip) or a non-empty `activities` list, else the renovation expenses
// example. Stamped now. Never fails.
core::AppBlueprint fallback_blueprint(std::string_view app_id, std::string_view title, std::string_view description,
                                      const core::json::Value& data);

// An empty page with no parts; the theme of `theme_id` (the default look
// when none). A blank title becomes "Untitled tool". Never fails.
core::AppBlueprint blank_canvas_blueprint(std::string_view app_id, std::string_view title,
                                          std::optional<std::string_view> theme_id = std::nullopt);

// The blueprint of a mini app whose page is the app itself (one a model
// wrote): no parts, in use, with the app's title and description and the
// default look. Stamped now. Never fails.
core::AppBlueprint own_page_blueprint(std::string_view app_id, std::string_view title, std::string_view description);

}  // namespace quorvel::fallback
