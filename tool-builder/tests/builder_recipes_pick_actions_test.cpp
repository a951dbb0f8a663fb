// Actions that pick rows: deals and gift draws, pairs, groups and teams, and
// random picks and fair draws.

#include <gtest/gtest.h>

#include "builder_recipes_actions_support.hpp"
#include "builder_recipes_fixtures.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"

namespace recipes_test {
namespace {

// A case holds the proposed actions, the button's words, the wired actions expected and, where
// given, the words of the request. The deal must find its source list and the text column in it,
// then settle which column of the receiving list takes the result.
TEST(DealRule, FromAnotherList) {
  Tool tool;
  // "done" is a tick column, so "job" is the column to deal from. The children have no "job"
  // column yet, which is why the wired deal carries "adds_column".
  tool.lists = {titled("children", "Children", {"name"}),
                titled("jobs", "The Jobs", {"job", "done"}, R"({"tick_columns":["done"]})")};
  // Three proposals must end in this same action: one that names the column, one whose "with" is
  // written loosely as "the jobs ", and one whose "with" names no list.
  const char* dealt = R"([{"do":"deal","list":"children","source":{"list":"jobs","column":"job"},"column":"job",
                           "adds_column":"job"}])";
  // The request's words can add to a deal without changing its source or target: "not the same as
  // last time" only sets "not_same" on the action.
  expect_cases(tool,
               {
                   {R"([{"do":"deal","list":"children","column":"job","with":"jobs"}])", "Hand out jobs", dealt},
                   {R"([{"do":"deal","list":"children","column":"none","with":"the jobs "}])", "Hand out jobs", dealt},
                   // With only one other list, a "with" that names none uses it.
                   {R"([{"do":"deal","list":"children","column":"none","with":"chores"}])", "Hand out jobs", dealt},
                   {R"([{"do":"deal","list":"children","column":"none","with":"jobs"}])", "Hand out jobs",
                    R"([{"do":"deal","list":"children","source":{"list":"jobs","column":"job"},"column":"job",
                              "adds_column":"job","not_same":true}])",
                    "not the same as last time"},
               });
  // A third list takes away the fallback for an unknown "with". "chores" could now mean the jobs
  // or the lanes, so the action is dropped and the result is an empty array, not a guess.
  tool.lists.push_back(titled("lanes", "Lanes", {"lane"}));
  expect_cases(tool, {{R"([{"do":"deal","list":"children","column":"none","with":"chores"}])", "Hand out jobs", "[]"}});
  // Words of the request that happen to speak of "each other" turn no deal
  // from another list into a gift draw; the button's own words still do.
  expect_cases(tool, {{R"([{"do":"deal","list":"children","column":"job","with":"jobs"}])", "Hand out jobs", dealt,
                       "jobs for the kids so they stop fighting with each other"},
                      {R"([{"do":"deal","list":"children","column":"none","with":"jobs"}])", "Draw for each other",
                       R"([{"do":"deal","list":"children","source":{"list":"children","column":"name"},
                           "column":"gives_to","adds_column":"gives_to"}])"}});
}

// The target column is settled in steps. A usable column in the proposal wins; otherwise a name is
// made up for a new column, taken from what is dealt, with "given" as the last resort.
TEST(DealRule, TheColumnThatTakesWhatIsDealt) {
  Tool tool;
  // Both source lists deal from a column called "name", which the winners already use for
  // themselves. The new column therefore can't take the source column's name, as "job" could in
  // the test above.
  tool.lists = {titled("winners", "Winners", {"name", "prize_won"}),
                titled("prizes", "Prizes", {"name", "won"}, R"({"tick_columns":["won"]})"),
                titled("todo", "Things to do", {"name"})};
  // From the title "Prizes" comes the column "prize", while "Things to do" yields no usable word
  // and ends at "given". The existing "prize_won" is not taken up when the proposal says "none";
  // only naming it makes the deal write there, and then "adds_column" is absent because nothing
  // new is made.
  expect_cases(tool, {
                         {R"([{"do":"deal","list":"winners","column":"none","with":"prizes"}])", "Give out",
                          R"([{"do":"deal","list":"winners","source":{"list":"prizes","column":"name"},"column":"prize",
                        "adds_column":"prize"}])"},
                         {R"([{"do":"deal","list":"winners","column":"none","with":"todo"}])", "Give out",
                          R"([{"do":"deal","list":"winners","source":{"list":"todo","column":"name"},"column":"given",
                        "adds_column":"given"}])"},
                         // A proposed extra text column of the receiving list is used.
                         {R"([{"do":"deal","list":"winners","column":"prize_won","with":"prizes"}])", "Give out",
                          R"([{"do":"deal","list":"winners","source":{"list":"prizes","column":"name"},
                        "column":"prize_won"}])"},
                     });
}

// In a gift draw the receiving list is also the source, so each person is dealt a name from the
// same list. It comes about when no "with" is proposed or when "with" names the list itself.
TEST(DealRule, GiftDraws) {
  Tool tool;
  // "people" already has a column for the drawn name and one for whom a person may not draw, while
  // "solo" has neither. The first needs no "adds_column", and the second gets "gives_to" added and
  // no "barred".
  tool.lists = {titled("people", "People", {"name", "cannot_give_to", "gives_to"}), titled("solo", "Solo", {"name"}),
                titled("other", "Other", {"x"})};
  const char* drawn = R"([{"do":"deal","list":"people","source":{"list":"people","column":"name"},"column":"gives_to",
                           "barred":"cannot_give_to"}])";
  expect_cases(tool,
               {
                   {R"([{"do":"deal","list":"people","column":"none"}])", "Draw who buys for whom", drawn},
                   // The barred column is never the receiving column.
                   {R"([{"do":"deal","list":"people","column":"cannot_give_to"}])", "Draw who buys for whom", drawn},
                   // A "with" naming the list itself is a gift draw too, never
                   // "not the same".
                   {R"([{"do":"deal","list":"people","column":"none","with":"people"}])", "Hand out", drawn,
                    "not the same as last year"},
                   {R"([{"do":"deal","list":"solo","column":"none"}])", "Secret Santa",
                    R"([{"do":"deal","list":"solo","source":{"list":"solo","column":"name"},"column":"gives_to",
                        "adds_column":"gives_to"}])"},
               });
  // The drawn names go to a column of their own, never over the people's
  // given names.
  tool.lists = {titled("family", "Family", {"family_name", "given_name"})};
  // The first column, "family_name", supplies the names. "given_name" looks close to a giving
  // column, but writing there would overwrite the people's own data, so a new "gives_to" is added.
  expect_cases(tool, {{R"([{"do":"deal","list":"family","column":"none"}])", "Secret Santa",
                       R"([{"do":"deal","list":"family","source":{"list":"family","column":"family_name"},
                           "column":"gives_to","adds_column":"gives_to"}])"}});
}

// Tick columns of the receiving list steer a deal in three ways: who is in, who is out, and which
// need has to be met by a tick on the source row.
TEST(DealRule, WhoTakesPartAndWhatTheyNeed) {
  Tool tool;
  // The needs are paired with the source's ticks by the words they share: "needs_car" goes with
  // "car", and "needs_bike_today" with "has_bike_today".
  tool.lists = {
      titled("kids", "Kids", {"name", "here", "away", "needs_car", "needs_bike_today"},
             R"({"tick_columns":["here","away","needs_car","needs_bike_today"]})"),
      titled("rides", "Rides", {"driver", "car", "has_bike_today"}, R"({"tick_columns":["car","has_bike_today"]})")};
  // Two pairs would fit here, but an action carries a single "match", and the first one, for the
  // car, is used. "here" and "away" become "among_ticked" and "unless_ticked" by their names
  // alone.
  expect_cases(tool, {{R"([{"do":"deal","list":"kids","column":"none","with":"rides"}])", "Hand out rides",
                       R"([{"do":"deal","list":"kids","source":{"list":"rides","column":"driver"},"column":"driver",
                           "adds_column":"driver","unless_ticked":"away","among_ticked":"here",
                           "match":{"receiver":"needs_car","source":"car"}}])"}});
  // A need column that is also who takes part is not both.
  tool.lists[0] = titled("kids", "Kids", {"name", "needs_bike_today"}, R"({"tick_columns":["needs_bike_today"]})");
  // With "needs_bike_today" as the only tick column, it goes into "match" and "among_ticked" stays
  // out. If it were in both, kids without that need would be left out of the deal altogether.
  expect_cases(tool, {{R"([{"do":"deal","list":"kids","column":"none","with":"rides"}])", "Hand out rides",
                       R"([{"do":"deal","list":"kids","source":{"list":"rides","column":"driver"},"column":"driver",
                           "adds_column":"driver","match":{"receiver":"needs_bike_today","source":"has_bike_today"}}])"}});
}

// The helpers are called directly here, so that each naming rule behind the gift draws is checked
// apart from the wiring.
TEST(DealHelpers, ColumnsOfAGiftDraw) {
  const Value spec = J(R"({"tick_columns":["has_car"],"number_columns":["age"]})");
  const Texts columns = {"name", "age", "has_car", "partner", "drew", "buys_for"};
  // An extra text column is one that is not the row's own first column and not listed in the spec
  // as a number or tick column.
  EXPECT_FALSE(builder::is_extra_text_column(spec, columns, "name"));
  EXPECT_FALSE(builder::is_extra_text_column(spec, columns, "age"));
  EXPECT_FALSE(builder::is_extra_text_column(spec, columns, "has_car"));
  // A name that is not among the columns also counts as extra, and so does any name when there are
  // no columns. A true answer therefore does not prove that the column exists.
  EXPECT_TRUE(builder::is_extra_text_column(spec, columns, "not_a_column"));
  EXPECT_TRUE(builder::is_extra_text_column(spec, {}, "name"));
  EXPECT_EQ(builder::find_barred_column(columns, spec), "partner");
  // "has_car" is a tick column, so "drew" is the first drawn-like text
  // column; the barred one is passed over.
  EXPECT_EQ(builder::find_gives_to_column(columns, spec, std::nullopt), "drew");
  // The last argument is the barred column. With "drew" barred, the search goes on to "buys_for"
  // instead of giving up.
  EXPECT_EQ(builder::find_gives_to_column(columns, spec, std::string("drew")), "buys_for");
  // The drawn name is written into the column: its words must say so as
  // words of their own, and a column of the row's own name never takes it.
  const Value none = Value::object();
  // Letters inside a longer word must not count: "purchased" and "phase" both contain "has", and
  // "withdrew_from" contains "drew". "given_name" is turned down because it holds a name of the
  // row itself.
  for (const Texts& others : {Texts{"family_name", "given_name"}, Texts{"name", "purchased"}, Texts{"name", "phase"},
                              Texts{"name", "withdrew_from"}})
    EXPECT_EQ(builder::find_gives_to_column(others, none, std::nullopt), std::nullopt) << others[1];
  // The telling word may stand anywhere in the column name, as long as it is a word between
  // underscores: it comes last in "who_they_drew" and first in "gives_to_whom".
  EXPECT_EQ(builder::find_gives_to_column(Texts{"name", "who_they_drew"}, none, std::nullopt), "who_they_drew");
  EXPECT_EQ(builder::find_gives_to_column(Texts{"name", "gives_to_whom"}, none, std::nullopt), "gives_to_whom");
  // The key is the title's last word in lower case and in the singular, so "Our Lucky Prizes"
  // gives "prize".
  EXPECT_EQ(builder::title_item_key(titled("a", "Our Lucky Prizes", {})), "prize");
  // An empty title gives an empty key, while a list with no title gives no value. Code that uses
  // the key has to cope with both.
  EXPECT_EQ(builder::title_item_key(titled("a", "", {})), "");
  builder::TitledListSpec untitled;
  EXPECT_EQ(builder::title_item_key(untitled), std::nullopt);
}

// Builds a tool with one list whose only tick column has the given name, so a difference between
// two wired results can come only from that name. The name is pasted into the JSON as it is and
// must not need escaping.
Tool squad(const char* tick) {
  Tool tool;
  tool.lists = {
      titled("squad", "Squad", {"name", tick, "label"}, std::string(R"({"tick_columns":[")") + tick + "\"]}")};
  return tool;
}

// Group-ups come in two forms. "size" says how many go in each group, and "groups" says how many
// teams to make; the words decide which, and pairs are the fallback.
TEST(GroupUp, SizeOrTeamsFromTheWords) {
  Tool tool;
  // "club" already has a "group" column, so its result goes there without "adds_column". "players"
  // has a free text column, "label", which is used only when the proposal names it.
  tool.lists = {titled("players", "Players", {"name", "goalie", "label"}, R"({"tick_columns":["goalie"]})"),
                titled("club", "Club", {"name", "group"})};
  // Returns the proposal as a string by value. The temporaries behind c_str() last until the end
  // of the full expect_cases call below, so the table has to stay inside that call; moved to a
  // variable of its own, it could be left with dangling pointers.
  const auto group = [](const char* list, const char* column, const char* with) {
    return std::string(R"([{"do":"group_up","list":")") + list + R"(","column":")" + column + R"(","with":")" + with +
           "\"}]";
  };
  // The fallback for every count that can't be used. "groups of 15" is too large a size, "25
  // teams" too many teams, "seven" is not read as a number here, and "Split into teams" gives no
  // number at all.
  const std::string pairs = R"([{"do":"group_up","list":"players","size":2,"into":"pair","adds_column":"pair"}])";
  // The first run of digits in "with" sets the size, so "x3y7" gives groups of 3. A number in
  // front of a plural team word gives teams instead: "+3 sides" makes 3 teams, but "make 2 team"
  // falls back to pairs. Proposing "name" also ends in a new "pair" column, since the groups must
  // not overwrite the players' names.
  expect_cases(
      tool,
      {
          {group("players", "none", "3 per group").c_str(), "Group up",
           R"([{"do":"group_up","list":"players","size":3,"into":"group","adds_column":"group"}])"},
          {group("players", "none", "groups of 15").c_str(), "Group up", pairs.c_str()},
          {group("players", "none", "x3y7").c_str(), "Group up",
           R"([{"do":"group_up","list":"players","size":3,"into":"group","adds_column":"group"}])"},
          {group("club", "none", "4").c_str(), "Group up",
           R"([{"do":"group_up","list":"club","size":4,"into":"group"}])"},
          {group("players", "label", "").c_str(), "Group up",
           R"([{"do":"group_up","list":"players","size":2,"into":"label"}])"},
          {group("players", "name", "").c_str(), "Group up", pairs.c_str()},
          {group("players", "none", "").c_str(), "Split into four teams",
           R"([{"do":"group_up","list":"players","groups":4,"into":"team","adds_column":"team"}])"},
          {group("players", "none", "").c_str(), "Split into teams", pairs.c_str()},
          {group("players", "none", "").c_str(), "Teams", pairs.c_str()},
          {group("players", "none", "").c_str(), "Group up", pairs.c_str(), "25 teams"},
          {group("players", "none", "").c_str(), "Group up",
           R"([{"do":"group_up","list":"players","groups":12,"into":"team","adds_column":"team"}])", "12 teams"},
          {group("players", "none", "").c_str(), "Group up", pairs.c_str(), "seven teams"},
          {group("players", "none", "").c_str(), "Group up", pairs.c_str(), "make 2 team"},
          {group("players", "none", "+3 sides").c_str(), "Group up",
           R"([{"do":"group_up","list":"players","groups":3,"into":"team","adds_column":"team"}])"},
          // The button's words come before the request's.
          {group("players", "none", "").c_str(), "Make two teams",
           R"([{"do":"group_up","list":"players","groups":2,"into":"team","adds_column":"team"}])", "make 3 teams"},
          // A spread column only with teams.
          {group("players", "none", "").c_str(), "Split into two teams",
           R"([{"do":"group_up","list":"players","groups":2,"spread":"goalie","into":"team",
                     "adds_column":"team"}])",
           "one goalie on each side"},
          {group("players", "none", "").c_str(), "Pair up", pairs.c_str(), "one goalie on each side"},
      });
}

// When the proposed column is a tick column it can't take the group's name. It is read as saying
// who takes part, and the groups go to a new "pair" column.
TEST(GroupUp, WhoTakesPartByTheTickColumnsName) {
  struct Tick {
    const char* column;
    const char* key;
  };
  // Names that speak of being present give "among_ticked", and the rest give "unless_ticked".
  // "paid" says nothing about presence and still leaves ticked rows out. "away_this_week" passes
  // both name tests, as the last test in this file shows, so being away has to win.
  for (const Tick& t :
       {Tick{"playing", "among_ticked"}, Tick{"attending", "among_ticked"}, Tick{"injured", "unless_ticked"},
        Tick{"not_here", "unless_ticked"}, Tick{"away_this_week", "unless_ticked"}, Tick{"paid", "unless_ticked"}}) {
    const Tool tool = squad(t.column);
    const std::string proposed =
        std::string(R"([{"do":"group_up","list":"squad","column":")") + t.column + R"(","with":""}])";
    // The expected text is built from the same column name and differs between rows only in the
    // key, which keeps the size, target and new column fixed for all six names.
    const std::string wired = std::string(R"([{"do":"group_up","list":"squad","size":2,"into":"pair",
                                                "adds_column":"pair",")") +
                              t.key + R"(":")" + t.column + "\"}]";
    EXPECT_TRUE(same_json(tool.wire(proposed, "Pair up"), wired)) << t.column;
  }
  // The proposed "into" naming a tick column comes first.
  const Tool tool = squad("playing");
  // The two proposed columns are sorted by type, not by the member they arrive in. "playing" is a
  // tick column, so it moves from "into" to "among_ticked", and the text column "label" becomes
  // the target.
  EXPECT_TRUE(same_json(
      tool.wire(R"([{"do":"group_up","list":"squad","column":"label","into":"playing","with":""}])", "Pair up"),
      R"([{"do":"group_up","list":"squad","size":2,"into":"label","among_ticked":"playing"}])"));
}

// A wish for no repeats turns a random pick into a draw, which has to remember who has had a turn.
// "marks" names the column that keeps this, either an existing one or one that is added.
TEST(RandomPick, FairDrawsWhenEveryoneIsToHaveATurn) {
  Tool tool;
  // "plain" offers only a number column, and "marked" has ticks of several meanings. Together they
  // show which columns may keep turns and which only say who is available.
  tool.lists = {titled("plain", "Plain", {"name", "turns", "note"}, R"({"number_columns":["turns"]})"),
                titled("marked", "Marked", {"name", "picked", "here", "injured", "away", "last_had"},
                       R"({"tick_columns":["picked","here","injured","away"],"date_columns":["last_had"]})")};
  // The defaults stand for a proposal that leaves a member open: "none" for "into" and an empty
  // "with". Rows that pass fewer arguments test what the wiring works out for itself.
  const auto pick = [](const char* list, const char* column, const char* into = "none", const char* with = "") {
    return std::string(R"([{"do":"pick_random","list":")") + list + R"(","column":")" + column + R"(","into":")" +
           into + R"(","with":")" + with + "\"}]";
  };
  // Sent as the request's words in all rows but the proposed draw, which has to be wired as a draw
  // without it.
  const char* wish = "no repeats please";
  // With no tick that fits, "had_a_turn" is added, and a number column that is named counts turns
  // instead of ticking them. In "unless_ticked" the proposed column comes first, so naming "away"
  // gives ["away","injured"] where the list's own order gives ["injured","away"]. A count must be
  // in range and also stand in the button's words: 2 is kept for "Pick two" and "Pick 2", but
  // dropped for "Pick some", and 25 is dropped even for "Pick 25".
  expect_cases(
      tool,
      {
          {pick("plain", "none").c_str(), "Pick one",
           R"([{"do":"draw","list":"plain","marks":"had_a_turn","adds_tick":"had_a_turn"}])", wish},
          {pick("marked", "none").c_str(), "Pick one",
           R"([{"do":"draw","list":"marked","marks":"picked","unless_ticked":["injured","away"]}])", wish},
          {pick("plain", "turns").c_str(), "Pick one",
           R"([{"do":"draw","list":"plain","marks":"turns","counts":true}])", wish},
          // An away column says who is out, never who has had a turn.
          {pick("marked", "away").c_str(), "Pick one",
           R"([{"do":"draw","list":"marked","marks":"picked","unless_ticked":["away","injured"]}])", wish},
          {pick("marked", "none", "here").c_str(), "Pick one",
           R"([{"do":"draw","list":"marked","marks":"picked","among_ticked":"here","unless_ticked":["injured","away"]}])",
           wish},
          {pick("marked", "picked", "picked").c_str(), "Pick one",
           R"([{"do":"draw","list":"marked","marks":"picked","unless_ticked":["injured","away"]}])", wish},
          {pick("plain", "none", "none", "2").c_str(), "Pick two",
           R"([{"do":"draw","list":"plain","marks":"had_a_turn","adds_tick":"had_a_turn","count":2}])", wish},
          {pick("plain", "none", "none", "2").c_str(), "Pick 2",
           R"([{"do":"draw","list":"plain","marks":"had_a_turn","adds_tick":"had_a_turn","count":2}])", wish},
          {pick("plain", "none", "none", "2").c_str(), "Pick some",
           R"([{"do":"draw","list":"plain","marks":"had_a_turn","adds_tick":"had_a_turn"}])", wish},
          {pick("plain", "none", "none", "25").c_str(), "Pick 25",
           R"([{"do":"draw","list":"plain","marks":"had_a_turn","adds_tick":"had_a_turn"}])", wish},
          // A proposed draw is always a draw.
          {R"([{"do":"draw","list":"plain","column":"turns"}])", "Go",
           R"([{"do":"draw","list":"plain","marks":"turns","counts":true}])"},
          // A repeat wish on a date column is no draw.
          {pick("marked", "last_had").c_str(), "Pick one",
           R"([{"do":"pick_random","list":"marked","unless_recent":{"column":"last_had","days":7},
               "unless_ticked":["injured","away"]},{"do":"set","list":"marked","column":"last_had","to":"today"}])",
           wish},
      });
}

// Without a wish for fair turns the action stays a plain pick, goes back through the list, or
// leaves out recent rows. Leaving out recent rows takes two actions, because the pick has to be
// followed by a step that stores its date.
TEST(RandomPick, BackwardsOrLeavingOutRecentAndTickedRows) {
  Tool tool;
  // The lists differ in what their date columns mean. "last_had" and "last_done" keep when a row
  // was last used, while "birthday", "joined" and the log's "day" are facts about the row that a
  // pick must not overwrite.
  tool.lists = {titled("meals", "Meals", {"meal", "last_had", "known", "had_it"},
                       R"({"date_columns":["last_had"],"tick_columns":["known","had_it"]})"),
                titled("dates", "Dates", {"last_done", "what"}, R"({"date_columns":["last_done"]})"),
                titled("plain", "Plain", {"name"}),
                titled("people", "People", {"name", "birthday", "joined"}, R"({"date_columns":["birthday","joined"]})"),
                titled("log", "Log", {"day", "what"}, R"({"date_columns":["day"]})")};
  const auto pick = [](const char* list, const char* column, const char* with = "") {
    return std::string(R"([{"do":"pick_random","list":")") + list + R"(","column":")" + column + R"(","with":")" +
           with + "\"}]";
  };
  // Builds the expected pair of actions: the pick that skips rows dated within the given days,
  // then a "set" that writes today into the same column. Without the second step the dates would
  // stay as they were and the next pick would have nothing new to skip. The extra text lands
  // inside the first action, so it has to start with a comma.
  const auto recent = [](const char* list, const char* column, int days, const char* extra = "") {
    return std::string(R"([{"do":"pick_random","list":")") + list + R"(","unless_recent":{"column":")" + column +
           R"(","days":)" + std::to_string(days) + "}" + extra + R"(},{"do":"set","list":")" + list +
           R"(","column":")" + column + R"(","to":"today"}])";
  };
  // Seven days is the fallback when the words say only "lately" or give a number that can't be
  // used, such as 0 or 500. A number out of range does not end the search: "in the last 500 days
  // or this month" goes on to the month and gives 30. Where the proposal names the date column,
  // its "with" comes before the request, so 3 beats "lately". "had_it" gives way to the date
  // column because both would record the same thing, while "known" is kept beside it.
  expect_cases(
      tool,
      {
          {pick("meals", "none").c_str(), "Go back through them", R"([{"do":"pick_next","list":"meals","back":true}])"},
          {pick("meals", "none").c_str(), "Pick", recent("meals", "last_had", 10).c_str(),
           "not one we had in the last 10 days"},
          {pick("meals", "none").c_str(), "Pick", recent("meals", "last_had", 14).c_str(),
           "nothing from the last fortnight"},
          {pick("meals", "none").c_str(), "Pick", recent("meals", "last_had", 7).c_str(), "something not had lately"},
          {pick("meals", "none").c_str(), "Pick", recent("meals", "last_had", 7).c_str(), "in the last 500 days"},
          {pick("meals", "none").c_str(), "Pick", recent("meals", "last_had", 30).c_str(),
           "in the last 500 days or this month"},
          // The model's own date column: the days come from "with".
          {pick("meals", "last_had", "3").c_str(), "Pick", recent("meals", "last_had", 3).c_str(), "lately"},
          {pick("meals", "last_had", "0").c_str(), "Pick", recent("meals", "last_had", 7).c_str()},
          {pick("meals", "last_had", "not for a few").c_str(), "Pick", recent("meals", "last_had", 7).c_str()},
          {pick("meals", "last_had", "the last 3 goes").c_str(), "Pick", recent("meals", "last_had", 3).c_str()},
          // Ticked rows: by the model's tick column, unless it speaks of a turn
          // in the recent form.
          {pick("meals", "known").c_str(), "Pick", R"([{"do":"pick_random","list":"meals","unless_ticked":"known"}])"},
          {pick("meals", "known").c_str(), "Pick",
           recent("meals", "last_had", 7, R"(,"unless_ticked":"known")").c_str(), "recently"},
          {pick("meals", "had_it").c_str(), "Pick", recent("meals", "last_had", 7).c_str(), "recently"},
          // The only date column may be the first column.
          {pick("dates", "none").c_str(), "Pick", recent("dates", "last_done", 7).c_str(), "recently"},
          {pick("plain", "none").c_str(), "Pick", R"([{"do":"pick_random","list":"plain"}])", "recently"},
          // Each pick stamps today into the column: only one that keeps when a
          // row was last picked or had, never a birthday, a joining day or
          // the day a log's row is about.
          {pick("people", "none").c_str(), "Pick", R"([{"do":"pick_random","list":"people"}])",
           "someone not picked in the last week"},
          {pick("log", "none").c_str(), "Pick", R"([{"do":"pick_random","list":"log"}])", "recently"},
      });
}

TEST(RandomPick, DigitRunsAndNameTests) {
  // The position is both input and output. Each call starts from it and leaves it behind the run
  // just read, so repeated calls walk through the text.
  std::size_t pos = 0;
  const std::string_view text = "x3y99999999999z07";
  // Reading 3 leaves the position at "y", where the next call starts.
  EXPECT_EQ(builder::next_digit_run_number(text, pos), 3U);
  // The eleven nines are too large for 32 bits, so the same call moves on to "07" and reads it as
  // 7, with the leading zero ignored.
  EXPECT_EQ(builder::next_digit_run_number(text, pos), 7U);  // the overflowing run is passed over
  EXPECT_EQ(builder::next_digit_run_number(text, pos), std::nullopt);
  pos = 0;
  // The position has to be set back to 0 first. The calls above left it near the end of a
  // 17-character text, and this one has only 9.
  EXPECT_EQ(builder::next_digit_run_number("no digits", pos), std::nullopt);
  // Only a text counts as "with": the number 2 gives an empty text and is not turned into "2".
  EXPECT_EQ(builder::action_with_text(J(R"({"with":"2 each"})")), "2 each");
  EXPECT_EQ(builder::action_with_text(J(R"({"with":2})")), "");
  struct Name {
    const char* name;
    bool away;
    bool present;
  };
  // The two tests are independent and may both hold, as for "away_this_week", or both fail, as for
  // "paid", so callers have to choose an order. "not_here" shows that a "not" in front turns a
  // word of presence into one of absence.
  for (const Name& n :
       {Name{"not_here", true, false}, Name{"here_today", false, true}, Name{"check_in_time", false, true},
        Name{"away_this_week", true, true}, Name{"paid", false, false}, Name{"finished", true, false}})
    EXPECT_TRUE(builder::names_away_column(n.name) == n.away && builder::names_present_column(n.name) == n.present)
        << n.name;
}

}  // namespace
}  // namespace recipes_test
