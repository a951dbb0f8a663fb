// The filters over library and build records, and the routines applied to
// every item of a list: table lines, button action texts, schema choices.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/record_filters.hpp"
#include "quorvel/builder/collections/routine_lists.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::PagePartChoice;
using words_test::J;
using words_test::Texts;

// Checks filters that erase from a caller's vector in place, then routines that turn each item of
// a list into a new one. Survivors keep their order, and some filters also read and update state
// the caller passes in, such as texts already seen or flags for grids already met, so a second
// call depends on the first. The choice tests compare through short "kind#title" texts, with the
// title left off when empty. Later tests follow table lines through cells to typed rows, and
// button actions in JSON to one line of words each.
Texts kinds(const std::vector<PagePartChoice>& choices) {
  Texts out;
  for (const auto& c : choices) out.push_back(c.kind + (c.title.empty() ? "" : "#" + c.title));
  return out;
}

// The default "none" for what a figure shows is not neutral in the metric test, where it is
// counted as a total.
PagePartChoice choice(std::string kind, std::string title = "", std::string shows = "none", std::string of = "") {
  return {std::move(kind), std::move(title), std::move(shows), std::move(of)};
}

TEST(RecordFilters, ThemesOptionsAndPieces) {
  std::vector<quorvel::core::AppTheme> themes(3);
  themes[0].id = "a";
  themes[1].id = "b";
  themes[2].id = "a";
  // The argument refers to slot 0 of the vector being changed. Once "b" moves into that slot the
  // reference reads "b", so a filter comparing against it directly would let the last "a" stay.
  // Expecting one theme covers this.
  builder::remove_themes_with_id(themes, themes[0]);  // the given theme may be one of the list's own
  ASSERT_EQ(themes.size(), 1U);
  EXPECT_EQ(themes[0].id, "b");
  quorvel::core::AppTheme other;
  other.id = "zz";
  // An id that no theme has leaves the list as it was.
  builder::remove_themes_with_id(themes, other);
  EXPECT_EQ(themes.size(), 1U);

  std::vector<quorvel::library::PartOption> options(3);
  options[0].prop = "title";
  options[1].prop = "rounds.count";
  options[2].prop = "title";
  quorvel::library::PartOption own;
  own.prop = "title";
  // Every option with the prop goes, not just the first, and "rounds.count" is compared as one
  // whole text.
  builder::remove_options_with_prop(options, own);
  ASSERT_EQ(options.size(), 1U);
  EXPECT_EQ(options[0].prop, "rounds.count");

  std::vector<quorvel::library::Piece> pieces;
  for (const char* kind : {"data.grid", "viz.heatmap", "viz.metric", "action.duplicate_detector", "layout.card",
                           "viz.heatmap", "text.accordion"})
    pieces.push_back({kind, "", "none", std::nullopt, ""});
  // The list holds "viz.heatmap" twice and both must go; the three kinds left keep their order.
  builder::remove_undrawn_kinds(pieces);
  Texts left;
  for (const auto& p : pieces) left.push_back(p.kind);
  EXPECT_EQ(left, (Texts{"data.grid", "viz.metric", "layout.card"}));
  // Checks both ends of the constant, so adding or moving a kind there means changing these two
  // lines.
  EXPECT_EQ(builder::kUndrawnKinds.front(), "text.accordion");
  EXPECT_EQ(builder::kUndrawnKinds.back(), "action.duplicate_detector");
}

TEST(RecordFilters, PagePartChoices) {
  std::vector<PagePartChoice> choices = {choice("text.banner", "1"), choice("data.grid", "1"),
                                         choice("text.banner", "2"), choice("viz.metric"), choice("data.grid", "2")};
  std::vector<std::string> seen;
  // Grids and banners are limited separately, one of each, while the metric passes through
  // untouched.
  builder::keep_first_grid_and_banner(choices, seen);
  EXPECT_EQ(kinds(choices), (Texts{"text.banner#1", "data.grid#1", "viz.metric"}));

  std::vector<PagePartChoice> metrics = {
      choice("viz.metric", "a", "none", "amount"), choice("viz.metric", "b", "total", "amount"),
      choice("viz.metric", "c", "count", "amount"), choice("viz.metric", "d", "total", "cost"), choice("data.grid")};
  std::vector<std::string> metric_seen;
  // Two metrics are the same when they show the same thing of the same column. "a" shows "none"
  // and is keyed "total of amount", so "b", an outright total of amount, is its repeat and is
  // dropped. "c" counts and "d" uses another column, so both stay.
  builder::dedupe_metric_choices(metrics, metric_seen);
  EXPECT_EQ(kinds(metrics), (Texts{"viz.metric#a", "viz.metric#c", "viz.metric#d", "data.grid"}));
  // Keys are added in the order first met, one for each metric kept; the grid adds none.
  EXPECT_EQ(metric_seen, (Texts{"total of amount", "count of amount", "total of cost"}));

  std::vector<PagePartChoice> banners = {choice("text.banner"), choice("text.banner")};
  bool page_grid = false;
  bool any_grid = false;
  // Here even the first banner goes, unlike in the filter above. With no grid on the page both
  // flags stay false.
  builder::trim_page_banners_and_grids(banners, page_grid, any_grid);
  EXPECT_TRUE(banners.empty());
  EXPECT_FALSE(page_grid || any_grid);
  std::vector<PagePartChoice> page = {choice("data.grid", "1"), choice("text.banner"), choice("viz.bar"),
                                      choice("data.grid", "2")};
  // The first grid is kept and sets both flags, which is why the second one is dropped in the same
  // call.
  builder::trim_page_banners_and_grids(page, page_grid, any_grid);
  EXPECT_EQ(kinds(page), (Texts{"data.grid#1", "viz.bar"}));
  EXPECT_TRUE(page_grid && any_grid);
  // This page has a single grid, and it is still dropped because both flags come in true from the
  // page before.
  std::vector<PagePartChoice> next_page = {choice("data.grid")};
  builder::trim_page_banners_and_grids(next_page, page_grid, any_grid);  // the flag was left set
  EXPECT_TRUE(next_page.empty());
}

TEST(RecordFilters, BuildAndWorkingRecords) {
  std::vector<builder::GivenFigure> figures = {
      {"a", "", "", std::nullopt}, {"b", "", "", std::nullopt}, {"a", "", "", 1.0}};
  // An empty list of keys removes nothing; it does not mean every key.
  builder::remove_given_figures_in_list(figures, Texts{});
  EXPECT_EQ(figures.size(), 3U);
  // Both "a" figures go, the one with a value as well as the one without.
  builder::remove_given_figures_in_list(figures, Texts{"a"});
  ASSERT_EQ(figures.size(), 1U);
  EXPECT_EQ(figures[0].key, "b");

  std::vector<builder::KeyedTexts> texts = {{"jobs", {"a"}}, {"owed", {}}, {"jobs", {"b"}}};
  // Only the list name decides, so both "jobs" entries go although their texts differ, and "owed"
  // stays with no texts at all.
  builder::remove_keyed_texts_of_lists(texts, Texts{"jobs"});
  ASSERT_EQ(texts.size(), 1U);
  EXPECT_EQ(texts[0].first, "owed");
  std::vector<builder::KeyedValues> values = {{"jobs", {J("1")}}, {"owed", {}}, {"x", {}}};
  builder::remove_keyed_values_of_lists(values, Texts{});
  EXPECT_EQ(values.size(), 3U);
  // The order of the names does not matter. "owed" is left for the call that takes a single name,
  // which empties the vector.
  builder::remove_keyed_values_of_lists(values, Texts{"x", "jobs"});
  builder::remove_keyed_values_of_list(values, "owed");
  EXPECT_TRUE(values.empty());

  std::vector<std::pair<std::string, double>> numbers = {{"rate", 1}, {"fee", 2}, {"rate", 3}};
  builder::remove_named_numbers(numbers, "rate");
  EXPECT_EQ(numbers, (std::vector<std::pair<std::string, double>>{{"fee", 2}}));
  std::vector<std::tuple<std::string, int>> named = {{"a", 1}, {"b", 2}, {"a", 3}};
  // The name is the first field of the tuple, and every entry that has it is removed.
  builder::remove_entries_named(named, "a");
  EXPECT_EQ(named, (std::vector<std::tuple<std::string, int>>{{"b", 2}}));
}

TEST(RoutineLists, TableLinesAndRows) {
  std::vector<std::string_view> lines = {"name,amount"};
  std::vector<std::string> owned;
  for (int i = 0; i < 2500; ++i) owned.push_back("n" + std::to_string(i) + "," + std::to_string(i));
  // The views are taken only after all lines have been added. Taking them in the first loop would
  // leave them dangling when the vector grows and moves its strings.
  for (const auto& line : owned) lines.push_back(line);
  // The first line is the header and does not count towards the limit: of 2501 lines, the 2000
  // after the header are split, "n0" to "n1999".
  const auto cells = builder::split_table_lines(lines, 2000, ',');
  ASSERT_EQ(cells.size(), 2000U);
  EXPECT_EQ(cells.front(), (Texts{"n0", "0"}));
  EXPECT_EQ(cells.back(), (Texts{"n1999", "1999"}));
  // A header alone gives no rows.
  EXPECT_TRUE(builder::split_table_lines(std::span(lines).first(1), 2000, ',').empty());
  // The flags go by column: false keeps "n1" as text, true turns the cell "1" into the number 1.0.
  const auto rows = builder::collect_attached_rows(std::span(cells).first(2), Texts{"name", "amount"}, {false, true});
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].at("amount"), 1.0);
  EXPECT_EQ(rows[1].at("name"), "n1");
}

TEST(ButtonActionTexts, OneLinePerAction) {
  struct Case {
    const char* action;
    const char* text;
  };
  // Many rows check a value of the wrong type, which is treated as if it were not there. A count
  // of 2.0 is not a whole-number count, so "2 at a time" is left out, and a "by" of -1.0 falls
  // back to +1 while -1 is kept. A list under "unless_ticked" is ignored, and so is the 3 among
  // the roll's options. Defaults show as well: a roll runs from 1 to 6 and teams are groups of 2.
  const std::vector<Case> cases = {
      {R"({"do":"set","column":"done","to":"tick","list":"jobs","through":{"list":"crew"}})",
       "set done to tick (through crew) in jobs"},
      {R"({"do":"set_all","column":"done","to":"untick","list":"jobs"})", "set_all done to untick in jobs"},
      {R"({"do":"draw","list":"kids","marks":"turn","count":2,"unless_ticked":"away","among_ticked":"here"})",
       "draw in kids, marking the turn in turn, 2 at a time, leaving out rows ticked in away, only from rows ticked in "
       "here"},
      {R"({"do":"draw","list":"kids","marks":"turn","count":2.0,"unless_ticked":["away"]})",
       "draw in kids, marking the turn in turn"},
      {R"({"do":"deal","list":"players","column":"card","source":{"list":"cards"}})",
       "deal from cards to every row of players, written in card"},
      {R"({"do":"roll","options":["heads",3,"tails"],"list":"x"})", "roll: one of heads/tails"},
      {R"({"do":"roll","count":2,"low":-3,"list":"dice","column":"score","add":true})",
       "roll 2 numbers from -3 to 6, added to score of the picked row in dice"},
      {R"({"do":"roll","count":1,"list":"dice"})", "roll 1 number from 1 to 6"},
      {R"({"do":"roll","count":-1,"high":20})", "roll 1 number from 1 to 20"},  // -1 is no count
      {R"({"do":"tally","column":"laps","by":-1,"list":"runs"})", "tally laps -1 for today in runs"},
      {R"({"do":"tally","column":"laps","by":-1.0,"list":"runs"})", "tally laps +1 for today in runs"},
      {R"({"do":"group_up","groups":3,"into":"*","list":"kids"})",
       "group_up in kids, into 3 teams, written in the whole row"},
      {R"({"do":"group_up","into":{},"list":"kids","among_ticked":"here"})",
       "group_up in kids, groups of 2, written in the_text_box, only rows ticked in here"},
      {R"({"do":"pick_next","list":"q","unless_ticked":"done"})", "pick_next in q, passing over rows ticked in done"},
      {R"({"do":"ask_model","job":"sum up","from":"notes","with":"tone","list":"l"})",
       "ask_model sum up, reading notes, writing none (with: tone), in l"},
      {R"({"do":"open_link","column":"url","as":"web","list":"l"})", "open_link url as web in l"},
      {R"({"do":"pick_random","list":"meals","unless_recent":{"column":"last"}})",
       "pick_random in meals, leaving out rows whose last is in the last days"},
      {R"({"do":"use_service","service":"weather","list":"trips"})", "use_service weather in trips"},
      {R"({"do":"add_row","list":"jobs"})", "add_row in jobs"},
      {R"("not an object")", " in "},
  };
  // The action is printed on failure, since the table gives its rows no names, and the rows after
  // a failed one still run.
  for (const Case& c : cases) EXPECT_EQ(builder::describe_button_actions(J(c.action)), c.text) << c.action;
  // An empty object still gives a text, " in ", so the texts match the actions one to one by
  // position.
  EXPECT_EQ(builder::describe_all_button_actions(J(R"([{"do":"copy","column":"a","list":"b"},{}])")),
            (Texts{"copy a in b", " in "}));
  EXPECT_TRUE(builder::describe_all_button_actions(J("[]")).empty());
}

}  // namespace
