// The phone capture page exactly as the bridge serves it at /companion.

#include "fixture_pages.hpp"
#include "quorvel/bridge/page_routes.hpp"

namespace quorvel::e2e {
namespace {

std::vector<FixtureFile> companion_pages() { return {{"companion.html", bridge::companion_page()}}; }

const bool registered = register_page_set("companion_page", &companion_pages);

}  // namespace
}  // namespace quorvel::e2e
