// Pages for e2e/tests/renovation_page.test.mjs: the renovation tracker
// example page as the engine fills it, without the app script, so the tests
// stand in for window.AppAPI themselves.

#include <string>
#include <vector>

#include "fixture_pages.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/fallback/renovation_page.hpp"

namespace quorvel::e2e {
namespace {

namespace json = core::json;

// A title that would end the script element, or open markup, if it were
// pasted into the page as it is.
constexpr const char* kHostileTitle = "Ben's \"</script><script>window.pwned=1</script><!-- & <b>bold</b>";

std::vector<FixtureFile> renovation_pages() {
  const auto sample = fallback::renovation_tracker_page("Home renovation & receipts");
  const auto hostile = fallback::renovation_tracker_page(kHostileTitle);
  return {{"renovation.html", sample.html},
          {"renovation-sample.json", json_text(sample.data)},
          {"renovation-hostile.html", hostile.html},
          {"hostile-title.json", json_text(json::Value(kHostileTitle))}};
}

const bool renovation_registered = register_page_set("renovation_page", &renovation_pages);

}  // namespace
}  // namespace quorvel::e2e
