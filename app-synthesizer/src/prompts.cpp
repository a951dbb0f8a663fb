// What the model is told at each call of a mini app's making and updating,
// and the schemas its plan and coordinates answers are held to.

#include <string_view>

#include "quorvel/synthesizer/app_synthesizer.hpp"

namespace quorvel::synthesizer {

namespace json = core::json;

// The six numbered names are the keys that app_build_plan_schema requires, so a name changed here
// must be changed there too. The dash is spelled as its UTF-8 bytes, and the space after the last
// escape matters: a hex escape runs on as long as hex digits follow, and the "d" of "design" would
// be one. These constants are visible to other sources because the included header declares them
// extern; a const at namespace scope is otherwise private to its own source.
const std::string_view kPlanPrompt =
    "You are the Quorvel Lead Application Architect. Analyse the user's request and the raw document excerpt (if "
    "any), then plan one bespoke single-page application for it. Do NOT assume a generic table if the request "
    "calls for something else \xE2\x80\x94 design the exact custom application the user needs. Answer with: "
    "1. `title`: A clear title for the app. 2. `description`: A one-sentence summary. 3. `app_concept`: what the "
    "app is and how it works for the user, step by step. 4. `data_shape_description`: the exact JSON fields to "
    "extract from the source text into `window.__APP_DATA__.items` and `window.__APP_DATA__.sections`, with the "
    "meaning of each field. 5. `ui_and_feature_spec`: the bespoke visual theme (colours, gradients, dark and light "
    "support), the bundled libraries when helpful (Leaflet map if geographic, Chart.js if analytical), calculators "
    "and controls, interactive views and deep links. 6. `places_to_geocode`: the names of places, cities or routes "
    "to plot on a map or to give time-zone clocks (otherwise return `[]`).";

// The three keys named here match those in geo_batch_schema. The schema also asks for `name` and
// for the enclosing `locations` list, which these words leave out, so the prompt relies on being
// sent together with it.
const std::string_view kGeocodingPrompt =
    "You are a precise geographic coordinate and IANA timezone resolver. For each location name provided, return "
    "its latitude (`lat`), longitude (`lng`), and IANA timezone (`tz`, e.g. 'Europe/Rome', 'Asia/Bangkok', "
    "'Australia/Melbourne').";

// No schema below describes this answer, so its shape rests on these words alone. `items`,
// `sections` and `summary` are also the names under which the page prompt tells the page to find
// its data, so they have to change together. The reference to `data_shape_description` is to the
// field of that name in the plan.
const std::string_view kExtractionPrompt =
    "You are a thorough Data Extraction & Structuring Engineer. Read the raw text chunk and extract ALL records, "
    "stages, items, rules, parameters, or notes into valid JSON. Answer one object with: `items`: an array with "
    "one structured object per item, row, stage or entry in the chunk, whose field names are consistent with the "
    "architect's `data_shape_description`, plus `title`, `subtitle`, `details`, and any relevant "
    "numbers/dates/locations/links; `sections`: an array of `{ \"heading\": \"...\", \"content\": [\"...\"] }` for "
    "prose notes, bullet lists or reference sections; `summary`: an object with any global parameters, totals, "
    "budgets, or configuration values found. Leave out nothing the chunk holds. Output ONLY valid JSON.";

// The page may load code only from the program's bundled copies: its
// content security policy refuses every other script, style sheet and font.
const std::string_view kPagePrompt =
    "You are an elite Full-Stack Frontend Engineer and UI Designer. Write a complete, self-contained, single-file "
    "HTML5 application for the user's request and the extracted dataset.\n"
    "\n"
    "CRITICAL RULES:\n"
    "1. THE DATA IS ALREADY INJECTED: at run time `window.__APP_DATA__` holds the full dataset (`items`, "
    "`sections`, `geocoded_locations`, `summary`), and `window.AppAPI` offers `loadData()`, `saveData(state)` and "
    "`onStateUpdated(cb)`.\n"
    "2. DO NOT hardcode only 3 or 4 dummy items! Your script must read `window.__APP_DATA__`, call "
    "`await window.AppAPI.loadData()` at start-up, fall back to `window.__APP_DATA__` when `loadData()` has fewer "
    "items, and render ALL items in `state.items`.\n"
    "3. DESIGN & VISUAL QUALITY: light and dark mode (`@media (prefers-color-scheme: dark)` or a theme toggle), a "
    "palette that fits the domain, gradients, cards and modern typography. Scripts, style sheets and fonts load "
    "only from the app's bundled libraries, never from the internet, so use these exact tags in the page head "
    "where they fit and no others: for a map when `geocoded_locations` or `lat`/`lng` are present, "
    "`<link rel=\"stylesheet\" href=\"/assets/vendor/leaflet/leaflet.css\">` and "
    "`<script src=\"/assets/vendor/leaflet/leaflet.js\"></script>`, with tiles from "
    "`https://tile.openstreetmap.org/{z}/{x}/{y}.png`; for charts, "
    "`<script src=\"/assets/vendor/chart.js/chart.umd.js\"></script>`. Use system fonts. Build interactive "
    "features: a master-detail explorer, live search and filter, calculators and simulators, live clocks when `tz` "
    "values exist, deep-link buttons (Google Maps, FlightRadar24, search, etc.), and adding or editing items saved "
    "through `window.AppAPI.saveData(state)`.\n"
    "4. Output ONLY the complete `<!DOCTYPE html>...</html>` code.";

// fold_reply looks up `new_items` and `summary_updates` by exactly these names, so a key renamed
// only here would leave its rows or values unread. Either may be missing from an answer, which is
// why both are worded as conditions. The sample spoken of is the one state_sample_text builds: the
// existing keys, one row where there is one, and the summary. The request goes out without a
// schema, and parse_reply_json copes with words or a fence around the JSON.
const std::string_view kStateUpdatePrompt =
    "You are a State Update & Data Extraction Engineer. Given a sample of the application's existing JSON state "
    "structure and new raw input (either a follow-up instruction or new document text), return a JSON object with: "
    "- `new_items`: array of new structured objects matching the existing item structure (if the input adds "
    "data/rows/items), - `summary_updates`: object of any updated summary/configuration fields (if the input "
    "modifies totals, settings, or parameters). Output ONLY valid JSON.";

namespace {

json::Value string_schema() {
  // The inner braces are a key and its value, so this is the object {"type": "string"} and not a
  // list of two strings.
  return json::Value{{"type", "string"}};
}

}  // namespace

const json::Value& app_build_plan_schema() {
  // Built on the first call and kept until the program ends; the language makes that first call
  // safe from several threads at once. AnswerFormat holds only a reference to its schema, so a
  // value built anew for each call could be gone while a request still uses it.
  static const json::Value schema = [] {
    json::Value properties = json::Value::object();
    for (const char* key : {"title", "description", "app_concept", "data_shape_description", "ui_and_feature_spec"})
      properties[key] = string_schema();
    // The list must be present but may be empty, which is how a plan says that it has no places:
    // the prompt asks for `[]` then.
    properties["places_to_geocode"] = json::Value{{"type", "array"}, {"items", string_schema()}};
    json::Value out = json::Value::object();
    out["type"] = "object";
    out["properties"] = std::move(properties);
    // Every property set above is listed, so a plan lacking one does not meet the schema. A new
    // field needs an entry among the properties, one here and a line in the plan prompt.
    out["required"] = json::Value::array(
        {"title", "description", "app_concept", "data_shape_description", "ui_and_feature_spec", "places_to_geocode"});
    // With this a key outside the properties breaks the schema as well, so a field added to the
    // prompt alone would be refused.
    out["additionalProperties"] = false;
    return out;
  }();
  return schema;
}

const json::Value& geo_batch_schema() {
  static const json::Value schema = [] {
    json::Value location = json::Value::object();
    location["type"] = "object";
    // Coordinates are typed as numbers: 41.9 meets the schema, while the text "41.9" does not.
    location["properties"] = json::Value{{"name", string_schema()},
                                         {"lat", json::Value{{"type", "number"}}},
                                         {"lng", json::Value{{"type", "number"}}},
                                         {"tz", string_schema()}};
    location["required"] = json::Value::array({"name", "lat", "lng", "tz"});
    location["additionalProperties"] = false;
    json::Value out = json::Value::object();
    out["type"] = "object";
    // The list sits inside an object, so a reader has to go through `locations` to reach the
    // entries. `location` is moved from here and must be complete before this line.
    out["properties"] = json::Value{{"locations", json::Value{{"type", "array"}, {"items", std::move(location)}}}};
    // Calling array outright makes this one-name list an array instead of leaving it to how a
    // braced list is read.
    out["required"] = json::Value::array({"locations"});
    out["additionalProperties"] = false;
    return out;
  }();
  return schema;
}

const json::Value& synthesized_state_schema() {
  static const json::Value schema = [] {
    json::Value out = json::Value::object();
    out["type"] = "object";
    // Only the kinds of these three members are fixed. Nothing is required and other keys are not
    // ruled out, so {} meets the schema and so does data that also holds a `summary`. The lists
    // say nothing of their entries, because each plan chooses its own fields for the rows; a
    // stricter rule here would have to fit all of those apps.
    out["properties"] = json::Value{{"title", string_schema()},
                                    {"items", json::Value{{"type", "array"}}},
                                    {"sections", json::Value{{"type", "array"}}}};
    return out;
  }();
  return schema;
}

}  // namespace quorvel::synthesizer
