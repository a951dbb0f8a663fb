// A change that adds a list or a view: a new list takes the first table's
// place and page and the columns the model names, under the first free key;
// a view copies a table of the same list with its own filter and order from
// the decisions and the date words. An added part is sorted out by its words
// (a second table, a new list, a search box the table has, a history list)
// before a library part is chosen, placed and fitted to its table.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "builder_changes_support.hpp"
#include "quorvel/builder/changes/new_lists.hpp"

namespace changes_lists_test {

using namespace decisions_test;

// Both columns are answered as text, yet the first test expects "done" to come out as a tick
// column, so the kind has to be corrected from the column's name.
constexpr const char* kTickColumns = R"({"columns":[{"holds":"text","name":"walk"},{"holds":"text","name":"done"}]})";
// Two columns is the smallest answer that still makes a list; the one-column case further down
// makes none. Tests that care about keys, ids or pages rather than columns use this answer.
constexpr const char* kTwoColumns =
    R"({"columns":[{"holds":"text","name":"walk"},{"holds":"text","name":"walked_on_date"}]})";

// Returns a pointer into the vector passed in, so it holds only until that vector grows or goes
// away. An unknown id gives nullptr; tests that dereference the result directly look up an id they
// put in themselves.
const core::WidgetNode* find(const std::vector<core::WidgetNode>& parts, std::string_view id) {
  for (const core::WidgetNode& w : parts)
    if (w.id == id) return &w;
  return nullptr;
}

// Pads a tool to a wanted number of parts, because the number in a new table's id follows from
// that count: five parts lead to w_grid_7, six to w_grid_8. The fillers are notes, so they never
// serve as a table to copy from.
std::vector<core::WidgetNode> filler_parts(std::size_t count) {
  std::vector<core::WidgetNode> parts;
  for (std::size_t i = 0; i < count; ++i) parts.push_back(part("w_note_" + std::to_string(i + 1), "text.note", "N"));
  return parts;
}

// A table with a place, a locked title, a note and a formula, so that a test can tell what a new
// table or a view carries over from it and what it drops. The height of 6 matters: a new list is
// expected to come out with 3.
core::WidgetNode placed_table(std::string_view props) {
  core::WidgetNode t = table("w_grid_1", "jobs", "Jobs", props);
  t.grid = core::WidgetGridRect{2, 4, 8, 6};
  t.title_locked = true;
  t.note = "mine";
  t.formula = "SUM(jobs.price)";
  return t;
}

// Leaves state_seed at its default, which is null; the tests of failed plans count on that to show
// that nothing was written.
b::ToolBuildResult result_of(std::vector<core::WidgetNode> parts) {
  b::ToolBuildResult result;
  result.widgets = std::move(parts);
  return result;
}

// Runs the plan to its end and tells whether a list was made. The result is changed in place: on
// success the new table is its last part and its state seed has the new key. A null data pointer
// stands for a tool without stored data.
bool new_list(b::ModelAccess& model, b::ToolBuildResult& result, std::string_view text = "a log of walks",
              bool activities = false, const json::Value* data = nullptr) {
  return run(b::plan_new_list(model, "Walking with the dog", text, result, activities, data));
}

// ---- a new list -------------------------------------------------------------------

TEST(ChangeNewList, TheTableTakesTheTemplatesPlaceAndPageOnly) {
  // Has to exist before the plan runs, since the add_list line is read from it at the end of the
  // test.
  Trace trace;
  ScriptedModel model;
  model.answer("table_columns", kTickColumns);
  std::vector<core::WidgetNode> parts = filler_parts(4);
  // The table goes in second, behind a note, so the template has to be found by being a table and
  // not by being the first part.
  parts.insert(parts.begin() + 1,
               placed_table(R"({"columns":["job","price"],"only":{"column":"job","when":"filled","value":""},)"
                            R"("page":"p2","row_buttons":[{"label":"Go"}],"sort":{"column":"job","order":"asc"}})"));
  b::ToolBuildResult result = result_of(parts);
  // The doubled blank and the line break are deliberate: the question to the model is checked
  // further down for the same words with single blanks.
  ASSERT_TRUE(new_list(model, result, "a log of  walks\nwith the dog"));

  ASSERT_EQ(result.widgets.size(), 6u);
  const core::WidgetNode& made = result.widgets.back();
  // The tool had five parts, and the first number tried for the id is the part count plus two,
  // hence 7. The key counts on its own and starts at rows_list_2.
  EXPECT_EQ(made.id, "w_grid_7");
  EXPECT_EQ(made.binding_key, "rows_list_2");
  EXPECT_EQ(made.widget_type, "data.grid");
  EXPECT_EQ(made.title, "Walks");
  EXPECT_FALSE(made.title_locked);
  EXPECT_EQ(made.note, std::nullopt);
  EXPECT_EQ(made.formula, std::nullopt);
  // Column, row and width are the template's {2, 4, 8}; the last number drops from 6 to 3.
  EXPECT_EQ(made.grid, (core::WidgetGridRect{2, 4, 8, 3}));
  // The page stays; the template's filter, order and buttons do not. The
  // columns are the named ones, a date column by its name.
  EXPECT_EQ(compact(made.props),
            R"({"columns":["walk","done"],"number_columns":[],"page":"p2","tick_columns":["done"]})");
  // The new key starts as an empty array in the seed, so the table has a list to show before any
  // row is added.
  EXPECT_EQ(compact(result.state_seed), R"({"rows_list_2":[]})");
  // Compares with the copy kept in parts, which the plan never saw, so any change made to the
  // template itself would show here.
  EXPECT_TRUE(core::records_equal(result.widgets[1], parts[1]));

  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_NE(model.asks[0].user.find("A new list this tool is to keep as well: a log of walks with the dog"),
            std::string::npos);
  const auto lines = trace.step("add_list");
  ASSERT_EQ(lines.size(), 1u);
  // The trace reports the kinds after they were corrected: "done" was answered as text and is
  // logged as a tick.
  EXPECT_EQ(compact(lines[0]), R"({"columns":[{"holds":"text","name":"walk"},{"holds":"tick","name":"done"}],)"
                               R"("list":"rows_list_2","step":"add_list","title":"Walks"})");
}

// The three props are an empty page, a page that is a number, and props that are an array and so
// have no members at all. In each case the list is still made, just without a page.
TEST(ChangeNewList, APageThatIsNoTextOrEmptyIsLeftBehindToo) {
  for (const char* props : {R"({"columns":["job"],"page":""})", R"({"columns":["job"],"page":3})", R"([1])"}) {
    ScriptedModel model;
    model.answer("table_columns", kTwoColumns);
    b::ToolBuildResult result = result_of({placed_table(props)});
    ASSERT_TRUE(new_list(model, result)) << props;
    EXPECT_FALSE(result.widgets.back().props.contains("page")) << props;
  }
}

// Key and id move on as a pair, and both names are checked against the ids and the binding keys of
// all parts. With five parts the pairs are rows_list_2 with w_grid_7, then rows_list_3 with
// w_grid_8, then rows_list_4 with w_grid_9. One clash in a pair skips both of its names, so a
// taken w_grid_7 also passes over rows_list_2.
TEST(ChangeNewList, TheFirstKeyAndIdThatNoPartUses) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> taken;  // id, binding key of further parts
    const char* key;
    const char* id;
  } cases[] = {
      {"nothing taken", {}, "rows_list_2", "w_grid_7"},
      {"the id taken", {{"w_grid_7", ""}}, "rows_list_3", "w_grid_8"},
      {"the key bound", {{"x", "rows_list_2"}}, "rows_list_3", "w_grid_8"},
      {"the key as an id", {{"rows_list_2", ""}}, "rows_list_3", "w_grid_8"},
      {"the id as a key", {{"x", "w_grid_7"}}, "rows_list_3", "w_grid_8"},
      {"both next ones too", {{"w_grid_7", ""}, {"y", "w_grid_8"}}, "rows_list_4", "w_grid_9"},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_columns", kTwoColumns);
    std::vector<core::WidgetNode> parts = {placed_table(R"({"columns":["job"]})")};
    // An empty binding key in a case means that the further part is bound to nothing, so just its
    // id can clash.
    for (const auto& [id, key] : c.taken) {
      core::WidgetNode w = part(id, "text.note", "N");
      w.binding_key = key;
      parts.push_back(std::move(w));
    }
    // Five parts in all, whatever is taken.
    const std::vector<core::WidgetNode> more = filler_parts(5 - parts.size());
    // The fillers bring the count to five in each case. Without them a case with more taken names
    // would have more parts and start at a higher id number. The subtraction above is unsigned, so
    // a case may name at most four further parts.
    parts.insert(parts.end(), more.begin(), more.end());
    b::ToolBuildResult result = result_of(parts);
    ASSERT_TRUE(new_list(model, result)) << c.what;
    EXPECT_EQ(result.widgets.back().binding_key, c.key) << c.what;
    EXPECT_EQ(result.widgets.back().id, c.id) << c.what;
  }
}

// Rows a tool keeps under a key no part shows any more (its table was taken
// away) are never shown as a new list's own rows.
TEST(ChangeNewList, AKeyThatHoldsRowsIsNotTaken) {
  // What counts as holding something: an array with rows does, and so does a text, although it is
  // no list. An empty array or a null does not, so its key can be used again. The id moves on
  // together with the key, as it does for names that parts use.
  const struct {
    const char* what;
    const char* data;  // the tool's data
    const char* key;
    const char* id;
  } cases[] = {
      {"rows of a table taken away", R"({"jobs":[],"rows_list_2":[{"stop":"Hobart"}]})", "rows_list_3", "w_grid_8"},
      {"and a text under the next", R"({"rows_list_2":[{"stop":"Hobart"}],"rows_list_3":"kept"})", "rows_list_4",
       "w_grid_9"},
      {"an empty list is free", R"({"rows_list_2":[]})", "rows_list_2", "w_grid_7"},
      {"a null is free", R"({"rows_list_2":null})", "rows_list_2", "w_grid_7"},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_columns", kTwoColumns);
    std::vector<core::WidgetNode> parts = {placed_table(R"({"columns":["job"]})")};
    const std::vector<core::WidgetNode> more = filler_parts(4);
    parts.insert(parts.end(), more.begin(), more.end());
    b::ToolBuildResult result = result_of(parts);
    const json::Value data = parse(c.data);
    // The data goes in by pointer, apart from the result, so it must outlive the call. The state
    // seed is still null at this point.
    ASSERT_TRUE(new_list(model, result, "a log of walks", false, &data)) << c.what;
    EXPECT_EQ(result.widgets.back().binding_key, c.key) << c.what;
    EXPECT_EQ(result.widgets.back().id, c.id) << c.what;
    // The seed ends up with the new key alone: the stored data is read to find a free key and is
    // not copied into it.
    EXPECT_EQ(compact(result.state_seed), std::string(R"({")") + c.key + R"(":[]})") << c.what;
  }
}

// The seed inside the result is checked for rows as well, not just the data passed by pointer. An
// object keeps its members and gains the new key; a null or a text cannot hold a key and is
// replaced by a fresh object.
TEST(ChangeNewList, TheToolsDataKeepsWhatItHas) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      // Rows already under the first key stay where they are; the new list
      // takes the next key.
      {R"({"jobs":[{"job":"a"}],"rows_list_2":[{"walk":"kept"}]})",
       R"({"jobs":[{"job":"a"}],"rows_list_2":[{"walk":"kept"}],"rows_list_3":[]})"},
      {R"({"jobs":[]})", R"({"jobs":[],"rows_list_2":[]})"},
      {"null", R"({"rows_list_2":[]})"},
      {R"("not an object")", R"({"rows_list_2":[]})"},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("table_columns", kTwoColumns);
    b::ToolBuildResult result = result_of({placed_table(R"({"columns":["job"]})")});
    result.state_seed = parse(c.before);
    ASSERT_TRUE(new_list(model, result)) << c.before;
    EXPECT_EQ(compact(result.state_seed), c.after) << c.before;
  }
}

// The money word the tool's ready-made figures name moves to the new list's
// money column; a locked figure keeps its formula.
TEST(ChangeNewList, FiguresOfTheNewListFollowItsMoneyColumnUnlessLocked) {
  // The money column is called "fee", while the figures below ask for "cost". That mismatch is
  // what the plan has to settle, and it does so only when the activities flag is set.
  const char* money = R"({"columns":[{"holds":"text","name":"walk"},{"holds":"money","name":"fee"}]})";
  for (const bool activities : {false, true}) {
    ScriptedModel model;
    model.answer("table_columns", money);
    core::WidgetNode open = figure("w_metric_2", "Fees", "SUM(rows_list_2.cost)");
    core::WidgetNode locked = figure("w_metric_3", "Fees kept", "SUM(rows_list_2.cost)");
    // The same formula as the open figure, but locked, so the lock is the one thing that can
    // explain a different outcome.
    locked.props = parse(R"({"locked":true})");
    b::ToolBuildResult result = result_of({placed_table(R"({"columns":["job"]})"), open, locked});
    ASSERT_TRUE(new_list(model, result, "a list of walks", activities));
    // With activities set, SUM(rows_list_2.cost) becomes SUM(rows_list_2.fee). Without it "cost"
    // is not taken for a placeholder and the formula stays, even though the new list has no such
    // column.
    EXPECT_EQ(find(result.widgets, "w_metric_2")->formula,
              activities ? "SUM(rows_list_2.fee)" : "SUM(rows_list_2.cost)");
    EXPECT_TRUE(core::records_equal(*find(result.widgets, "w_metric_3"), locked));
    // The new table marks "fee" as money in both runs; the flag affects the figures alone.
    EXPECT_EQ(compact(result.widgets.back().props["money_columns"]), R"(["fee"])");
  }
}

// Each way of getting fewer than two usable columns ends alike: the plan returns false, adds no
// part and leaves the state seed null. A key written before the columns were known would show up
// here.
TEST(ChangeNewList, NoListWithoutATableOrTwoColumns) {
  const std::vector<core::WidgetNode> tool = {placed_table(R"({"columns":["job"]})"), part("w_b", "text.banner", "B")};
  const struct {
    const char* what;
    const char* answer;  // nullptr: no model
  } cases[] = {
      {"one column", R"({"columns":[{"holds":"text","name":"walk"}]})"},
      {"no columns", R"({"columns":[]})"},
      {"refused", "!"},
      {"out of the schema", R"({"rows":[{"holds":"text","name":"walk"},{"holds":"date","name":"on"}]})"},
      {"not json columns", R"({"columns":"walk, on"})"},
      {"no model", nullptr},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    if (c.answer != nullptr) model.answer("table_columns", c.answer);
    b::ToolBuildResult result = result_of(tool);
    EXPECT_FALSE(new_list(c.answer != nullptr ? static_cast<b::ModelAccess&>(model) : b::no_model(), result)) << c.what;
    ASSERT_EQ(result.widgets.size(), tool.size()) << c.what;
    EXPECT_TRUE(result.state_seed.is_null()) << c.what;
  }
  // Without a table nothing is asked.
  ScriptedModel model;
  // A usable answer is ready, so the missing table is the only reason left for the plan to fail,
  // and the empty list of asks shows that it gave up before calling the model.
  model.answer("table_columns", kTwoColumns);
  b::ToolBuildResult result = result_of({part("w_b", "text.banner", "B"), part("w_c", "viz.metric", "C")});
  EXPECT_FALSE(new_list(model, result));
  EXPECT_TRUE(model.asks.empty());
  EXPECT_EQ(result.widgets.size(), 2u);
}

// ---- a new view -------------------------------------------------------------------

std::string order_by(std::string_view column, std::string_view order) {
  // Builds the table_change answer for an order. The answer says "ascending" or "descending",
  // while the table's props hold "asc" or "desc", so a test's expected props differ from what it
  // scripts.
  return compact(
      json::Value::object({{"column", std::string(column)}, {"kind", "order"}, {"order", std::string(order)}}));
}

std::string filter_answer(std::string_view column, std::string_view when, std::string_view value) {
  // Builds the only_rows answer with one condition. The second condition is spelled out as "none"
  // so that the answer has all the fields it has in the no-filter answer further down.
  return compact(json::Value::object({{"all_rows", false},
                                      {"column", std::string(column)},
                                      {"when", std::string(when)},
                                      {"value", std::string(value)},
                                      {"and_column", "none"},
                                      {"and_when", "empty"},
                                      {"and_value", ""}}));
}

// Tells whether a view was made; on success the view is the last part of the result.
bool new_view(b::ModelAccess& model, b::ToolBuildResult& result, std::string_view text) {
  return run(b::plan_new_view(model, text, result));
}

// A table is picked by its title or its first column, and a table that already has a filter is
// passed over. The filtered table stands first in the tool, so falling back to "the first table"
// without that check would give "spent" instead of "expenses".
TEST(ChangeNewView, TheSourceIsTheTableTheWordsName) {
  const std::vector<core::WidgetNode> tool = {
      table("w_grid_1", "spent", "Done", R"({"columns":["jobs_done","amount"],"only":{"column":"amount"}})"),
      table("w_grid_2", "expenses", "Expenses", R"({"columns":["item","amount"]})"),
      table("w_grid_3", "trips", "Trips", R"({"columns":["destination","amount"]})"),
      table("w_grid_4", "walks", "Walks", R"({"columns":["walk_route","amount"]})"),
      table("w_grid_5", "as", "As", R"({"columns":["as","amount"]})"),
  };
  const struct {
    const char* text;
    const char* list;
  } cases[] = {
      {"a table of trips over 500", "trips"},    // the title, its s dropped
      {"a table of each destination", "trips"},  // the first column
      {"a table of the walk routes", "walks"},   // the first column, "_" read as a blank
      {"a table of jobs done", "expenses"},      // a filtered table is no source
      {"a table of as and bs", "expenses"},      // names shorter than 3 count for nothing
      {"a table of the big ones", "expenses"},   // nothing named: the first candidate
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    // Every table here shows "amount", so this order fits whichever one is picked. A view with
    // neither filter nor order is not made at all, so without this answer the test could not see
    // which table was chosen.
    model.answer("table_change", order_by("amount", "descending"));
    b::ToolBuildResult result = result_of(tool);
    ASSERT_TRUE(new_view(model, result, c.text)) << c.text;
    EXPECT_EQ(result.widgets.back().binding_key, c.list) << c.text;
  }
}

TEST(ChangeNewView, TheViewLeavesTheSourcesOwnSettingsBehind) {
  Trace trace;
  // The props mix what a view keeps (columns, link, page) with what it drops (choose_by, locked,
  // pickable, rewire, row_buttons). The old sort on "job" is there to show that the decided order
  // replaces it.
  core::WidgetNode source = placed_table(
      R"({"choose_by":"job","columns":["job","price"],"link":{"kind":"rows_of","from":"clients"},"locked":true,)"
      R"("page":"p1","pickable":true,"rewire":true,"row_buttons":[],"sort":{"column":"job","order":"asc"}})");
  const std::vector<core::WidgetNode> tool = {source, part("w_x", "text.note", "N")};
  {
    ScriptedModel model;
    // No only_rows answer is scripted, so the view gets an order and no filter, which the trace
    // below logs as a null "only".
    model.answer("table_change", order_by("price", "ascending"));
    b::ToolBuildResult result = result_of(tool);
    ASSERT_TRUE(new_view(model, result, "A table showing the cheap jobs"));
    ASSERT_EQ(result.widgets.size(), 3u);
    EXPECT_TRUE(core::records_equal(result.widgets[0], source));
    const core::WidgetNode& view = result.widgets.back();
    EXPECT_EQ(view.id, "w_grid_4");
    // The title comes from the request: "A table showing" is cut off the front and the rest starts
    // with a capital.
    EXPECT_EQ(view.title, "The cheap jobs");
    EXPECT_FALSE(view.title_locked);
    EXPECT_EQ(view.note, std::nullopt);
    EXPECT_EQ(view.binding_key, "jobs");
    // Unlike a new list, a view keeps the source's full place, height included, and its formula.
    // Note and title lock are dropped in both.
    EXPECT_EQ(view.grid, source.grid);
    EXPECT_EQ(view.formula, source.formula);
    EXPECT_EQ(compact(view.props), R"({"columns":["job","price"],"link":{"from":"clients","kind":"rows_of"},)"
                                   R"("page":"p1","sort":{"column":"price","order":"asc"}})");
    EXPECT_EQ(compact(trace.step("add_view").at(0)),
              R"({"list":"jobs","only":null,"sort":{"column":"price","order":"asc"},"step":"add_view",)"
              R"("title":"The cheap jobs"})");
  }
  // Words of every row take the link away as well.
  for (const char* text : {"a table of every one of them by price", "a table of the jobs across all clients",
                           "a table for everyone", "a table of the whole list"}) {
    // The link would narrow the view to the rows of one client, which goes against words such as
    // "every", "all", "everyone" or "whole". The rest of the props come out as before, apart from
    // the order.
    ScriptedModel model;
    model.answer("table_change", order_by("price", "descending"));
    b::ToolBuildResult result = result_of(tool);
    ASSERT_TRUE(new_view(model, result, text)) << text;
    EXPECT_EQ(compact(result.widgets.back().props),
              R"({"columns":["job","price"],"page":"p1","sort":{"column":"price","order":"desc"}})")
        << text;
  }
}

TEST(ChangeNewView, FilterAndOrderFromTheDecisionsAndTheDateWords) {
  const core::WidgetNode dated =
      table("w_grid_1", "jobs", "Jobs",
            R"({"columns":["job","price","due"],"date_columns":["due"],"number_columns":["price"]})");
  // Still shows "due" but does not list it under date_columns. The words "the latest" need a
  // marked date column, so the column's name is not enough to make a view here.
  const core::WidgetNode undated =
      table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","price","due"],"number_columns":["price"]})");
  const std::string no_order = R"({"column":"none","kind":"none","order":"none"})";
  // The answer for "show all rows": all_rows is true and both conditions are blank. Together with
  // the blank order it is a valid answer that decides nothing, as opposed to a refusal.
  const std::string no_filter = compact(json::Value::object({{"all_rows", true},
                                                             {"column", "none"},
                                                             {"when", "empty"},
                                                             {"value", ""},
                                                             {"and_column", "none"},
                                                             {"and_when", "empty"},
                                                             {"and_value", ""}}));
  // The filter and the order are settled separately, then the date words fill in. For "the latest"
  // with nothing decided, the view gets due filled and due descending. A "past" filter on the date
  // column gives way to "filled", but a filter on price above 100 with an order of its own stays
  // untouched. The value is answered as the text "100" and stored as the number 100.0.
  const struct {
    const char* what;
    const core::WidgetNode* table;
    const char* text;
    std::string rows;   // only_rows answer
    std::string order;  // table_change answer
    const char* props;  // nullptr: no view
  } cases[] = {
      {"a filter alone", &dated, "a table of the dear jobs", filter_answer("price", "above", "100"), no_order,
       R"({"columns":["job","price","due"],"date_columns":["due"],"number_columns":["price"],"only":{"column":"price","value":100.0,"when":"above"}})"},
      {"both", &dated, "a table of dear jobs, dearest first", filter_answer("price", "above", "100"),
       order_by("price", "descending"),
       R"({"columns":["job","price","due"],"date_columns":["due"],"number_columns":["price"],"only":{"column":"price","value":100.0,"when":"above"},)"
       R"("sort":{"column":"price","order":"desc"}})"},
      {"an order of a column it does not show", &dated, "a table of jobs by customer", no_filter,
       order_by("customer", "ascending"), nullptr},
      {"another kind than order", &dated, "a table of jobs by price", no_filter,
       R"({"column":"price","kind":"flag","order":"ascending"})", nullptr},
      {"the latest, nothing decided", &dated, "a table of the latest ones", no_filter, no_order,
       R"({"columns":["job","price","due"],"date_columns":["due"],"number_columns":["price"],"only":{"column":"due","value":"","when":"filled"},)"
       R"("sort":{"column":"due","order":"desc"}})"},
      {"the latest, a past filter on the date", &dated, "a table of the most recent ones",
       filter_answer("due", "past", ""), no_order,
       R"({"columns":["job","price","due"],"date_columns":["due"],"number_columns":["price"],"only":{"column":"due","value":"","when":"filled"},)"
       R"("sort":{"column":"due","order":"desc"}})"},
      {"the latest, another filter and an order", &dated, "a table of the newest dear jobs",
       filter_answer("price", "above", "100"), order_by("price", "ascending"),
       R"({"columns":["job","price","due"],"date_columns":["due"],"number_columns":["price"],"only":{"column":"price","value":100.0,"when":"above"},)"
       R"("sort":{"column":"price","order":"asc"}})"},
      {"the latest without a date column", &undated, "a table of the latest ones", no_filter, no_order, nullptr},
      {"neither", &dated, "a table of jobs", no_filter, no_order, nullptr},
      {"both refused", &dated, "a table of the dear jobs", "!", "!", nullptr},
      {"both out of the schema", &dated, "a table of the dear jobs", R"({"rows":"dear"})", R"({"sort":"price"})",
       nullptr},
      {"refused, but the date words", &dated, "a table of the last jobs", "!", "!",
       R"({"columns":["job","price","due"],"date_columns":["due"],"number_columns":["price"],"only":{"column":"due","value":"","when":"filled"},)"
       R"("sort":{"column":"due","order":"desc"}})"},
  };
  for (const auto& c : cases) {
    ScriptedModel model;
    model.answer("only_rows", c.rows);
    model.answer("table_change", c.order);
    b::ToolBuildResult result = result_of({*c.table});
    const bool made = new_view(model, result, c.text);
    EXPECT_EQ(made, c.props != nullptr) << c.what;
    // Both questions are asked once in each case, even where the first is refused or the date
    // words alone decide. A change that stops early after one refusal would lose the view that the
    // other answer can still give.
    EXPECT_EQ(model.asked("only_rows").size(), 1u) << c.what;
    EXPECT_EQ(model.asked("table_change").size(), 1u) << c.what;
    if (c.props == nullptr) {
      EXPECT_EQ(result.widgets.size(), 1u) << c.what;
      continue;
    }
    ASSERT_EQ(result.widgets.size(), 2u) << c.what;
    EXPECT_EQ(compact(result.widgets.back().props), c.props) << c.what;
    EXPECT_TRUE(core::records_equal(result.widgets[0], *c.table)) << c.what;
  }
  {  // No model: only the date words can make a view.
    b::ToolBuildResult result = result_of({dated});
    // This has to leave the result as it was, because the next line uses the same one and relies
    // on its single table.
    EXPECT_FALSE(new_view(b::no_model(), result, "a table of the dear jobs"));
    EXPECT_TRUE(new_view(b::no_model(), result, "a table of the latest jobs"));
  }
}

TEST(ChangeNewView, NoCandidateAsksNothingAndTheIdIsFree) {
  ScriptedModel model;
  model.answer("table_change", order_by("job", "ascending"));
  // The tool's one table is filtered, so there is nothing to copy. The request says "the latest"
  // on purpose: date words do not help without a source.
  b::ToolBuildResult filtered = result_of(
      {table("w_grid_1", "jobs", "Jobs", R"({"columns":["job"],"only":{"column":"job","when":"filled","value":""}})"),
       part("w_b", "text.banner", "B")});
  EXPECT_FALSE(new_view(model, filtered, "a table of the latest jobs"));
  EXPECT_TRUE(model.asks.empty());
  EXPECT_EQ(filtered.widgets.size(), 2u);

  // One table and five notes make six parts, so the first id tried is w_grid_8. In the second
  // round a note already has that id and the view moves on to w_grid_9.
  for (const bool taken : {false, true}) {
    std::vector<core::WidgetNode> parts = filler_parts(5);
    parts.insert(parts.begin(), table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","price"]})"));
    if (taken) parts[3].id = "w_grid_8";
    b::ToolBuildResult result = result_of(parts);
    ASSERT_TRUE(new_view(model, result, "a table of jobs in order"));
    EXPECT_EQ(result.widgets.back().id, taken ? "w_grid_9" : "w_grid_8");
  }
}

// ---- an added part, through the change route --------------------------------------

core::AppBlueprint jobs_tool(bool with_map = false) {
  // A tool with one open table on page p1, a locked table of the same list and a locked figure.
  // The open table is the one that new parts take their page and columns from; the locked ones are
  // there to be compared after each change. With three parts, a new table's id is w_grid_5.
  core::AppBlueprint tool;
  tool.app_id = "jobs";
  tool.title = "Jobs";
  tool.description = "Jobs for my customers";
  tool.widgets = {
      table("w_grid_1", "jobs", "Jobs",
            R"({"columns":["job","customer","price","done"],"money_columns":["price"],"number_columns":["price"],)"
            R"("page":"p1","tick_columns":["done"]})"),
      table("w_grid_2", "jobs", "Old jobs", R"({"columns":["job","customer","price","done"],"locked":true})"),
      figure("w_metric_3", "Kept total", "SUM(expenses.amount)"),
  };
  tool.widgets[2].props = parse(R"({"locked":true})");
  tool.widgets[0].grid = core::WidgetGridRect{1, 1, 12, 6};
  // The map comes last so that the locked parts stay at positions 1 and 2, which add_part relies
  // on.
  if (with_map) tool.widgets.push_back(part("w_map_4", "data.map", "Where"));
  return tool;
}

// Sends one scripted add_part change through the whole change route. The words are what the model
// says is to be added, the prompt is what the person typed, and the two can differ. The tool needs
// at least three parts, since positions 1 and 2 are compared afterwards.
std::optional<b::ToolBuildResult> add_part(ScriptedModel& model, const core::AppBlueprint& tool,
                                           const std::string& words, const std::string& prompt) {
  model.answer(
      "tool_changes",
      compact(json::Value::object(
          {{"changes", json::Value::array({json::Value::object(
                           {{"change", "add_part"}, {"part", "none"}, {"list", "none"}, {"words", words}})})}})));
  auto changed =
      run_change(model, tool, change_request(tool.app_id, core::PatchScope{core::PatchScope::Global{}}, prompt));
  EXPECT_TRUE(changed);
  // There are two layers to open: whether the run came through, and whether it holds a result.
  // Either one missing gives nullopt, which the callers catch with ASSERT_TRUE before they read
  // anything.
  if (!changed || !*changed) return std::nullopt;
  // Whatever the route, the locked parts stay as they were.
  for (std::size_t at : {1u, 2u}) {
    // Looked up by id and not by position, so the check still holds when a change moves parts
    // around.
    const core::WidgetNode* kept = find((*changed)->widgets, tool.widgets[at].id);
    EXPECT_TRUE(kept != nullptr && core::records_equal(*kept, tool.widgets[at])) << words;
  }
  return std::move(**changed);
}

// Compares tools by which parts they have and in what order; a change inside a part would not
// show.
std::vector<std::string> ids_of(const std::vector<core::WidgetNode>& parts) {
  std::vector<std::string> ids;
  for (const core::WidgetNode& w : parts) ids.push_back(w.id);
  return ids;
}

TEST(ChangeAddPart, ASecondTableIsAViewElseANewList) {
  const core::AppBlueprint tool = jobs_tool();
  {
    ScriptedModel model;
    // With just a filter answered the view is complete, so the route ends there: neither the
    // columns of a new list nor a library part is asked for.
    model.answer("only_rows", filter_answer("done", "not_ticked", ""));
    auto changed = add_part(model, tool, "a table of the jobs not done", "add a table of the jobs not done");
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->widgets.size(), 4u);
    EXPECT_EQ(changed->widgets.back().binding_key, "jobs");
    EXPECT_EQ(compact(changed->widgets.back().props["only"]), R"({"column":"done","value":"","when":"not_ticked"})");
    EXPECT_TRUE(model.asked("table_columns").empty());
    EXPECT_TRUE(model.asked("part_choice").empty());
  }
  {  // No view to make: the same text becomes a new list.
    ScriptedModel model;
    model.answer("table_columns", kTwoColumns);
    auto changed = add_part(model, tool, "a table of walks", "add a table of walks");
    ASSERT_TRUE(changed);
    // The one only_rows question shows that a view was tried first. It got no filter, no order and
    // no date words, so the request went on to the new list with its text unchanged.
    EXPECT_EQ(model.asked("only_rows").size(), 1u);
    ASSERT_EQ(model.asked("table_columns").size(), 1u);
    EXPECT_NE(model.asked("table_columns")[0].user.find("keep as well: a table of walks"), std::string::npos);
    EXPECT_EQ(changed->widgets.back().binding_key, "rows_list_2");
    EXPECT_EQ(compact(changed->state_seed), R"({"rows_list_2":[]})");
    EXPECT_TRUE(model.asked("part_choice").empty());
  }
  {  // A counting word: neither, a part is chosen.
    Trace trace;
    ScriptedModel model;
    // The returned result is left aside, as this case is about the way taken: one "choose" step in
    // the trace and no question for a view or a list.
    add_part(model, tool, "a table of the jobs by customer", "add a table of the jobs by customer");
    EXPECT_EQ(trace.step("choose").size(), 1u);
    EXPECT_TRUE(model.asked("only_rows").empty());
    EXPECT_TRUE(model.asked("table_columns").empty());
  }
}

TEST(ChangeAddPart, ANewListAndTheSearchBoxTheTableHas) {
  const core::AppBlueprint tool = jobs_tool();
  {
    // The word "list" leads straight to a new list, without the try at a view that "table" gets;
    // no only_rows question is asked.
    ScriptedModel model;
    model.answer("table_columns", kTwoColumns);
    auto changed = add_part(model, tool, "a list of walks", "add a list of walks");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->widgets.back().id, "w_grid_5");
    EXPECT_EQ(changed->widgets.back().title, "Walks");
    EXPECT_TRUE(model.asked("only_rows").empty());
  }
  {  // A new list the model gives no columns for leaves the tool as it was.
    ScriptedModel model;
    model.answer("table_columns", "!");
    // The change still counts as done, with the same parts in the same order. It does not fall
    // through to a library part, which would give the person something other than the list they
    // asked for.
    auto changed = add_part(model, tool, "a list of walks", "add a list of walks");
    ASSERT_TRUE(changed);
    EXPECT_EQ(ids_of(changed->widgets), ids_of(tool.widgets));
    EXPECT_TRUE(model.asked("part_choice").empty());
  }
  {
    // No answers are scripted besides the change itself: the search box is recognised by its
    // words, and the person gets a note instead of a part.
    ScriptedModel model;
    auto changed = add_part(model, tool, "a search box", "add a search box");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->notes, std::vector<std::string>{"The table already has a box above it that filters its rows "
                                                       "as you type, so nothing was added for that."});
    EXPECT_EQ(ids_of(changed->widgets), ids_of(tool.widgets));
    EXPECT_TRUE(model.asked("part_choice").empty());
  }
  {  // With the word button a part is chosen instead.
    // Again nothing is scripted for the choice, and a part is placed all the same, so choosing one
    // does not depend on an answer from the model.
    ScriptedModel model;
    auto changed = add_part(model, tool, "a search button", "add a search button");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->notes.size(), 0u);
    EXPECT_GT(changed->widgets.size(), tool.widgets.size());
  }
}

TEST(ChangeAddPart, AButtonToLogAThingGetsAHistoryListAsWell) {
  // How the thing after "log" becomes a list name: "walk" gains an s, "diary entry" loses "entry"
  // and turns its y into "ies", "key" keeps its y because a vowel stands before it, and "class"
  // already ends in s. Filling words such as "my new" and the quotes and marks around the thing
  // are dropped.
  const struct {
    const char* words;
    const char* list;  // nullptr: no list planned
  } cases[] = {
      {"a button to log a walk", "walks"},
      {"a button to log a diary entry", "diaries"},
      {"a button to log a key", "keys"},
      {"a button to log a class", "class"},
      {"a button to log my new \"walk!\"", "walks"},
      {"a button to log a job", nullptr},           // the table is titled Jobs
      {"a button to log a customer", "customers"},  // only a table's first column counts
      {"a button to log an ox", nullptr},           // too short a thing
      {"a button to log a voice note", nullptr},    // a recording is chosen at once
      {"a way to log a walk", nullptr},             // no button
      {"a button to log the walk", nullptr},        // no opening
  };
  for (const auto& c : cases) {
    const core::AppBlueprint tool = jobs_tool();
    ScriptedModel model;
    model.answer("table_columns", kTwoColumns);
    // Two blanks after "add" on purpose: the question is expected to quote the prompt with one.
    const std::string prompt = std::string("please add  ") + c.words;
    auto changed = add_part(model, tool, c.words, prompt);
    ASSERT_TRUE(changed) << c.words;
    const auto asks = model.asked("table_columns");
    if (c.list == nullptr) {
      EXPECT_TRUE(asks.empty()) << c.words;
    } else {
      // One question for the columns, carrying both the name worked out for the list and the
      // person's own request. For the first case it contains "walks: each with its date. The
      // person asked: please add a button to log a walk".
      ASSERT_EQ(asks.size(), 1u) << c.words;
      EXPECT_NE(
          asks[0].user.find(std::string(c.list) + ": each with its date. The person asked: please add " + c.words),
          std::string::npos)
          << asks[0].user;
      // The history list is a table of its own; the tool's three parts give it the id w_grid_5.
      EXPECT_NE(find(changed->widgets, "w_grid_5"), nullptr) << c.words;
    }
    // A button is chosen and placed as well, with the words as its note.
    if (std::string_view(c.words).find("button") == std::string_view::npos) continue;
    // The history list goes in before the button, so the last part is the button whether or not a
    // list was planned.
    const core::WidgetNode& placed = changed->widgets.back();
    // Three parts become five with a history list and four without one.
    EXPECT_EQ(changed->widgets.size(), tool.widgets.size() + (c.list != nullptr ? 2 : 1)) << c.words;
    // The voice note gets another kind of part, so type and note are not compared for it; the
    // count and the page still are.
    if (std::string_view(c.words).find("voice") == std::string_view::npos) {
      EXPECT_EQ(placed.widget_type, "action.press") << c.words;
      EXPECT_EQ(placed.note, c.words);
    }
    EXPECT_EQ(placed.props["page"], "p1") << c.words;
  }
  // No columns for the history list: the button is placed all the same.
  ScriptedModel model;
  // A refused history list must not take the button down with it: the columns are asked for once,
  // and the tool grows from three parts to four, not five.
  model.answer("table_columns", "!");
  auto changed = add_part(model, jobs_tool(), "a button to log a walk", "add a button to log a walk");
  ASSERT_TRUE(changed);
  EXPECT_EQ(model.asked("table_columns").size(), 1u);
  ASSERT_EQ(changed->widgets.size(), 4u);
  EXPECT_EQ(changed->widgets.back().widget_type, "action.press");
}

TEST(ChangeAddPart, APlacedPartIsFittedToItsTable) {
  {  // A figure's placeholder list is rebound to the table's, with the map's
     // activities word; "expenses" is not the placeholder then.
    const core::AppBlueprint tool = jobs_tool(true);
    ScriptedModel model;
    // The answer names a column and a way to sum up but no list, so the list in the formula has to
    // come from the table the figure is fitted to: "price" and "total" become SUM(jobs.price).
    model.answer("part_choice", R"({"kind":"viz.metric","of":"price","shows":"total","title":"Takings"})");
    auto changed = add_part(model, tool, "the takings so far", "show the takings so far");
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->widgets.size(), 5u);
    const core::WidgetNode& metric = changed->widgets.back();
    EXPECT_EQ(metric.widget_type, "viz.metric");
    EXPECT_EQ(metric.note, "the takings so far");
    EXPECT_EQ(metric.props["page"], "p1");
    EXPECT_EQ(metric.formula, "SUM(jobs.price)");
  }
  {  // A chart takes the table's list and columns.
    const core::AppBlueprint tool = jobs_tool();
    ScriptedModel model;
    model.answer("part_choice", R"({"kind":"viz.bar","of":"price","shows":"total","title":"Price by customer"})");
    auto changed = add_part(model, tool, "a chart of price by customer", "add a chart of price by customer");
    ASSERT_TRUE(changed);
    const core::WidgetNode& chart = changed->widgets.back();
    EXPECT_EQ(chart.widget_type, "viz.bar");
    EXPECT_EQ(chart.binding_key, "jobs");
    // The value is the answered column, the group is the customer column that the words name, and
    // the label is the table's first column. The table has no date columns, so date and span stay
    // null.
    EXPECT_EQ(compact(chart.props["fields"]),
              R"({"date":null,"group":"customer","label":"job","span":null,"value":"price"})");
    EXPECT_EQ(chart.props["page"], "p1");
  }
}

}  // namespace changes_lists_test
