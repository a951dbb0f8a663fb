// Pages for e2e/tests/model_page.test.mjs: pages the model wrote, cut out of
// its answers and given their data as a new mini app's page is, with and
// without a head of their own.

#include <string>
#include <vector>

#include "fixture_pages.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"

namespace quorvel::e2e {
namespace {

namespace json = core::json;

std::vector<FixtureFile> model_pages() {
  const json::Value data = json::Value{{"items", json::Value::array({json::Value{{"title", "Rome </script> & co"}}})}};
  const auto page = [&](std::string_view answer) { return synthesizer::extract_html_document(answer, "Trip", data); };
  // Each page's script writes how many items it found into #shown.
  const std::string script =
      "<script>document.getElementById('shown').textContent = "
      "String(window.__APP_DATA__.items.length);</script>";
  return {{"headless.html", page("Here it is:\n```html\n<!DOCTYPE html><html><body><p id=\"shown\"></p>" + script +
                                 "</body></html>\n```")},
          {"cut-short.html", page("<html><body><p id=\"shown\"></p>" + script)},
          {"headed.html", page("<!DOCTYPE html><html><head><title>T</title></head><body><p id=\"shown\"></p>" + script +
                               "</body></html>")},
          {"model-data.json", json_text(data)}};
}

const bool model_pages_registered = register_page_set("model_page", &model_pages);

}  // namespace
}  // namespace quorvel::e2e
