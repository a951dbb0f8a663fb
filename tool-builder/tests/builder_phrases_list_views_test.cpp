// The rule steps on a tool just built: views that can show nothing taken
// off, the rows of an attached table put under the first list, the parts of
// lists with pages of their own fitted, and a blank description filled.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using phrases_test::compact;
using phrases_test::parse;

// The props start as an empty object, so a part that a step left alone still prints as "{}". The
// tests below rely on that to show that nothing was touched.
core::WidgetNode list_part(std::string type, std::string key) {
  core::WidgetNode w;
  w.widget_type = std::move(type);
  w.binding_key = std::move(key);
  w.props = Value::object();
  return w;
}

// Always holds a table; the optional is there to fit the parameter of the call. The flag chooses
// between a file whose rows are loaded and one that serves as an example. The column is named
// "unit price" while the row uses the key "unit_price", so the tests also see the name turned into
// a key.
std::optional<builder::FileTable> with_table(bool from_rows) {
  builder::FileTable table;
  table.columns = {Value{{"name", "item"}, {"holds", "text"}}, Value{{"name", "unit price"}, {"holds", "money"}}};
  table.rows = {Value{{"id", "row-1-abcd"}, {"item", "Tea"}, {"unit_price", 3.5}}};
  table.load_rows = from_rows;
  return table;
}

// The heading comes first, so the first table is the part at index 1 and not the first part of the
// tool. "bills" is its list, and "expenses" belongs to the second table.
core::ToolChange built_tool(Value state) {
  core::ToolChange tool;
  tool.widgets = {list_part("text.heading", ""), list_part("data.grid", "bills"), list_part("data.grid", "expenses")};
  tool.state_seed = std::move(state);
  return tool;
}

// The seed has no "bills" at first, and the list is created with the file's row. "expenses" and
// "activities" are emptied, while "records", which holds an object, and "other" keep their values.
// The money column ends up in both money_columns and number_columns.
TEST(EnsureFirstListRows, RowsOfARowsFileGoUnderTheFirstTablesList) {
  core::ToolChange tool = built_tool(parse(R"({"expenses": [1, 2], "records": {"keep": true},
                                                  "activities": [3], "other": [4]})"));
  builder::ensure_first_list_rows(with_table(true), Value::object(), tool);
  EXPECT_EQ(compact(tool.state_seed),
            R"({"activities":[],"bills":[{"id":"row-1-abcd","item":"Tea","unit_price":3.5}],"expenses":[],)"
            R"("other":[4],"records":{"keep":true}})");
  // The first table follows the file's columns; the other list's table is
  // left alone.
  EXPECT_EQ(compact(tool.widgets[1].props),
            R"({"columns":["item","unit_price"],"money_columns":["unit_price"],"number_columns":["unit_price"]})");
  EXPECT_EQ(compact(tool.widgets[2].props), "{}");
}

// With load_rows off, the row of the file must not get into the tool, and the 9 seeded under
// "bills" goes too. The columns are still taken over, so the table has the shape of the example.
TEST(EnsureFirstListRows, AnExampleFileLeavesAnEmptyListAndStillEmptiesTheMainLists) {
  core::ToolChange tool = built_tool(parse(R"({"bills": [9], "expenses": [1], "records": {"keep": 1}})"));
  builder::ensure_first_list_rows(with_table(false), Value(), tool);
  EXPECT_EQ(compact(tool.state_seed), R"({"bills":[],"expenses":[],"records":{"keep":1}})");
  EXPECT_EQ(compact(tool.widgets[1].props["columns"]), R"(["item","unit_price"])");
}

// Neither null nor an array can hold lists by key, so either is replaced by an object and the 1 in
// the array is dropped. "expenses" does not appear in the result: a main list is emptied where it
// exists, not added.
TEST(EnsureFirstListRows, DataThatIsNoObjectBecomesOne) {
  core::ToolChange tool = built_tool(Value());
  builder::ensure_first_list_rows(with_table(true), Value(), tool);
  EXPECT_EQ(compact(tool.state_seed), R"({"bills":[{"id":"row-1-abcd","item":"Tea","unit_price":3.5}]})");
  core::ToolChange listed = built_tool(Value::array({1}));
  builder::ensure_first_list_rows(with_table(false), Value(), listed);
  EXPECT_EQ(compact(listed.state_seed), R"({"bills":[]})");
}

// The seed holds a filled "expenses" list, which the step empties when it does its work. Finding
// [1] still there shows that the step left before changing anything. A first table with an empty
// key ends it too, and the second table is not tried in its place.
TEST(EnsureFirstListRows, CasesThatChangeNothing) {
  struct Case {
    const char* what;
    std::optional<builder::FileTable> table;
    Value current;
    std::vector<core::WidgetNode> parts;
  };
  const std::vector<Case> cases = {
      {"no table", std::nullopt, Value::object(), {list_part("data.grid", "bills")}},
      {"no table part", with_table(true), Value::object(), {list_part("data.checklist", "bills")}},
      {"a first table without a list key",
       with_table(true),
       Value::object(),
       {list_part("data.grid", ""), list_part("data.grid", "bills")}},
      // A second build with the same file does not add its rows twice.
      {"rows already there", with_table(true), parse(R"({"bills": [{"id": "x"}]})"), {list_part("data.grid", "bills")}},
  };
  for (const Case& c : cases) {
    core::ToolChange tool;
    tool.widgets = c.parts;
    tool.state_seed = parse(R"({"expenses": [1]})");
    // The existing rows are looked for in the current data, passed separately from the seed of the
    // tool being built.
    builder::ensure_first_list_rows(c.table, c.current, tool);
    EXPECT_EQ(compact(tool.state_seed), R"({"expenses":[1]})") << c.what;
    for (const auto& w : tool.widgets) EXPECT_EQ(compact(w.props), "{}") << c.what;
  }
}

// Only a filled array under the list's key counts as rows already there. An empty array, an
// object, a string, or data that is itself an array all let the file's row in, so the list ends up
// with one entry.
TEST(EnsureFirstListRows, AnEmptyOrOtherCurrentValueDoesNotCountAsRows) {
  for (const char* current : {R"({"bills": []})", R"({"bills": {"a": 1}})", R"({"bills": "rows"})", "[1]"}) {
    core::ToolChange tool = built_tool(Value::object());
    builder::ensure_first_list_rows(with_table(true), parse(current), tool);
    EXPECT_EQ(tool.state_seed["bills"].size(), 1U) << current;
  }
}

// Every part starts on the same grid place, so a part found elsewhere afterwards has been laid out
// again.
core::WidgetNode view(std::string id, std::string type, std::string key, std::string title = "") {
  core::WidgetNode w = list_part(std::move(type), std::move(key));
  w.id = std::move(id);
  w.title = std::move(title);
  w.grid = core::WidgetGridRect{1, 1, 6, 2};
  return w;
}

// The id is derived from the key, so two tables made for one list share an id until a test changes
// it.
core::WidgetNode table_of(std::string key, std::string props) {
  const std::string id = "grid-" + key;
  core::WidgetNode w = view(id, "data.grid", key);
  w.props = parse(props);
  return w;
}

// "expenses" has one number column and no date, so the scatter and the calendar on it go. "trips"
// has a date column and keeps its timeline. The calendar on "unknown" stays, as no table tells
// what that list holds.
TEST(AddDateViews, ViewsThatCanShowNothingGo) {
  quorvel::testing::TempDir dir;
  // Declared after the directory and so destroyed before it: the variable stops pointing at the
  // file before the directory is cleaned up.
  quorvel::testing::EnvGuard trace("QUORVEL_BUILD_TRACE", (dir / "t.jsonl").string());
  core::ToolChange tool;
  tool.widgets = {table_of("expenses", R"({"columns":["item","amount"],"number_columns":["amount"]})"),
                  table_of("trips", R"({"columns":["when","km","cost"],"number_columns":["km","cost"],
                                        "date_columns":["when"]})"),
                  view("g", "viz.gauge", "nowhere", "Spent"),
                  view("s", "viz.scatter", "expenses", "Spread"),
                  view("c", "data.calendar", "expenses", "When"),
                  view("t", "data.timeline", "trips", "Trips"),
                  view("p", "viz.progress", "trips"),
                  view("k", "data.calendar", "unknown", "Kept")};
  // A formula set beforehand must survive. The progress part moves from index 6 to index 4 once
  // two parts are gone, which is where it is checked.
  tool.widgets[6].formula = "SUM(trips.km)";
  builder::add_date_views(tool);
  std::vector<std::string> ids;
  for (const auto& w : tool.widgets) ids.push_back(w.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"grid-expenses", "grid-trips", "g", "t", "p", "k"}));
  // A gauge whose list no table shows is measured against the first one.
  EXPECT_EQ(tool.widgets[2].formula, "SUM(expenses.amount)");
  EXPECT_EQ(tool.widgets[4].formula, "SUM(trips.km)");
  // The parts taken off are written as one line for the whole step, in the order they had in the
  // tool.
  EXPECT_EQ(quorvel::testing::read_file(dir / "t.jsonl"),
            "{\"parts\":[\"viz.scatter: Spread\",\"data.calendar: When\"],\"step\":\"views_left_out\"}\n");
  // The fourth part left is the second one in the second row. With parts 6 wide and 2 high, that
  // is column 1 + 6 = 7 and row 1 + 2 = 3.
  EXPECT_EQ(tool.widgets[3].grid, (core::WidgetGridRect{7, 3, 6, 2}));  // laid out again
}

// The "notes" table has no number column, so the bullet has nothing to measure. In the second tool
// the grid has a single column and does not count as a table, so the step ends early: the gauge
// stays, without a formula.
TEST(AddDateViews, AGaugeWithoutNumbersGoesAndNothingChangesWithoutTables) {
  core::ToolChange tool;
  tool.widgets = {table_of("notes", R"({"columns":["what","when"]})"), view("b", "viz.bullet", "notes")};
  builder::add_date_views(tool);
  EXPECT_EQ(tool.widgets.size(), 1u);
  core::ToolChange bare;
  bare.widgets = {table_of("x", R"({"columns":["only"]})"), view("g", "viz.gauge", "x")};
  builder::add_date_views(bare);
  EXPECT_EQ(bare.widgets.size(), 2u);
  EXPECT_EQ(bare.widgets[1].formula, std::nullopt);
}

// Both tables start on the same key, and the plan is matched to them by page. The first list keeps
// "expenses", while the second moves to "rows_Trips" so that the two no longer share their rows.
// "Solo", with one column and no table on a page of that name, adds no key to the data.
TEST(AddMenuPartsForLists, ListsWithPagesOfTheirOwn) {
  core::ToolChange tool;
  core::WidgetNode main = table_of("expenses", R"({"columns":["a","b"],"page":"Spending"})");
  core::WidgetNode other = table_of("expenses", R"({"columns":["a","b"],"page":"Trips"})");
  // table_of() gave both tables the id "grid-expenses", so the second needs one of its own.
  other.id = "grid-trips";
  tool.widgets = {main, other};
  tool.state_seed = parse(R"({"rows_Trips": [1]})");
  const std::vector<builder::PlannedList> lists{
      {"Spending", {Value{{"name", "item"}, {"holds", "text"}}, Value{{"name", "cost"}, {"holds", "money"}}}},
      {"Trips", {Value{{"name", "place"}, {"holds", "text"}}, Value{{"name", "km"}, {"holds", "number"}}}},
      {"Solo", {Value{{"name", "only"}, {"holds", "text"}}}}};
  builder::add_menu_parts_for_lists(tool, lists, false, nullptr);
  EXPECT_EQ(tool.widgets[0].binding_key, "expenses");
  EXPECT_EQ(compact(tool.widgets[0].props["columns"]), R"(["item","cost"])");
  EXPECT_EQ(tool.widgets[1].binding_key, "rows_Trips");
  EXPECT_EQ(compact(tool.widgets[1].props["columns"]), R"(["place","km"])");
  EXPECT_EQ(compact(tool.state_seed), R"({"rows_Trips":[1]})");  // a key already there keeps its value

  core::ToolChange outlined;
  outlined.widgets = {table_of("expenses", R"({"columns":["a","b"]})")};
  const Value outline = parse(R"({"columns":[{"name":"item","holds":"text"},{"name":"price","holds":"money"}]})");
  // With no planned lists the outline supplies the columns of the one table. No new list is
  // needed, so the seed stays null.
  builder::add_menu_parts_for_lists(outlined, {}, false, &outline);
  EXPECT_EQ(compact(outlined.widgets[0].props["columns"]), R"(["item","price"])");
  EXPECT_TRUE(outlined.state_seed.is_null());
}

// An empty or blank description, or one that begins with "Blank canvas", may be replaced. The new
// text is cut to 140 characters and given a full stop unless it has one, so 200 letters become 140
// and a stop.
TEST(TitleFromRequestIfBlank, PlaceholdersAndAboutTexts) {
  const std::string about(200, 'x');
  const struct {
    std::string current;
    std::string about;
    std::optional<std::string> description;
  } cases[] = {
      {"", "Tracks the plants I water.", "Tracks the plants I water."},
      {"Blank canvas and more words", "Tracks plants", "Tracks plants."},
      {" Blank canvas", "Tracks plants", std::nullopt},  // a leading blank: not a placeholder
      {"A tool of mine", "Tracks plants", std::nullopt},
      {"   ", about, std::string(140, 'x') + "."},
      {"", "   ", std::nullopt},
  };
  for (const auto& c : cases) {
    core::ToolChange tool;
    core::AppBlueprint current;
    current.description = c.current;
    // The result goes into the tool's change and not into the current blueprint. An unset
    // description there means that the old one is kept.
    builder::title_from_request_if_blank(tool, current, c.about);
    EXPECT_EQ(tool.description, c.description) << c.current;
  }
}

}  // namespace
