/*
 * Builds a complete trip plan page from a title and the text of a request, with no model.
 * itinerary_page takes the stops from the request when the document import finds rows, else from
 * two example days, and fills the page's HTML template with the title and the map's settings. The
 * same title goes into the app, the HTML and the starting data, which sits beside a schema
 * describing its shape. The packing list, the budget and the destination line start out the same
 * whatever was asked.
 */
#include "quorvel/fallback/trip_plan_page.hpp"

#include <string>

#include "quorvel/fallback/page_text.hpp"
#include "quorvel/core/map_services.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/fallback/document_import.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;

constexpr std::string_view kTripDefaultTitle = "Trip plan";

// Stand in for the whole list of stops when the request gives none, and are never mixed with
// imported rows. Each has its own id, coordinates and time zone, and "flight" is present but null
// on a day without one.
json::Value example_stops() {
  json::Value first = {
      {"id", "day-1"},
      {"day_num", 1},
      {"day", "Day 1"},
      {"title", "Melbourne CBD & Little Bourke St"},
      {"location", "Melbourne CBD"},
      {"temp", "15–22°C"},
      {"flight", nullptr},
      {"details", "09:00 AM Espresso & pastry at Laneway Roasters · 11:30 AM NGV International exhibition"},
      {"sights", "Federation Square, NGV International, Hosier Lane, Flinders Lane"},
      {"accommodation", "Dinner booking at Supernormal (19:30)"},
      {"notes", "Espresso & pastry · NGV International · Dinner at Supernormal"},
      {"cost", 312.0},
      {"lat", -37.8136},
      {"lng", 144.9631},
      {"tz", "Australia/Melbourne"},
      {"country", "Australia"}};
  json::Value second = {
      {"id", "day-2"},
      {"day_num", 2},
      {"day", "Day 2"},
      {"title", "Fitzroy & Carlton Gardens"},
      {"location", "Fitzroy, Melbourne"},
      {"temp", "16–23°C"},
      {"flight", nullptr},
      {"details",
       "10:00 AM Fitzroy Market & Gertrude Street walk · 01:00 PM Carlton Gardens & Royal Exhibition Building"},
      {"sights", "Gertrude Street boutiques, Rose St Artists' Market, Carlton Gardens"},
      {"accommodation", "Brunch & afternoon espresso in Fitzroy"},
      {"notes", "Fitzroy Market · Gertrude Street · Carlton Gardens"},
      {"cost", 145.0},
      {"lat", -37.7984},
      {"lng", 144.9786},
      {"tz", "Australia/Melbourne"},
      {"country", "Australia"}};
  return json::Value::array({std::move(first), std::move(second)});
}

// The packing list: rows of its own, which the stops never share.
json::Value example_packing() {
  json::Value rows = json::Value::array();
  // Counted up before use, so the ids run from pack-1 to pack-5 in the order of the items.
  int n = 0;
  for (const char* item :
       {"Passport or licence", "Phone charger", "Warm jacket", "Walking shoes", "Travel insurance papers"}) {
    rows.push_back(json::Value{{"id", "pack-" + std::to_string(++n)}, {"item", item}, {"done", false}});
  }
  return rows;
}

json::Value trip_state_schema() {
  const json::Value text = {{"type", "string"}};
  // Names only some of a stop's fields. JSON Schema allows properties it does not list unless told
  // otherwise, so "lat", "lng" or "tz" on a row still fit; "day" and "title" are the two a row
  // must have.
  const json::Value row = {{"type", "object"},
                           {"properties",
                            {{"day", text},
                             {"date", text},
                             {"title", text},
                             {"location", text},
                             {"notes", text},
                             {"cost", {{"type", "number"}}}}},
                           {"required", json::Value::array({"day", "title"})}};
  const json::Value packed = {{"type", "object"},
                              {"properties", {{"item", text}, {"done", {{"type", "boolean"}}}}},
                              {"required", json::Value::array({"item"})}};
  // Only the title and the stops are required, so data without a budget, a destination or a
  // packing list still fits.
  return {{"type", "object"},
          {"properties",
           {{"trip_title", text},
            {"destination", text},
            {"budget_limit", {{"type", "number"}}},
            {"activities", {{"type", "array"}, {"items", row}}},
            {"packing", {{"type", "array"}, {"items", packed}}}}},
          {"required", json::Value::array({"trip_title", "activities"})},
          {"additionalProperties", true}};
}

}  // namespace

core::SynthesizedMiniApp itinerary_page(std::string_view title, std::string_view request) {
  // Trimming only decides whether the title is blank: "   " becomes "Trip plan", while a title
  // with words is kept exactly as given, outer spaces included.
  const std::string name = core::unicode::trim(title).empty() ? std::string(kTripDefaultTitle) : std::string(title);
  json::Value rows = import_document_by_rule(request);
  // An import that gives something other than a list, or an empty list, falls back to the
  // examples, so the page starts with at least one stop.
  if (!rows.is_array() || rows.empty()) rows = example_stops();

  core::SynthesizedMiniApp app;
  app.title = name;
  app.description = std::string(kTripExampleDescription);
  // The map's tiles come from the map service every page may reach.
  const std::string attribution = "&copy; " + std::string(core::map_site_name()) + " contributors";
  // The name is filled in twice, once written as HTML text and once as a script string. Each
  // placeholder needs the form for its place, or a title with a quote or an angle bracket could
  // break the markup or the script. The attribution is passed as a script string with its "&copy;"
  // entity left for HTML to read.
  app.html = detail::fill_template(detail::trip_plan_asset(),
                                   {{"{{TITLE_HTML}}", detail::html_text(name)},
                                    {"{{TITLE_JS}}", detail::script_string(name)},
                                    {"{{MAP_TILES_JS}}", detail::script_string(core::map_tile_address())},
                                    {"{{MAP_ATTRIBUTION_JS}}", detail::script_string(attribution)}});
  // Each stop once, and the packing list in a list of its own: an item
  // packed is never a stop.
  app.data = {{"trip_title", name},
              {"destination", "Interactive Route & Live Schedule"},
              {"budget_limit", 4500.0},
              {"activities", std::move(rows)},
              {"packing", example_packing()}};
  // Describes the data set just above, so a key renamed in one must be renamed in the other.
  app.state_schema = trip_state_schema();
  return app;
}

}  // namespace quorvel::fallback
