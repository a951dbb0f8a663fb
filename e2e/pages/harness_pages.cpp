// Pages for e2e/tests/harness.test.mjs, which checks the harness itself.

#include <vector>

#include "fixture_pages.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/factory/tool_page.hpp"

namespace quorvel::e2e {
namespace {

// Draws a blueprint with a single banner as a tool page, then puts the app script in, giving it
// the blueprint's own id and 1 as the bridge port.
std::vector<FixtureFile> harness_pages() {
  core::AppBlueprint blueprint;
  blueprint.app_id = "e2e-harness";
  blueprint.title = "Harness check";
  blueprint.theme = core::default_app_theme();
  core::WidgetNode banner;
  banner.id = "w1";
  banner.widget_type = "text.banner";
  banner.title = "Made in C++";
  banner.binding_key = "expenses";
  blueprint.widgets.push_back(banner);
  const std::string page = factory::render_tool_page(blueprint);
  return {{"tool.html", factory::page_with_app_script(page, blueprint.app_id, 1)}};
}

// Initialised before main looks the set up by this name; a second set registered as "harness"
// would be dropped, since emplace keeps the first.
const bool harness_registered = register_page_set("harness", &harness_pages);

}  // namespace
}  // namespace quorvel::e2e
