// Counts and finds over a tool's parts, and the in-place filters that clean
// its list of parts: what each removes, what the first-kept rule keeps, and
// that survivors keep their order.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_collections_support.hpp"
#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/counts_and_finds.hpp"
#include "quorvel/builder/collections/part_filters.hpp"

namespace {

namespace builder = quorvel::builder;
using collections_test::noted;
using quorvel::core::WidgetNode;
using words_test::J;
using words_test::list;
using words_test::part;
using words_test::Texts;

Texts ids(const std::vector<WidgetNode>& parts) {
  Texts out;
  for (const auto& p : parts) out.push_back(p.id);
  return out;
}

// The part is taken by value, so a freshly made one can be wrapped in place inside a list of
// parts.
WidgetNode with_formula(WidgetNode p, std::string formula) {
  p.formula = std::move(formula);
  return p;
}

TEST(CountsAndFinds, GridsChangesAndHeadings) {
  // The near misses matter: "data.gridx" only begins like a grid, and g3 is a grid whose list
  // differs from the others by a capital.
  const std::vector<WidgetNode> parts = {part("h", "text.heading"),
                                         part("b", "text.banner"),
                                         part("g1", "data.grid", "", "{}", "jobs"),
                                         part("x", "data.gridx"),
                                         part("g2", "data.grid", "", "{}", "jobs"),
                                         part("g3", "data.grid", "", "{}", "Jobs")};
  // Kinds are compared whole, so "data.gridx" is not counted, while g3 is, as the count ignores
  // which list a grid shows.
  EXPECT_EQ(builder::count_grids(parts), 3U);
  // Headings and banners both count, and counting stops at the first other part. The span calls
  // below start on a grid, giving 0, and end while still among headings, giving 2.
  EXPECT_EQ(builder::leading_heading_count(parts), 2U);
  EXPECT_EQ(builder::leading_heading_count(std::span(parts).subspan(2)), 0U);
  EXPECT_EQ(builder::leading_heading_count(std::span(parts).first(2)), 2U);
  // The second argument is the position to start from. 6 is one past the last part, which is
  // allowed and leaves nothing to count.
  EXPECT_EQ(builder::leading_heading_count(parts, 6), 0U);

  // The position is passed by reference and moves past each grid found, so repeated calls walk
  // through the grids of one list. "Jobs" is not "jobs", so the third call finds nothing, and
  // asking again gives null again instead of starting over.
  std::size_t position = 0;
  EXPECT_EQ(builder::next_grid_for_list(parts, position, "jobs")->id, "g1");
  EXPECT_EQ(builder::next_grid_for_list(parts, position, "jobs")->id, "g2");
  EXPECT_EQ(builder::next_grid_for_list(parts, position, "jobs"), nullptr);
  EXPECT_EQ(builder::next_grid_for_list(parts, position, "jobs"), nullptr);

  // Only the first and last entries count. A trailing space, a bare text in place of an object, or
  // another change name is passed over, and a missing "list" does not matter.
  const std::vector<quorvel::core::json::Value> changes = {
      J(R"({"change":"add_column"})"), J(R"({"change":"add_column ","list":"a"})"), J(R"("add_column")"),
      J(R"({"change":"remove_column"})"), J(R"({"change":"add_column","list":"b"})")};
  EXPECT_EQ(builder::count_add_column_changes(changes), 2U);
}

TEST(CountsAndFinds, LastOtherListWithDates) {
  // Only "a" and "d" have dates: an empty array does not count, and neither does a plain text in
  // place of an array. Leaving out "d" therefore falls back past "c" and "b" to "a".
  const std::vector<builder::BuilderList> lists = {
      list("a", "", {}, R"({"date_columns":["when"]})"), list("b", "", {}, R"({"date_columns":[]})"),
      list("c", "", {}, R"({"date_columns":"when"})"), list("d", "", {}, R"({"date_columns":["due"]})")};
  EXPECT_EQ(builder::last_other_list_with_dates(lists, "x")->key, "d");
  EXPECT_EQ(builder::last_other_list_with_dates(lists, "d")->key, "a");
  // The span holds only "d", the list being left out, so there is nothing to return.
  EXPECT_EQ(builder::last_other_list_with_dates(std::span(lists).subspan(3), "d"), nullptr);
}

TEST(Dedupe, LettersByPageAndTitle) {
  // Two letters are the same when they share a page and agree on whether the title holds "letter"
  // in either case. "Note to Sam" and "Reply to Jo" therefore clash on p1 although their titles
  // differ. A page that is not a text is read as no page.
  std::vector<WidgetNode> parts = {
      part("cover", "data.letter", "Cover letter", R"({"page":"p1"})"),
      part("thanks", "data.letter", "Thank-you letter", R"({"page":"p1"})"),  // both hold "letter"
      part("note", "data.letter", "Note to Sam", R"({"page":"p1"})"),         // neither: kept once
      part("reply", "data.letter", "Reply to Jo", R"({"page":"p1"})"),
      part("other_page", "data.letter", "Cover letter", R"({"page":"p2"})"),
      part("no_page", "data.letter", "Letter", "{}"),
      part("number_page", "data.letter", "letter", R"({"page":7})"),  // the same empty page
      part("grid", "data.grid", "Letter", R"({"page":"p1"})"),
  };
  builder::SeenPairs seen;
  builder::dedupe_letters(parts, seen);
  EXPECT_EQ(ids(parts), (Texts{"cover", "note", "other_page", "no_page", "grid"}));
  // The four pairs are p1 with and without the word, p2 with it, and the empty page with it. The
  // grid is not a letter, so it stays and records nothing.
  EXPECT_EQ(seen.size(), 4U);
}

TEST(Dedupe, SinglePartsAndTimers) {
  // Plans and settles are kept once for the whole tool, even on different pages, but wheels once
  // per page. So plan2 goes and wheel2 stays, while wheel3 repeats page "a".
  std::vector<WidgetNode> parts = {part("plan1", "data.plan", "", R"({"page":"a"})"),
                                   part("plan2", "data.plan", "", R"({"page":"b"})"),
                                   part("wheel1", "data.wheel", "", R"({"page":"a"})"),
                                   part("wheel2", "data.wheel", "", R"({"page":"b"})"),
                                   part("wheel3", "data.wheel", "", R"({"page":"a"})"),
                                   part("settle1", "data.settle"),
                                   part("settle2", "data.settle"),
                                   part("grid", "data.grid")};
  builder::SeenPairs seen;
  builder::dedupe_single_parts(parts, seen);
  EXPECT_EQ(ids(parts), (Texts{"plan1", "wheel1", "wheel2", "settle1", "grid"}));

  std::vector<WidgetNode> timers = {part("t1", "action.timer", "", R"({"page":"a"})"),
                                    part("t2", "action.timer", "", R"({"page":"a"})"),
                                    part("t3", "action.timer", "", R"({"page":"b"})"), part("t4", "action.timer")};
  std::vector<std::string> pages = {"b"};  // a page recorded before: its timers go
  // The list of pages is read and added to: t1 records "a", which removes t2, and t3 meets the "b"
  // already there. t4 has no page and is recorded under the empty text, so a second timer without
  // a page would go.
  builder::dedupe_timers_per_page(timers, pages);
  EXPECT_EQ(ids(timers), (Texts{"t1", "t4"}));
  EXPECT_EQ(pages, (Texts{"b", "a", ""}));
}

TEST(Remove, ByRuleTable) {
  // Most parts that should go have a near miss beside them: "Typewriter" next to "Type here", a
  // grid titled "Guess" next to the inputs, and a press that adds a row next to the stopwatch
  // ones. "lap" has a neutral title, so only its note can give it away.
  const std::vector<WidgetNode> parts = {
      part("settle", "data.settle", "", "{}", "owed"),
      part("bound", "viz.metric", "", "{}", "owed"),
      part("seg", "input.segmented"),
      part("watch", "action.press", "Start the timer"),
      noted(part("lap", "action.press", "Go"), "record a lap on the stopwatch"),
      part("plain_press", "action.press", "Add a row"),
      part("entry", "input.text", "Your entries"),
      part("typewriter", "input.text", "Typewriter"),
      part("typehere", "input.number", "Type here"),
      part("guess_grid", "data.grid", "Guess"),
      part("writer", "input.text", "Notes", R"({"auto_write":null})"),
      part("writer_ok", "input.text", "Notes",
           R"({"auto_write":true,"actions":[{"do":"ASK_MODEL"},{"do":"ask_model"}]})"),
      part("writer_case", "input.text", "Notes", R"({"auto_write":1,"actions":[{"do":"Ask_model"}]})"),
      part("lookup", "viz.metric", "", R"({"auto_lookup":{},"actions":{"do":"use_service"}})"),
  };
  struct Case {
    const char* name;
    void (*filter)(std::vector<WidgetNode>&);
    Texts gone;
  };
  // Having the auto_write key is enough, even when it is null, and the part then needs an action
  // whose "do" is exactly "ask_model". "writer_ok" passes on its second action, while "Ask_model"
  // fails on case. "lookup" goes because its actions are a single object and not an array. Filters
  // that need a second argument are wrapped in lambdas without captures, which convert to the
  // plain function pointer.
  const std::vector<Case> cases = {
      {"settle and bound",
       [](auto& p) { builder::remove_settle_and_bound_widgets(p, Texts{"owed"}); },
       {"settle", "bound"}},
      {"settle only with no keys", [](auto& p) { builder::remove_settle_and_bound_widgets(p, Texts{}); }, {"settle"}},
      {"segmented inputs", builder::remove_segmented_inputs, {"seg"}},
      {"stopwatch presses", builder::remove_stopwatch_presses, {"watch", "lap"}},
      {"answer entries", builder::remove_answer_entry_inputs, {"entry", "typehere"}},
      {"auto_write without ask_model", builder::retain_auto_write_parts, {"writer", "writer_case"}},
      {"auto_lookup without use_service", builder::retain_auto_lookup_parts, {"lookup"}},
      {"ids in a list",
       [](auto& p) {
         builder::remove_widgets_in_list(p, Texts{"seg", "entry", "nope"});
       },
       {"seg", "entry"}},
      {"one id", [](auto& p) { builder::remove_widget_by_id(p, "lap"); }, {"lap"}},
  };
  for (const Case& c : cases) {
    // Each filter removes parts in place, so every row starts from a fresh copy and the rows do
    // not affect one another.
    std::vector<WidgetNode> work = parts;
    c.filter(work);
    // The expected ids are built by walking the input in order, so the comparison also fails if a
    // filter reorders the parts it keeps.
    Texts expected;
    for (const auto& p : parts)
      if (std::find(c.gone.begin(), c.gone.end(), p.id) == c.gone.end()) expected.push_back(p.id);
    EXPECT_EQ(ids(work), expected) << c.name;
  }
}

TEST(Remove, RowButtonsListsAndToolMembership) {
  std::vector<WidgetNode> parts = {part("a", "action.press"), part("b", "action.press"), part("c", "viz.bar")};
  // Only the first half of each pair, the id, is used for matching. "zz" belongs to no part and
  // has no effect.
  const std::vector<std::pair<std::string, int>> entries = {{"b", 1}, {"zz", 2}};
  builder::remove_widgets_with_listed_ids(parts, std::span<const std::pair<std::string, int>>(entries));
  EXPECT_EQ(ids(parts), (Texts{"a", "c"}));

  std::vector<builder::BuilderList> lists = {list("jobs", "", {}), list("owed", "", {}), list("jobs", "", {})};
  builder::remove_lists_in_list(lists, Texts{"jobs"});
  // This stops the test on a wrong size, as the next line would otherwise read past the end of an
  // empty list.
  ASSERT_EQ(lists.size(), 1U);
  EXPECT_EQ(lists[0].key, "owed");

  quorvel::core::AppBlueprint tool;
  // A part is kept if the tool holds one with the same id. Only "c" is there, so "a" goes, and
  // against a tool without parts nothing is left.
  tool.widgets = {part("c", "viz.bar")};
  builder::keep_widgets_in_tool(parts, tool);
  EXPECT_EQ(ids(parts), (Texts{"c"}));
  builder::keep_widgets_in_tool(parts, quorvel::core::AppBlueprint{});
  EXPECT_TRUE(parts.empty());
}

TEST(Remove, ListPartsForASheetThenOneHeading) {
  // Parts go when they are bound to "jobs" or when their formula names it. The formula must use
  // the whole name: "odd_jobs_x" merely contains it, so that part stays. The card and the workings
  // sheet are spared although they are bound to the list.
  std::vector<WidgetNode> parts = {
      part("grid", "data.grid", "Jobs", "{}", "jobs"),
      part("heading1", "text.heading", "Top"),
      part("metric", "viz.metric", "Total", "{}", "jobs"),
      with_formula(part("formula", "viz.bar", "Costs"), "SUM(jobs.cost)"),
      with_formula(part("other_formula", "viz.bar", "Other"), "SUM(odd_jobs_x)"),
      part("card", "layout.card", "Card", "{}", "jobs"),
      part("sheet", "action.workings", "Sheet", "{}", "jobs"),
      part("heading2", "text.heading", "Second"),
      part("unbound", "viz.line", "Line"),
  };
  // The entry already present shows that titles of removed parts are appended in part order and
  // the list is not cleared first.
  std::vector<std::string> titles = {"before"};
  builder::remove_list_parts_for_sheet(parts, Texts{"jobs"}, titles);
  EXPECT_EQ(ids(parts), (Texts{"heading1", "other_formula", "card", "sheet", "heading2", "unbound"}));
  EXPECT_EQ(titles, (Texts{"before", "Jobs", "Total", "Costs"}));

  // The flag is read and written: the first heading met sets it and stays, and later ones go.
  // Reusing one flag over several calls therefore allows one heading in all of them together.
  bool seen = false;
  builder::keep_first_heading(parts, seen);
  EXPECT_TRUE(seen);
  EXPECT_EQ(ids(parts), (Texts{"heading1", "other_formula", "card", "sheet", "unbound"}));
  builder::keep_first_heading(parts, seen);  // set on entry: every heading goes
  EXPECT_EQ(ids(parts), (Texts{"other_formula", "card", "sheet", "unbound"}));

  // A grid goes even with no list of its own and no keys given, and its title is still recorded.
  std::vector<WidgetNode> grids = {part("g", "data.grid", "Grid")};
  std::vector<std::string> grid_titles;
  builder::remove_list_parts_for_sheet(grids, Texts{}, grid_titles);
  EXPECT_TRUE(grids.empty());
  EXPECT_EQ(grid_titles, (Texts{"Grid"}));
}

}  // namespace
