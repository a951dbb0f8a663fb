/*
 * Builds a ready-made page for a tool from its id, title, description and data by fixed rules.
 * fallback_blueprint first looks for a reason to give the empty page, then weighs the rows in the
 * data against travel words to pick the trip or the renovation example. Both examples start from
 * example_frame, which sets their common fields, and then add widgets made by part and placed by
 * cell. own_page_blueprint takes the empty page and overwrites two of its fields. No state is kept
 * here between calls.
 */
#include "quorvel/fallback/fallback_blueprint.hpp"

#include <string>
#include <vector>

#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/fallback/renovation_page.hpp"
#include "quorvel/fallback/trip_plan_page.hpp"
#include "quorvel/fallback/vocabulary.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;

// Compared with the whole app_id, exactly. Either id keeps its example when the description is the
// starter text and the data holds no rows; see example_id in fallback_blueprint.
constexpr std::string_view kItineraryId = "app-weekend-itinerary";
constexpr std::string_view kRenovationId = "app-renovation-tracker";

// The description a tool made from the starter texts carries: it asks for
// nothing yet, so it gets the empty page rather than an example.
constexpr std::string_view kCleanTrackerRequest = "Create a clean tracker and calculation tool.";

// True when the data holds at least one row under the key. A missing key, a value that is no array
// and an empty array count alike, so {"expenses": []} says nothing about which page fits.
bool has_list(const json::Value& data, const char* key) {
  // Data that is null or an array ends here, before the lookup by key.
  if (!data.is_object()) return false;
  const auto it = data.find(key);
  return it != data.end() && it->is_array() && !it->empty();
}

// Columns and rows count from 1, and the layouts below fill a grid 12 columns wide: cell(9, 2, 4,
// 1) takes columns 9 to 12 of row 2. The casts narrow without a check, so a column or span above
// 255 would wrap round.
core::WidgetGridRect cell(int col, int row, int col_span, int row_span) {
  return core::WidgetGridRect{static_cast<std::uint8_t>(col), static_cast<std::uint16_t>(row),
                              static_cast<std::uint8_t>(col_span), static_cast<std::uint8_t>(row_span)};
}

// The views are copied into the node, so the caller's text need not outlive it. Several widgets
// may carry the same binding, which is how one list is shown in more than one form; the id is what
// regions refer to.
core::WidgetNode part(std::string_view id, std::string_view type, std::string_view title, std::string_view binding,
                      core::WidgetGridRect grid, json::Value props, std::optional<std::string> note = std::nullopt,
                      std::optional<std::string> formula = std::nullopt) {
  core::WidgetNode node;
  node.id = std::string(id);
  node.widget_type = std::string(type);
  node.title = std::string(title);
  node.title_locked = false;
  node.binding_key = std::string(binding);
  node.grid = grid;
  node.props = std::move(props);
  node.note = std::move(note);
  node.formula = std::move(formula);
  return node;
}

json::Value object_schema() { return json::Value{{"type", "object"}}; }

// What both examples share; the caller adds parts, region, formulas, icon.
core::AppBlueprint example_frame(std::string_view app_id, std::string_view title, std::string_view description,
                                 std::string_view theme_id, std::string_view glyph) {
  // The views are copied, so the blueprint owns its text. Widgets, regions and formulas are still
  // to be set when this returns.
  core::AppBlueprint bp;
  bp.app_id = std::string(app_id);
  bp.title = std::string(title);
  bp.description = std::string(description);
  bp.mode = core::BlueprintMode::Draft;
  bp.theme = theme_by_id(theme_id);
  // The tool's request is what a person asked for: an example's own
  // description was asked by nobody, and never waits in the change box.
  const bool example_text = description == kTripExampleDescription || description == kRenovationExampleDescription;
  // The comparison is exact: an example's description with one character changed counts as a
  // request and is kept as the prompt.
  bp.global_prompt = example_text ? std::string() : std::string(description);
  bp.state_schema = object_schema();
  bp.icon = core::ToolIcon{std::string(glyph), "", ""};
  bp.notify_flagged = false;
  bp.shared_on_network = false;
  // Taken at the time of the call, so two blueprints built from the same arguments can differ in
  // this field.
  bp.updated_at = core::now_rfc3339();
  return bp;
}

core::AppBlueprint itinerary_blueprint(std::string_view app_id, std::string_view title, std::string_view description) {
  core::AppBlueprint bp = example_frame(app_id, title, description, "ocean-expedition", "map");
  // Only the banner's subtitle uses this form; bp.description keeps the full text.
  const std::string desc = library::banner_line(description);
  // Row 1 is the banner, row 2 three tiles of 4 columns, rows 3 to 5 the timeline (7 columns)
  // beside the checklist (5), rows 6 to 8 the map and rows 9 to 11 the schedule. The order in this
  // list is not the order on the page. The packing progress and the checklist both read the field
  // "done", so a new name has to go into both.
  bp.widgets = {
      part("w_banner", "text.banner", title, "subtitle", cell(1, 1, 12, 1),
           {{"eyebrow", "SCHEDULE & CHECKLIST"}, {"subtitle", desc}},
           "Display active trip summary and allow quick stage filtering."),
      part("w_metric_total", "viz.metric", "Estimated cost", "total_cost", cell(1, 2, 4, 1),
           {{"unit", "AUD"}, {"prefix", "$"}}, "Sum the cost of all scheduled activities and bookings.",
           "SUM(activities.cost)"),
      // The stops come first among the lists: rows that come from outside
      // (a dropped booking, a note from the phone) are stops.
      part("w_dropzone", "media.dropzone", "Drop bookings, documents or tickets", "activities", cell(9, 2, 4, 1),
           {{"accept", "*.*"}, {"hint", "Word, Excel, PDF, CSV and image files"}},
           "Take the dates, places, flights and costs out of dropped files and add them to the timeline."),
      part("w_progress_done", "viz.progress", "Packed so far", "packing", cell(5, 2, 4, 1),
           {{"target_field", "done"}}),
      part("w_timeline", "data.timeline", "Itinerary", "activities", cell(1, 3, 7, 3),
           {{"date_field", "day"}, {"title_field", "title"}},
           "Show day-by-day sequence of stops, flights, and accommodation."),
      part("w_checklist", "data.checklist", "Packing list", "packing", cell(8, 3, 5, 3),
           {{"label_field", "item"}, {"checked_field", "done"}}),
      part("w_map", "data.map", "Stops on the map", "activities", cell(1, 6, 12, 3), {{"place_column", "location"}},
           "A pin for each stop, in the order of the days."),
      part("w_grid", "data.grid", "Full schedule", "activities", cell(1, 9, 12, 3),
           {{"sortable", true},
            {"filterable", true},
            {"editable", true},
            {"columns", json::Value::array({"day", "title", "location", "cost", "details"})},
            {"money_columns", json::Value::array({"cost"})}},
           "Editable table of all itinerary stages, locations, and notes."),
  };
  // The rectangle covers rows 3 to 11, from the timeline down to the schedule. The packing list
  // lies inside it too but is left out of the ids, since its rows are its own.
  bp.regions = {core::RegionAnnotation{"reg_itinerary_sync", "Itinerary views",
                                       "The timeline, the map and the schedule show the same stops; the packing list "
                                       "keeps its own rows.",
                                       {"w_timeline", "w_map", "w_grid"}, cell(1, 3, 12, 9)}};
  // The same key and expression as the w_metric_total widget: change the two together, or the tile
  // and the formula disagree.
  bp.deterministic_formulas = {core::DeterministicFormula{"f_total_cost", "total_cost", "SUM(activities.cost)",
                                                          "Total estimated cost across all itinerary items"}};
  return bp;
}

core::AppBlueprint renovation_blueprint(std::string_view app_id, std::string_view title,
                                        std::string_view description) {
  core::AppBlueprint bp = example_frame(app_id, title, description, "emerald-ledger", "hammer");
  const std::string desc = library::banner_line(description);
  // The amounts include the 10% tax, so a total is 11 parts of which one is tax: 110 / 11 gives
  // 10, where 10% of 110 would give 11. One constant serves both the widget and the formula list,
  // so they cannot drift apart.
  constexpr std::string_view kGst = "ROUND(SUM(expenses.amount) / 11, 2)";
  // A quote is no money spent: the figures of what was spent leave out the
  // rows whose status says they are quotes.
  const json::Value spent = {{"column", "status"}, {"when", "not_equals"}, {"value", "Quote"}};
  // Row 2 holds four tiles of 3 columns. Below it the records take columns 1 to 8 of rows 3 to 5,
  // with the chart (rows 3 and 4) and the approval gate (row 5) stacked in columns 9 to 12. Two
  // names are used across widgets: the progress bar reads "total_spent", the first metric's
  // binding, and the dropzone's note names w_grid_expenses.
  bp.widgets = {
      part("w_banner", "text.banner", title, "subtitle", cell(1, 1, 12, 1),
           {{"eyebrow", "Overview"}, {"subtitle", desc}}, "Header banner with tool summary and live totals."),
      part("w_metric_spent", "viz.metric", "Total spent (AUD)", "total_spent", cell(1, 2, 3, 1),
           {{"unit", "AUD"}, {"prefix", "$"}, {"where", spent}}, "Automatically sum all expense amounts in AUD.",
           "SUM(expenses.amount)"),
      part("w_metric_gst", "viz.metric", "Included GST (10%)", "gst_total", cell(4, 2, 3, 1),
           {{"unit", "AUD"}, {"prefix", "$"}, {"where", spent}}, "Calculate 10% Australian GST across recorded items.",
           std::string(kGst)),
      part("w_budget_progress", "viz.progress", "Budget used", "budget_total", cell(7, 2, 3, 1),
           {{"current_key", "total_spent"}, {"max_key", "budget_total"}, {"unit", "AUD"}, {"where", spent}}),
      part("w_dropzone", "media.dropzone", "Drop invoices, spreadsheets or receipts", "expenses", cell(10, 2, 3, 1),
           {{"accept", "*.*"}, {"hint", "PDF, CSV, XLSX, DOCX, Images"}},
           "Extract supplier, category, GST, and total from dropped files and append to #w_grid_expenses."),
      part("w_grid_expenses", "data.grid", "Records", "expenses", cell(1, 3, 8, 3),
           {{"sortable", true}, {"filterable", true}, {"editable", true}, {"currency", "AUD"}},
           "Primary spreadsheet table with inline editing, sorting, and CSV export."),
      part("w_chart_breakdown", "viz.bar", "By category", "expenses", cell(9, 3, 4, 2),
           {{"group_by", "category"}, {"value_field", "amount"}, {"unit", "AUD"}}),
      part("w_approval_gate", "action.gate", "Approval", "pending_approvals", cell(9, 5, 4, 1),
           {{"motto", "Approve before tasks run"}}, "Hold tasks until they are approved."),
  };
  // Nine columns of row 2: the three figure tiles of 3 columns each, stopping short of the
  // dropzone at column 10.
  bp.regions = {core::RegionAnnotation{
      "reg_financial_summary", "Totals and GST",
      "Work out the totals, the GST and the category bars again whenever a row changes.",
      {"w_metric_spent", "w_metric_gst", "w_budget_progress"}, cell(1, 2, 9, 1)}};
  // The keys total_spent and gst_total are the bindings of the two metric tiles, so a key renamed
  // here must be renamed there.
  bp.deterministic_formulas = {
      core::DeterministicFormula{"f_total_spent", "total_spent", "SUM(expenses.amount)",
                                 "Sum of all recorded expense amounts"},
      core::DeterministicFormula{"f_gst_total", "gst_total", std::string(kGst), "10% Australian GST component"},
  };
  return bp;
}

}  // namespace

core::AppBlueprint blank_canvas_blueprint(std::string_view app_id, std::string_view title,
                                          std::optional<std::string_view> theme_id) {
  core::AppBlueprint bp;
  bp.app_id = std::string(app_id);
  // A view into the caller's title, copied on the next line. A title of nothing but spaces trims
  // to empty and becomes "Untitled tool".
  const std::string_view trimmed = unicode::trim(title);
  bp.title = trimmed.empty() ? std::string("Untitled tool") : std::string(trimmed);
  bp.description = "An empty page. Sketch it, or describe what to build in the box below.";
  bp.mode = core::BlueprintMode::Draft;
  // With no theme given, "clean-daylight" is used.
  bp.theme = theme_by_id(theme_id.value_or("clean-daylight"));
  bp.state_schema = object_schema();
  bp.icon = std::nullopt;
  bp.updated_at = core::now_rfc3339();
  return bp;
}

core::AppBlueprint own_page_blueprint(std::string_view app_id, std::string_view title, std::string_view description) {
  // The title rules of the empty page apply here too. The two assignments below must follow this
  // call, which sets both fields itself.
  core::AppBlueprint bp = blank_canvas_blueprint(app_id, title);
  // Taken as given, so an empty description stays empty instead of bringing back the empty page's
  // own sentence.
  bp.description = std::string(description);
  // The other builders here leave the page a Draft; this one hands it over as Committed.
  bp.mode = core::BlueprintMode::Committed;
  return bp;
}

core::AppBlueprint fallback_blueprint(std::string_view app_id, std::string_view title, std::string_view description,
                                      const json::Value& data) {
  // Both flags mean rows are there, not merely that the key exists.
  const bool expenses = has_list(data, "expenses");
  const bool activities = has_list(data, "activities");
  // With the starter description and no rows, "app-renovation-tracker" still gets its example,
  // while an id of neither example gets the empty page.
  const bool example_id = app_id == kItineraryId || app_id == kRenovationId;
  // The first three tests win even over data with rows. "Blank canvas" may stand anywhere in the
  // description, "Nothing built yet" only at its start, and both are matched with their capitals.
  // The starter text gives way to rows or an example id.
  if (unicode::trim(description).empty() || description.find("Blank canvas") != std::string_view::npos ||
      description.starts_with("Nothing built yet") ||
      (!expenses && !activities && !example_id && description == kCleanTrackerRequest)) {
    // The description is not passed on: the empty page brings its own.
    return blank_canvas_blueprint(app_id, title);
  }

  // The spaces keep the last word of one part from joining the first of the next, which would hide
  // a whole word such as "trip" from the search.
  std::string text(app_id);
  text += ' ';
  text += title;
  text += ' ';
  text += description;
  // Travel words count as words of their own ("tripod" names no trip), in
  // the forms listed or with an "s".
  constexpr std::string_view kTravelWords[] = {
      "itinerary", "itineraries", "trip",       "schedule",  "scheduled", "travel",   "travelled",
      "traveled",  "travelling",  "traveling", "traveller", "traveler"};
  // The trip's parts read a day plan: data that holds expense rows and no
  // day plan ("Travel expenses") gets the parts that show those rows.
  const bool travel =
      activities || (!expenses && builder::text_mentions_any_phrase(builder::normalised_words(text), kTravelWords));
  // Activity rows give the trip page, even beside expense rows. Expense rows alone give the
  // renovation page, even for a title like "Trip costs". With neither, "Trip to the coast" gives
  // the trip page, and a text without a travel word, such as "Paint budget", falls to the
  // renovation page, which is the default.
  return travel ? itinerary_blueprint(app_id, title, description) : renovation_blueprint(app_id, title, description);
}

}  // namespace quorvel::fallback
