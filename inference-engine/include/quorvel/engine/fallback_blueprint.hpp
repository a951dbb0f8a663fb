#pragma once
// The blueprint a tool gets by rule when it has none of its own.

#include <string_view>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::engine {

// A blueprint for the app with these texts: the default theme, mode Draft, no
// parts, stamped now. `data` is the app's data. Never fails.
core::AppBlueprint fallback_blueprint(std::string_view app_id, std::string_view title, std::string_view description,
                                      const core::json::Value& data);

}  // namespace quorvel::engine
