// The rows of an attached table put under the first list of a tool just
// built.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
namespace engine = quorvel::engine;
using Value = core::json::Value;

// Object keys come out in alphabetical order, so the expected texts below list "activities" before
// "bills" whatever order the seed was written in.
std::string compact(const Value& value) { return core::json::to_text(value).value(); }
Value parse(std::string_view text) { return core::json::parse(text).value(); }

// Props start as an empty object rather than null, so a part nobody touched prints as {}, which
// later checks rely on.
core::WidgetNode part(std::string type, std::string key) {
  core::WidgetNode w;
  w.widget_type = std::move(type);
  w.binding_key = std::move(key);
  w.props = Value::object();
  return w;
}

// One table, two readings: with from_rows true its row is data to keep, with false it is only an
// example. The column name "unit price" has a space while the row stores "unit_price", so results
// show the key form.
engine::AttachedFilesOutcome with_table(bool from_rows) {
  engine::AttachedFilesOutcome outcome;
  engine::AttachedTable table;
  table.columns = {Value{{"name", "item"}, {"holds", "text"}}, Value{{"name", "unit price"}, {"holds", "money"}}};
  table.rows = {Value{{"id", "row-1-abcd"}, {"item", "Tea"}, {"unit_price", 3.5}}};
  outcome.first_table = table;
  outcome.first_table_from_rows = from_rows;
  return outcome;
}

// A heading stands before the tables, so the first table is widgets[1], bound to "bills", and
// widgets[2] is the table that must stay as it was.
engine::ToolChange built_tool(Value state) {
  engine::ToolChange tool;
  tool.widgets = {part("text.heading", ""), part("data.grid", "bills"), part("data.grid", "expenses")};
  tool.state_seed = std::move(state);
  return tool;
}

// "bills" is missing from the seed and gets created with the row. "expenses" and "activities" are
// emptied, while "other" and the object under "records" keep their contents.
TEST(EnsureFirstListRows, RowsOfARowsFileGoUnderTheFirstTablesList) {
  engine::ToolChange tool = built_tool(parse(R"({"expenses": [1, 2], "records": {"keep": true},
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

// With rows that are only examples, the seeded 9 under "bills" gives way to an empty list instead
// of the Tea row, yet the table still takes the file's columns.
TEST(EnsureFirstListRows, AnExampleFileLeavesAnEmptyListAndStillEmptiesTheMainLists) {
  engine::ToolChange tool = built_tool(parse(R"({"bills": [9], "expenses": [1], "records": {"keep": 1}})"));
  builder::ensure_first_list_rows(with_table(false), Value(), tool);
  EXPECT_EQ(compact(tool.state_seed), R"({"bills":[],"expenses":[],"records":{"keep":1}})");
  EXPECT_EQ(compact(tool.widgets[1].props["columns"]), R"(["item","unit_price"])");
}

// A null state and an array state are both replaced by an object that holds just the first table's
// list.
TEST(EnsureFirstListRows, DataThatIsNoObjectBecomesOne) {
  engine::ToolChange tool = built_tool(Value());
  builder::ensure_first_list_rows(with_table(true), Value(), tool);
  EXPECT_EQ(compact(tool.state_seed), R"({"bills":[{"id":"row-1-abcd","item":"Tea","unit_price":3.5}]})");
  engine::ToolChange listed = built_tool(Value::array({1}));
  builder::ensure_first_list_rows(with_table(false), Value(), listed);
  EXPECT_EQ(compact(listed.state_seed), R"({"bills":[]})");
}

// Each case breaks one condition for adding rows. In the third, a later table does have a key, but
// the first table decides.
TEST(EnsureFirstListRows, CasesThatChangeNothing) {
  struct Case {
    const char* what;
    engine::AttachedFilesOutcome outcome;
    Value current;
    std::vector<core::WidgetNode> parts;
  };
  const std::vector<Case> cases = {
      {"no table", engine::AttachedFilesOutcome{}, Value::object(), {part("data.grid", "bills")}},
      {"no table part", with_table(true), Value::object(), {part("data.checklist", "bills")}},
      {"a first table without a list key", with_table(true), Value::object(),
       {part("data.grid", ""), part("data.grid", "bills")}},
      // A second build with the same file does not add its rows twice.
      {"rows already there", with_table(true), parse(R"({"bills": [{"id": "x"}]})"), {part("data.grid", "bills")}},
  };
  for (const Case& c : cases) {
    engine::ToolChange tool;
    tool.widgets = c.parts;
    // The seed holds a filled "expenses" list on purpose: the calls in the tests above empty it,
    // so finding the 1 still there proves the call stopped before any change.
    tool.state_seed = parse(R"({"expenses": [1]})");
    builder::ensure_first_list_rows(c.outcome, c.current, tool);
    EXPECT_EQ(compact(tool.state_seed), R"({"expenses":[1]})") << c.what;
    for (const auto& w : tool.widgets) EXPECT_EQ(compact(w.props), "{}") << c.what;
  }
}

// Only a filled array under "bills" counts as rows already there. An empty array, an object, a
// string, or a current value that is itself an array still lets the file's row in.
TEST(EnsureFirstListRows, AnEmptyOrOtherCurrentValueDoesNotCountAsRows) {
  for (const char* current : {R"({"bills": []})", R"({"bills": {"a": 1}})", R"({"bills": "rows"})", "[1]"}) {
    engine::ToolChange tool = built_tool(Value::object());
    builder::ensure_first_list_rows(with_table(true), parse(current), tool);
    EXPECT_EQ(tool.state_seed["bills"].size(), 1U) << current;
  }
}

}  // namespace
