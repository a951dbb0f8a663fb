/*
 * Checks the steps that turn sketch boxes on a tool into finished widgets and keep the rest of the
 * tool in order. The words in a box pick a part kind, the box becomes that part in its own place,
 * and a table may be added below the first view. Other tests cover the widgets a patch may touch,
 * boxes put back after a rebuild, lists for further pages, and updates to titles and formulas.
 * Much of this changes a widget vector in place, so results are read by position.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/tidy.hpp"
#include "quorvel/library/widgets.hpp"

namespace {

using namespace quorvel::library;
using quorvel::core::AppBlueprint;
using quorvel::core::PatchScope;
using quorvel::core::WidgetGridRect;
using quorvel::core::WidgetNode;
using Json = quorvel::core::json::Value;

// The parts made in the loop differ in their id alone. Kinds left out, such as viz.line, can still
// stand on a widget, since the helpers below do not consult the library.
PartsLibrary tidy_test_library() {
  PartsLibrary lib;
  for (const char* id : {"viz.donut", "viz.metric", "viz.bar", "data.checklist", "layout.card", "text.heading",
                         "data.grid", "data.map"}) {
    Part p;
    p.id = id;
    p.level = "visual";
    p.name = "N";
    p.about = "A";
    add_library_part(lib, std::move(p));
  }
  Part group;
  group.id = "viz.progress";  // present, but not a part a box can become
  group.level = "module";
  group.name = "N";
  group.about = "A";
  add_library_part(lib, std::move(group));
  return lib;
}

// The grid holds column, row, width and height. Every widget starts out bound to the expenses
// list, so a test about another list has to change binding_key itself.
WidgetNode widget(std::string id, std::string type, WidgetGridRect grid = {1, 1, 6, 2}, std::string page = "") {
  WidgetNode w;
  w.id = std::move(id);
  w.widget_type = std::move(type);
  w.grid = grid;
  w.binding_key = "expenses";
  set_widget_page(w, page);
  return w;
}

// The words that decide what a box becomes sit in its note. The title "Box" is a placeholder that
// conversion is expected to replace.
WidgetNode box(std::string id, std::string words, WidgetGridRect grid = {3, 4, 5, 2}, std::string page = "") {
  WidgetNode w = widget(std::move(id), "sketch.box", grid, std::move(page));
  w.binding_key = "";
  w.title = "Box";
  w.note = std::move(words);
  return w;
}

std::vector<std::string> tidy_ids_of(const std::vector<WidgetNode>& widgets) {
  std::vector<std::string> ids;
  for (const auto& w : widgets) ids.push_back(w.id);
  return ids;
}

// Global scope and control scope give one id per matching widget, so the doubled "b" comes out
// twice. A region gives the ids in its own list order, leaves out "gone" because no widget has it,
// and names "b" once. Unknown regions and controls give an empty list.
TEST(PatchScopeIds, GlobalRegionAndControl) {
  AppBlueprint tool;
  tool.widgets = {widget("a", "viz.bar"), widget("b", "viz.bar"), widget("b", "data.grid")};
  // Two regions share the id "r1"; the first one is used, so the result is "b", "a" and not "a"
  // alone.
  tool.regions = {{"r1", "", "", {"b", "gone", "a"}, {}}, {"r1", "", "", {"a"}, {}}};
  EXPECT_EQ(widgets_in_patch_scope(tool, PatchScope{PatchScope::Global{}}),
            (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(widgets_in_patch_scope(tool, PatchScope{PatchScope::Region{"r1"}}),
            (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(widgets_in_patch_scope(tool, PatchScope{PatchScope::Region{"r2"}}).empty());
  EXPECT_EQ(widgets_in_patch_scope(tool, PatchScope{PatchScope::Control{"a"}}), (std::vector<std::string>{"a"}));
  EXPECT_EQ(widgets_in_patch_scope(tool, PatchScope{PatchScope::Control{"b"}}),
            (std::vector<std::string>{"b", "b"}));
  EXPECT_TRUE(widgets_in_patch_scope(tool, PatchScope{PatchScope::Control{"zz"}}).empty());
}

// A rebuilt widget whose id was not on the earlier tool is dropped. One that was a sketch box
// comes back with its old fields, formula and title lock included, while an ordinary widget such
// as w_2 keeps its rebuilt type.
TEST(RestoreSketchBoxes, DropsNewWidgetsAndPutsBoxesBack) {
  AppBlueprint before;
  WidgetNode drawn = box("w_1", "a pie of spending");
  drawn.formula = "SUM(x)";
  drawn.title_locked = true;
  before.widgets = {drawn, widget("w_2", "viz.bar")};
  std::vector<WidgetNode> rebuilt = {widget("w_new", "viz.line"), widget("w_1", "viz.donut"),
                                     widget("w_2", "viz.line")};
  restore_sketch_boxes(before, rebuilt);
  ASSERT_EQ(tidy_ids_of(rebuilt), (std::vector<std::string>{"w_1", "w_2"}));
  EXPECT_EQ(rebuilt[0].widget_type, "sketch.box");
  EXPECT_EQ(rebuilt[0].note, "a pie of spending");
  EXPECT_EQ(rebuilt[0].formula, "SUM(x)");
  EXPECT_TRUE(rebuilt[0].title_locked);
  EXPECT_EQ(rebuilt[0].grid, drawn.grid);
  EXPECT_EQ(rebuilt[1].widget_type, "viz.line");
}

// Case is ignored and phrases must stand as whole words: "counts per person" asks for a figure,
// but the "counts" inside "accounts" does not. Words that match no phrase, and empty words, give
// layout.card. The second value is "none" except for viz.metric, where it names the figure to
// show.
TEST(PartKindFromWords, PhraseListsInOrder) {
  struct Case {
    const char* words;
    const char* kind;
    const char* shows;
  };
  const Case cases[] = {
      {"Spending SPLIT BY room", "viz.donut", "none"},
      {"a chart of spending by month", "viz.line", "none"},
      {"compare the shops", "viz.bar", "none"},
      {"the packing list", "data.checklist", "none"},
      {"how many trips were made", "viz.metric", "count"},
      {"counts per person", "viz.metric", "count"},
      {"two charts", "viz.bar", "none"},
      // A phrase inside another word is not the phrase.
      {"just the accounts", "layout.card", "none"},
      {"client accounts list", "data.grid", "none"},
      {"a list of ticket sales", "data.grid", "none"},
      {"maple syrup orders table", "data.grid", "none"},
      {"summary of the pieces", "layout.card", "none"},
      {"dashboard notes", "layout.card", "none"},
      {"the meaning of each job", "layout.card", "none"},
      {"typical cost", "viz.metric", "average"},
      {"GST paid", "viz.metric", "gst"},
      {"the most expensive item", "viz.metric", "highest"},
      {"soonest due", "viz.metric", "lowest"},
      {"how much is owed", "viz.metric", "total"},
      {"budget left", "viz.progress", "none"},
      {"receipts go here", "media.dropzone", "none"},
      {"a picture", "media.gallery", "none"},
      {"calendar", "data.calendar", "none"},
      {"in date order", "data.timeline", "none"},
      {"a kanban", "data.kanban", "none"},
      {"our route", "data.map", "none"},
      {"save as pdf", "action.export", "none"},
      {"guests with their meals", "data.grid", "none"},
      {"heading here", "text.heading", "none"},
      {"builder Sam, phone 0400 000 000, dates", "layout.card", "none"},
      {"", "layout.card", "none"},
  };
  for (const auto& c : cases) {
    const KindFromWords got = part_kind_from_words(c.words);
    EXPECT_EQ(got.kind, c.kind) << c.words;
    EXPECT_EQ(got.shows, c.shows) << c.words;
  }
}

TEST(WidgetForSketchBox, BoxBecomesPartInItsPlace) {
  const PartsLibrary lib = tidy_test_library();
  WidgetNode donut = box("w_7", "spending split by room", {3, 4, 5, 2}, "home");
  // An empty title argument makes the part take its default title. The box keeps its id, grid,
  // note and page, so it stays where it was drawn.
  widget_for_sketch_box(lib, donut, "viz.donut", "none", "", "", false);
  EXPECT_EQ(donut.id, "w_7");
  EXPECT_EQ(donut.widget_type, "viz.donut");
  EXPECT_EQ(donut.title, "Share by category");
  EXPECT_EQ(donut.grid, (WidgetGridRect{3, 4, 5, 2}));
  EXPECT_EQ(donut.note, "spending split by room");
  EXPECT_EQ(widget_page(donut), "home");

  WidgetNode titled = box("w_8", "how many");
  // A given title is cleaned like a first line, losing outer spaces, quotes and the full stop. The
  // last argument is true for a tool about activities, so "count" becomes COUNT(activities).
  widget_for_sketch_box(lib, titled, "viz.metric", "count", "  \"Trips made.\"  ", "", true);
  EXPECT_EQ(titled.title, "Trips made");
  EXPECT_EQ(titled.formula, "COUNT(activities)");
  EXPECT_FALSE(titled.props.contains("page"));

  struct CardCase {
    const char* words;
    const char* title;
  };
  // A card takes its title from the first line of the words, with marks at the end removed and the
  // first letter made a capital, "é" included. The digits are cut at 40 characters, and the space
  // left at the end goes too, which leaves 39.
  const CardCase cards[] = {
      {"  ok \"!!\n  more words  ", "Ok"},
      {"builder Sam\r\nphone", "Builder Sam"},
      {"123456789 123456789 123456789 123456789 123456789", "123456789 123456789 123456789 123456789"},
      {"école: ", "École"},
      {"!!!", ""},
  };
  for (const auto& c : cards) {
    WidgetNode card = box("w_9", c.words);
    widget_for_sketch_box(lib, card, "layout.card", "none", "", "", false);
    EXPECT_EQ(card.widget_type, "layout.card");
    // An empty title in the table stands for words with nothing usable in them, where the card
    // falls back to "Notes".
    EXPECT_EQ(card.title, c.title[0] == '\0' ? "Notes" : c.title) << c.words;
    // The widget id is part of the binding, so two cards with different ids do not share their
    // notes.
    EXPECT_EQ(card.binding_key, "notes_w_9");
    // Unlike the title, the description keeps all the lines and is only trimmed at its ends.
    EXPECT_EQ(card.props["description"], std::string(quorvel::core::unicode::trim(c.words))) << c.words;
  }

  // The title comes from the words only for headings and cards.
  WidgetNode bar = box("w_10", "Compare shops");
  widget_for_sketch_box(lib, bar, "viz.bar", "none", "", "shop", false);
  EXPECT_EQ(bar.title, "By category");
  EXPECT_EQ(bar.props["value_field"], "shop");

  // One kind is in the library at level module and the other is not in it at all. Either way the
  // box has to stay as it was, so its words are not lost.
  for (const char* kind : {"viz.progress", "no.such_part"}) {
    WidgetNode kept = box("w_11", "budget");
    const WidgetNode copy = kept;
    widget_for_sketch_box(lib, kept, kind, "none", "", "", false);
    EXPECT_EQ(kept.widget_type, copy.widget_type) << kind;
    EXPECT_EQ(kept.props, copy.props);
  }
}

// Three conditions decide: the widget is a sketch box, its id is in scope, and its words are more
// than white space. b2 fails on the words and b3 on the scope.
TEST(TidyToolWidgets, ConvertsOnlyBoxesWithWordsInScope) {
  const PartsLibrary lib = tidy_test_library();
  std::vector<WidgetNode> widgets = {box("b1", "a packing list"), box("b2", "   \n "), box("b3", "pie of costs"),
                                     widget("m", "data.map")};
  const std::vector<std::string> scope = {"b1", "b2"};
  tidy_tool_widgets(lib, widgets, scope, false);
  EXPECT_EQ(widgets[0].widget_type, "data.checklist");
  EXPECT_EQ(widgets[0].binding_key, "activities");  // a map makes it a tool about activities
  EXPECT_EQ(widgets[1].widget_type, "sketch.box");
  EXPECT_EQ(widgets[2].widget_type, "sketch.box");

  std::vector<WidgetNode> none_in_scope = {box("b1", "pie")};
  tidy_tool_widgets(lib, none_in_scope, {}, true);
  EXPECT_EQ(none_in_scope[0].widget_type, "sketch.box");
  std::vector<WidgetNode> empty;
  tidy_tool_widgets(lib, empty, scope, true);
  EXPECT_TRUE(empty.empty());
}

// The card is not a view, so the bar is the first one and its page "costs" gets the table. There
// the bar ends at 1 + 3 = 4 and the line at 2 + 4 = 6, so the table starts at row 6. Lower widgets
// on other pages play no part.
TEST(TidyToolWidgets, AddsTableBelowFirstViewsPage) {
  const PartsLibrary lib = tidy_test_library();
  const std::vector<WidgetNode> tool = {widget("w_card_1", "layout.card", {1, 1, 12, 9}, "intro"),
                                        widget("w_bar_2", "viz.bar", {1, 1, 6, 3}, "costs"),
                                        widget("w_line_3", "viz.line", {7, 2, 6, 4}, "costs"),
                                        widget("w_pivot_4", "data.pivot", {1, 9, 6, 2}, "other")};
  std::vector<WidgetNode> with_table = tool;
  tidy_tool_widgets(lib, with_table, {}, true);
  ASSERT_EQ(with_table.size(), 5u);
  const WidgetNode& table = with_table.back();
  // The number starts at the widget count plus one: four widgets give 5.
  EXPECT_EQ(table.id, "w_grid_5");
  EXPECT_EQ(table.widget_type, "data.grid");
  EXPECT_EQ(table.title, "Rows");
  EXPECT_EQ(table.binding_key, "expenses");
  EXPECT_EQ(table.grid, (WidgetGridRect{1, 6, 12, 3}));
  EXPECT_EQ(widget_page(table), "costs");

  std::vector<WidgetNode> flag_off = tool;
  tidy_tool_widgets(lib, flag_off, {}, false);
  EXPECT_EQ(flag_off.size(), tool.size());

  // A table on any page is enough to stop another being added; the one extra widget is the table
  // pushed here.
  std::vector<WidgetNode> has_table = tool;
  has_table.push_back(widget("t", "data.grid", {1, 1, 12, 3}, "elsewhere"));
  tidy_tool_widgets(lib, has_table, {}, true);
  EXPECT_EQ(has_table.size(), tool.size() + 1);

  std::vector<WidgetNode> no_view = {widget("w_card_1", "layout.card")};
  tidy_tool_widgets(lib, no_view, {}, true);
  EXPECT_EQ(no_view.size(), 1u);
}

// Three widgets make w_grid_4 the first id tried. It is taken, so the number goes up to 5. In the
// second tool w_grid_2 is taken in the same way, and 3 is used.
TEST(TidyToolWidgets, AddedTableTakesAnIdNotOnTheTool) {
  const PartsLibrary lib = tidy_test_library();
  std::vector<WidgetNode> widgets = {widget("w_grid_3", "viz.bar"), widget("w_grid_4", "viz.metric"),
                                     widget("x", "viz.line")};
  tidy_tool_widgets(lib, widgets, {}, true);
  ASSERT_EQ(widgets.size(), 4u);
  EXPECT_EQ(widgets.back().id, "w_grid_5");
  std::vector<WidgetNode> taken = {widget("w_grid_2", "viz.bar")};
  tidy_tool_widgets(lib, taken, {}, true);
  EXPECT_EQ(tidy_ids_of(taken), (std::vector<std::string>{"w_grid_2", "w_grid_3"}));
  EXPECT_EQ(taken.back().grid, (WidgetGridRect{1, 3, 12, 3}));
}

// The result is the first free row: the largest row plus height on that page, but never less than
// the given minimum. Widget "a" gives 1 + 7 = 8; "c" ends at 4, so the minimum of 10 wins. A page
// without widgets gives the minimum.
TEST(PageBottomRow, LargestEndOnThePage) {
  const std::vector<WidgetNode> widgets = {widget("a", "x", {1, 1, 6, 7}, "p"), widget("b", "x", {1, 3, 6, 2}),
                                           widget("c", "x", {1, 2, 6, 2}, "q")};
  EXPECT_EQ(page_bottom_row(widgets, 1, "p"), 8u);
  EXPECT_EQ(page_bottom_row(widgets, 1, ""), 5u);
  EXPECT_EQ(page_bottom_row(widgets, 10, "q"), 10u);
  EXPECT_EQ(page_bottom_row(widgets, 1, "none"), 1u);
}

// Page "a" has the first table and keeps the shared list. Pages "b" and "c" also show rows from
// it, so each gets a list named "rows_" plus its page id. The widget on page "d" is bound to
// another list and is left alone. The returned names do not follow widget order: c_c stands before
// t_b, yet rows_b comes first.
TEST(PageOwnLists, FurtherPagesGetListsOfTheirOwn) {
  auto on = [](std::string id, std::string type, std::string page, std::string binding = "expenses") {
    WidgetNode w = widget(std::move(id), std::move(type), {1, 1, 6, 2}, std::move(page));
    w.binding_key = std::move(binding);
    return w;
  };
  std::vector<WidgetNode> widgets = {on("t_a", "data.grid", "a"),
                                     on("c_c", "data.checklist", "c"),
                                     on("t_b", "data.grid", "b"),
                                     on("m_b", "viz.metric", "b"),
                                     on("n_b", "layout.card", "b", "notes_n_b"),
                                     on("m_a", "viz.metric", "a"),
                                     on("t_b2", "data.grid", "b"),
                                     on("x_d", "data.grid", "d", "other")};
  // Holds two references to the shared list and two lookalikes, travel_expenses and a.expenses.b,
  // which must survive the change.
  widgets[3].formula = "SUM(expenses.amount) + COUNT(expenses) - SUM(travel_expenses.amount) + a.expenses.b";
  widgets[4].formula = "expenses.amount";
  widgets[5].formula = "SUM(expenses.amount)";
  EXPECT_EQ(page_own_lists(widgets, false), (std::vector<std::string>{"rows_b", "rows_c"}));
  EXPECT_EQ(widgets[0].binding_key, "expenses");
  EXPECT_EQ(widgets[1].binding_key, "rows_c");
  EXPECT_EQ(widgets[2].binding_key, "rows_b");
  EXPECT_EQ(widgets[3].binding_key, "rows_b");
  EXPECT_EQ(widgets[3].formula, "SUM(rows_b.amount) + COUNT(rows_b) - SUM(travel_expenses.amount) + a.expenses.b");
  EXPECT_EQ(widgets[4].binding_key, "notes_n_b");
  // Formulas change for the whole page, even on a widget whose own binding stays, because they
  // have to read the list that the page's table now fills.
  EXPECT_EQ(widgets[4].formula, "rows_b.amount");
  EXPECT_EQ(widgets[5].formula, "SUM(expenses.amount)");
  // A second table on the same page joins the page's list and does not get another one.
  EXPECT_EQ(widgets[6].binding_key, "rows_b");
  EXPECT_EQ(widgets[7].binding_key, "other");

  // With no table on the shared list a checklist stays on it.
  std::vector<WidgetNode> lone = {on("c", "data.checklist", "c"), on("t", "data.grid", "a", "other")};
  EXPECT_TRUE(page_own_lists(lone, false).empty());
  EXPECT_EQ(lone[0].binding_key, "expenses");

  // A table on a page with no id gives "rows_"; the activities list likewise.
  std::vector<WidgetNode> unnamed = {on("t_a", "data.grid", "a", "activities"),
                                     on("t", "data.grid", "", "activities")};
  EXPECT_EQ(page_own_lists(unnamed, true), (std::vector<std::string>{"rows_"}));
  EXPECT_EQ(unnamed[1].binding_key, "rows_");
}

// When the searched text starts with a word character, a match may not follow a word character or
// a dot; when it ends with one, no word character may come next. "expenses." ends in a dot, so
// "amount" may follow it, and "(expenses)" starts with a bracket, so it is found right after
// COUNT. Letters outside ASCII, such as "é", count as word characters. An empty search text
// changes nothing.
TEST(ReplaceWholeReferences, OnlyWholeNamesChange) {
  struct Case {
    const char* formula;
    const char* from;
    const char* to;
    const char* result;
  };
  const Case cases[] = {
      {"SUM(expenses.amount)", "expenses.", "rows_b.", "SUM(rows_b.amount)"},
      {"expenses.amount+expenses.gst", "expenses.", "r.", "r.amount+r.gst"},
      {"SUM(travel_expenses.amount)", "expenses.", "r.", "SUM(travel_expenses.amount)"},
      {"SUM(myexpenses.amount)", "expenses.", "r.", "SUM(myexpenses.amount)"},
      {"SUM(2expenses.amount)", "expenses.", "r.", "SUM(2expenses.amount)"},
      {"SUM(a.expenses.amount)", "expenses.", "r.", "SUM(a.expenses.amount)"},
      {"SUM(éexpenses.amount)", "expenses.", "r.", "SUM(éexpenses.amount)"},
      {"expenses.amount_paid", "expenses.amount", "expenses.cost", "expenses.amount_paid"},
      {"expenses.amount + expenses.amount2", "expenses.amount", "expenses.cost", "expenses.cost + expenses.amount2"},
      {"expenses.amounté", "expenses.amount", "x", "expenses.amounté"},
      {"COUNT(expenses) + COUNT(old_expenses)", "(expenses)", "(rows_b)", "COUNT(rows_b) + COUNT(old_expenses)"},
      {"expensesexpenses.", "expenses.", "r.", "expensesexpenses."},
      {"", "expenses.", "r.", ""},
      {"abc", "", "r.", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_whole_references(c.formula, c.from, c.to), c.result) << c.formula << " / " << c.from;
  }
}

TEST(ApplyWidgetUpdates, TitlesUnlessLockedFormulasForFigures) {
  WidgetNode locked = widget("m", "viz.metric");
  locked.title = "Mine";
  locked.title_locked = true;
  locked.formula = "SUM(expenses.amount)";
  WidgetNode bar = widget("b", "viz.bar");
  bar.title = "Bars";
  WidgetNode sum = widget("f", "action.formula");
  sum.formula = "1+1";
  // The second widget with id "b" must stay untouched, since an update goes to the first widget
  // with its id.
  std::vector<WidgetNode> widgets = {locked, bar, sum, widget("b", "viz.line")};
  // Entries are handled one by one: an unknown id, an id that is not text or an entry that is no
  // object is passed over, and the entries after it still apply. A title or "shows" that is not
  // text is ignored as well.
  const Json answer = Json::parse(R"({"update": [
      {"id": "m", "title": "New title", "shows": "average"},
      {"id": "b", "title": "  \"Spend by shop.\" \nsecond line", "shows": "count"},
      {"id": "f", "title": " .. ", "shows": "none"},
      {"id": "f", "title": 5, "shows": 3},
      {"id": "zz", "title": "Nobody"},
      {"id": 7, "title": "Number id"},
      "not an entry",
      {"id": "m", "shows": "gst"}
  ]})");
  apply_widget_updates(widgets, answer, false);
  EXPECT_EQ(widgets[0].title, "Mine");
  EXPECT_EQ(widgets[0].formula, "ROUND(SUM(expenses.amount) / 11, 2)");
  EXPECT_EQ(widgets[1].title, "Spend by shop");
  EXPECT_EQ(widgets[1].formula, std::nullopt);
  EXPECT_EQ(widgets[2].title, "");
  EXPECT_EQ(widgets[2].formula, "1+1");
  EXPECT_EQ(widgets[3].title, "");

  std::vector<WidgetNode> activities = {sum};
  apply_widget_updates(activities, Json::parse(R"({"update": [{"id": "f", "shows": "total"}]})"), true);
  EXPECT_EQ(activities[0].formula, "SUM(activities.cost)");

  const std::vector<WidgetNode> before = widgets;
  for (const char* text : {R"({"update": {"id": "m", "title": "X"}})", R"([{"id": "m", "title": "X"}])", "null"}) {
    apply_widget_updates(widgets, Json::parse(text), false);
    EXPECT_EQ(widgets[0].title, before[0].title) << text;
  }
}

}  // namespace
