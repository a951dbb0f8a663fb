// The parts, data, pipe, formulas, title, description and theme a tool build
// starts from when they are chosen by rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/fallback/widget_choice.hpp"

namespace {

using quorvel::core::AppBlueprint;
using quorvel::core::BlueprintAttachedFile;
using quorvel::core::CompilePatchRequest;
using quorvel::core::ConnectorDescriptor;
using quorvel::core::PatchScope;
using quorvel::core::RegionAnnotation;
using quorvel::core::ToolChange;
using quorvel::core::WidgetGridRect;
using quorvel::core::WidgetNode;
using quorvel::core::json::json_equal;
using quorvel::fallback::fallback_choose_widgets;
using Json = quorvel::core::json::Value;

// Builds one widget with defaults shared by the tests: full width (column 1, 12 columns across)
// and bound to "expenses". Only id, type and rows are arguments, so a test that needs another
// title, binding, note or props sets it on the returned copy before it goes into a tool.
WidgetNode part(std::string id, std::string type, std::uint16_t row = 1, std::uint8_t row_span = 1) {
  WidgetNode w;
  w.id = std::move(id);
  w.widget_type = std::move(type);
  // This title can be replaced: once words such as "Average SPEND" give a metric its formula, the
  // tests expect "Average Item Cost" here instead.
  w.title = "Metric";
  w.binding_key = "expenses";
  // The order is column, row, column span, row span. The row plus the row span is the first free
  // row below the part, which decides where rule parts land.
  w.grid = WidgetGridRect{1, row, 12, row_span};
  // An empty object rather than null, so a test can compare the props a rule writes with an exact
  // expected object.
  w.props = Json::object();
  return w;
}

// Wraps the parts in a tool that has no regions yet. The default title does not begin with
// "untitled", so the title rule leaves it alone; tests of naming pass "Untitled tool" instead. An
// empty widget list stands for a new tool, which takes other paths than a change: starting parts,
// a description and a theme from its words.
AppBlueprint tool_with(std::vector<WidgetNode> widgets, std::string title = "Renovation") {
  AppBlueprint bp;
  bp.app_id = "app-test";
  bp.title = std::move(title);
  bp.widgets = std::move(widgets);
  return bp;
}

// The first row below a tool's parts.
std::uint32_t next_row_of(const AppBlueprint& tool) {
  // A tool without parts has its first free row at 1. With parts the start is 0, so the largest
  // row plus span decides. For three_parts the sums are 1+2, 3+2 and 5+1, which gives 6. The
  // 32-bit type keeps a sum past 65535 from wrapping.
  std::uint32_t bottom = tool.widgets.empty() ? 1 : 0;
  for (const auto& w : tool.widgets)
    bottom = std::max<std::uint32_t>(bottom, std::uint32_t{w.grid.row} + w.grid.row_span);
  return bottom;
}

// The usual tool being changed. Its shape fixes numbers used throughout: added parts begin at
// index 3, the first of them gets id suffix 4, and they go to row 6. Its data.grid bound to
// "expenses" also decides which list the added parts read, and its having a table means none is
// added for seeded rows.
AppBlueprint three_parts() {
  return tool_with({part("a", "viz.metric", 1, 2), part("b", "data.grid", 3, 2), part("c", "text.callout", 5, 1)});
}

// Defaults to the whole tool, the scope in which keyword parts are added. Attached files and
// connected sources start empty; tests that need them fill the returned request.
CompilePatchRequest ask(std::string prompt, PatchScope scope = PatchScope{PatchScope::Global{}}) {
  CompilePatchRequest r;
  r.app_id = "app-test";
  r.scope = std::move(scope);
  r.prompt = std::move(prompt);
  return r;
}

ToolChange choose(const AppBlueprint& tool, const CompilePatchRequest& request,
                  const std::vector<ConnectorDescriptor>& connectors = {}) {
  // The tool's data is passed as null, so the outcome depends on the tool, the request and the
  // connectors. Tests in which held lists or row columns matter call fallback_choose_widgets
  // directly with their own data.
  return fallback_choose_widgets(tool, request, Json(nullptr), connectors);
}

// Reads the added parts by position: the tool's kept parts come first in change.widgets and the
// rule parts follow. The caller passes how many were kept, which is the tool's size less any
// removed parts. The order of the result is the order in which the rules added them.
std::vector<std::string> added_types(const ToolChange& change, std::size_t starting) {
  std::vector<std::string> out;
  for (std::size_t i = starting; i < change.widgets.size(); ++i) out.push_back(change.widgets[i].widget_type);
  return out;
}

// Returns the first part of that type, or null if there is none. The pointer reaches into the
// change, so the change has to be a named variable that outlives it; tests assert on the pointer
// before reading through it.
const WidgetNode* find_type(const ToolChange& change, std::string_view type) {
  for (const auto& w : change.widgets) {
    if (w.widget_type == type) return &w;
  }
  return nullptr;
}

// Only the id is set, since the pipe tests check which connector id each step ends up with.
ConnectorDescriptor connector(std::string id) {
  ConnectorDescriptor d;
  d.connector_id = std::move(id);
  return d;
}

// The keyword table: each rule through one of its words, the part it adds.
struct RuleCase {
  // The views in this struct point at string literals in the table, so they stay valid for the
  // whole test.
  std::string_view prompt;
  std::string_view type;
  // The number of parts in the tool, counting the new one, is appended to this prefix to form the
  // id.
  std::string_view id_prefix;
  std::string_view title;
  // The list or single value the part is bound to. Timer, gauge and calculator have keys of their
  // own; the others read "expenses" here because that is the list the table in three_parts shows.
  std::string_view binding;
  Json props;
  // Where the part starts and how wide it is on a 12-column grid. Half-width parts sit at column 1
  // or 7, so a calendar (1, 6 wide) and a timer (7, 6 wide) fit beside each other.
  std::uint8_t col;
  std::uint8_t col_span;
  std::uint8_t row_span;
};

// Runs each prompt against a new copy of the same three-part tool and checks every field the rule
// fills. Since the tool is rebuilt per case, a part added by one prompt cannot suppress or
// renumber the part of the next.
TEST(WidgetChoice, KeywordPartTable) {
  const std::vector<RuleCase> cases = {
      {"a kanban", "data.kanban", "w_kanban_", "Status board", "expenses",
       Json{{"columns", Json::array({"To Do", "In Progress", "Approved", "Paid"})}}, 1, 12, 2},
      {"a task board", "data.kanban", "w_kanban_", "Status board", "expenses",
       Json{{"columns", Json::array({"To Do", "In Progress", "Approved", "Paid"})}}, 1, 12, 2},
      {"Compare them", "data.comparator", "w_comparator_", "Quotes side by side", "expenses", Json{{"unit", "AUD"}}, 1,
       12, 2},
      {"each month", "data.calendar", "w_calendar_", "Schedule", "expenses", Json{{"date_format", "DD/MM/YYYY"}}, 1, 6,
       2},
      {"POMODORO", "action.timer", "w_timer_", "Timer", "timer_seconds", Json{{"target_minutes", 25}}, 7, 6, 1},
      {"a photo", "mobile.camera", "w_camera_", "Photograph a receipt", "expenses", Json{{"mode", "receipt_ocr"}}, 1, 4,
       1},
      {"dictation", "mobile.voice", "w_voice_", "Voice memo", "expenses", Json{{"model", "whisper-large-v3-turbo"}}, 5,
       4, 1},
      {"gps log", "data.map", "w_map_", "Route map", "expenses", Json::object(), 1, 6, 2},
      {"a dial", "viz.gauge", "w_gauge_", "Budget gauge", "total_spent", Json{{"max", 45000}, {"unit", "AUD"}}, 7, 6,
       2},
      {"what-if", "action.calculator", "w_calc_", "Margin calculator", "calc_state", Json{{"unit", "AUD"}}, 1, 6, 2},
      {"a pie of costs", "viz.donut", "w_donut_", "Share by category", "expenses", Json::object(), 1, 6, 2},
      {"group by owner", "data.pivot", "w_pivot_", "Totals by group", "expenses", Json{{"groupBy", "category"}}, 7, 6,
       2},
      {"tax invoice", "data.invoice_preview", "w_invoice_preview_", "Invoice preview", "expenses",
       Json{{"abn", "51 824 753 556"}, {"currency", "AUD"}}, 1, 12, 3},
  };
  for (const auto& c : cases) {
    const ToolChange change = choose(three_parts(), ask(std::string(c.prompt)));
    // Comparing the whole list proves that exactly one part was added, which the checks on
    // widgets.back() below rely on. A mismatch ends the test, because those checks would otherwise
    // read a part of the tool itself.
    ASSERT_EQ(added_types(change, 3), std::vector<std::string>{std::string(c.type)}) << c.prompt;
    const WidgetNode& w = change.widgets.back();
    // The tool has 3 parts and the new one makes 4, so "a kanban" gives "w_kanban_4".
    EXPECT_EQ(w.id, std::string(c.id_prefix) + std::to_string(change.widgets.size())) << c.prompt;
    EXPECT_EQ(w.title, c.title) << c.prompt;
    EXPECT_FALSE(w.title_locked);
    EXPECT_EQ(w.binding_key, c.binding) << c.prompt;
    EXPECT_TRUE(json_equal(w.props, c.props)) << c.prompt << " " << w.props.dump();
    // Row 6 is the first row below three_parts, whose last part starts at row 5 and is 1 row high.
    EXPECT_EQ(w.grid, (WidgetGridRect{c.col, 6, c.col_span, c.row_span})) << c.prompt;
    EXPECT_EQ(w.note, std::string(c.prompt)) << "the prompt as typed";
    EXPECT_TRUE(w.connector_pipes.empty());
    EXPECT_FALSE(w.formula) << "added parts skip the formula pass";
  }
}

// A rule's word counts only as a word of its own, or its plural: a word
// inside a longer word ("voice" in "invoices", "board" in "dashboard") asks
// for nothing.
TEST(WidgetChoice, RuleWordsCountAsWordsOfTheirOwn) {
  using Types = std::vector<std::string>;
  // An empty list means the words must add nothing. Pairs show where the line runs: "months" asks
  // for a calendar while "monthly" does not, and "meters" asks for a gauge while "kilometers" and
  // "parameters" do not. A lone "invoice" adds no preview either; the part comes for "tax invoice"
  // or "invoice preview".
  const std::vector<std::pair<std::string_view, Types>> cases = {
      {"Add a calendar of the invoices by date", {"data.calendar"}},
      {"an invoice for each job", {}},
      {"a voice memo", {"mobile.voice"}},
      {"record a voice note", {"mobile.voice"}},
      {"two voices in one clip", {"mobile.voice"}},
      {"dictate what I did", {"mobile.voice"}},
      {"dictated notes", {"mobile.voice"}},
      {"the audiobooks I listen to", {}},
      {"an audio log", {"mobile.voice"}},
      {"a dashboard of my spending", {}},
      {"boarding passes for the trip", {}},
      {"a board of jobs", {"data.kanban"}},
      {"kilometers run and the parameters", {}},
      {"water meters", {"viz.gauge"}},
      {"a dialog of the replies", {}},
      {"pieces of a puzzle and copies of it", {}},
      {"pies baked", {"viz.donut"}},
      {"a product roadmap", {}},
      {"maple trees", {}},
      {"maps of the walks", {"data.map"}},
      {"photos of the plants", {"mobile.camera"}},
      {"photograph each receipt", {"mobile.camera"}},
      {"compared prices", {"data.comparator"}},
      {"three quotes", {"data.comparator"}},
      {"the monthly bills", {}},
      {"twelve months", {"data.calendar"}},
      {"loans and margins", {"action.calculator"}},
      {"a to-do list", {"data.checklist"}},
  };
  // The full list of added types is compared, so an extra part fails a case just as a missing one
  // does. EXPECT lets the remaining cases run after a failure, with the words printed to tell them
  // apart.
  for (const auto& [words, types] : cases)
    EXPECT_EQ(added_types(choose(three_parts(), ask(std::string(words))), 3), types) << words;
}

TEST(WidgetChoice, RulesAddInOrderOnOneSharedRow) {
  // "compare" stands before "board" in the request, yet the kanban comes first below: the order of
  // the rules decides, not the order of the words. The id numbers follow that order, 4 and then 5.
  const ToolChange change = choose(three_parts(), ask("compare quotes on a board"));
  ASSERT_EQ(change.widgets.size(), 5u);
  EXPECT_EQ(change.widgets[3].id, "w_kanban_4");
  EXPECT_EQ(change.widgets[4].id, "w_comparator_5");
  // Both parts get the same rectangle, because the row is worked out once from the tool's own
  // parts and is not moved down for parts the rules add. Two 12-wide parts therefore share column
  // 1 of row 6 at this stage.
  EXPECT_EQ(change.widgets[3].grid, (WidgetGridRect{1, 6, 12, 2}));
  EXPECT_EQ(change.widgets[4].grid, (WidgetGridRect{1, 6, 12, 2}));

  // Calendar and timer below a tool whose bottom is row 10, side by side.
  const ToolChange two = choose(tool_with({part("x", "viz.metric", 2, 3), part("y", "data.grid", 7, 3)}),
                                ask("a month calendar with a timer"));
  ASSERT_EQ(added_types(two, 2), (std::vector<std::string>{"data.calendar", "action.timer"}));
  // The bottom is the larger of 2+3 and 7+3, so both parts start at row 10. Their columns, 1 and 7
  // with 6 each, keep them side by side.
  EXPECT_EQ(two.widgets[2].grid, (WidgetGridRect{1, 10, 6, 2}));
  EXPECT_EQ(two.widgets[3].grid, (WidgetGridRect{7, 10, 6, 1}));

  // All twelve fire at once, each once.
  const ToolChange all = choose(three_parts(), ask("kanban compare calendar timer camera voice map gauge calculator "
                                                   "donut pivot tax invoice"));
  // Twelve rules on a tool of 3 parts end with 15 parts, which is where the suffix of the last id
  // comes from.
  EXPECT_EQ(added_types(all, 3).size(), 12u);
  EXPECT_EQ(all.widgets.back().id, "w_invoice_preview_15");
}

// A part added to show rows reads the list the tool's table shows, whatever
// list the rule would have started it on; a part of a value of its own
// (a timer, a gauge) keeps its key, and a tool without a table keeps the
// rule's list.
TEST(WidgetChoice, AddedPartsReadTheListTheRowsAreIn) {
  // The table is the only starting part and is bound to a list none of the rules start on, so
  // "climbs" on an added part can only have come from the table.
  WidgetNode climbs = part("t", "data.grid", 1, 3);
  climbs.binding_key = "climbs";
  const ToolChange change =
      choose(tool_with({climbs}), ask("a map of the crags, a calendar, a board, a pie and a timer"));
  for (std::string_view type : {"data.map", "data.calendar", "data.kanban", "viz.donut"}) {
    const WidgetNode* added = find_type(change, type);
    ASSERT_TRUE(added) << type;
    EXPECT_EQ(added->binding_key, "climbs") << type;
  }
  ASSERT_TRUE(find_type(change, "action.timer"));
  EXPECT_EQ(find_type(change, "action.timer")->binding_key, "timer_seconds");
  // The same rule on a tool with just a metric. Without a data.grid to follow, the map keeps
  // "activities", the list its rule starts on, even though the metric is bound to "expenses".
  const ToolChange bare = choose(tool_with({part("m", "viz.metric")}), ask("a map"));
  ASSERT_TRUE(find_type(bare, "data.map"));
  EXPECT_EQ(find_type(bare, "data.map")->binding_key, "activities");
}

// Words that refuse a part never add it: a part of the tool they name is
// taken away (unless it is locked), with a note; words after the refusal
// that ask again still add theirs.
TEST(WidgetChoice, RefusingWordsNeverAddAPart) {
  // This tool's map has the id "m", the value expected in removed_widget_ids when the words refuse
  // it.
  WidgetNode map = part("m", "data.map", 6, 2);
  map.title = "Route map";
  WidgetNode locked_timer = part("t", "action.timer", 8, 1);
  locked_timer.title = "Timer";
  // The locked flag in the props is what keeps this timer on the tool when the words say "no timer
  // please".
  locked_timer.props = Json{{"locked", true}};
  const AppBlueprint with_map = tool_with({part("a", "viz.metric", 1, 2), part("b", "data.grid", 3, 2), map});
  const AppBlueprint with_timer = tool_with({part("a", "viz.metric", 1, 2), part("b", "data.grid", 3, 2), locked_timer});
  using Texts = std::vector<std::string>;
  struct Case {
    std::string_view words;
    // Points at one of the tools declared in this test, which outlive the cases, so a case can
    // name its tool without copying it.
    const AppBlueprint* tool;
    Texts added;
    Texts removed;
  };
  const AppBlueprint plain = three_parts();
  // A refusal reaches the part named right after it and stops where the words ask again: "no
  // timer, but add a map" still adds the map, and "add a map with no labels" refuses labels, not
  // the map. "no one else sees the map" holds both "no" and "map" but refuses nothing, so the map
  // stays.
  const std::vector<Case> cases = {
      {"I don't need a map", &plain, {}, {}},
      {"remove the map", &plain, {}, {}},
      {"no timer please", &plain, {}, {}},
      {"Don't add a map.", &plain, {}, {}},
      {"a log of climbs without a map", &plain, {}, {}},
      {"no timer, but add a map", &plain, {"data.map"}, {}},
      {"no timer and add a calendar", &plain, {"data.calendar"}, {}},
      {"add a map with no labels", &plain, {"data.map"}, {}},
      {"I don't need a map", &with_map, {}, {"m"}},
      {"get rid of the route map", &with_map, {}, {"m"}},
      {"remove the route map and add a timer", &with_map, {"action.timer"}, {"m"}},
      {"no timer please", &with_timer, {}, {}},
      {"no one else sees the map", &with_map, {}, {}},
  };
  for (const Case& c : cases) {
    const ToolChange change = choose(*c.tool, ask(std::string(c.words)));
    // Removed parts are gone from change.widgets, so the added ones begin earlier. With the map
    // taken off a tool of 3 parts, index 2 is the first added part.
    const std::size_t kept = c.tool->widgets.size() - c.removed.size();
    EXPECT_EQ(added_types(change, kept), c.added) << c.words;
    EXPECT_EQ(change.removed_widget_ids, c.removed) << c.words;
  }
  // Taking a part away counts as meeting a rule only if something is really taken away. The same
  // words fail on a tool without a map, and a refusal that meets a locked part fails too.
  EXPECT_TRUE(quorvel::fallback::fallback_words_meet_a_rule(with_map, ask("remove the map"), {}));
  EXPECT_FALSE(quorvel::fallback::fallback_words_meet_a_rule(plain, ask("remove the map"), {}));
  EXPECT_FALSE(quorvel::fallback::fallback_words_meet_a_rule(with_timer, ask("no timer please"), {}));
  // The notes tell the user why nothing was removed: either the tool has no such part, or the part
  // is locked. Words that refuse nothing give no notes.
  EXPECT_EQ(quorvel::fallback::fallback_refusal_notes(plain, "I don't need a map"),
            Texts{"The tool has no map to take away."});
  EXPECT_EQ(quorvel::fallback::fallback_refusal_notes(with_timer, "no timer please"),
            Texts{"\u201cTimer\u201d is locked, so it was left on the tool."});
  EXPECT_TRUE(quorvel::fallback::fallback_refusal_notes(plain, "add a map").empty());
  // A new tool asked for without a part is built without it.
  const ToolChange trip = choose(tool_with({}, "Untitled tool"), ask("a weekend trip itinerary, no map"));
  EXPECT_FALSE(find_type(trip, "data.map"));
  // The map was left out while the tool was being built, so there is no part to report as removed.
  EXPECT_TRUE(trip.removed_widget_ids.empty());
}

// A pie chart or totals table of one column by another adds up and groups
// by the columns its words name, and its title says so; a big number set by
// words works out the column they name.
TEST(WidgetChoice, ChartsAndFiguresTakeTheColumnsTheWordsName) {
  // A table that names its columns and says which hold numbers. "fee" is its only number column,
  // so "a pie by venue", which names just the group, still has a value to add up.
  WidgetNode gigs = part("g", "data.grid", 3, 2);
  gigs.binding_key = "gigs";
  gigs.props = Json{{"columns", Json::array({"date", "venue", "fee"})}, {"number_columns", Json::array({"fee"})}};
  struct Case {
    std::string_view words;
    WidgetNode table;
    std::string_view type;
    Json props;
    std::string_view title;
  };
  // A donut keeps both columns under "fields", while a pivot keeps its group in "groupBy" and only
  // the value under "fields". Words are matched to columns across plurals ("fees" finds "fee").
  // The vendor case uses a table without listed columns, and "a pie of costs" names no grouping,
  // so it keeps the rule's empty props and default title.
  const std::vector<Case> cases = {
      {"A pie chart of the fees by venue", gigs, "viz.donut", Json{{"fields", Json{{"group", "venue"}, {"value", "fee"}}}},
       "Fee by venue"},
      {"a pie by venue", gigs, "viz.donut", Json{{"fields", Json{{"group", "venue"}, {"value", "fee"}}}}, "Fee by venue"},
      {"a pie chart of the amount by vendor", part("b", "data.grid", 3, 2), "viz.donut",
       Json{{"fields", Json{{"group", "vendor"}, {"value", "amount"}}}}, "Amount by vendor"},
      {"subtotal the fees by venue", gigs, "data.pivot",
       Json{{"groupBy", "venue"}, {"fields", Json{{"value", "fee"}}}}, "Fee by venue"},
      {"a pie of costs", gigs, "viz.donut", Json::object(), "Share by category"},
  };
  for (const Case& c : cases) {
    const ToolChange change = choose(tool_with({part("a", "viz.metric", 1, 2), c.table}), ask(std::string(c.words)));
    const WidgetNode* chart = find_type(change, c.type);
    ASSERT_TRUE(chart) << c.words;
    // Exact equality also proves that the plain "category" grouping is gone from a pivot once the
    // words name another column.
    EXPECT_TRUE(json_equal(chart->props, c.props)) << c.words << " " << chart->props.dump();
    EXPECT_EQ(chart->title, c.title) << c.words;
  }

  // This table lists no columns in its props, so "ml" can only be found in the row held in the
  // data below.
  WidgetNode feeds = part("t", "data.grid", 3, 2);
  feeds.binding_key = "feeds";
  WidgetNode metric = part("m", "viz.metric", 1, 1);
  metric.binding_key = "total_spent";
  // A formula over another list, set beforehand so that the test shows it being replaced and not
  // merely filled in.
  metric.formula = "SUM(expenses.amount)";
  const Json data = Json{{"feeds", Json::array({Json{{"id", "r1"}, {"time", "06:00"}, {"ml", 120}}})}};
  // Called directly because choose passes null data, and here the rows of "feeds" are what ties
  // the word "ml" to a column.
  const ToolChange set = fallback_choose_widgets(tool_with({metric, feeds}),
                                                 ask("the total ml she drank", PatchScope{PatchScope::Control{"m"}}),
                                                 data, {});
  // With a single part as the scope, the change carries that part alone; the table it reads from
  // is not returned.
  ASSERT_EQ(set.widgets.size(), 1u);
  EXPECT_EQ(set.widgets[0].formula, "SUM(feeds.ml)");
}

// The columns a request names for its rows, and the note that says which of
// them a tool built by rule lacks.
TEST(WidgetChoice, ColumnsTheWordsNameThatTheToolLacks) {
  using Texts = std::vector<std::string>;
  // Names are expected in the order they are said, with phrases joined by underscores: "last
  // watered date" becomes "last_watered_date", and "how often to water them" is cut to
  // "how_often". "on a map" and "no map" speak of a part, so they name no column.
  const std::vector<std::pair<std::string_view, Texts>> cases = {
      {"a climbing log of routes I climbed, with the crag, grade and date, on a map", {"crag", "grade", "date"}},
      {"a band's gigs with venue, fee and date", {"venue", "fee", "date"}},
      {"Baby feeds with the time, side and ml", {"time", "side", "ml"}},
      {"plants with their last watered date and how often to water them", {"last_watered_date", "how_often"}},
      {"a log with no map", {}},
      {"just a list of subscriptions", {}},
      // An item that says a column in words names the amount when it speaks
      // of money, and how the rows are ordered is no column.
      {"My car's fuel costs with the year and what I paid, sorted by year", {"year", "amount"}},
      {"lessons with the student, what they owe, newest first", {"student", "amount"}},
      {"books with the author and what I thought of it", {"author"}},
  };
  for (const auto& [words, columns] : cases)
    EXPECT_EQ(quorvel::fallback::columns_named_in_request(words), columns) << words;
  // Built from an empty, untitled tool, so its table is the one the rules start with. The notes
  // below compare the columns the words name with what that table has.
  const ToolChange built = choose(tool_with({}, "Untitled tool"), ask("a band's gigs with venue, fee and date"));
  // Three columns are named, but "date" is missing from the note because the table already has it.
  // With two columns lacking the note says "Type each"; with one, as in the last check, it says
  // "Type it".
  EXPECT_EQ(quorvel::fallback::missing_columns_note(built.widgets, Json::object(), "a band's gigs with venue, fee and date"),
            "Without the model the tool keeps a list of costs, so its table has no column for venue or fee. Type "
            "each into New column under the table and press Add column.");
  // No value, rather than an empty text, when the table already has each column named.
  EXPECT_EQ(quorvel::fallback::missing_columns_note(built.widgets, Json::object(), "costs with the vendor and amount"),
            std::nullopt);
  EXPECT_EQ(quorvel::fallback::missing_columns_note(built.widgets, Json::object(),
                                                    "My car's fuel costs with the year and what I paid, sorted by year"),
            "Without the model the tool keeps a list of costs, so its table has no column for year. Type it into New "
            "column under the table and press Add column.");
}

// The tool already has a kanban, so both "kanban" and "board" add nothing while the timer rule
// still runs. The timer's id ends in 3 because the number counts parts in the tool, not rules that
// fired.
TEST(WidgetChoice, NoSecondPartOfAKind) {
  const ToolChange change =
      choose(tool_with({part("k", "data.kanban"), part("m", "viz.metric")}), ask("kanban board and a timer"));
  EXPECT_EQ(added_types(change, 2), std::vector<std::string>{"action.timer"});
  EXPECT_EQ(change.widgets[2].id, "w_timer_3");
  // A part a rule added counts too: two rules of one kind never happen, but a
  // repeated word adds one part.
  EXPECT_EQ(added_types(choose(three_parts(), ask("map map route gps")), 3), std::vector<std::string>{"data.map"});
}

TEST(WidgetChoice, NextRowStopsAtTheLastRow) {
  // A part at the very bottom: the sum does not wrap to the top.
  const ToolChange change = choose(tool_with({part("low", "viz.metric", 65535, 2)}), ask("a timer"));
  ASSERT_EQ(change.widgets.size(), 2u);
  EXPECT_EQ(change.widgets[1].grid.row, 65535);
  // A sum that still fits is used as it is: 65530 + 3 = 65533, so the limit does not affect rows
  // just short of it.
  const ToolChange near = choose(tool_with({part("low", "viz.metric", 65530, 3)}), ask("a timer"));
  EXPECT_EQ(near.widgets[1].grid.row, 65533);
}

TEST(WidgetChoice, EmptyToolStartsFromTheRuleBlueprint) {
  // The blank canvas has no parts: added parts go to row 4.
  const ToolChange change = choose(tool_with({}), ask("Blank canvas with a kanban and a timer"));
  ASSERT_GE(change.widgets.size(), 2u);
  for (const auto& w : change.widgets) EXPECT_EQ(w.grid.row, 4) << w.id;
  EXPECT_EQ(change.widgets[0].id, "w_kanban_1");
  EXPECT_EQ(change.widgets[1].id, "w_timer_2");
}

TEST(WidgetChoice, StartingPartsWithNotesTakeTheirOwnWords) {
  // The note and the request ask for different figures, an average and the highest. The formula
  // checked below is the average, which shows that under the whole-tool scope a part is worked out
  // from its own note. The capitals show that case is ignored.
  WidgetNode noted = part("n", "viz.metric");
  noted.note = "Average SPEND";
  WidgetNode bare = part("b", "viz.metric");
  const ToolChange change = choose(tool_with({noted, bare}), ask("show the highest"));
  ASSERT_EQ(change.widgets.size(), 2u);
  EXPECT_EQ(change.widgets[0].formula, "AVG(expenses.amount)");
  EXPECT_EQ(change.widgets[0].title, "Average Item Cost");
  EXPECT_FALSE(change.widgets[1].formula) << "a part without a note is left alone";
  EXPECT_TRUE(change.regions.empty());
}

TEST(WidgetChoice, SeededData) {
  // The first line has no figure and gives no row, so the three lines become 2 rows.
  const std::string list = "Groceries\nMilk $3.50\nBread $2.25\n";
  {
    const ToolChange change = choose(three_parts(), ask(list));
    ASSERT_TRUE(change.state_seed.is_object());
    EXPECT_FALSE(change.state_seed.contains("activities"));
    ASSERT_TRUE(change.state_seed.contains("expenses"));
    EXPECT_EQ(change.state_seed["expenses"].size(), 2u);
    // The same rows are stored under both keys, so a part bound to either list shows them.
    EXPECT_TRUE(json_equal(change.state_seed["expenses"], change.state_seed["records"]));
  }
  // Trip words: the rows are seeded as activities as well.
  {
    // The word "trip" in the first line is what adds "activities" here; the priced line alone
    // would fill just "expenses" and "records".
    const ToolChange change = choose(three_parts(), ask("Paid on the trip\nMilk $3.50\n"));
    ASSERT_TRUE(change.state_seed.contains("activities"));
    EXPECT_TRUE(json_equal(change.state_seed["activities"], change.state_seed["expenses"]));
  }
  // Day rows carry "lat".
  {
    const ToolChange change = choose(three_parts(), ask("Day 1, Sep 1, Rome\nDay 2, Sep 2, Florence\n"));
    ASSERT_TRUE(change.state_seed.contains("activities"));
    EXPECT_EQ(change.state_seed["activities"].size(), 2u);
  }
  // A budget figure is a float.
  {
    // The seed is compared as a whole, so this also proves that "budget 5000" is not read as a row
    // of expenses.
    const ToolChange change = choose(three_parts(), ask("budget 5000"));
    EXPECT_TRUE(json_equal(change.state_seed, Json{{"budget_total", 5000.0}})) << change.state_seed.dump();
  }
  // A figure beyond a double's range is stored as null in a new tool; a
  // tool with parts keeps the budget it holds.
  {
    // 400 nines lie far beyond the largest double, about 1.8e308. The key is still stored in a new
    // tool, with null as its value.
    const ToolChange change = choose(tool_with({}), ask("budget " + std::string(400, '9')));
    ASSERT_TRUE(change.state_seed.contains("budget_total"));
    EXPECT_TRUE(change.state_seed["budget_total"].is_null());
    EXPECT_FALSE(choose(three_parts(), ask("budget $" + std::string(400, '9'))).state_seed.contains("budget_total"));
  }
  // Nothing found: an empty object.
  {
    const ToolChange change = choose(three_parts(), ask("just words"));
    EXPECT_TRUE(change.state_seed.is_object() && change.state_seed.empty());
  }
}

// A tool with parts keeps its budget unless the words set the budget
// itself; a figure that only stands near a budget word is something else.
TEST(WidgetChoice, AToolKeepsItsBudgetUnlessTheWordsSetIt) {
  // An empty budget means the key must be missing from the seed, not null, so that the tool's held
  // budget is not overwritten. Figures that count minutes, steps, weeks or charts are no budget
  // even beside "limit", "target" or "budget". Separators and a closing full stop are taken off,
  // so "60,000." gives 60000.
  const struct {
    const char* prompt;
    std::optional<double> budget;
  } cases[] = {
      {"add a pomodoro timer with a 25 minute limit", std::nullopt},
      {"add a timer with a limit of 25 minutes", std::nullopt},
      {"a target of 10000 steps a day", std::nullopt},
      {"show the last 12 weeks against the budget", std::nullopt},
      {"add 3 charts of the budget", std::nullopt},
      {"track the budget", std::nullopt},
      {"budget 5000", 5000.0},
      {"set the budget to 500", 500.0},
      {"Set the budget to 60,000.", 60000.0},
      {"add a pie chart and make my monthly budget $750 please", 750.0},
      {"a monthly budget of $800 for food", 800.0},
      {"$2,000 budget and a board", 2000.0},
      {"add a gauge. Limit: 300 dollars", 300.0},
  };
  for (const auto& c : cases) {
    // Each prompt runs for the whole tool and for part "a" alone, because the budget rule must
    // decide the same way in both scopes.
    for (const PatchScope& scope : {PatchScope{PatchScope::Global{}}, PatchScope{PatchScope::Control{"a"}}}) {
      const ToolChange change = choose(three_parts(), ask(c.prompt, scope));
      if (c.budget) {
        EXPECT_TRUE(json_equal(change.state_seed["budget_total"], Json(*c.budget)))
            << c.prompt << " " << change.state_seed.dump();
      } else {
        EXPECT_FALSE(change.state_seed.contains("budget_total")) << c.prompt << " " << change.state_seed.dump();
      }
    }
  }
}

// A new tool's data views each start with the list they are bound to, so
// that what is typed into one lands there; lists the tool holds are left.
TEST(WidgetChoice, ANewToolHoldsTheListsItsPartsAreBoundTo) {
  // These three lists are already held by the tool, though empty. They must not be seeded again,
  // which the exact comparison at the end of the test checks.
  const Json data = Json{{"activities", Json::array()}, {"expenses", Json::array()}, {"records", Json::array()}};
  const ToolChange change = fallback_choose_widgets(
      tool_with({}, "Lisbon trip"),
      ask("Packing list for a trip to Lisbon: item, how many, packed yes or no. Count how many items are still not "
          "packed."),
      data, {});
  const WidgetNode* checklist = find_type(change, "data.checklist");
  ASSERT_NE(checklist, nullptr);
  // "packing" comes from the request's words and is not among the lists held in the data, so it is
  // the single list the change has to start, as an empty array.
  ASSERT_EQ(checklist->binding_key, "packing");
  EXPECT_TRUE(json_equal(change.state_seed, Json{{"packing", Json::array()}})) << change.state_seed.dump();
}

// The rows of a request are a trip's stops only when its words name a trip,
// an itinerary or a numbered day of one, each as words of their own.
TEST(WidgetChoice, RowsAreATripsStopsOnlyWhenTheWordsNameATrip) {
  // The false cases hide a trip word inside a longer one: "today", "Birthday" and "Monday" hold
  // "day", while "strip" and "tripod" hold "trip". The true cases cover the singular, the plural,
  // "itinerary" and a day with its number.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"Paid today \nMilk $3.50\nBread $2.25\n", false},
      {"Birthday party \nCake $30\nBalloons $12\n", false},
      {"Monday shop \nMilk $3.50\nBread $2.25\n", false},
      {"LED strip lights\nKitchen $40\nHall $25\n", false},
      {"A tripod and lenses\nTripod $90\nLens $300\n", false},
      {"Costs for the trip\nMilk $3.50\nBread $2.25\n", true},
      {"Two trips away\nFuel $60\nTolls $12\n", true},
      {"Our itinerary\nFerry $40\nMuseum $25\n", true},
      {"Spent on day 2:\nFerry $40\nMuseum $25\n", true},
  };
  for (const auto& [words, trip] : cases) {
    const ToolChange change = choose(three_parts(), ask(std::string(words)));
    // Checked first so that a missing "activities" list below is due to the words and not to rows
    // that failed to be read.
    ASSERT_TRUE(change.state_seed.contains("expenses")) << words << change.state_seed.dump();
    EXPECT_EQ(change.state_seed.contains("activities"), trip) << words;
  }
  // A new tool from rows that are no trip is no itinerary.
  const ToolChange fresh = choose(tool_with({}, "Untitled tool"), ask("Paid today \nMilk $3.50\nBread $2.25\n"));
  EXPECT_FALSE(find_type(fresh, "data.timeline")) << "a trip's itinerary for a shopping list";
  EXPECT_FALSE(find_type(fresh, "data.map"));
}

// The pipe that reads rows in comes for a folder, the mail or invoices (and
// their plurals), never for such a word inside a longer word.
TEST(WidgetChoice, ThePipeComesForItsWordsAlone) {
  // The flag says whether a pipe is expected. "voicemails" holds "mail" and "folderol" holds
  // "folder", yet neither counts, while the form "invoiced" does.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"scan my folder", true},       {"the folders of scans", true},  {"take them from my email", true},
      {"two emails a day", true},     {"invoices I sent", true},       {"what I invoiced", true},
      {"a log of my voicemails", false}, {"my folderol", false},       {"a list of jobs", false},
  };
  for (const auto& [words, pipe] : cases)
    EXPECT_EQ(choose(three_parts(), ask(std::string(words))).connector_pipes.empty(), !pipe) << words;
}

TEST(WidgetChoice, AttachedFilesCount) {
  // The prompt holds no word for a pipe or a camera and no figure, so the pipe, the camera and the
  // rows checked below must come from the attached file.
  CompilePatchRequest request = ask("Keep my costs");
  request.attached_files.push_back(BlueprintAttachedFile{"a.txt", "Receipts\nInvoice $12.00\nA photo $3\n", "", ""});
  // A file of nothing but white space adds no rows and does not get in the way of the file before
  // it.
  request.attached_files.push_back(BlueprintAttachedFile{"blank.txt", " \n\t", "", ""});
  const ToolChange change = choose(three_parts(), request);
  EXPECT_EQ(change.connector_pipes.size(), 2u) << "the file's invoice word adds the pipe";
  EXPECT_TRUE(find_type(change, "mobile.camera")) << "the file's photo word adds the camera";
  EXPECT_EQ(find_type(change, "mobile.camera")->note, "Keep my costs") << "the note is the prompt alone";
  ASSERT_TRUE(change.state_seed.contains("expenses"));
  // "Receipts" has no figure and gives no row; the two priced lines do.
  EXPECT_EQ(change.state_seed["expenses"].size(), 2u) << "rows of the file, not of the prompt";

  // Rows come from the files alone when any file gives rows.
  CompilePatchRequest both = ask("Coffee $4\nTea $3\n");
  both.attached_files.push_back(BlueprintAttachedFile{"b.txt", "x\nCake $5\n", "", ""});
  EXPECT_EQ(choose(three_parts(), both).state_seed["expenses"].size(), 1u);
  // When no file gives rows, the whole text is read (prompt, two line feeds, file).
  CompilePatchRequest none = ask("Coffee $4");
  none.attached_files.push_back(BlueprintAttachedFile{"c.txt", "Tea $3", "", ""});
  EXPECT_EQ(choose(three_parts(), none).state_seed["expenses"].size(), 2u);
}

TEST(WidgetChoice, RowsFromAFileAreShownInATable) {
  // A header line and three records. The header names the columns and is not counted, so 3 rows
  // are expected.
  const std::string csv =
      "name,email,joined\nAda,ada@x.org,2024-01-02\nBob,bob@x.org,2024-02-03\nCy,cy@x.org,2024-03-04\n";
  struct Case {
    const char* name;
    AppBlueprint tool;
    std::string prompt;
    bool file;
    std::string title;  // the table's title; empty: no table is added
    // Not looked at in the case without a title, where the loop moves on after counting the
    // tables.
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {"a blank tool and only the file", tool_with({}, "Untitled tool"), "", true, "Members", 3},
      {"parts but no table", tool_with({part("m", "viz.metric", 1, 2)}), "keep these", true, "Members", 3},
      {"rows typed in the request", tool_with({part("m", "viz.metric", 1, 2)}), "Coffee $4\nTea $3\n", false, "Rows",
       2},
      {"a table is there already", three_parts(), "", true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompilePatchRequest request = ask(c.prompt);
    // The title "Members" comes from this path with its folder and extension taken off and a
    // capital put on. Rows typed in the request have no file name to use, so their table is titled
    // "Rows".
    if (c.file) request.attached_files.push_back(BlueprintAttachedFile{"exports/members.csv", csv, "Table", ""});
    const ToolChange change = choose(c.tool, request);
    const auto grids = std::count_if(change.widgets.begin(), change.widgets.end(),
                                     [](const WidgetNode& w) { return w.widget_type == "data.grid"; });
    // One table in every case: either the rule adds it, or the one the tool has is kept and no
    // second is added.
    EXPECT_EQ(grids, 1);
    const WidgetNode* table = find_type(change, "data.grid");
    ASSERT_NE(table, nullptr);
    if (c.title.empty()) continue;
    EXPECT_EQ(table->title, c.title);
    // The first list's rows go into the table's list (the rule path then
    // fits them to the file's columns).
    EXPECT_EQ(table->binding_key, "records");
    ASSERT_TRUE(change.state_seed.contains("records")) << change.state_seed.dump();
    EXPECT_EQ(change.state_seed["records"].size(), c.rows);
    // The table must start below the tool's own parts: row 3 or lower for the metric at row 1 with
    // height 2, and row 1 or lower for the blank tool.
    EXPECT_GE(table->grid.row, next_row_of(c.tool));
  }
}

TEST(WidgetChoice, SourceSinkPipe) {
  // No connectors are passed, so the steps fall back on the built-in ids checked below.
  const ToolChange change = choose(three_parts(), ask("scan my folder"));
  ASSERT_EQ(change.connector_pipes.size(), 2u);
  const auto& source = change.connector_pipes[0];
  const auto& sink = change.connector_pipes[1];
  EXPECT_EQ(source.step_index, 1u);
  EXPECT_EQ(source.connector_id, "fs.scan_directory");
  EXPECT_EQ(source.summary, "Read incoming source files or messages");
  EXPECT_TRUE(source.depends_on.empty());
  EXPECT_EQ(source.raw_intent, "Read source inputs for: scan my folder");
  EXPECT_EQ(sink.step_index, 2u);
  EXPECT_EQ(sink.connector_id, "app.mutate_state");
  EXPECT_EQ(sink.summary, "Append extracted records into tool state");
  // The sink waits for step 1 by naming its output, and its raw intent repeats that name. The
  // number has to match the source's step_index, or the sink would point at a step that does not
  // exist.
  EXPECT_EQ(sink.depends_on, std::vector<std::string>{"$_OUTPUT_1"});
  EXPECT_EQ(sink.raw_intent, "Merge $_OUTPUT_1 into data.json");

  // With connectors passed in and no fs.scan_directory among them, the source takes the first one
  // given, although the sink uses it too. "EMAIL" in capitals asks for the pipe just as "email"
  // does.
  const ToolChange mail = choose(three_parts(), ask("EMAIL"), {connector("app.mutate_state"), connector("fs.x")});
  ASSERT_EQ(mail.connector_pipes.size(), 2u);
  EXPECT_EQ(mail.connector_pipes[0].connector_id, "app.mutate_state");
  EXPECT_EQ(mail.connector_pipes[1].connector_id, "app.mutate_state");

  // A connected source is enough to bring the pipe: the prompt has no word for it, and the scope
  // is a single part rather than the whole tool.
  CompilePatchRequest sourced = ask("nothing", PatchScope{PatchScope::Control{"a"}});
  sourced.connected_sources = {"mail"};
  EXPECT_EQ(choose(three_parts(), sourced, {connector("mail.search_messages")}).connector_pipes[0].connector_id,
            "mail.search_messages");
  EXPECT_TRUE(choose(three_parts(), ask("no words")).connector_pipes.empty());
}

TEST(WidgetChoice, InvoicePreviewFiresPipeAndTheme) {
  // One phrase sets off two separate rules, the preview part and the pipe, since "invoice" also
  // asks for a pipe.
  const ToolChange change = choose(three_parts(), ask("an invoice preview"));
  EXPECT_TRUE(find_type(change, "data.invoice_preview"));
  EXPECT_EQ(change.connector_pipes.size(), 2u);
  EXPECT_FALSE(change.theme) << "a change keeps the tool's look: the words ask for none";
  // On a new tool theme words are matched inside longer words as well, so the "ice" in "invoice"
  // picks a look. The same prompt on a tool with parts, above, does not.
  const ToolChange fresh = choose(tool_with({}), ask("an invoice preview"));
  ASSERT_TRUE(fresh.theme);
  EXPECT_EQ(fresh.theme->id, "nordic-frost") << "a new tool's words: invoice holds ice";
}

// A change by words keeps the tool's look unless the words ask for one.
TEST(WidgetChoice, AChangeTakesALookOnlyWhenItsWordsAskForOne) {
  // A colour alone asks for nothing ("a green tick column"); it takes wording such as "make it",
  // "colours" or "theme", or the look's own name. "a theme for my invoices" has such a word but no
  // look in it, because "ice" inside "invoices" does not count for a change.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
      {"Add a calendar of the invoices by date", std::nullopt},
      {"add a green tick column", std::nullopt},
      {"a price list with trusted suppliers", std::nullopt},
      {"make it green", "emerald-ledger"},
      {"use the nordic frost look", "nordic-frost"},
      {"Nordic Frost please", "nordic-frost"},
      {"a kanban in ocean colours", "ocean-expedition"},
      {"change the theme to something with ice", "nordic-frost"},
      {"a theme for my invoices", std::nullopt},
      // The look words take no "s": "make its" speaks of a part, not of the look.
      {"add a total and make its label green", std::nullopt},
  };
  for (const auto& [words, look] : cases) {
    const ToolChange change = choose(three_parts(), ask(std::string(words)));
    // Comparing presence first, and ending the test on a mismatch, keeps theme->id from being read
    // when no theme was chosen.
    ASSERT_EQ(change.theme.has_value(), look.has_value()) << words;
    if (look) {
      EXPECT_EQ(change.theme->id, *look) << words;
    }
  }
}

TEST(WidgetChoice, RegionScope) {
  AppBlueprint tool = three_parts();
  // The first part gets a title that the formula rule may replace, which the check for "Average
  // Item Cost" relies on.
  tool.widgets[0].title = "Formula";
  // The region lists its parts out of tool order and names one the tool does not have, to show how
  // both are handled.
  tool.regions.push_back(RegionAnnotation{"reg_1", "Top", "old note", {"c", "missing", "a"}, {1, 1, 12, 4}});
  const ToolChange change = choose(tool, ask("Average kanban", PatchScope{PatchScope::Region{"reg_1"}}));
  ASSERT_EQ(change.regions.size(), 1u);
  EXPECT_EQ(change.regions[0].note, "Average kanban");
  // The region keeps its list as it was, "missing" included. The parts returned follow that order,
  // c before a, with the unknown id skipped.
  EXPECT_EQ(change.regions[0].widget_ids, (std::vector<std::string>{"c", "missing", "a"}));
  ASSERT_EQ(change.widgets.size(), 2u) << "no keyword parts outside the whole tool";
  EXPECT_EQ(change.widgets[0].id, "c");
  EXPECT_EQ(change.widgets[1].id, "a");
  // Part a is a metric, so "Average" gives it a formula. Being scoped to a region, the request's
  // words apply to the parts directly, with no note needed beforehand.
  EXPECT_EQ(change.widgets[1].formula, "AVG(expenses.amount)");
  EXPECT_EQ(change.widgets[1].title, "Average Item Cost");
  EXPECT_FALSE(change.description);

  // An unknown region id is no error: no parts and no regions come back, while the two fixed
  // formulas and the title are still filled in.
  const ToolChange missing =
      choose(tool_with({}, "Untitled tool"), ask("kanban in ocean colours", PatchScope{PatchScope::Region{"nope"}}));
  EXPECT_TRUE(missing.widgets.empty());
  EXPECT_TRUE(missing.regions.empty());
  EXPECT_EQ(missing.deterministic_formulas.size(), 2u);
  EXPECT_TRUE(missing.title) << "the title rule still runs";
  EXPECT_FALSE(missing.description);
}

TEST(WidgetChoice, ControlScope) {
  AppBlueprint tool = three_parts();
  // An earlier note and an unrelated prop, set to show that the note is replaced by the new words
  // while the prop survives.
  tool.widgets[1].note = "earlier note";
  tool.widgets[1].props = Json{{"keep", 1}};
  const ToolChange change = choose(tool, ask("Sort by Date", PatchScope{PatchScope::Control{"b"}}));
  ASSERT_EQ(change.widgets.size(), 1u);
  const WidgetNode& w = change.widgets[0];
  EXPECT_EQ(w.note, "Sort by Date");
  EXPECT_EQ(w.id, "b");
  EXPECT_EQ(w.grid, tool.widgets[1].grid);
  EXPECT_EQ(w.widget_type, "data.grid");
  // A table sorts its rows by the column named, over an order picked by a
  // heading.
  EXPECT_TRUE(json_equal(w.props, Json{{"keep", 1}, {"sort", {{"column", "date"}, {"order", "asc"}}}}))
      << w.props.dump();
  // The key names end in the part's id. They are dropped so that an order stored by clicking a
  // heading does not win over the sort now written in the props.
  EXPECT_EQ(change.dropped_state_keys, (std::vector<std::string>{"__sort_b", "__sort_asc_b"}));
  EXPECT_TRUE(change.regions.empty());
  EXPECT_FALSE(change.description);

  // An id the tool does not have gives a change without parts.
  EXPECT_TRUE(choose(tool, ask("x", PatchScope{PatchScope::Control{"zz"}})).widgets.empty());
}

TEST(WidgetChoice, Title) {
  struct Case {
    std::string tool_title;
    std::string prompt;
    bool titled;
  };
  // A title counts as unnamed when it begins with "untitled", whatever its case and leading
  // spaces. "untitle" is too short and "My untitled tool" does not begin with it. A prompt of
  // white space gives nothing to name the tool after, so no title is set even then.
  const std::vector<Case> cases = {
      {"Untitled tool", "Track costs", true},     {"  UNTITLED", "Track costs", true},
      {"untitled", "Track costs", true},          {"untitle", "Track costs", false},
      {"My untitled tool", "Track costs", false}, {"Untitled tool", "   \n ", false},
      {"Renovation", "Track costs", false},
  };
  for (const auto& c : cases) {
    const ToolChange change = choose(tool_with({}, c.tool_title), ask(c.prompt));
    EXPECT_EQ(change.title.has_value(), c.titled) << c.tool_title << " / " << c.prompt;
  }
  EXPECT_EQ(choose(three_parts(), ask("")).title, std::nullopt);
  // The spaces and the number "12." at the front are taken off, the text stops at the comma, and
  // the first letter is made a capital.
  EXPECT_EQ(choose(tool_with({}, "Untitled tool"), ask("  12. track my renovation costs, weekly")).title,
            "Track my renovation costs");
}

TEST(WidgetChoice, TheBannerOfANewlyNamedToolShowsItsNewName) {
  struct Case {
    std::string tool_title;
    std::string prompt;
    std::string banner;
  };
  // The first name is cut short after "costs" and the second stops at its comma. The third tool
  // already has a name, so its banner shows that name and not the request.
  const std::vector<Case> cases = {
      {"Untitled tool", "A renovation budget tracker with costs per room", "A renovation budget tracker with costs"},
      {"Untitled tool", "a weekend trip to the coast, with stops", "A weekend trip to the coast"},
      {"Kitchen works", "track my renovation costs", "Kitchen works"},
  };
  for (const auto& c : cases) {
    const ToolChange change = choose(tool_with({}, c.tool_title), ask(c.prompt));
    const WidgetNode* banner = find_type(change, "text.banner");
    ASSERT_NE(banner, nullptr) << c.prompt;
    EXPECT_EQ(banner->title, c.banner) << c.prompt;
    // A change without a title means the tool keeps its own, so value_or gives the name the tool
    // will have in either case.
    EXPECT_EQ(change.title.value_or(c.tool_title), c.banner) << "the tool and its banner share one name";
  }
}

TEST(WidgetChoice, Description) {
  const AppBlueprint fresh = tool_with({});
  // The carriage return of a Windows line ending is dropped along with the line feed.
  EXPECT_EQ(choose(fresh, ask("First line\r\nsecond")).description, "First line");
  EXPECT_EQ(choose(fresh, ask("  spaced  ")).description, "  spaced  ") << "not trimmed";
  // A request whose first line is empty gives an empty description, not a missing one. White space
  // alone, as in the next check, gives none.
  EXPECT_EQ(choose(fresh, ask("\nafter a line feed")).description, "");
  EXPECT_FALSE(choose(fresh, ask(" \t\n")).description);
  std::string long_line;
  for (int i = 0; i < 150; ++i) long_line += "\xC3\xA9";  // two bytes each
  const auto clipped = choose(fresh, ask(long_line)).description;
  ASSERT_TRUE(clipped);
  // 150 characters of 2 bytes make 300 bytes. Cutting at 140 characters leaves 280 bytes and does
  // not split a character in half.
  EXPECT_EQ(clipped->size(), 280u) << "140 characters, not bytes";
  // A change of a tool that has parts keeps the tool's own description.
  EXPECT_FALSE(choose(three_parts(), ask("Add column: notes")).description);
}

TEST(WidgetChoice, WhetherAChangesWordsMeetARule) {
  AppBlueprint noted = three_parts();
  noted.widgets[0].note = "the total and the gst";  // the notes' own formulas are not what was asked
  // The donut is already there, so "a pie of the spending" adds no part and meets no rule, while
  // "add a pie chart" does on the tool without one.
  AppBlueprint with_donut = three_parts();
  with_donut.widgets.push_back(part("d", "viz.donut", 6, 2));
  AppBlueprint untitled = three_parts();
  untitled.title = "Untitled tool";
  struct Case {
    std::string_view what;
    AppBlueprint tool;
    CompilePatchRequest request;
    bool meets;
  };
  // "add a column for notes" appears four times with different answers. No keyword rule knows the
  // words, so an ordinary tool gives false; an untitled tool, a tool without parts or a single
  // part as the scope turns the same words into true.
  const std::vector<Case> cases = {
      {"unknown words", noted, ask("add a column for notes"), false},
      {"blank words", noted, ask("  "), false},
      {"a kind the tool already has", with_donut, ask("a pie of the spending"), false},
      {"a keyword part", noted, ask("add a pie chart"), true},
      {"rows in the words", noted, ask("Groceries\nMilk $3.50\nBread $2.25\n"), true},
      {"a budget", noted, ask("a budget of $5000"), true},
      {"a pipe", noted, ask("take them from my email"), true},
      {"a theme", noted, ask("make it green"), true},
      {"a name for an untitled tool", untitled, ask("add a column for notes"), true},
      {"a new tool", tool_with({}), ask("add a column for notes"), true},
      {"a part's scope", noted, ask("add a column for notes", PatchScope{PatchScope::Control{"a"}}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quorvel::fallback::fallback_words_meet_a_rule(c.tool, c.request, {}), c.meets) << c.what;
  }
}

TEST(WidgetChoice, EmptyRequest) {
  // An empty prompt on a tool with parts shows what a change holds when no rule fires: the tool's
  // own parts and the two fixed formulas, with everything else empty or unset.
  const ToolChange change = choose(three_parts(), ask(""));
  EXPECT_EQ(change.widgets.size(), 3u) << "the starting parts only";
  EXPECT_TRUE(change.state_seed.is_object() && change.state_seed.empty());
  EXPECT_TRUE(change.connector_pipes.empty());
  EXPECT_EQ(change.deterministic_formulas.size(), 2u);
  EXPECT_FALSE(change.title);
  EXPECT_FALSE(change.description);
  EXPECT_FALSE(change.theme);
  EXPECT_TRUE(change.dropped_state_keys.empty());
  EXPECT_TRUE(change.notes.empty());
  EXPECT_TRUE(change.removed_widget_ids.empty());
  EXPECT_FALSE(change.pages);
  EXPECT_FALSE(change.icon);
  EXPECT_FALSE(change.notify_flagged);
}

// Checks the two formulas that come with a change whatever was asked, and their order. A failed
// ASSERT in a helper leaves the helper alone, not the calling test, so the caller goes on with its
// next round; "where" prints the prompt at fault.
void expect_fixed_formulas(const ToolChange& change, std::string_view where) {
  ASSERT_EQ(change.deterministic_formulas.size(), 2u) << where;
  const auto& sum = change.deterministic_formulas[0];
  const auto& gst = change.deterministic_formulas[1];
  EXPECT_EQ(sum, (quorvel::core::DeterministicFormula{"f_sum_amount", "total_spent", "SUM(expenses.amount)",
                                                      "The sum of every amount"}))
      << where;
  // Amounts include the 10% tax, so the tax is one eleventh of the sum: 110 / 11 gives 10.00,
  // rounded to 2 places.
  EXPECT_EQ(gst, (quorvel::core::DeterministicFormula{"f_gst_calc", "gst_total", "ROUND(SUM(expenses.amount) / 11, 2)",
                                                      "10% GST calculation"}))
      << where;
}

TEST(WidgetChoice, AnyRequestGivesAChangeWithTheTwoFormulas) {
  // Random requests in every scope on tools with and without parts.
  std::uint64_t seed = 42;
  const auto next = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // Returns the upper 31 bits. In a generator that wraps at a power of two the low bits repeat
    // after short cycles, which would make draws such as next() % 2 follow a pattern.
    return seed >> 33;
  };
  // Pieces that reach different rules when joined: part words, day and date fragments, amounts,
  // column separators, a number too large for 64 bits, a two-byte character and a lone byte that
  // is not valid UTF-8.
  const std::vector<std::string> words = {"kanban",
                                          "invoice",
                                          "Day 1,",
                                          "Sep 3,",
                                          "$12",
                                          ",",
                                          "|",
                                          "\t",
                                          "\n",
                                          "budget",
                                          "99999999999999999999999",
                                          "\xC3\xA9",
                                          "\xFF",
                                          "untitled",
                                          "map",
                                          "trip",
                                          " ",
                                          "---",
                                          "temp 3-4",
                                          "gst"};
  for (int round = 0; round < 300; ++round) {
    std::string prompt;
    // From 0 to 29 pieces, so empty prompts occur as well. The pieces are joined without spaces,
    // which also makes run-together words such as "kanbanmap".
    const std::size_t n = next() % 30;
    for (std::size_t i = 0; i < n; ++i) prompt += words[next() % words.size()];
    PatchScope scope;
    switch (next() % 3) {
      case 0: scope.value = PatchScope::Global{}; break;
      case 1: scope.value = PatchScope::Region{"reg_1"}; break;
      default: scope.value = PatchScope::Control{"a"}; break;
    }
    // The empty tool has neither "a" nor "b", so the region and part scopes then point at parts
    // that do not exist, a case the rules have to get through as well.
    AppBlueprint tool = next() % 2 ? three_parts() : tool_with({}, "Untitled");
    tool.regions.push_back(RegionAnnotation{"reg_1", "R", "", {"a", "b"}, {}});
    CompilePatchRequest request = ask(prompt, scope);
    // The file holds the prompt twice, so its text brings the same rows and words again alongside
    // the prompt's own.
    if (next() % 2) request.attached_files.push_back(BlueprintAttachedFile{"f", prompt + "\n" + prompt, "", ""});
    const ToolChange change = choose(tool, request);
    expect_fixed_formulas(change, prompt);
    EXPECT_TRUE(change.state_seed.is_object());
  }
}

}  // namespace
