// The pickers and views over a tool's parts: by kind and props, by id,
// labels and pages, buttons still to wire and the parts a change may touch.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_collections_support.hpp"
#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/words/part_tests.hpp"

namespace {

namespace builder = quorvel::builder;
using collections_test::noted;
using quorvel::core::ToolPage;
using quorvel::core::WidgetNode;
using words_test::J;
using words_test::part;
using words_test::Texts;
using Views = std::vector<std::string_view>;

// Runs the pickers and views over small hand-built tools and compares the ids, titles, pointers or
// positions they return, mostly in full and in part order. Three tests share one sample tool and
// cut it by position, so its order matters as much as its props; the rest build the few parts they
// need. Results given as pointers are turned into ids here or compared by address, so the vector
// behind them must stay alive and unchanged while they are read.
Texts ids_of(const builder::PartRefs& refs) {
  Texts out;
  for (const WidgetNode* p : refs) out.push_back(p->id);
  return out;
}

// Built once and returned by reference, so pointers and views into it hold for the whole run.
// Tests slice it by position: index 2 is the first grid, 5 the letter on "p2", 12 the banner. A
// part added anywhere but the end shifts those slices, and one added at the end still changes the
// results taken over the whole tool.
const std::vector<WidgetNode>& sample_tool() {
  static const std::vector<WidgetNode> parts = {
      part("s1", "data.settle", "Owed", R"({"payer_column":"who"})"),
      part("s2", "data.settle", "Owed too"),
      part("g1", "data.grid", "Jobs", R"({"page":"p1","columns":["a"]})", "jobs"),
      part("g2", "data.grid", "Filtered", R"({"only":null})", "jobs"),
      part("l1", "data.letter", "Letter", R"({"page":7})"),
      part("l2", "data.letter", "Letter", R"({"page":"p2"})"),
      part("b1", "action.press", "Show only unpaid", R"({"actions":[]})"),
      part("b2", "action.press", "Add", R"({"actions":[{"do":"add_row"}],"locked":"true"})"),
      part("w1", "action.workings", "Sheet", R"({"results":{}})"),
      part("w2", "action.workings", "Sheet 2", R"({"results":[{"key":"t"}]})"),
      part("pic", "media.marked_picture", "Plan"),
      part("box", "sketch.box", "Box"),
      part("banner", "text.banner", "Top", R"({"locked":true})"),
  };
  return parts;
}

TEST(PartPickers, ByKindAndProps) {
  const auto& parts = sample_tool();
  // Two parts settle, so the limit of 1 is what cuts the result to the first in part order.
  const auto settles = builder::settle_widgets(parts, 1);
  ASSERT_EQ(settles.size(), 1U);
  EXPECT_EQ(settles[0].id, "s1");
  // Dropping the first two parts leaves no settling part, so there is nothing to pick whatever the
  // limit.
  EXPECT_TRUE(builder::settle_widgets(std::span(parts).subspan(2), 1).empty());
  // "g2" holds "only" with the value null and still counts as filtered, which leaves one grid.
  EXPECT_EQ(builder::unfiltered_grid_widgets(parts).size(), 1U);
  // A page that is not text, here the number 7, gives an empty entry instead of being passed over.
  EXPECT_EQ(builder::letter_pages(parts), (Texts{"", "p2"}));
  // std::nullopt means no restriction to certain ids, while the empty span below means that no id
  // is allowed. The two must not be merged: the first finds "s2", the second finds nothing.
  EXPECT_EQ(builder::settle_widgets_without_payer(parts, std::nullopt), (Texts{"s2"}));
  EXPECT_TRUE(builder::settle_widgets_without_payer(parts, std::span<const std::string>{}).empty());
  // An empty actions array counts as no action, so "b1" is left out.
  EXPECT_EQ(builder::press_titles_with_actions(parts), (Texts{"Add"}));
  EXPECT_EQ(builder::marked_picture_ids(parts), (Texts{"pic"}));
  // "w1" is found although its "results" is an empty object and not an array; "w2" has one result
  // and is not empty.
  EXPECT_EQ(builder::empty_workings_ids(parts, std::nullopt), (Texts{"w1"}));
  const Texts only_w2 = {"w2"};
  EXPECT_TRUE(builder::empty_workings_ids(parts, only_w2).empty());
  EXPECT_TRUE(builder::empty_workings_ids(parts, std::span<const std::string>{}).empty());
}

TEST(PartPickers, ByIdLabelsAndPages) {
  const auto& parts = sample_tool();
  EXPECT_EQ(builder::widget_ids(std::span(parts).first(3)), (Texts{"s1", "s2", "g1"}));
  // "box" is dropped for its kind and "gone" because no part has that id.
  EXPECT_EQ(builder::non_sketch_box_ids_in(parts, Texts{"box", "pic", "gone"}), (Texts{"pic"}));
  EXPECT_TRUE(builder::non_sketch_box_ids_in(parts, Texts{}).empty());
  const std::vector<WidgetNode> earlier = {part("g1", "data.grid"), part("b1", "action.press")};
  // The first seven parts end at "b1"; "g1" and "b1" also stand in the earlier list, so five ids
  // are left in their old order.
  EXPECT_EQ(builder::ids_not_in_other_parts(std::span(parts).first(7), earlier), (Texts{"s1", "s2", "g2", "l1", "l2"}));
  EXPECT_EQ(builder::ids_not_in_other_parts(std::span(parts).first(2), {}), (Texts{"s1", "s2"}));
  const std::vector<WidgetNode> now = {part("g1", "data.grid"), part("b1", "action.press", "", R"({"rewire":false})"),
                                       part("new", "viz.bar")};
  // "b1" is in both lists and is still returned, though its "rewire" is false. "g1" has no such
  // prop and drops out as already known.
  EXPECT_EQ(builder::new_or_rewire_ids(now, earlier), (Texts{"b1", "new"}));
  EXPECT_EQ(builder::new_or_rewire_ids(now, {}), (Texts{"g1", "b1", "new"}));

  const std::vector<WidgetNode> labelled = {part("me", "action.workings", "Sheet"), part("t", "data.grid", "Jobs"),
                                            part("b", "text.banner", "Top"), part("w", "data.wheel", "Spin")};
  // The part asking, "me", is left out of its own list, and the banner gets no label. The kind
  // gives the words before the colon.
  EXPECT_EQ(builder::plain_part_labels(labelled, "me"), (Texts{"table: Jobs", "wheel to spin: Spin"}));

  const std::vector<ToolPage> pages = {
      {"page_1", "Home", "tab"}, {"page_2", "Costs", "tab"}, {"page_3", "Home", "tab"}};
  // Two listed pages share the title "Home" and both are kept; "none" matches no page and adds
  // nothing.
  EXPECT_EQ(builder::titles_of_listed_pages(pages, Texts{"page_3", "page_1", "none"}), (Texts{"Home", "Home"}));
  // "page_3" is another page by id but carries the same title as the given one, and it is left out
  // too.
  EXPECT_EQ(builder::other_page_titles(pages, pages[0]), (Texts{"Costs"}));
  EXPECT_TRUE(builder::other_page_titles(std::span(pages).first(1), pages[0]).empty());
  // Both titles give a page, so the second argument does not limit how many are made.
  EXPECT_EQ(builder::collect_pages_from_titles(Texts{"A", "B"}, 1).size(), 2U);
}

TEST(PartViews, TablesLocksAndQuotedTitles) {
  const auto& parts = sample_tool();
  EXPECT_EQ(ids_of(builder::unfiltered_grid_refs(parts)), (Texts{"g1"}));
  EXPECT_EQ(builder::non_banner_widget_refs(parts).size(), parts.size() - 1);
  // Starts at "l2". The banner is already gone when the ids are taken, and "b2" stays because its
  // "locked" is the text "true".
  const auto refs = builder::non_banner_widget_refs(std::span(parts).subspan(5));
  // "locked" counts only as the boolean true.
  EXPECT_EQ(builder::unlocked_part_ids(refs), (Views{"l2", "b1", "b2", "w1", "w2", "pic", "box"}));
  EXPECT_EQ(builder::locked_widget_titles_quoted(parts), (Texts{"\u201cTop\u201d"}));
  EXPECT_EQ(builder::part_kind_title_lines(parts, Texts{"pic", "nope"}), (Texts{"media.marked_picture: Plan"}));
  // One key for each grid, repeats included, so the result is not a set of lists.
  EXPECT_EQ(builder::grid_binding_keys(parts), (Texts{"jobs", "jobs"}));
  EXPECT_EQ(builder::ids_equal_to(parts, "g2"), (Texts{"g2"}));
  EXPECT_TRUE(builder::ids_equal_to(parts, "missing").empty());

  // Each box but the first fails for one reason: a blank note, no note, another kind, or, for
  // "b5", an id that is not asked for.
  const std::vector<WidgetNode> boxes = {
      noted(part("b1", "sketch.box"), "a list of jobs"), noted(part("b2", "sketch.box"), "   "),
      noted(part("b3", "sketch.box"), std::nullopt), noted(part("b4", "layout.card"), "words"),
      noted(part("b5", "sketch.box"), "x")};
  EXPECT_EQ(ids_of(builder::sketch_boxes_with_note(boxes, Texts{"b1", "b2", "b3", "b4"})), (Texts{"b1"}));
}

TEST(PartViews, FilterButtonsToWire) {
  const std::vector<WidgetNode> parts = {
      part("empty_actions", "action.press", "Show only unpaid", R"({"actions":[],"page":"p1"})"),
      part("has_action", "action.press", "Show only unpaid", R"({"actions":[{"do":"x"}]})"),
      noted(part("blank_note", "action.press", "Filter by week"), "  "),
      noted(part("noted", "action.press", "Hide the done ones"), "Only open jobs"),
      part("no_phrase", "action.press", "Add a job"),
      part("grid", "data.grid", "Show only unpaid")};
  // The wording comes from the note when it has one and from the title when the note is blank, so
  // "noted" gives "Only open jobs" and not its title. A missing page becomes an empty text. The
  // grid has a fitting title but is no button.
  const auto buttons = builder::filter_buttons_to_wire(parts, std::nullopt);
  EXPECT_EQ(buttons, (std::vector<builder::FilterButton>{{"empty_actions", "Show only unpaid", "p1"},
                                                         {"blank_note", "Filter by week", ""},
                                                         {"noted", "Only open jobs", ""}}));
  EXPECT_TRUE(builder::filter_buttons_to_wire(parts, std::span<const std::string>{}).empty());
  const Texts only = {"noted"};
  EXPECT_EQ(builder::filter_buttons_to_wire(parts, only).size(), 1U);
}

TEST(PartViews, LinkedFilterOptionsAndParts) {
  // Only "a" passes: "b" has no title, "c" would give the key "name" that is already taken, "d"
  // follows another list, and the link of "e" is a text instead of an object.
  const std::vector<WidgetNode> parts = {
      part("a", "input.tap_counter", "Who is here", R"({"link":{"kind":"per_row","list":"kids"}})"),
      part("b", "input.tap_counter", "", R"({"link":{"kind":"per_row","list":"kids"}})"),
      part("c", "input.tap_counter", "Name", R"({"link":{"kind":"per_row","list":"kids"}})"),
      part("d", "input.tap_counter", "Other", R"({"link":{"kind":"per_row","list":"adults"}})"),
      part("e", "input.tap_counter", "Kind", R"({"link":"kids"})")};
  const auto options = builder::linked_filter_column_options(parts, "kids", Texts{"name"});
  EXPECT_EQ(options, (std::vector<builder::FilterColumnOption>{{"a", "Who is here", "who_is_here"}}));

  const std::vector<WidgetNode> tool = {
      part("g", "data.grid", "", "{}", "kids"), part("t", "action.timer", "", R"({"locked":true})", "kids"),
      part("m", "viz.metric", "", "{}", "kids"), part("other", "viz.metric", "", "{}", "adults")};
  // The results are positions in the tool. The loop checks who must be left out: the grid, the
  // locked timer and the part on another list.
  for (std::size_t at : builder::settable_parts_using_list(tool, "kids", 0)) {
    EXPECT_NE(tool[at].id, "g");
    EXPECT_NE(tool[at].id, "t");
    EXPECT_NE(tool[at].id, "other");
  }
  // The last argument is the position to start from; 4 is one past the last part, which is allowed
  // and gives nothing.
  EXPECT_TRUE(builder::settable_parts_using_list(tool, "kids", 4).empty());
  const std::vector<WidgetNode> asking = {
      part("x", "action.press", "", R"({"actions":[{"do":"ask_model"}]})"),
      part("y", "action.press", "", R"({"actions":[{"do":"ask_model"}],"locked":true})"),
      part("z", "action.press", "", R"({"actions":[{"do":"ask_model"}]})")};
  EXPECT_EQ(builder::filter_unlocked_parts_asking_model(asking, 0), (std::vector<std::size_t>{0, 2}));
  // Starting at 1 passes over "x". The answer is still 2, a position in the whole vector and not
  // one counted from the start.
  EXPECT_EQ(builder::filter_unlocked_parts_asking_model(asking, 1), (std::vector<std::size_t>{2}));
}

TEST(ToolRecords, IdsFiguresAndOtherLists) {
  quorvel::core::AppBlueprint tool;
  tool.widgets = {part("a", "viz.metric"), part("b", "viz.bar")};
  // The order and repeats of the given ids are kept; only "x", which names no part, is dropped.
  EXPECT_EQ(builder::ids_naming_tool_parts(Texts{"a", "x", "a", "b"}, tool), (Texts{"a", "a", "b"}));
  EXPECT_TRUE(builder::ids_naming_tool_parts(Texts{"a"}, quorvel::core::AppBlueprint{}).empty());
  // One match in any of the four lists is enough to drop a text; the repeated "a" is in none and
  // stays twice.
  EXPECT_EQ(builder::texts_in_none_of_four_lists(Texts{"a", "b", "c", "d", "e", "a"}, Texts{"b"}, Texts{"c"},
                                                 Texts{"d"}, Texts{"x"}),
            (Texts{"a", "e", "a"}));
  const std::vector<builder::CandidateList> candidates = {
      {"jobs", {}, J("{}")}, {"owed", {}, J("{}")}, {"jobs", {}, J("{}")}};
  const auto others = builder::records_not_named(candidates, "jobs");
  ASSERT_EQ(others.size(), 1U);
  // The result points into the candidates themselves, so the address is compared, and resizing
  // that vector would invalidate it.
  EXPECT_EQ(others[0], &candidates[1]);
  const std::vector<WidgetNode> figures = {part("m1", "viz.metric", "Total Spent"), part("m2", "viz.metric", "Count"),
                                           part("m3", "viz.metric", "Third")};
  // An upper bound only: three figures are given and no more than two titles may come back.
  EXPECT_LE(builder::first_figure_titles(figures, 2).size(), 2U);
  EXPECT_TRUE(builder::first_figure_titles(figures, 0).empty());
}

}  // namespace
