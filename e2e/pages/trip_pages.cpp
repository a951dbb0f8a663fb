// Pages for e2e/tests/trip_page.test.mjs: the trip-plan page as the engine
// fills it, without the app script, so the tests stand in for window.AppAPI
// themselves.

#include <string>
#include <vector>

#include "fixture_pages.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/fallback/trip_plan_page.hpp"

namespace quorvel::e2e {
namespace {

namespace json = core::json;

// A title that would end the script element, or open markup, if it were
// pasted into the page as it is.
constexpr const char* kHostileTripTitle = "Ann's \"</script><script>window.pwned=1</script><!-- & <b>bold</b>";

std::vector<FixtureFile> trip_pages() {
  const auto example = fallback::itinerary_page("Weekend Melbourne trip", "");
  const auto hostile = fallback::itinerary_page(kHostileTripTitle, "");
  return {{"trip.html", example.html},
          {"trip-example.json", json_text(example.data)},
          {"trip-hostile.html", hostile.html},
          {"hostile-title.json", json_text(json::Value(kHostileTripTitle))}};
}

const bool trip_registered = register_page_set("trip_page", &trip_pages);

}  // namespace
}  // namespace quorvel::e2e
