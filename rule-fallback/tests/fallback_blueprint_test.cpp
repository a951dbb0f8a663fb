/*
 * Checks which of three pages fallback_blueprint builds from an id, a title, a description and
 * stored data, and then what the pages hold. The first test tells the pages apart by kind_of; the
 * two example tests compare parts, props, regions and formulas with literal values, through
 * helpers that also check the layout and the link between figures and formulas. The remaining
 * tests cover the request text, the empty page, and the way a blueprint repeats itself and
 * survives a trip through JSON. Wording or layout changed in a page has to be changed here too.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quorvel/core/regex.hpp"
#include "quorvel/fallback/vocabulary.hpp"
#include "quorvel/fallback/fallback_blueprint.hpp"
#include "quorvel/fallback/mini_app.hpp"
#include "quorvel/fallback/renovation_page.hpp"

namespace quorvel::fallback {
namespace {

namespace json = core::json;

enum class Kind { Blank, Itinerary, Renovation };

// Looks at the second part, because both examples open with the same banner. A page with parts
// that is not the itinerary counts as the renovation page, so a further kind of page would need
// its own test here. at(1) throws on a page of one part.
Kind kind_of(const core::AppBlueprint& bp) {
  if (bp.widgets.empty()) return Kind::Blank;
  return bp.widgets.at(1).id == "w_metric_total" ? Kind::Itinerary : Kind::Renovation;
}

// Gives the kind as text, so a failed comparison prints a word such as blank instead of a raw enum
// value.
const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::Blank: return "blank";
    case Kind::Itinerary: return "itinerary";
    case Kind::Renovation: return "renovation";
  }
  return "?";
}

// Builds data with a single list. The rows hold a mere number, since the choice is tested on
// whether there are rows, not on what is in them; list_of("expenses", 0) gives {"expenses": []}.
json::Value list_of(const char* key, int rows) {
  json::Value list = json::Value::array();
  for (int i = 0; i < rows; ++i) list.push_back({{"n", i}});
  return {{key, list}};
}

TEST(FallbackBlueprint, ChoosesBetweenBlankItineraryAndRenovation) {
  // This text gives a blank page only when it stands exactly so, the data has no rows and the id
  // is not an example's; the case with a space added at the end shows the first condition.
  const std::string clean = "Create a clean tracker and calculation tool.";
  struct Case {
    std::string app_id, title, description;
    json::Value data;
    Kind want;
  };
  // A blank description wins over a travel title and even over two rows of activities. Set phrases
  // are matched with their case and spaces: "Blank canvas" is found, "blank canvas" is not. Rows
  // of expenses outweigh travel words and a travel id unless activities has rows too. An
  // activities value that is text, or data that is itself a list, counts as no rows.
  const std::vector<Case> cases = {
      {"app-7", "Trip to Rome", "", json::Value::object(), Kind::Blank},
      {"app-7", "Trip to Rome", " \t\n", list_of("activities", 2), Kind::Blank},
      {"app-7", "x", "My Blank canvas", json::Value::object(), Kind::Blank},
      {"app-7", "x", "my blank canvas", json::Value::object(), Kind::Renovation},
      {"app-7", "x", "Nothing built yet. Sketch it or describe it, then press Build tool.", json::Value::object(),
       Kind::Blank},
      {"app-7", "x", " Nothing built yet. Sketch it or describe it, then press Build tool.", json::Value::object(),
       Kind::Renovation},
      {"app-7", "x", clean, json::Value::object(), Kind::Blank},
      {"app-7", "x", clean, json::Value(nullptr), Kind::Blank},
      {"app-7", "x", clean, list_of("expenses", 0), Kind::Blank},
      {"app-renovation-tracker", "x", clean, json::Value::object(), Kind::Renovation},
      {"app-weekend-itinerary", "x", clean, json::Value::object(), Kind::Itinerary},
      {"app-7", "x", clean, list_of("expenses", 1), Kind::Renovation},
      {"app-7", "x", clean + " ", json::Value::object(), Kind::Renovation},
      {"app-7", "Trip to Rome", "budget", json::Value::object(), Kind::Itinerary},
      {"app-trip-plan", "x", "budget", json::Value::object(), Kind::Itinerary},
      // Travel words as words of their own, in their forms.
      {"app-7", "x", "Tripod inventory", json::Value::object(), Kind::Renovation},
      {"app-7", "x", "LED strip lights", json::Value::object(), Kind::Renovation},
      {"app-7", "Rescheduled jobs", "x", json::Value::object(), Kind::Renovation},
      {"app-7", "x", "Two trips a year", json::Value::object(), Kind::Itinerary},
      {"app-7", "x", "What I scheduled", json::Value::object(), Kind::Itinerary},
      {"app-7", "x", "Travelling light", json::Value::object(), Kind::Itinerary},
      {"app-7", "x", "WEEKLY SCHEDULE", json::Value::object(), Kind::Itinerary},
      {"app-7", "x", "Groceries", list_of("activities", 1), Kind::Itinerary},
      {"app-7", "x", "Groceries", list_of("activities", 0), Kind::Renovation},
      {"app-7", "x", "Groceries", json::Value{{"activities", "not a list"}}, Kind::Renovation},
      {"app-7", "x", "Groceries", json::Value::array({1, 2}), Kind::Renovation},
      {"app-7", "x", "Track my reading", json::Value::object(), Kind::Renovation},
      // Rows of expenses and no day plan: the parts that show those rows,
      // whatever the words; a day plan beside them still makes the trip.
      {"app-7", "Travel expenses", "Track my travel expenses", list_of("expenses", 2), Kind::Renovation},
      {"app-weekend-itinerary", "x", "Trip costs", list_of("expenses", 1), Kind::Renovation},
      {"app-7", "Trip", "Trip costs",
       json::Value{{"expenses", json::Value::array({1})}, {"activities", json::Value::array({1})}}, Kind::Itinerary},
      {"app-7", "Travel expenses", "Track my travel expenses", list_of("expenses", 0), Kind::Itinerary},
  };
  for (const auto& c : cases) {
    const auto bp = fallback_blueprint(c.app_id, c.title, c.description, c.data);
    EXPECT_EQ(name_of(kind_of(bp)), std::string(name_of(c.want)))
        << c.app_id << " | " << c.title << " | " << c.description << " | " << c.data.dump();
  }
}

// One expected part. The four numbers are the first column, the first row, the width and the
// height in grid cells, with columns and rows counted from 1.
struct PartRow {
  const char* id;
  const char* type;
  const char* title;  // nullptr: the tool's title
  const char* binding;
  int col, row, col_span, row_span;
};

void expect_parts(const core::AppBlueprint& bp, const std::vector<PartRow>& rows, const std::string& title) {
  // The parts are compared by position, so their order counts, and a different size must stop the
  // loop before it reads past an end. ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(bp.widgets.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& w = bp.widgets[i];
    const auto& r = rows[i];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(w.id, r.id);
    EXPECT_EQ(w.widget_type, r.type);
    EXPECT_EQ(w.title, r.title ? std::string(r.title) : title);
    EXPECT_EQ(w.binding_key, r.binding);
    // The casts are needed because braces do not let an int narrow into the smaller grid fields.
    EXPECT_EQ(w.grid, (core::WidgetGridRect{static_cast<std::uint8_t>(r.col), static_cast<std::uint16_t>(r.row),
                                            static_cast<std::uint8_t>(r.col_span),
                                            static_cast<std::uint8_t>(r.row_span)}));
    EXPECT_FALSE(w.title_locked);
    EXPECT_TRUE(w.connector_pipes.empty());
    EXPECT_TRUE(w.props.is_object());
  }
}

// The parts cover columns 1 to 12 of every row, once each.
void expect_tiled(const core::AppBlueprint& bp, int rows) {
  // One counter for each cell of the page, all starting at zero; each part adds one to the cells
  // it covers.
  std::vector<std::array<int, 12>> cover(static_cast<std::size_t>(rows), std::array<int, 12>{});
  for (const auto& w : bp.widgets) {
    for (int r = w.grid.row; r < w.grid.row + w.grid.row_span; ++r) {
      for (int c = w.grid.col; c < w.grid.col + w.grid.col_span; ++c) {
        // Spans count the first cell, so column 9 with a span of 4 fills 9 to 12. This check must
        // come before the count, which would otherwise write outside the array.
        ASSERT_TRUE(r >= 1 && r <= rows && c >= 1 && c <= 12) << w.id;
        ++cover[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      }
    }
  }
  for (int r = 0; r < rows; ++r) {
    // A 0 here is a gap in the page and a 2 is two parts on one cell.
    for (int c = 0; c < 12; ++c) EXPECT_EQ(cover[r][c], 1) << "row " << r + 1 << " col " << c + 1;
  }
}

// Every figure carries its formula, and the same expression is worked out
// into the state key the figure shows.
void expect_metric_formulas(const core::AppBlueprint& bp) {
  for (const auto& w : bp.widgets) {
    // Other parts, such as the progress bar, show a state key without a formula of their own.
    if (w.widget_type != "viz.metric") continue;
    ASSERT_TRUE(w.formula.has_value()) << w.id;
    bool found = false;
    for (const auto& f : bp.deterministic_formulas) {
      // The state key is the link between a figure and its formula. The search does not stop at
      // the first match, so a second formula for the same key would have to agree as well.
      if (f.target_state_key == w.binding_key) {
        EXPECT_EQ(f.expression, *w.formula);
        found = true;
      }
    }
    EXPECT_TRUE(found) << w.id;
  }
}

// `asked`: the tool's request, which an example's own description is not.
void expect_common(const core::AppBlueprint& bp, const std::string& app_id, const std::string& title,
                   const std::string& description, const char* theme, const char* glyph,
                   const std::string& asked) {
  EXPECT_EQ(bp.app_id, app_id);
  EXPECT_EQ(bp.title, title);
  EXPECT_EQ(bp.description, description);
  EXPECT_EQ(bp.global_prompt, asked);
  EXPECT_EQ(bp.mode, core::BlueprintMode::Draft);
  EXPECT_TRUE(core::records_equal(bp.theme, theme_by_id(theme)));
  // Comparing the id with the given text as well catches a lookup that returns some other theme,
  // which the line above would not notice.
  EXPECT_EQ(bp.theme.id, theme);
  ASSERT_TRUE(bp.icon.has_value());
  EXPECT_EQ(*bp.icon, (core::ToolIcon{glyph, "", ""}));
  EXPECT_TRUE(core::json::json_equal(bp.state_schema, json::Value{{"type", "object"}}));
  EXPECT_TRUE(bp.connector_pipes.empty());
  EXPECT_TRUE(bp.pages.empty());
  EXPECT_FALSE(bp.notify_flagged);
  EXPECT_FALSE(bp.shared_on_network);
  EXPECT_EQ(bp.share_code, "");
  EXPECT_EQ(bp.widgets.at(0).props.at("subtitle"), description);
}

TEST(FallbackBlueprint, TripItineraryExample) {
  // The spaces at both ends are deliberate: this page keeps the title as given, where the blank
  // canvas trims it.
  const std::string title = "  Weekend Melbourne trip ";
  const std::string description = "An example: a weekend away, day by day.";
  const auto bp = fallback_blueprint("app-weekend-itinerary", title, description, json::Value::object());
  // This description is not one that the example carries of itself, so it is also expected as the
  // tool's request, the last argument below.
  expect_common(bp, "app-weekend-itinerary", title, description, "ocean-expedition", "map", description);
  // The order is that of the page's list, not of reading: the dropzone at column 9 comes before
  // the progress bar at column 5. Row 2 is still full, with three parts of 4 columns each.
  expect_parts(bp,
               {{"w_banner", "text.banner", nullptr, "subtitle", 1, 1, 12, 1},
                {"w_metric_total", "viz.metric", "Estimated cost", "total_cost", 1, 2, 4, 1},
                {"w_dropzone", "media.dropzone", "Drop bookings, documents or tickets", "activities", 9, 2, 4, 1},
                {"w_progress_done", "viz.progress", "Packed so far", "packing", 5, 2, 4, 1},
                {"w_timeline", "data.timeline", "Itinerary", "activities", 1, 3, 7, 3},
                {"w_checklist", "data.checklist", "Packing list", "packing", 8, 3, 5, 3},
                {"w_map", "data.map", "Stops on the map", "activities", 1, 6, 12, 3},
                {"w_grid", "data.grid", "Full schedule", "activities", 1, 9, 12, 3}},
               title);
  expect_tiled(bp, 11);
  expect_metric_formulas(bp);

  const auto& w = bp.widgets;
  EXPECT_EQ(w[0].props, (json::Value{{"eyebrow", "SCHEDULE & CHECKLIST"}, {"subtitle", description}}));
  EXPECT_EQ(w[0].note, "Display active trip summary and allow quick stage filtering.");
  EXPECT_EQ(w[1].props, (json::Value{{"unit", "AUD"}, {"prefix", "$"}}));
  EXPECT_EQ(w[1].note, "Sum the cost of all scheduled activities and bookings.");
  EXPECT_EQ(w[1].formula, "SUM(activities.cost)");
  EXPECT_EQ(w[2].props, (json::Value{{"accept", "*.*"}, {"hint", "Word, Excel, PDF, CSV and image files"}}));
  EXPECT_EQ(w[2].note, "Take the dates, places, flights and costs out of dropped files and add them to the timeline.");
  // The packing list keeps its own rows: what is packed is counted there.
  EXPECT_EQ(w[3].props, (json::Value{{"target_field", "done"}}));
  EXPECT_EQ(w[3].note, std::nullopt);
  EXPECT_EQ(w[4].props, (json::Value{{"date_field", "day"}, {"title_field", "title"}}));
  EXPECT_EQ(w[4].note, "Show day-by-day sequence of stops, flights, and accommodation.");
  EXPECT_EQ(w[5].props, (json::Value{{"label_field", "item"}, {"checked_field", "done"}}));
  EXPECT_EQ(w[5].note, std::nullopt);
  EXPECT_EQ(w[6].props, (json::Value{{"place_column", "location"}}));
  EXPECT_EQ(w[6].note, "A pin for each stop, in the order of the days.");
  EXPECT_EQ(w[7].props, json::parse(R"({"sortable": true, "filterable": true, "editable": true,
                                        "columns": ["day", "title", "location", "cost", "details"],
                                        "money_columns": ["cost"]})")
                            .value());
  EXPECT_EQ(w[7].note, "Editable table of all itinerary stages, locations, and notes.");
  for (std::size_t i = 2; i < w.size(); ++i) EXPECT_EQ(w[i].formula, std::nullopt) << w[i].id;

  ASSERT_EQ(bp.regions.size(), 1u);
  // The area starts at column 1, row 3 and is 12 wide and 9 high, so it reaches row 11, the last
  // of the page. The packing list lies inside it but is not among the linked ids, because its rows
  // are its own.
  EXPECT_EQ(bp.regions[0], (core::RegionAnnotation{"reg_itinerary_sync", "Itinerary views",
                                                   "The timeline, the map and the schedule show the same stops; the "
                                                   "packing list keeps its own rows.",
                                                   {"w_timeline", "w_map", "w_grid"},
                                                   {1, 3, 12, 9}}));
  ASSERT_EQ(bp.deterministic_formulas.size(), 1u);
  EXPECT_EQ(bp.deterministic_formulas[0],
            (core::DeterministicFormula{"f_total_cost", "total_cost", "SUM(activities.cost)",
                                        "Total estimated cost across all itinerary items"}));
}

TEST(FallbackBlueprint, RenovationExpensesExample) {
  const std::string title = "Home renovation & receipts";
  const std::string description = "An example: quotes, invoices and receipts for a renovation, with a total and the GST.";
  const auto bp = fallback_blueprint("app-renovation-tracker", title, description, json::Value::object());
  // The empty request at the end is right for this description, which is the example's own; the
  // trip test above passes another and gets it back.
  expect_common(bp, "app-renovation-tracker", title, description, "emerald-ledger", "hammer", "");
  expect_parts(bp,
               {{"w_banner", "text.banner", nullptr, "subtitle", 1, 1, 12, 1},
                {"w_metric_spent", "viz.metric", "Total spent (AUD)", "total_spent", 1, 2, 3, 1},
                {"w_metric_gst", "viz.metric", "Included GST (10%)", "gst_total", 4, 2, 3, 1},
                {"w_budget_progress", "viz.progress", "Budget used", "budget_total", 7, 2, 3, 1},
                {"w_dropzone", "media.dropzone", "Drop invoices, spreadsheets or receipts", "expenses", 10, 2, 3, 1},
                {"w_grid_expenses", "data.grid", "Records", "expenses", 1, 3, 8, 3},
                {"w_chart_breakdown", "viz.bar", "By category", "expenses", 9, 3, 4, 2},
                {"w_approval_gate", "action.gate", "Approval", "pending_approvals", 9, 5, 4, 1}},
               title);
  // The records fill columns 1 to 8 of rows 3 to 5; beside them the chart takes rows 3 and 4 and
  // the approval row 5.
  expect_tiled(bp, 5);
  expect_metric_formulas(bp);

  const auto& w = bp.widgets;
  EXPECT_EQ(w[0].props, (json::Value{{"eyebrow", "Overview"}, {"subtitle", description}}));
  EXPECT_EQ(w[0].note, "Header banner with tool summary and live totals.");
  EXPECT_EQ(w[1].note, "Automatically sum all expense amounts in AUD.");
  EXPECT_EQ(w[1].formula, "SUM(expenses.amount)");
  // What was spent leaves the quotes out.
  const json::Value spent = {{"column", "status"}, {"when", "not_equals"}, {"value", "Quote"}};
  // The total, the GST and the budget bar share this one filter, so that they agree. With a Quote
  // of 110 and an Invoice of 220, the total is 220 and the GST is 220 / 11 = 20.
  EXPECT_EQ(w[1].props, (json::Value{{"unit", "AUD"}, {"prefix", "$"}, {"where", spent}}));
  EXPECT_EQ(w[2].props, (json::Value{{"unit", "AUD"}, {"prefix", "$"}, {"where", spent}}));
  EXPECT_EQ(w[2].note, "Calculate 10% Australian GST across recorded items.");
  EXPECT_EQ(w[2].formula, "ROUND(SUM(expenses.amount) / 11, 2)");
  // The bar reads its current value from total_spent, the key that the first figure shows, so
  // renaming that key means changing it here too.
  EXPECT_EQ(w[3].props, (json::Value{
                            {"current_key", "total_spent"}, {"max_key", "budget_total"}, {"unit", "AUD"}, {"where", spent}}));
  EXPECT_EQ(w[3].note, std::nullopt);
  EXPECT_EQ(w[4].props, (json::Value{{"accept", "*.*"}, {"hint", "PDF, CSV, XLSX, DOCX, Images"}}));
  // The note names the records grid by its id, so the two must stay the same.
  EXPECT_EQ(w[4].note,
            "Extract supplier, category, GST, and total from dropped files and append to #w_grid_expenses.");
  EXPECT_EQ(w[5].props,
            (json::Value{{"sortable", true}, {"filterable", true}, {"editable", true}, {"currency", "AUD"}}));
  EXPECT_EQ(w[5].note, "Primary spreadsheet table with inline editing, sorting, and CSV export.");
  EXPECT_EQ(w[6].props, (json::Value{{"group_by", "category"}, {"value_field", "amount"}, {"unit", "AUD"}}));
  EXPECT_EQ(w[6].note, std::nullopt);
  EXPECT_EQ(w[7].props, (json::Value{{"motto", "Approve before tasks run"}}));
  EXPECT_EQ(w[7].note, "Hold tasks until they are approved.");
  for (std::size_t i = 3; i < w.size(); ++i) EXPECT_EQ(w[i].formula, std::nullopt) << w[i].id;

  ASSERT_EQ(bp.regions.size(), 1u);
  // The area is row 2, columns 1 to 9, which is the three linked parts at 3 columns each; the
  // dropzone from column 10 on stays outside.
  EXPECT_EQ(bp.regions[0],
            (core::RegionAnnotation{"reg_financial_summary", "Totals and GST",
                                    "Work out the totals, the GST and the category bars again whenever a row changes.",
                                    {"w_metric_spent", "w_metric_gst", "w_budget_progress"},
                                    {1, 2, 9, 1}}));
  ASSERT_EQ(bp.deterministic_formulas.size(), 2u);
  EXPECT_EQ(bp.deterministic_formulas[0], (core::DeterministicFormula{"f_total_spent", "total_spent",
                                                                      "SUM(expenses.amount)",
                                                                      "Sum of all recorded expense amounts"}));
  EXPECT_EQ(bp.deterministic_formulas[1],
            (core::DeterministicFormula{"f_gst_total", "gst_total", "ROUND(SUM(expenses.amount) / 11, 2)",
                                        "10% Australian GST component"}));
}

// The change box opens with a tool's request: a person's words, never the
// description an example carries of itself.
TEST(FallbackBlueprint, AnExamplesOwnDescriptionIsNoRequest) {
  // The example's own title, description and data go back in, as when a stored example is opened
  // again, and the request must come out empty.
  const auto trip = example_itinerary_page("Weekend in Melbourne");
  EXPECT_EQ(fallback_blueprint("app-weekend-itinerary", trip.title, trip.description, trip.data).global_prompt, "");
  const auto renovation = renovation_tracker_page("Home renovation & receipts");
  // The id here is not the example's, so the description alone has to give the example away.
  EXPECT_EQ(fallback_blueprint("app-x", renovation.title, renovation.description, renovation.data).global_prompt, "");
  EXPECT_EQ(fallback_blueprint("app-x", "Lisbon", "Packing list for a trip to Lisbon", json::Value::object()).global_prompt,
            "Packing list for a trip to Lisbon");
}

TEST(FallbackBlueprint, BlankCanvas) {
  struct Case {
    std::string title;
    std::optional<std::string_view> theme;
    std::string want_title;
    std::string want_theme;
  };
  // The title is trimmed, and one with nothing left becomes "Untitled tool". A known theme is used
  // as asked; with no theme, or an id that is not known, the page gets clean-daylight.
  const std::vector<Case> cases = {
      {"  Garden log \n", std::nullopt, "Garden log", "clean-daylight"},
      {"", std::nullopt, "Untitled tool", "clean-daylight"},
      {" \t ", std::string_view("ocean-expedition"), "Untitled tool", "ocean-expedition"},
      {"Plan", std::string_view("no-such-theme"), "Plan", "clean-daylight"},
  };
  for (const auto& c : cases) {
    const auto bp = blank_canvas_blueprint("app-9", c.title, c.theme);
    SCOPED_TRACE(c.title);
    EXPECT_EQ(bp.app_id, "app-9");
    EXPECT_EQ(bp.title, c.want_title);
    EXPECT_EQ(bp.description, "An empty page. Sketch it, or describe what to build in the box below.");
    EXPECT_EQ(bp.mode, core::BlueprintMode::Draft);
    EXPECT_EQ(bp.theme.id, c.want_theme);
    EXPECT_EQ(bp.global_prompt, "");
    EXPECT_TRUE(bp.widgets.empty() && bp.regions.empty() && bp.connector_pipes.empty() &&
                bp.deterministic_formulas.empty() && bp.pages.empty());
    EXPECT_TRUE(core::json::json_equal(bp.state_schema, json::Value{{"type", "object"}}));
    EXPECT_EQ(bp.icon, std::nullopt);
    EXPECT_EQ(bp.share_code, "");
  }
  // The blank canvas of the chooser trims the title like the direct call.
  EXPECT_EQ(fallback_blueprint("app-9", "  Notes  ", "", json::Value::object()).title, "Notes");
}

TEST(FallbackBlueprint, StampsNowAndOtherwiseRepeatsItself) {
  // The time must be in UTC, written as +00:00 and not Z, with no fraction or one of 3, 6 or 9
  // digits: 2026-03-01T09:05:00.250+00:00 fits, and the same time with .25 does not.
  const core::Regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$)");
  // The three descriptions reach the three pages in turn: blank, renovation and itinerary.
  for (const char* description : {"", "Track my reading", "trip"}) {
    auto a = fallback_blueprint("app-7", "Tool", description, json::Value::object());
    auto b = fallback_blueprint("app-7", "Tool", description, json::Value::object());
    EXPECT_TRUE(stamp.search(a.updated_at).has_value()) << a.updated_at;
    // The two calls can fall at different moments, so the stamps are cleared before the records
    // are compared; everything else must be equal.
    a.updated_at.clear();
    b.updated_at.clear();
    EXPECT_TRUE(core::records_equal(a, b)) << description;
    // What the factory writes reads back as the same record.
    const auto text = core::app_blueprint_to_json_pretty(a);
    ASSERT_TRUE(text.has_value());
    const auto back = core::app_blueprint_from_json(*text);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_TRUE(core::records_equal(*back, a)) << description;
  }
}

}  // namespace
}  // namespace quorvel::fallback
