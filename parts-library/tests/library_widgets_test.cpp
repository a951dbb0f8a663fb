/*
 * Checks how chosen parts become placed widgets. Small builders make a library, chosen parts and
 * placed widgets; the tests pass them to the page functions and compare ids, titles, bindings,
 * formulas, props and grid cells. The tests go from one widget, to one page, to several pages, to
 * adding parts to an existing tool, and end with the grid flow and the page id kept in props. The
 * library is built afresh in each test that needs one, so no state passes between tests. Expected
 * ids carry both the sort order and the numbering, so a change in ranks or in the numbering shows
 * up as different ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/widgets.hpp"

namespace {

using namespace quorvel::library;
using quorvel::core::WidgetGridRect;
using quorvel::core::WidgetNode;
using Json = quorvel::core::json::Value;

// Name and about are fixed fillers, so an expectation can't depend on them; id, level, span, rank,
// reads and key are what a test varies.
Part part(std::string id, std::string level, Span span, std::uint8_t rank, std::string reads = "",
          std::string key = "") {
  Part p;
  p.id = std::move(id);
  p.level = std::move(level);
  p.name = "N";
  p.about = "A";
  p.span = span;
  p.rank = rank;
  p.reads = std::move(reads);
  p.key = std::move(key);
  return p;
}

// A small library with the ranks and spans the builders read.
PartsLibrary test_library() {
  PartsLibrary lib;
  // The page tests lean on these ranks: banner 0 and table 1 sort ahead of the others, and metric
  // 2 comes before bar 3 whatever order they were chosen in.
  add_library_part(lib, part("text.banner", "visual", {12, 2}, 0));
  add_library_part(lib, part("data.grid", "visual", {12, 4}, 1));
  add_library_part(lib, part("viz.metric", "visual", {3, 2}, 2));
  add_library_part(lib, part("viz.bar", "visual", {6, 3}, 3));
  add_library_part(lib, part("data.pivot", "visual", {6, 3}, 4));
  add_library_part(lib, part("viz.heatmap", "visual", {6, 3}, 4));
  add_library_part(lib, part("input.text", "control", {4, 1}, 5, "own", "custom_note"));
  // It has a key but reads "shared", so the binding test can show that a key alone doesn't give a
  // part its own binding.
  add_library_part(lib, part("input.slider", "control", {4, 1}, 5, "shared", "slider"));
  add_library_part(lib, part("data.notes_list", "visual", {6, 2}, 5, "own", "notes_list"));
  add_library_part(lib, part("layout.card", "visual", {4, 2}, 6));
  return lib;
}

// The defaults describe a part chosen by kind alone: no title, summary "none" and no column.
ChosenPart chosen(std::string kind, std::string title = "", std::string shows = "none", std::string of = "") {
  return ChosenPart{std::move(kind), std::move(title), std::move(shows), std::move(of)};
}

// Comparing the whole id list checks count, order, kind and number in one expectation.
std::vector<std::string> ids_of(const std::vector<WidgetNode>& widgets) {
  std::vector<std::string> ids;
  for (const auto& w : widgets) ids.push_back(w.id);
  return ids;
}

// Props stay as WidgetNode leaves them, so these widgets carry no page id or other settings.
WidgetNode placed(std::string id, std::string type, WidgetGridRect grid) {
  WidgetNode w;
  w.id = std::move(id);
  w.widget_type = std::move(type);
  w.grid = grid;
  return w;
}

// Several kinds here, such as viz.donut, are not in the test library yet get their own title, so
// the default title doesn't depend on a library entry. Summary words match by exact case: "gst"
// gives "GST included" while "GST" falls back to "Total". A given title is kept with its outer
// spaces.
TEST(WidgetForPart, TitlesByKindAndSummary) {
  const PartsLibrary lib = test_library();
  struct Case {
    ChosenPart part;
    const char* banner_title;
    const char* title;
  };
  const Case cases[] = {
      {chosen("viz.bar"), "", "By category"},
      {chosen("viz.donut"), "", "Share by category"},
      {chosen("viz.progress"), "", "Budget used"},
      {chosen("data.grid"), "", "Rows"},
      {chosen("data.invoice_preview"), "", "Invoice preview"},
      {chosen("media.dropzone"), "", "Drop files here"},
      {chosen("action.export"), "", "Save or print"},
      {chosen("text.heading"), "", "Section"},
      {chosen("viz.metric", "", "none"), "", "Total"},
      {chosen("viz.metric", "", "gst"), "", "GST included"},
      {chosen("viz.metric", "", "count"), "", "Number of rows"},
      {chosen("viz.metric", "", "average"), "", "Average"},
      {chosen("viz.metric", "", "sum"), "", "Total"},
      {chosen("viz.metric", "", "GST"), "", "Total"},
      {chosen("viz.heatmap"), "", "Overview"},
      {chosen("no.such_part"), "", "Overview"},
      {chosen("viz.bar", "  Spend by shop "), "", "  Spend by shop "},
      // The banner takes the tool's title when there is one.
      {chosen("text.banner"), "", "Overview"},
      {chosen("text.banner", "Trip"), " \t", "Trip"},
      {chosen("text.banner", "Trip"), " Holiday ", " Holiday "},
      {chosen("viz.bar", "Trip"), "Holiday", "Trip"},
  };
  // For a banner, a tool title that is more than whitespace wins over the part's own title: " \t"
  // leaves "Trip", while " Holiday " replaces it untrimmed. Other kinds ignore the tool title.
  for (const auto& c : cases) {
    const WidgetNode w = widget_for_part(lib, c.part, "w_x_1", false, c.banner_title, "");
    EXPECT_EQ(w.title, c.title) << c.part.kind << " / " << c.part.shows << " / " << c.part.title;
    EXPECT_EQ(w.widget_type, c.part.kind);
    EXPECT_FALSE(w.title_locked);
    // The builder sets a fixed starting cell of 6 by 2, even for the banner whose library span is
    // 12 by 2. Real spans and positions come later, when a page is laid out.
    EXPECT_EQ(w.grid, (WidgetGridRect{1, 1, 6, 2}));
  }
}

TEST(WidgetForPart, FigureFormulaFollowsSummaryColumnAndList) {
  const PartsLibrary lib = test_library();
  // With no column and summary "none", the figure is a sum over "amount". The false flag selects
  // the expenses list; true selects activities.
  const WidgetNode total = widget_for_part(lib, chosen("viz.metric"), "w_metric_1", false, "", "");
  EXPECT_EQ(total.binding_key, "expenses");
  EXPECT_EQ(total.formula, "SUM(expenses.amount)");
  EXPECT_EQ(total.props, Json::object());

  // The column is trimmed before it goes into the formula. A metric keeps it there alone, so props
  // get no value_field.
  const WidgetNode hours = widget_for_part(lib, chosen("viz.metric", "", "none", " hours "), "w_metric_1", false, "", "");
  EXPECT_EQ(hours.formula, "SUM(expenses.hours)");
  EXPECT_FALSE(hours.props.contains("value_field"));

  // A column of spaces counts as no column, so "amount" is used again.
  const WidgetNode blank = widget_for_part(lib, chosen("viz.metric", "", "average", "   "), "w_metric_1", false, "", "");
  EXPECT_EQ(blank.formula, "AVG(expenses.amount)");

  // The division happens on the sum and rounding comes last: prices adding up to 110 give 10.
  const WidgetNode gst = widget_for_part(lib, chosen("viz.metric", "", "gst", "price"), "w_metric_1", false, "", "");
  EXPECT_EQ(gst.formula, "ROUND(SUM(expenses.price) / 11, 2)");

  // "sum" is not a known summary word, so there is no formula at all instead of a default sum,
  // although the title still reads "Total".
  const WidgetNode unknown = widget_for_part(lib, chosen("viz.metric", "", "sum"), "w_metric_1", false, "", "");
  EXPECT_EQ(unknown.formula, std::nullopt);

  const WidgetNode trips = widget_for_part(lib, chosen("viz.metric", "", "highest", "km"), "w_metric_1", true, "", "");
  EXPECT_EQ(trips.binding_key, "activities");
  EXPECT_EQ(trips.formula, "MAX(activities.km)");

  // Counting is over rows, so the chosen column "hours" is left out of the formula.
  const WidgetNode count = widget_for_part(lib, chosen("viz.metric", "", "count", "hours"), "w_metric_1", false, "", "");
  EXPECT_EQ(count.formula, "COUNT(expenses)");
}

TEST(WidgetForPart, BindingsAndStartingProps) {
  const PartsLibrary lib = test_library();
  const WidgetNode banner = widget_for_part(lib, chosen("text.banner", "Trip"), "w_banner_1", false, "", "Plan it");
  EXPECT_EQ(banner.binding_key, "subtitle");
  EXPECT_EQ(banner.props, (Json{{"eyebrow", "Overview"}, {"subtitle", "Plan it"}}));
  EXPECT_EQ(banner.formula, std::nullopt);

  // The widget id is part of the binding, so two cards in one tool keep separate notes.
  const WidgetNode card = widget_for_part(lib, chosen("layout.card"), "w_card_4", false, "", "");
  EXPECT_EQ(card.title, "Notes");
  EXPECT_EQ(card.binding_key, "notes_w_card_4");
  EXPECT_EQ(card.props, (Json{{"description", ""}}));

  const WidgetNode heading = widget_for_part(lib, chosen("text.heading"), "w_heading_1", false, "", "");
  EXPECT_EQ(heading.binding_key, "section_subtitle");
  EXPECT_EQ(heading.props, (Json{{"badge", ""}, {"subtitle", ""}}));

  struct Case {
    ChosenPart part;
    const char* id;
    bool activities;
    const char* binding;
    Json props;
  };
  // Parts that read their own value bind in two ways: input.text adds the widget id to its key,
  // giving custom_note_w_text_2, while the notes list uses its key unchanged. The progress part
  // keeps budget_total even when the activities flag is set.
  const Case cases[] = {
      {chosen("text.callout"), "w_callout_1", false, "callout_message", Json::object()},
      {chosen("viz.progress", "", "none", "amount"), "w_progress_1", true, "budget_total",
       Json{{"value_field", "amount"}}},
      {chosen("input.text"), "w_text_2", false, "custom_note_w_text_2", Json::object()},
      {chosen("data.notes_list"), "w_notes_list_1", false, "notes_list", Json::object()},
      // Only parts that read their own value get their own key.
      {chosen("input.slider"), "w_slider_1", false, "expenses", Json::object()},
      {chosen("viz.heatmap"), "w_heatmap_1", true, "activities", Json::object()},
      {chosen("no.such_part", "", "none", " cost "), "w_such_part_1", false, "expenses",
       Json{{"value_field", "cost"}}},
  };
  for (const auto& c : cases) {
    // The tool title and subtitle are filled in on purpose: the exact props comparison fails if a
    // kind other than the banner picks them up.
    const WidgetNode w = widget_for_part(lib, c.part, c.id, c.activities, "ignored", "ignored");
    EXPECT_EQ(w.id, c.id);
    EXPECT_EQ(w.binding_key, c.binding) << c.part.kind;
    EXPECT_EQ(w.props, c.props) << c.part.kind;
  }
}

TEST(WidgetForPart, PivotSummaryFromPartOrTitle) {
  const PartsLibrary lib = test_library();
  struct Case {
    const char* title;
    const char* shows;
    std::optional<std::string> agg;
  };
  // A summary given on the part wins over the title, so "Average spend" with "count" gives count.
  // With "none" the title decides, ignoring case and by whole words: "Mean cost" matches but
  // "Meaning" doesn't, "Top shops" matches but "Topics" doesn't. A word at the end, as in "Spend
  // by average", isn't taken. "total" writes no agg.
  const Case cases[] = {
      {"Average spend", "none", "average"},
      {"", "none", std::nullopt},
      {"Average spend", "count", "count"},
      {"", "lowest", "lowest"},
      {"", "total", std::nullopt},
      {"Mean cost", "none", "average"},
      {"Meaning", "none", std::nullopt},
      {"How many trips", "none", "count"},
      {"Number of visits", "none", "count"},
      {"COUNTS", "none", "count"},
      {"Top shops", "none", "highest"},
      {"Topics", "none", std::nullopt},
      {"Best months", "none", "highest"},
      {"Cheapest first", "none", "lowest"},
      {"Spend by average", "none", std::nullopt},
  };
  for (const auto& c : cases) {
    const WidgetNode w = widget_for_part(lib, chosen("data.pivot", c.title, c.shows, "amount"), "w_pivot_1", false,
                                         "", "");
    EXPECT_EQ(w.props.value("value_field", ""), "amount");
    if (c.agg) {
      EXPECT_EQ(w.props.value("agg", ""), *c.agg) << c.title << " / " << c.shows;
    } else {
      // Absence is checked with contains, because value with an empty default would look the same
      // for a missing key and an empty one.
      EXPECT_FALSE(w.props.contains("agg")) << c.title << " / " << c.shows;
    }
  }
  EXPECT_EQ(widget_for_part(lib, chosen("data.pivot"), "w_pivot_1", false, "", "").title, "Totals by group");
}

TEST(OrderPageParts, AddsBannerAndTableSortsAndPlaces) {
  const PartsLibrary lib = test_library();
  // An empty choice gives no page, not a page of just the added banner and table.
  EXPECT_EQ(order_page_parts(lib, {}, false, "Trip", "plan"), std::nullopt);

  const std::vector<ChosenPart> bar = {chosen("viz.bar")};
  const auto widgets = order_page_parts(lib, bar, false, "Trip", "plan a trip");
  ASSERT_TRUE(widgets);
  // The ids are numbered after sorting: the bar was chosen first but has rank 3, so it becomes
  // number 3 behind the added banner and table.
  EXPECT_EQ(ids_of(*widgets), (std::vector<std::string>{"w_banner_1", "w_grid_2", "w_bar_3"}));
  EXPECT_EQ((*widgets)[0].title, "Trip");
  EXPECT_EQ((*widgets)[0].props["subtitle"], "plan a trip");
  EXPECT_EQ((*widgets)[0].grid, (WidgetGridRect{1, 1, 12, 2}));
  // Rows stack by height: the banner fills rows 1 and 2, so the table starts at 3, and its four
  // rows put the bar at 7.
  EXPECT_EQ((*widgets)[1].grid, (WidgetGridRect{1, 3, 12, 4}));
  EXPECT_EQ((*widgets)[2].grid, (WidgetGridRect{1, 7, 6, 3}));
}

TEST(OrderPageParts, DropsRepeatsAndCutsAtNine) {
  const PartsLibrary lib = test_library();
  const std::vector<ChosenPart> parts = {
      chosen("viz.metric", "A", "none", "amount"), chosen("viz.metric", "B", "total", "amount"),
      chosen("viz.metric", "C", "total", "hours"), chosen("data.grid", "First table"),
      chosen("data.grid", "Second table"),        chosen("text.banner", "Mine"),
      chosen("text.banner", "Theirs"),
  };
  // "B" is dropped because "none" and "total" over amount are the same figure; "C" stays since it
  // sums hours. For tables and banners the first one chosen is kept.
  const auto widgets = order_page_parts(lib, parts, false, "", "");
  ASSERT_TRUE(widgets);
  EXPECT_EQ(ids_of(*widgets), (std::vector<std::string>{"w_banner_1", "w_grid_2", "w_metric_3", "w_metric_4"}));
  EXPECT_EQ((*widgets)[0].title, "Mine");
  EXPECT_EQ((*widgets)[1].title, "First table");
  EXPECT_EQ((*widgets)[2].title, "A");
  EXPECT_EQ((*widgets)[3].title, "C");

  // Only the first nine count; the table and banner come on top of them.
  std::vector<ChosenPart> many;
  for (int i = 0; i < 9; ++i) many.push_back(chosen("viz.bar", "Bar " + std::to_string(i)));
  // The table is the tenth choice, so it falls to the cut. One is then added with the default
  // title "Rows", which makes 9 bars plus banner and table, 11 in all.
  many.push_back(chosen("data.grid", "Tenth"));
  const auto cut = order_page_parts(lib, many, false, "", "");
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->size(), 11u);
  EXPECT_EQ((*cut)[1].title, "Rows");
  // Bars share one rank and keep their chosen order, so the ninth stays last.
  EXPECT_EQ((*cut)[10].title, "Bar 8");
}

TEST(PageWidgetsFromParts, NumbersRunOnAcrossPages) {
  const PartsLibrary lib = test_library();
  const std::vector<ChosenPage> pages = {
      {"a", {chosen("viz.bar"), chosen("data.grid"), chosen("viz.metric")}},
      {"b", {chosen("text.banner"), chosen("data.grid"), chosen("data.grid", "Again"), chosen("viz.bar")}},
  };
  const auto widgets = page_widgets_from_parts(lib, pages, false, "Trip", "go", true);
  // Page "a" gains the banner and sorts the metric before the bar. Page "b" loses its banner and
  // its second table, and its numbers go on from 5 so ids stay unique in the whole tool.
  EXPECT_EQ(ids_of(widgets), (std::vector<std::string>{"w_banner_1", "w_grid_2", "w_metric_3", "w_bar_4", "w_grid_5",
                                                        "w_bar_6"}));
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    EXPECT_EQ(widget_page(widgets[i]), i < 4 ? "a" : "b") << widgets[i].id;
  }
  EXPECT_EQ(widgets[0].title, "Trip");
  // Each page is laid out on its own from the top.
  EXPECT_EQ(widgets[4].grid.row, 1);
  // The table on page "b" fills rows 1 to 4, so the bar follows at 5.
  EXPECT_EQ(widgets[5].grid.row, 5);
  // No pages gives an empty list here, where order_page_parts returns nullopt for no parts.
  EXPECT_TRUE(page_widgets_from_parts(lib, {}, false, "Trip", "", true).empty());
}

TEST(PageWidgetsFromParts, TableOnlyWhenAskedAndNoPageHasOne) {
  const PartsLibrary lib = test_library();
  const std::vector<ChosenPage> no_table = {{"a", {chosen("viz.bar")}}, {"b", {chosen("viz.metric")}}};
  EXPECT_EQ(ids_of(page_widgets_from_parts(lib, no_table, false, "", "", false)),
            (std::vector<std::string>{"w_banner_1", "w_bar_2", "w_metric_3"}));
  // The added table goes to the first page only; the second page keeps just its metric.
  EXPECT_EQ(ids_of(page_widgets_from_parts(lib, no_table, false, "", "", true)),
            (std::vector<std::string>{"w_banner_1", "w_grid_2", "w_bar_3", "w_metric_4"}));
  // A table on a later page is enough to stop one being added to the first.
  const std::vector<ChosenPage> table_later = {{"a", {chosen("viz.bar")}}, {"b", {chosen("data.grid")}}};
  EXPECT_EQ(ids_of(page_widgets_from_parts(lib, table_later, false, "", "", true)),
            (std::vector<std::string>{"w_banner_1", "w_bar_2", "w_grid_3"}));

  // The banner and table are appended before the cut at eight parts.
  std::vector<ChosenPage> full = {{"a", {}}};
  // Eight bars plus banner and table make ten; the cut keeps the first eight, all bars. It must
  // come before sorting, or the banner with rank 0 would survive. order_page_parts works the other
  // way round: it cuts first, then adds.
  for (int i = 0; i < 8; ++i) full[0].parts.push_back(chosen("viz.bar"));
  const auto widgets = page_widgets_from_parts(lib, full, false, "", "", true);
  ASSERT_EQ(widgets.size(), 8u);
  for (const auto& w : widgets) EXPECT_EQ(w.widget_type, "viz.bar");

  // A page without an id leaves its widgets without one.
  const std::vector<ChosenPage> unnamed = {{"", {chosen("viz.bar")}}};
  for (const auto& w : page_widgets_from_parts(lib, unnamed, false, "", "", false)) {
    EXPECT_FALSE(w.props.contains("page"));
  }
}

TEST(AppendMenuParts, AddsBelowWithoutSecondTableAndFreshIds) {
  const PartsLibrary lib = test_library();
  std::vector<WidgetNode> tool = {placed("w_grid_1", "data.grid", {1, 1, 12, 4}),
                                  placed("w_bar_3", "viz.bar", {1, 5, 6, 3}),
                                  placed("w_bar_4", "viz.bar", {7, 5, 6, 2})};
  const std::vector<ChosenPart> parts = {chosen("data.grid"), chosen("viz.bar", "Shops")};
  append_menu_parts(lib, tool, parts, false);
  ASSERT_EQ(tool.size(), 4u);
  // The free number 2 is not reused, and 4 is already taken, so the new bar gets 5.
  EXPECT_EQ(tool[3].id, "w_bar_5");
  EXPECT_EQ(tool[3].title, "Shops");
  // The new row lies below the lowest edge, not below the last widget: w_bar_3 reaches row 7 while
  // w_bar_4 ends at row 6, so the bar starts at 8.
  EXPECT_EQ(tool[3].grid, (WidgetGridRect{1, 8, 6, 3}));

  // Two banners in one call: the second is skipped but counts among the six.
  std::vector<WidgetNode> empty;
  std::vector<ChosenPart> eight = {chosen("text.banner"), chosen("text.banner")};
  for (int i = 0; i < 6; ++i) eight.push_back(chosen("viz.metric"));
  append_menu_parts(lib, empty, eight, true);
  // Six of the eight parts are considered: two banners and four metrics. The skipped banner uses
  // up no number, so ids run from 1 to 5. Equal metrics are all kept here, unlike in
  // order_page_parts.
  EXPECT_EQ(ids_of(empty), (std::vector<std::string>{"w_banner_1", "w_metric_2", "w_metric_3", "w_metric_4",
                                                      "w_metric_5"}));
  EXPECT_EQ(empty[0].grid.row, 1);
  EXPECT_EQ(empty[1].binding_key, "activities");
  // This call takes no subtitle, so the banner's is present but empty.
  EXPECT_EQ(empty[0].props["subtitle"], "");

  std::vector<WidgetNode> kept = tool;
  append_menu_parts(lib, kept, {}, false);
  EXPECT_EQ(ids_of(kept), ids_of(tool));
}

TEST(FlowWidgetGrid, WrapsOnTwelveColumns) {
  std::vector<WidgetNode> widgets = {placed("a", "x", {5, 9, 6, 2}), placed("b", "x", {1, 1, 6, 2}),
                                     placed("c", "x", {1, 1, 12, 2}), placed("d", "x", {3, 3, 4, 2}),
                                     placed("e", "x", {0, 0, 0, 0}), placed("f", "x", {0, 0, 20, 5})};
  // Old positions are ignored and list order decides. "a" and "b" fill row 1, and "c" needs a full
  // row. "e" has size 0 and is raised to 1 by 1 beside "d"; "f" is narrowed from 20 to 12 columns
  // and wraps. The next row starts below the tallest widget in the current one: "d" is 2 high, so
  // "f" lands on row 7.
  flow_widget_grid(widgets);
  const std::vector<WidgetGridRect> expected = {{1, 1, 6, 2}, {7, 1, 6, 2}, {1, 3, 12, 2},
                                                {1, 5, 4, 2}, {5, 5, 1, 1}, {1, 7, 12, 5}};
  for (std::size_t i = 0; i < widgets.size(); ++i) EXPECT_EQ(widgets[i].grid, expected[i]) << widgets[i].id;
}

TEST(WidgetPage, ReadsAndWritesPropsPage) {
  WidgetNode w;
  EXPECT_EQ(widget_page(w), "");
  // Setting an empty page id on null props leaves them null instead of creating an empty object.
  set_widget_page(w, "");
  EXPECT_TRUE(w.props.is_null());
  set_widget_page(w, "costs");
  EXPECT_EQ(w.props, (Json{{"page", "costs"}}));
  // A page value that isn't a string reads as no page; writing a new one replaces it and keeps the
  // other keys.
  w.props = Json{{"page", 3}, {"value_field", "amount"}};
  EXPECT_EQ(widget_page(w), "");
  set_widget_page(w, "b");
  EXPECT_EQ(w.props, (Json{{"page", "b"}, {"value_field", "amount"}}));
  EXPECT_EQ(widget_page(w), "b");
  w.props = Json::array({1, 2});
  EXPECT_EQ(widget_page(w), "");
  // An array can't hold a page key, so writing an id replaces the whole array with an object, and
  // its items are lost.
  set_widget_page(w, "c");
  EXPECT_EQ(w.props, (Json{{"page", "c"}}));
  w.props = Json::array({1});
  // An empty id changes nothing, so here even the array survives.
  set_widget_page(w, "");
  EXPECT_EQ(w.props, Json::array({1}));
}

}  // namespace
