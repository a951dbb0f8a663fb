// Tests over one part, its title and actions, and over a tool's parts.

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"

namespace words_test {
namespace {

namespace b = quorvel::builder;
using quorvel::core::WidgetNode;

TEST(PartTests, KindsListsAndProps) {
  // The presence of a key counts, not its value: "columns":null still gives the grid columns, and
  // "log":null further down still makes the timer other than plain.
  const WidgetNode grid = part("g", "data.grid", "Jobs", R"({"columns":null})", "jobs");
  EXPECT_TRUE(b::is_grid_of_list(grid, "jobs"));
  EXPECT_TRUE(b::part_of_list_has_columns(grid, "jobs"));
  EXPECT_FALSE(b::part_of_list_has_columns(part("c", "data.card", "", "{}", "jobs"), "jobs"));
  EXPECT_TRUE(b::part_uses_list(part("d", "data.detail", "", R"({"link":{"list":"jobs"}})"), "jobs"));
  EXPECT_TRUE(b::is_total_metric_part(part("m", "viz.metric", "TOTAL spent")));
  EXPECT_FALSE(b::is_plain_timer_part(part("t", "action.timer", "", R"({"log":null})")));
  EXPECT_TRUE(b::is_plain_timer_part(part("t", "action.timer", "", R"({"minutes":5})")));
  // The lock needs the boolean true; the text "true" leaves the part unlocked. The model action is
  // found although it comes second.
  const char* ask = R"({"actions":[{"do":"tally"},{"do":"ask_model"}],"locked":"true"})";
  EXPECT_TRUE(b::unlocked_part_asks_model(part("a", "action.press", "", ask)));
  EXPECT_FALSE(
      b::unlocked_part_asks_model(part("a", "action.press", "", R"({"actions":[{"do":"ask_model"}],"locked":true})")));
}

TEST(PartTests, Titles) {
  struct Case {
    std::string title;
    bool filter, marking, lacks_verb;
  };
  // The filter phrase has to open the title, whatever its case. The verb is looked for at the
  // opening as well, so "Jobs: show only today's" counts as lacking one. The six-word title has no
  // verb there either and is still not reported.
  for (const Case& c :
       {Case{"Show only today's jobs", true, false, false}, Case{"Jobs: show only today's", false, false, true},
        Case{"Click to add pins", false, true, true}, Case{"Measurements", false, true, true},
        Case{"Weekly chores", false, false, true}, Case{"Calculate the total", false, false, false},
        Case{"one two three four five six", false, false, false}, Case{"SHOW ME ONLY big ones", true, false, false}}) {
    const WidgetNode p = part("p", "action.press", c.title);
    EXPECT_EQ(b::title_starts_with_filter_phrase(p), c.filter) << c.title;
    EXPECT_EQ(b::title_speaks_of_marking(p), c.marking) << c.title;
    EXPECT_EQ(b::title_lacks_action_verb(p, b::kActionVerbs), c.lacks_verb) << c.title;
  }
  EXPECT_TRUE(b::title_speaks_of_marking(part("p", "media.picture_work", "Take measurements")));
  // The title's word is matched to the request with or without its plural s, but it has to follow
  // "each". "To do" is refused even so.
  EXPECT_TRUE(b::title_group_word_in_request(part("g", "data.grid", "Chores by person"), " mark each chore "));
  EXPECT_TRUE(b::title_group_word_in_request(part("g", "data.grid", "Chores"), " for each chores "));
  EXPECT_FALSE(b::title_group_word_in_request(part("g", "data.grid", "To do"), " mark each do "));
  EXPECT_FALSE(b::title_group_word_in_request(part("g", "data.grid", "Chores"), " mark chores "));
}

TEST(PartTests, ActionsOptionsAndLists) {
  struct Case {
    const char* action;
    bool adds_one;
  };
  // A tally without "by" adds one, and so does a positive step. The integer -1 is refused but -1.0
  // is not, so a negative step has to be an integer to be noticed. For "set" the text "+1" counts
  // and the number 1 does not.
  for (const Case& c :
       {Case{R"({"do":"tally"})", true}, Case{R"({"do":"tally","by":2})", true},
        Case{R"({"do":"tally","by":-1})", false}, Case{R"({"do":"tally","by":-1.0})", true},
        Case{R"({"do":"set","to":"+1"})", true}, Case{R"({"do":"set","to":1})", false}, Case{R"("tally")", false}})
    EXPECT_EQ(b::action_adds_one(J(c.action)), c.adds_one) << c.action;
  EXPECT_TRUE(b::action_is_ask_model(J(R"({"do":"ask_model"})")));

  // An option on "@shows" fits a part with a sum formula; no formula, or one such as TOTAL, rules
  // it out. An ordinary settings path fits without a formula.
  quorvel::library::PartOption shows;
  shows.prop = "@shows";
  quorvel::library::PartOption plain;
  plain.prop = "settings.goal";
  WidgetNode metric = part("m", "viz.metric");
  EXPECT_TRUE(b::option_fits_part_formula(plain, metric));
  EXPECT_FALSE(b::option_fits_part_formula(shows, metric));
  metric.formula = "sum( expenses.amount )";
  EXPECT_TRUE(b::option_fits_part_formula(shows, metric));
  metric.formula = "TOTAL(expenses.amount)";
  EXPECT_FALSE(b::option_fits_part_formula(shows, metric));

  // Two things are needed: a column for the payer and a debt word standing alone in the title.
  // "Indebtedness" contains "debt" but is not that word.
  EXPECT_FALSE(b::list_is_who_owes_whom(list("d", "Debts", {"what", "amount"})));
  EXPECT_TRUE(b::list_is_who_owes_whom(list("d", "House debts", {"what", "paid_by"})));
  EXPECT_FALSE(b::list_is_who_owes_whom(list("d", "Indebtedness", {"paid_by"})));
}

TEST(PartTests, OptionalAnswersAndAccessors) {
  const std::vector<WidgetNode> parts = {part("a", "input.markdown", "Notes For Today"), part("b", "data.grid")};
  // Null gives 2, so a caller can tell no part from a part of another kind; testing the result for
  // truth would mix 2 up with yes.
  EXPECT_EQ(b::is_text_input_part(nullptr), 2);
  EXPECT_EQ(b::is_text_input_part(&parts[0]), 1);
  EXPECT_EQ(b::is_grid_part(&parts[0]), 0);
  EXPECT_EQ(b::is_grid_part(&parts[1]), 1);
  EXPECT_TRUE(b::names_existing_part(std::string("b"), parts));
  EXPECT_FALSE(b::names_existing_part(std::nullopt, parts));
  EXPECT_FALSE(b::names_part_id("c", parts));

  const Value items = J(R"([3, "A TABLE of jobs"])");
  EXPECT_EQ(b::mentions_table_or_list(nullptr), 2);
  EXPECT_EQ(b::mentions_table_or_list(&items), 1);
  for (const auto& [text, named] : std::vector<std::pair<const char*, int>>{{R"(["a to-do list"])", 1},
                                                                            {R"(["LISTS:"])", 1},
                                                                            {R"(["vegetables","stable","listen"])", 0},
                                                                            {R"(["tables"])", 1},
                                                                            {R"([])", 0}}) {
    const Value answer = J(text);
    EXPECT_EQ(b::mentions_table_or_list(&answer), named) << text;
  }
  const Value keys = J(R"([{"key":"x"},{"key":5}])");
  EXPECT_EQ(b::any_item_has_key(&keys, "x"), 1);
  EXPECT_EQ(b::any_item_has_key(&keys, "5"), 0);
  EXPECT_EQ(b::title_last_word(&parts[0]), "today");
  EXPECT_EQ(b::title_last_word(&parts[1]), "");
  EXPECT_EQ(b::title_last_word(nullptr), std::nullopt);

  const WidgetNode button = part("btn", "action.press", "Show Only Late!");
  // The option keeps the title as written and derives the column name from it in lowercase with
  // underscores. A name already in use, or a title with no letters or digits, gives nullopt.
  EXPECT_EQ(b::new_filter_column_option(button, {}),
            (b::FilterColumnOption{"btn", "Show Only Late!", "show_only_late"}));
  EXPECT_EQ(b::new_filter_column_option(button, Texts{"show_only_late"}), std::nullopt);
  EXPECT_EQ(b::new_filter_column_option(part("x", "action.press", "!!"), {}), std::nullopt);

  EXPECT_EQ(b::part_props_cloned(&parts[0]), J("{}"));
  const Value props = J(R"({"duration":"5 min","n":null})");
  EXPECT_EQ(b::duration_text_of(&props), "5 min");
  // A field holding null comes back as a null value, which differs from the nullopt of an absent
  // field.
  EXPECT_EQ(b::clone_json_field(props, "n"), Value());
  EXPECT_EQ(b::clone_json_field(props, "m"), std::nullopt);
  EXPECT_EQ(b::json_key_text(J(R"({"key":"k"})")), "k");
  EXPECT_EQ(b::json_key_text(J(R"([1])")), std::nullopt);
}

TEST(PartFinders, Kinds) {
  const std::vector<WidgetNode> none;
  // With no parts "all" is true and "any" is false, so a caller that needs at least one sketch box
  // cannot rely on the first alone.
  EXPECT_TRUE(b::all_parts_sketch_box(none));
  EXPECT_FALSE(b::any_sketch_box_part(none));
  const std::vector<WidgetNode> parts = {part("t", "input.text"), part("g1", "data.grid"), part("g2", "data.grid"),
                                         part("w", "data.wheel")};
  EXPECT_TRUE(b::any_wheel_part(parts));
  EXPECT_FALSE(b::any_timer_part(parts));
  EXPECT_FALSE(b::all_parts_sketch_box(parts));
  EXPECT_EQ(b::find_grid_part(parts), &parts[1]);
  EXPECT_EQ(b::position_of_grid_part(parts), 1U);
  EXPECT_EQ(b::find_part_by_id(parts, "w"), &parts[3]);
  EXPECT_EQ(b::position_of_part_id(parts, "zz"), std::nullopt);
}

TEST(PartFinders, ByListAndLink) {
  // The parts differ in lock, link and binding so that a finder has wrong candidates to pass over.
  // "locked":"yes" is not a lock, which makes "plain" the answer for a plain grid, while
  // find_grid_bound_to accepts the locked one before it.
  const std::vector<WidgetNode> parts = {
      part("locked", "data.grid", "", R"({"locked":true,"columns":["name"]})", "jobs"),
      part("rows", "data.grid", "Visits", R"({"link":{"kind":"rows_of","from":"jobs","by":"who","from_column":"name"},
                                             "date_columns":["visited"],"columns":["due", 3, "name"]})",
           "visits"),
      part("plain", "data.grid", "", R"({"locked":"yes"})", "jobs"),
      part("audio", "media.audio", "", R"({"link":{"kind":"per_row","list":"jobs"}})"),
      part("text", "input.text", "", R"({"link":null})"),
      part("md", "input.markdown", "", R"({})", "notes")};
  EXPECT_EQ(b::find_grid_bound_to(parts, "jobs"), &parts[0]);
  EXPECT_TRUE(b::grid_of_list_shows_column(parts, "visits", "name"));
  EXPECT_FALSE(b::grid_of_list_shows_column(parts, "jobs", "due"));
  EXPECT_EQ(b::find_grid_showing_rows_of(parts, "jobs"), &parts[1]);
  EXPECT_EQ(b::find_audio_part_per_row(parts, "jobs"), &parts[3]);
  EXPECT_EQ(b::find_plain_grid_part(parts), &parts[2]);
  EXPECT_EQ(b::position_of_plain_text_box(parts), 5U);

  // "nope" names no part and "text" has no list bound to it, so the third link wins and gives the
  // part id with its binding.
  const std::vector<b::LinkPair> links = {
      {"nope", J(R"({"kind":"per_row"})")}, {"text", J(R"({"kind":"per_row"})")}, {"md", J(R"({"kind":"per_row"})")}};
  EXPECT_EQ(b::find_per_row_text_box(links, parts), (std::pair<std::string, std::string>{"md", "notes"}));

  const auto link = b::rows_of_grid_link(parts);
  ASSERT_TRUE(link);
  // The fields come from several places: "jobs", "who" and "name" from the link's from, by and
  // from_column, "visits" from the binding, "visited" from date_columns and "Visits" from the
  // title.
  EXPECT_EQ(*link, (b::GridLink{"jobs", "visits", "who", "name", "visited", "Visits"}));
}

TEST(PartFinders, TitlesAndActions) {
  const std::vector<WidgetNode> parts = {
      part("g", "data.grid"), part("t", "input.text"), part("f", "action.press", "Forget it"),
      part("p", "action.press", "Paste rows", R"({"actions":[{"do":"add_row"}],"page":"p1"})")};
  // "Forget it" contains "get", which does not make it a fetch button, while "Finder" does count.
  EXPECT_FALSE(b::any_fetch_button_part(parts));
  EXPECT_TRUE(b::any_fetch_button_part(std::vector<WidgetNode>{part("x", "action.press", "Finder")}));
  EXPECT_EQ(b::position_of_fill_button(parts), 3U);
  EXPECT_FALSE(b::any_action_uses_rows(parts));
  EXPECT_TRUE(b::any_action_uses_rows(
      std::vector<WidgetNode>{part("x", "action.press", "", R"({"actions":[{"do":"copy","what":"rows"}]})")}));
  const Views names{"deal", "add_row"};
  EXPECT_TRUE(b::part_has_action_do(parts, names));
  EXPECT_TRUE(b::part_has_action_do(
      std::vector<WidgetNode>{part("x", "data.grid", "", R"({"row_buttons":[{"actions":[{"do":"deal"}]}]})")}, names));
  EXPECT_FALSE(b::part_has_action_do(parts, Views{"add"}));
  EXPECT_TRUE(b::any_deal_action(J(R"([{"do":"x"},{"do":"deal"}])")));

  // Same members in another key order are the same actions.
  const Value same = J(R"([{"do":"add_row"}])");
  EXPECT_EQ(b::find_same_button_on_page(parts, "new", "p1", same), &parts[3]);
  // The button's own id is left out of the search, so a button is not reported as its own double.
  // The page must match too, and a missing page equals the empty one.
  EXPECT_EQ(b::find_same_button_on_page(parts, "p", "p1", same), nullptr);
  EXPECT_EQ(b::find_same_button_on_page(parts, "new", "", same), nullptr);
  const std::vector<WidgetNode> keyed = {part("k", "action.press", "", R"({"actions":[{"to":1,"do":"set"}]})")};
  EXPECT_EQ(b::find_same_button_on_page(keyed, "new", "", J(R"([{"do":"set","to":1}])")), &keyed[0]);
  // The integer 1 and the number 1.0 are different values, so these actions are not the same.
  EXPECT_EQ(b::find_same_button_on_page(keyed, "new", "", J(R"([{"do":"set","to":1.0}])")), nullptr);
}

TEST(PartFinders, GridWordsIdsAndPages) {
  const std::vector<WidgetNode> grids = {
      part("a", "data.grid", "My Books", R"({"columns":["title"]})"),
      part("b", "data.grid", "Shelf", R"({"columns":["name","books"]})", "shelf"),
      part("c", "data.grid", "Loans", R"({"columns":["due_date","due_by","by_when"]})", "loans")};
  EXPECT_TRUE(b::any_grid_names_word(grids, "book"));
  // A title word may be plural, but a column has to equal the word: the column "books" is not
  // found by "book", while "books" finds it.
  EXPECT_FALSE(b::any_grid_names_word(std::span(grids).subspan(1, 1), "book"));
  EXPECT_TRUE(
      b::any_grid_names_word(std::vector<WidgetNode>{part("x", "data.grid", "", R"({"columns":["books"]})")}, "books"));
  // A column must contain the wanted words together: "due_date" and "by_when" have one each. An
  // empty word list matches nothing instead of the first column.
  EXPECT_EQ(b::find_grid_column_of_words(grids, "loans", "", Views{"due", "by"}), "due_by");
  EXPECT_EQ(b::find_grid_column_of_words(grids, "loans", "due_by", Views{"due", "by"}), std::nullopt);
  EXPECT_EQ(b::find_grid_column_of_words(grids, "loans", "", Views{}), std::nullopt);

  // The result is not the lowest free number. Counting up from one above the number of parts gives
  // these answers: two parts start at 3, and with 3 and 4 in use the result is 5; no parts start
  // at 1.
  EXPECT_EQ(b::unused_part_id("btn", std::vector<WidgetNode>{part("w_btn_3", "x"), part("w_btn_4", "x")}), "w_btn_5");
  EXPECT_EQ(b::unused_part_id("btn", std::vector<WidgetNode>{}), "w_btn_1");
  EXPECT_EQ(b::unused_part_id("t", std::vector<WidgetNode>{part("w_t_2", "x"), part("w_t_3", "x")}), "w_t_4");

  const std::vector<b::PagePlan> pages = {{"One", {{"viz.metric", "Total", "total", "amount"}}},
                                          {"Two", {{"data.grid", "Jobs", "none", ""}}}};
  EXPECT_TRUE(b::any_page_with_grid(pages));
  EXPECT_FALSE(b::any_page_with_grid(std::span(pages).first(1)));
}

}  // namespace
}  // namespace words_test
