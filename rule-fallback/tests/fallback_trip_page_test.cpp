/*
 * Checks the trip page that itinerary_page builds from a title and a request: its starting data,
 * its state schema and its html. The title is followed into the places that show or store it,
 * first blank, then padded, then full of markup. The request decides the stops: rows read from it
 * replace the two examples, while the budget, description and packing list stay. Most checks on
 * the html count exact fragments with count_of, so a missing copy and a doubled one both fail.
 * Each test builds its own pages, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "fallback_page_support.hpp"
#include "quorvel/core/map_services.hpp"
#include "quorvel/core/page_libraries.hpp"
#include "quorvel/fallback/page_text.hpp"
#include "quorvel/fallback/trip_plan_page.hpp"

namespace quorvel::fallback {
namespace {

namespace json = core::json;
using fallback_test::count_of;

// Expected both for an empty request and for one with rows of its own, so the description does not
// follow the request.
constexpr std::string_view kDescription =
    "An example: a weekend away, day by day, with the stops on a map, what each costs and a packing list.";

TEST(TripPlanPage, BlankTitleBecomesTripPlanEverywhere) {
  const auto app = itinerary_page("   ", "");
  EXPECT_EQ(app.title, "Trip plan");
  EXPECT_EQ(app.data.at("trip_title"), "Trip plan");
  EXPECT_EQ(count_of(app.html, "<title>Trip plan</title>"), 1u);
  EXPECT_EQ(count_of(app.html, "<span id=\"hdr-title\">Trip plan</span>"), 1u);
  EXPECT_EQ(count_of(app.html, "trip_title: \"Trip plan\""), 1u);

  // Blankness is judged without the outer spaces, but a title that has letters is kept with them,
  // in the data as well as in the html.
  const auto spaced = itinerary_page("  Alps ", "");
  EXPECT_EQ(spaced.title, "  Alps ");
  EXPECT_EQ(spaced.data.at("trip_title"), "  Alps ");
  EXPECT_EQ(count_of(spaced.html, "<title>  Alps </title>"), 1u);
  EXPECT_EQ(count_of(spaced.html, "trip_title: \"  Alps \""), 1u);
}

TEST(TripPlanPage, EmptyRequestGivesTheTwoExampleStopsOnceAndAPackingListOfItsOwn) {
  const auto app = itinerary_page("Weekend Melbourne trip", "");
  EXPECT_EQ(app.description, kDescription);
  ASSERT_TRUE(app.data.is_object());
  EXPECT_EQ(app.data.at("destination"), "Interactive Route & Live Schedule");
  EXPECT_TRUE(json::json_equal(app.data.at("budget_limit"), json::Value(4500.0)));
  // Each stop is kept once, with its cost once.
  EXPECT_FALSE(app.data.contains("expenses"));
  const json::Value& stops = app.data.at("activities");
  // An ASSERT, because the checks below index the first two stops and must not run on a shorter
  // list.
  ASSERT_EQ(stops.size(), 2u);

  const json::Value& first = stops[0];
  EXPECT_EQ(first.at("id"), "day-1");
  EXPECT_TRUE(json::json_equal(first.at("day_num"), json::Value(1)));
  EXPECT_EQ(first.at("title"), "Melbourne CBD & Little Bourke St");
  EXPECT_EQ(first.at("temp"), "15–22°C");
  EXPECT_TRUE(first.at("flight").is_null());
  // Only the start and the end of the details are pinned; a change in the middle of this text goes
  // unnoticed here.
  EXPECT_TRUE(first.at("details").get<std::string>().starts_with("09:00 AM Espresso & pastry at "));
  EXPECT_TRUE(first.at("details").get<std::string>().ends_with(" · 11:30 AM NGV International exhibition"));
  EXPECT_TRUE(json::json_equal(first.at("cost"), json::Value(312.0)));
  EXPECT_TRUE(json::json_equal(first.at("lat"), json::Value(-37.8136)));

  const json::Value want_second = json::parse(R"json({
    "id": "day-2", "day_num": 2, "day": "Day 2", "title": "Fitzroy & Carlton Gardens",
    "location": "Fitzroy, Melbourne", "temp": "16–23°C", "flight": null,
    "details": "10:00 AM Fitzroy Market & Gertrude Street walk · 01:00 PM Carlton Gardens & Royal Exhibition Building",
    "sights": "Gertrude Street boutiques, Rose St Artists' Market, Carlton Gardens",
    "accommodation": "Brunch & afternoon espresso in Fitzroy",
    "notes": "Fitzroy Market · Gertrude Street · Carlton Gardens",
    "cost": 145.0, "lat": -37.7984, "lng": 144.9786, "tz": "Australia/Melbourne",
    "country": "Australia"})json")
                                     .value();
  EXPECT_TRUE(json::json_equal(stops[1], want_second)) << stops[1].dump(2);
  // The first stop is checked field by field, which would miss an extra or a lost field. Comparing
  // its size with the second stop, which is compared whole, covers that.
  EXPECT_EQ(first.size(), want_second.size());

  // The packing list: rows of their own, named, none packed yet.
  const json::Value want_packing = json::parse(R"json([
    {"id": "pack-1", "item": "Passport or licence", "done": false},
    {"id": "pack-2", "item": "Phone charger", "done": false},
    {"id": "pack-3", "item": "Warm jacket", "done": false},
    {"id": "pack-4", "item": "Walking shoes", "done": false},
    {"id": "pack-5", "item": "Travel insurance papers", "done": false}])json")
                                      .value();
  EXPECT_TRUE(json::json_equal(app.data.at("packing"), want_packing)) << app.data.at("packing").dump(2);
}

TEST(TripPlanPage, RowsReadFromTheRequestReplaceTheExamples) {
  const auto app = itinerary_page("Italy", "Day 1, Sep 12, Rome\nDay 2, Sep 13, Florence\n");
  EXPECT_EQ(app.description, kDescription);
  EXPECT_TRUE(json::json_equal(app.data.at("budget_limit"), json::Value(4500.0)));
  const json::Value& data = app.data;
  ASSERT_EQ(data.at("activities").size(), 2u);
  EXPECT_EQ(data.at("activities")[0].at("location"), "Rome");
  EXPECT_EQ(data.at("activities")[1].at("location"), "Florence");
  // The request yields two rows, just as many as there are examples, so the size alone cannot tell
  // them apart. The ids and the locations show that no example was left in.
  for (const auto& row : data.at("activities")) {
    EXPECT_NE(row.at("id"), "day-1");
    EXPECT_NE(row.at("id"), "day-2");
  }
  EXPECT_FALSE(data.contains("expenses"));
  EXPECT_EQ(data.at("packing").size(), 5u);
}

// The stops carry fields that the item schema does not list, such as lat, tz and flight. The items
// set no additionalProperties, which in JSON Schema allows them; forbidding extras there would
// reject the page's own example data.
TEST(TripPlanPage, Schema) {
  const json::Value want = json::parse(R"json({
    "type": "object",
    "properties": {
      "trip_title": {"type": "string"}, "destination": {"type": "string"}, "budget_limit": {"type": "number"},
      "activities": {"type": "array", "items": {
        "type": "object",
        "properties": {"day": {"type": "string"}, "date": {"type": "string"}, "title": {"type": "string"},
                       "location": {"type": "string"}, "notes": {"type": "string"}, "cost": {"type": "number"}},
        "required": ["day", "title"]}},
      "packing": {"type": "array", "items": {
        "type": "object",
        "properties": {"item": {"type": "string"}, "done": {"type": "boolean"}},
        "required": ["item"]}}},
    "required": ["trip_title", "activities"],
    "additionalProperties": true})json")
                              .value();
  EXPECT_TRUE(json::json_equal(itinerary_page("", "").state_schema, want));
}

TEST(TripPlanPage, AHostileTitleLeavesTheMarkupIntact) {
  const std::string plain = itinerary_page("Plain", "").html;
  // Each piece can break out of a different place: the double quote ends a script string, the
  // closing script tag ends the script element even inside a string, and the comment opener
  // changes how a browser reads the rest of a script.
  const std::string title = "Ann's \"</script><script>alert(1)</script><!-- & <b>";
  const auto app = itinerary_page(title, "");
  EXPECT_EQ(app.title, title);
  // A plain page sets the expected counts, so the test need not know how many tags the template
  // has; one unescaped copy of the title raises a count.
  for (std::string_view tag : {"<script", "</script>", "<title>", "</title>", "<!--", "<b>", "<span"}) {
    EXPECT_EQ(count_of(app.html, tag), count_of(plain, tag)) << tag;
  }
  // The same title needs two forms, one for markup and one for a script string. The expected text
  // comes from the page's own helpers, so these lines check which form goes where, and the tag
  // counts above check that the escaping works.
  const std::string as_html = detail::html_text(title);
  EXPECT_EQ(count_of(app.html, "<title>" + as_html + "</title>"), 1u);
  EXPECT_EQ(count_of(app.html, ">" + as_html + "</span>"), 1u);
  EXPECT_EQ(count_of(app.html, "trip_title: " + detail::script_string(title)), 1u);
  EXPECT_EQ(app.html.find("{{TITLE"), std::string::npos);
}

TEST(TripPlanPage, LoadsTheMapLibraryThatTheProgramCarries) {
  const std::string html = itinerary_page("Trip", "").html;
  EXPECT_NE(html.find("<link rel=\"stylesheet\" href=\"" + std::string(core::kVendoredLeafletStyle) + "\">"),
            std::string::npos);
  EXPECT_NE(html.find("<script defer src=\"" + std::string(core::kVendoredLeafletScript) + "\"></script>"),
            std::string::npos);
  // Nothing is fetched from outside but the tiles.
  EXPECT_EQ(count_of(html, "src=\"http"), 0u);
  // The prefix also matches https. The tile address is passed to a script call and is no
  // attribute, so these two counts do not see it.
  EXPECT_EQ(count_of(html, "href=\"http"), 0u);
  // The search runs over the page's source, so each text must be spelled as it is there: the
  // ampersand is an entity in the headings but bare in the sights placeholder.
  for (std::string_view text :
       {"Interactive Day-by-Day Expedition &amp; Live Coordinate Tracker", "Home Time (Melbourne)",
        "Destination Time", "Local Timezone", "Stage Intelligence &amp; Daily Breakdown", "← Prev Day",
        "Next Day →", "Stage / Day", "Forecast Temp", "Transport / Mode", "18°C – 24°C", "Expedition",
        "Selected Stage", "Highlights, Sights &amp; Logistics", "● Extracted from your itinerary",
        "Quick Destination Links &amp; Live Trackers", "Full Itinerary Schedule (", " stages)",
        "placeholder=\"Filter by city, hotel, flight, or sight…\"", "+ Add Day / Stop",
        "placeholder=\"Day (e.g. Day 42)\"", "placeholder=\"Date (e.g. Sat 7 Nov)\"",
        "placeholder=\"City / Place (e.g. Singapore)\"", "placeholder=\"Sights & Activities\"",
        "placeholder=\"Hotel / Flight / Booking Notes\"", "Save Stage", "function normalizeStages(",
        "function inferGeo(", "function selectStage(", "function stepDay(", "function renderScheduleTable(",
        "function toggleAddDrawer(", "async function addCustomStage(", "function bootFromState(",
        "max-width: 1480px", "1.15fr 0.85fr",
        "82px 115px 1.25fr 1.85fr 110px"}) {
    EXPECT_NE(html.find(text), std::string::npos) << text;
  }
  // The map's tiles come from the map service every page may reach.
  EXPECT_NE(html.find("L.tileLayer(" + detail::script_string(core::map_tile_address()) + ","), std::string::npos);
}

}  // namespace
}  // namespace quorvel::fallback
