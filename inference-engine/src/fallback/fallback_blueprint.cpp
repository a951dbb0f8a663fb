/*
 * Builds a bare draft blueprint from the id, title and description, with the default theme and the
 * current time as its update stamp; the data argument has no effect.
 */
#include "quorvel/engine/fallback_blueprint.hpp"

#include "quorvel/core/time.hpp"

namespace quorvel::engine {

core::AppBlueprint fallback_blueprint(std::string_view app_id, std::string_view title, std::string_view description,
                                      const core::json::Value& /*data*/) {
  core::AppBlueprint bp;
  bp.app_id = std::string(app_id);
  bp.title = std::string(title);
  bp.description = std::string(description);
  bp.mode = core::BlueprintMode::Draft;
  bp.theme = core::default_app_theme();
  bp.updated_at = core::now_rfc3339();
  return bp;
}

}  // namespace quorvel::engine
