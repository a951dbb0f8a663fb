// The rule-based wiring of a button: which proposed actions are worked on,
// the named and current list, the rule chain that may build the button's own
// action from its words, and the closing pass over picking actions.

#include <array>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "builder_recipes_fixtures.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"

namespace recipes_test {
namespace {

// The tool most tests here share. "songs" comes first, so it is the list used when nothing else
// decides; a result on "singers" therefore shows that the words or a proposal chose it.
Tool songs_and_singers() {
  Tool tool;
  tool.lists = {titled("songs", "Songs", {"song", "artist", "played"}, R"({"tick_columns":["played"]})"),
                titled("singers", "Singers", {"singer"})};
  return tool;
}

// All three proposals are well formed and name a known list, so the missing "speak" can only be
// due to the limit of two.
TEST(ButtonWiringFrame, OnlyTheFirstTwoActionsOnKnownListsAreWorkedOn) {
  const Tool tool = songs_and_singers();
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"reveal","list":"songs"},
                                      {"do":"copy","list":"songs","column":"artist"},
                                      {"do":"speak","list":"songs","column":"artist"}])",
                                  "Show"),
                        R"([{"do":"reveal","list":"songs"},{"do":"copy","list":"songs","column":"artist"}])"));
  // A list the tool lacks drops the action; a kind no rule takes as well.
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"copy","list":"nothing","column":"x"}])", "Copy"), "[]"));
  // Three entries that must vanish without an error: a kind that means no action, a number, and a
  // bare string that happens to spell a known kind.
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"none","list":"songs"},7,"set"])", "Copy"), "[]"));
  // An add_row goes to the list the button's words name.
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"add_row","list":"nothing"}])", "Add a singer"),
                        R"([{"do":"add_row","list":"singers","set":{}}])"));
}

// The words decide whether a leading pick survives beside another action. "Got it" only marks the
// row, so the pick goes; "Choose one" asks for a pick, so both stay in their order.
TEST(ButtonWiringFrame, APickingActionFirstGoesWhenTheWordsDoNotPick) {
  const Tool tool = songs_and_singers();
  // "column":"none" is how a proposal says that a field is unused. The wired action leaves the
  // field out altogether.
  const std::string_view both =
      R"([{"do":"pick_random","list":"songs","column":"none"},{"do":"set","list":"songs","column":"played","to":"tick"}])";
  const std::string_view set_played = R"({"do":"set","list":"songs","column":"played","to":"tick"})";
  EXPECT_TRUE(same_json(tool.wire(both, "Got it"), "[" + std::string(set_played) + "]"));
  EXPECT_TRUE(same_json(tool.wire(both, "Choose one"),
                        R"([{"do":"pick_random","list":"songs"},)" + std::string(set_played) + "]"));
  // " picked " is taken out before the picking words are looked for.
  EXPECT_TRUE(same_json(tool.wire(both, "I picked it"), "[" + std::string(set_played) + "]"));
  // A pick that stands alone is kept even though "Got it" has no picking word, since dropping it
  // would leave the button with nothing to do.
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"pick_random","list":"songs"}])", "Got it"),
                        R"([{"do":"pick_random","list":"songs"}])"));
}

// A proposal to set a whole column to zero contradicts a button that says "Add", so it becomes +1
// on a single row: "set_all" to "zero" turns into "set" to "+1" on the same column.
TEST(ButtonWiringFrame, AnAddButtonAddsOneInsteadOfResetting) {
  Tool tool;
  tool.lists = {titled("team", "Team", {"name", "score"}, R"({"number_columns":["score"]})")};
  const std::string_view reset = R"([{"do":"set_all","list":"team","column":"score","to":"zero"}])";
  EXPECT_TRUE(same_json(tool.wire(reset, "Add score"), R"([{"do":"set","list":"team","column":"score","to":"+1"}])"));
  // "Add" alone does not trigger the change. These words also say "back to zero", so the reset
  // stands as proposed.
  EXPECT_TRUE(same_json(tool.wire(reset, "Add back to zero"),
                        R"([{"do":"set_all","list":"team","column":"score","to":"zero"}])"));
  EXPECT_TRUE(
      same_json(tool.wire(reset, "Reset scores"), R"([{"do":"set_all","list":"team","column":"score","to":"zero"}])"));
}

// Tick columns whose names tell of absence are listed in "unless_ticked", so a picking action
// skips rows where one is ticked. "here" is a tick column too, but it means the opposite and must
// stay out of the list, or those present would be skipped.
TEST(ButtonWiringFrame, PickingActionsPassOverAbsentRows) {
  Tool tool;
  tool.lists = {titled("kids", "Kids", {"name", "here", "away", "sick_today"},
                       R"({"tick_columns":["here","away","sick_today"]})")};
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"pick_next","list":"kids","column":"none"}])", "Next kid"),
                        R"([{"do":"pick_next","list":"kids","unless_ticked":["away","sick_today"]}])"));
  // A set is no picking action and gets nothing.
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"set","list":"kids","column":"here","to":"toggle"}])", "Here"),
                        R"([{"do":"set","list":"kids","column":"here","to":"toggle"}])"));
}

// Wired actions here name a list of the tool, so with no lists neither the proposals nor the
// button's words can give one. The words are ones that other rules would act on, which shows that
// the missing lists are what stops them.
TEST(ButtonWiringFrame, AToolWithoutListsGetsNothing) {
  const Tool tool;
  for (std::string_view button : {"Roll two dice", "Draw a name", "Add a row", "Show the answer", "Get the weather"})
    EXPECT_TRUE(same_json(tool.wire(R"([{"do":"reveal","list":"x"},{"do":"roll","list":""}])", button), "[]"))
        << button;
}

// The choice of list is not asked for directly. Each button starts with "Add" and has no
// proposals, so the rule chain builds one action, and its "list" shows which one the words named.
TEST(NamedList, TheListTheButtonWordsNameFirst) {
  struct Case {
    const char* button;
    std::vector<builder::TitledListSpec> lists;
    std::vector<builder::RowsOfLink> links;
    const char* named;
  };
  // In most rows the wanted list is not the first one, so falling back to the first cannot pass by
  // chance. "Add a id" is the opposite: "id" is too short to name anything, and the result is the
  // fallback, list "a".
  const std::vector<Case> cases = {
      {"Add a singer", songs_and_singers().lists, {}, "singers"},
      // The same place: the earlier list wins.
      {"Add a dog", {titled("dogs", "Dogs", {"name"}), titled("walks", "Dog walks", {"walk"})}, {}, "dogs"},
      // Title words under 3 bytes name nothing: "do" of "To do" stands at the
      // same place as "dog".
      {"Add a dog", {titled("todo", "To do", {"task"}), titled("dogs", "Dogs", {"name"})}, {}, "dogs"},
      // A two-letter item column adds no word; the title still counts.
      {"Add a thing", {titled("a", "Lists", {"name"}), titled("b", "Things", {"id"})}, {}, "b"},
      {"Add a id", {titled("a", "Lists", {"name"}), titled("b", "Things", {"id"})}, {}, "a"},
      // Shown through a link by day: the item word is the next column.
      {"Add a task",
       {titled("days", "Week", {"day"}), titled("plan", "Plan", {"day", "task"})},
       {{"plan", "days", "day", "day"}},
       "plan"},
  };
  for (const Case& c : cases) {
    Tool tool;
    tool.lists = c.lists;
    tool.links = c.links;
    const Value wired = tool.wire("[]", c.button);
    // The count is asserted before wired[0] is read, and the compact text shows what came out
    // instead when it is not exactly one action.
    ASSERT_EQ(wired.size(), 1U) << c.button << " " << compact(wired);
    EXPECT_EQ(wired[0]["list"], c.named) << c.button;
  }
}

// "Show the answer" names no list, so the action built from it needs one from elsewhere. The
// "speak" proposal has no column and does not survive, yet its list "singers" is still used for
// the "reveal" that replaces it.
TEST(CurrentList, TheFirstProposedActionsListOrElseTheFirstList) {
  const Tool tool = songs_and_singers();
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"speak","list":"singers"}])", "Show the answer"),
                        R"([{"do":"reveal","list":"singers"}])"));
  // A proposal naming an unknown list gives no hint, and the first list is used. The same holds
  // for a "list" that is a number, which must be checked for type before it is compared.
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"speak","list":"nope"}])", "Show the answer"),
                        R"([{"do":"reveal","list":"songs"}])"));
  EXPECT_TRUE(
      same_json(tool.wire(R"([{"do":"speak","list":3}])", "Show the answer"), R"([{"do":"reveal","list":"songs"}])"));
}

TEST(RuleChain, RollsAndDrawsNamedByTheButton) {
  const Tool tool = songs_and_singers();
  struct Case {
    const char* proposed;
    const char* button;
    const char* request;
    const char* wired;
  };
  // "Roll two dice" replaces a "set" that has no column, with count 2 and faces 1 to 6. The
  // request matters for draws: asking that nobody is drawn twice turns a random pick into a "draw"
  // that marks rows, and as the list has no such column, "adds_tick" names the one to create.
  // "Drawing" gives nothing, because only the whole word "draw" counts.
  const std::vector<Case> cases = {
      {R"([{"do":"set","list":"songs"}])", "Roll two dice", "",
       R"([{"do":"roll","list":"songs","count":2,"low":1,"high":6}])"},
      // The model's roll stands and is completed by the roll rule.
      {R"([{"do":"roll","list":"singers"}])", "Toss a coin", "",
       R"([{"do":"roll","list":"singers","options":["Heads","Tails"]}])"},
      {"[]", "Draw a name", "nobody is drawn twice until everyone has had a go",
       R"([{"do":"draw","list":"songs","marks":"had_a_turn","adds_tick":"had_a_turn"}])"},
      {"[]", "Draw a name", "", R"([{"do":"pick_random","list":"songs"}])"},
      {"[]", "Draw", "", R"([{"do":"pick_random","list":"songs"}])"},
      {"[]", "Drawing", "", "[]"},
      // A proposal that already draws, deals, groups or picks stands.
      {R"([{"do":"group_up","list":"songs","column":"none"}])", "Draw a name", "",
       R"([{"do":"group_up","list":"songs","size":2,"into":"pair","adds_column":"pair"}])"},
  };
  for (const Case& c : cases) EXPECT_TRUE(same_json(tool.wire(c.proposed, c.button, c.request), c.wired)) << c.button;
}

// A service can be chosen from its output names or from its own name. The button's words carry the
// most weight, and the request only adds to them.
TEST(RuleChain, AServiceTheButtonWordsAskFor) {
  Tool tool;
  tool.lists = {titled("trips", "Trips", {"name", "town"})};
  tool.services = {service("web.book_info", {"title"}, {"author", "year"}),
                   service("web.weather", {"place"}, {"temperature", "rain", "wind"})};
  // "settings" maps the service's input "place" to the column "town", although the names differ.
  // The list has no columns for the three outputs, so each gets one of its own name, and
  // "adds_columns" lists them as new.
  const std::string weather =
      R"([{"do":"use_service","service":"web.weather","list":"trips","settings":{"place":"town"},
          "outputs":{"temperature":"temperature","rain":"rain","wind":"wind"},
          "adds_columns":["temperature","rain","wind"]}])";
  struct Case {
    const char* button;
    const char* request;
    bool weather;
  };
  // Two output names in the button are enough. "Get the rain" has one and needs "wind" from the
  // request to make two. "Rain" has no such verb, and the two further names in the request do not
  // help it.
  for (const Case& c : {Case{"Temperature and rain today", "", true}, Case{"Get the rain", "and the wind", true},
                        Case{"Get the rain", "", false}, Case{"Weather for the town", "", true},
                        Case{"Rain", "wind and temperature", false}})
    EXPECT_TRUE(same_json(tool.wire("[]", c.button, c.request), c.weather ? weather : "[]")) << c.button;

  // book_info's word is "book info": chosen by its name only with a fetch
  // verb or "from book info".
  tool.lists = {titled("books", "Books", {"title", "notes"})};
  // Here the input and the column have the same name, "title", so they are matched directly.
  // "notes" plays no part, and the outputs become the new columns "author" and "year".
  for (const char* button : {"Look up book info", "Data from book info"})
    EXPECT_TRUE(same_json(tool.wire("[]", button),
                          R"([{"do":"use_service","service":"web.book_info","list":"books","settings":{"title":"title"},
                               "outputs":{"author":"author","year":"year"},"adds_columns":["author","year"]}])"))
        << button;
  // The service's name is in the words, but neither a fetch verb nor "from" stands with it, so the
  // button may just be talking about the row.
  EXPECT_TRUE(same_json(tool.wire("[]", "Book info for this row"), "[]"));
  // A proposed use_service stands: the chain builds none of its own.
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"use_service","list":"books","service":"web.book_info","column":"none"}])",
                                  "Weather for the town"),
                        R"([{"do":"use_service","service":"web.book_info","list":"books","settings":{"title":"title"},
                             "outputs":{"author":"author","year":"year"},"adds_columns":["author","year"]}])"));
}

TEST(RuleChain, DefaultButtonsFromTheWords) {
  // "players" has two number columns, so "Add one" cannot tell which to raise and gives nothing.
  // "Take one goal" can, since it names the column.
  Tool players;
  players.lists = {titled("players", "Players", {"name", "goals", "assists", "done"},
                          R"({"number_columns":["goals","assists"],"tick_columns":["done"]})"),
                   titled("sales", "Sales", {"item", "price"}, R"({"number_columns":["price"]})")};
  // With "goals" as its only number column, this tool leaves no doubt about what "Add one" or
  // "Minus one" should change.
  Tool team;
  team.lists = {titled("team", "Team", {"name", "goals"}, R"({"number_columns":["goals"]})")};
  // This list also has a single number column, yet "Add one" does not raise "total"; one number
  // column is not enough by itself.
  Tool counts;
  counts.lists = {titled("counts", "Counts", {"total", "note"}, R"({"number_columns":["total"]})")};
  struct Case {
    const Tool* tool;
    const char* proposed;
    const char* button;
    const char* wired;
  };
  // Rows that differ by a word or two mark the edges of each rule. "Mark as done" ticks, "Mark as
  // not done" unticks and "Mark done" does nothing; "Next card" moves on, while "Next answer" and
  // "Next to go" do not. Rows with a proposal check that a fitting one stands: the "set_all" that
  // unticks is kept even under "Mark as done".
  const std::vector<Case> cases = {
      // The model's add_row stands (and goes to the named list).
      {&players, R"([{"do":"add_row","list":"players"}])", "Add a sale",
       R"([{"do":"add_row","list":"sales","set":{}}])"},
      {&players, "[]", "Add a sale", R"([{"do":"add_row","list":"sales","set":{}}])"},
      {&players, "[]", "Add another one", R"([{"do":"add_row","list":"players","set":{}}])"},
      {&players, "[]", "New game", R"([{"do":"add_row","list":"players","set":{}}])"},
      {&team, "[]", "Add one", R"([{"do":"set","list":"team","column":"goals","to":"+1"}])"},
      {&team, "[]", "Plus one", R"([{"do":"set","list":"team","column":"goals","to":"+1"}])"},
      {&team, "[]", "Minus one", R"([{"do":"set","list":"team","column":"goals","to":"-1"}])"},
      {&team, "[]", "Take 1", R"([{"do":"set","list":"team","column":"goals","to":"-1"}])"},
      {&players, "[]", "Take one goal", R"([{"do":"set","list":"players","column":"goals","to":"-1"}])"},
      {&players, "[]", "Add one", "[]"},
      {&counts, "[]", "Add one", "[]"},
      {&players, "[]", "Mark as not done", R"([{"do":"set","list":"players","column":"done","to":"untick"}])"},
      {&players, "[]", "Mark as done", R"([{"do":"set","list":"players","column":"done","to":"tick"}])"},
      {&players, "[]", "Mark done", "[]"},
      {&players, R"([{"do":"set_all","list":"players","column":"done","to":"untick"}])", "Mark as done",
       R"([{"do":"set_all","list":"players","column":"done","to":"untick"}])"},
      {&players, "[]", "Next to go", "[]"},
      {&players, "[]", "Next answer", "[]"},
      {&players, "[]", "Next randomly", R"([{"do":"pick_random","list":"players"}])"},
      {&players, "[]", "Next card", R"([{"do":"pick_next","list":"players"}])"},
      {&players, "[]", "Skip", R"([{"do":"pick_next","list":"players"}])"},
      {&players, "[]", "Skip this one", R"([{"do":"pick_next","list":"players"}])"},
      {&players, R"([{"do":"draw","list":"players","column":"goals"}])", "Next card",
       R"([{"do":"draw","list":"players","marks":"goals","counts":true}])"},
      {&players, "[]", "Read it out", R"([{"do":"speak","list":"players","column":"name"}])"},
      {&players, R"([{"do":"speak","list":"players","column":"name"}])", "Say it",
       R"([{"do":"speak","list":"players","column":"name"}])"},
      {&players, "[]", "Show the answer", R"([{"do":"reveal","list":"players"}])"},
      {&players, R"([{"do":"reveal","list":"players"}])", "Flip the card", R"([{"do":"reveal","list":"players"}])"},
  };
  for (const Case& c : cases) EXPECT_TRUE(same_json(c.tool->wire(c.proposed, c.button), c.wired)) << c.button;
}

// The makers return the same form as a proposal, with unused fields set to "none" or left empty,
// so a built action can go through the same later steps as a proposed one. Their words come in
// lower case with a space at each end.
TEST(RuleActionMakers, ThePlannedActionForm) {
  EXPECT_TRUE(same_json(Value(builder::tick_rule_action(" mark as not done ", "l")),
                        R"({"do":"set","list":"l","column":"none","into":"none","to":"untick","with":""})"));
  EXPECT_EQ(builder::tick_rule_action(" mark as done ", "l")["to"], "tick");
  EXPECT_EQ(builder::pick_rule_action(" next randomly ", "l")["do"], "pick_random");
  EXPECT_EQ(builder::pick_rule_action(" next ", "l")["do"], "pick_next");
  // Six fields are the full form: do, list, column, into, to and with. A maker that left one out
  // would hand on an action of a different shape from the proposals.
  for (const Value& made :
       {builder::deal_rule_action("l"), builder::speak_rule_action("l"), builder::reveal_rule_action("l")}) {
    EXPECT_EQ(made.size(), 6U);
    EXPECT_EQ(made["to"], "none");
  }
  // Besides a proper action, the list holds one whose "do" is a number and an entry that is no
  // object at all. Both must be passed over without an error.
  const std::vector<Value> actions = {J(R"({"do":"draw"})"), J(R"({"do":3})"), J("7")};
  EXPECT_TRUE(builder::any_action_does(actions, {"set", "draw"}));
  // The number 3 does not match the text "3", because only a "do" that is text is compared.
  EXPECT_FALSE(builder::any_action_does(actions, {"3", "set"}));
}

// Whatever the proposals and the words, every action that comes out names one
// of the tool's lists and does one of the known things.
TEST(ButtonWiringFrame, FuzzedProposalsGiveOnlyWellFormedActions) {
  // The tool has a column of each special kind, a link, a text box and two services, so the random
  // proposals can reach many rules. "score" is both a number column and worked out.
  Tool tool;
  tool.lists = {titled("people", "People", {"name", "email", "here", "away", "score", "last_had", "photo"},
                       R"({"tick_columns":["here","away"],"number_columns":["score"],"date_columns":["last_had"],
                           "photo_columns":["photo"],"worked_out":[{"key":"score"}]})"),
                titled("jobs", "Jobs", {"job", "done"}, R"({"tick_columns":["done"]})")};
  tool.links = {{"jobs", "people", "name", "job"}};
  tool.box = builder::TextBoxRef{"box1", "text"};
  tool.services = {service("fx.rates", {"from", "to"}, {"rate"}), service("web.weather", {"place"}, {"temp"})};
  // The order matters: the first 16 are real kinds and the last three are not, and "known" is cut
  // from the front by that count. A new kind must go before "none", with the 16 raised to match.
  const std::array<std::string_view, 19> kinds{
      "add_row", "set",  "set_all", "pick_random", "pick_next", "draw",        "tally", "group_up", "deal", "roll",
      "reveal",  "copy", "speak",   "open_link",   "ask_model", "use_service", "none",  "",         "DRAW"};
  // The wrong names include near misses, "People" with a capital and "jobs " with a space at the
  // end. None of them may come out as the list of an action.
  const std::array<std::string_view, 6> lists{"people", "jobs", "", "nope", "People", "jobs "};
  const std::array<std::string_view, 9> columns{"name",     "email", "here", "away", "score",
                                                "last_had", "photo", "none", "done"};
  // The values mix forms that suit different kinds of action, so most land on a kind they do not
  // fit. The last one starts with bytes outside ASCII, to try the text handling on characters
  // longer than one byte.
  const std::array<std::string_view, 12> values{"tick", "+1",   "-1",      "+amount",     "next_in", "today",
                                                "map",  "mail", "AUD/USD", "3 per group", "jobs",    "\xC4\xB0 x"};
  const std::array<std::string_view, 10> buttons{
      "Roll two dice", "Draw a name", "Add a job",          "Mark as known",     "Get the weather",
      "Next",          "Say it",      "Split into 4 teams", "\xC3\x9F\xC4\xB0!", ""};
  const std::set<std::string, std::less<>> known(kinds.begin(), kinds.begin() + 16);
  // A fixed seed makes a failing round come back when the same build is run again. mt19937's
  // numbers are set by the standard, and pick uses a plain remainder, because library
  // distributions may differ between platforms.
  std::mt19937 random(20240611);
  const auto pick = [&](const auto& pool) { return pool[random() % pool.size()]; };
  for (int round = 0; round < 1500; ++round) {
    Value proposed = Value::array();
    // Between 0 and 3 proposals a round, so the empty answer and one beyond the limit of two both
    // occur.
    const int n = static_cast<int>(random() % 4);
    for (int i = 0; i < n; ++i) {
      // About one entry in ten is a number or a bare string, to keep the checks for non-objects in
      // use throughout the run.
      if (random() % 10 == 0) {
        proposed.push_back(random() % 2 ? Value(42) : Value("set"));
        continue;
      }
      Value action{{"do", pick(kinds)},    {"list", pick(lists)},   {"column", pick(columns)}, {"to", pick(values)},
                   {"with", pick(values)}, {"into", pick(columns)}, {"job", pick(values)}};
      if (random() % 3 == 0) action["service"] = random() % 2 ? "fx.rates" : "web.weather";
      // About one action in five gets a number where "to" is normally text, so a rule that reads
      // it as text without checking its type would throw here.
      if (random() % 5 == 0) action["to"] = 5;
      proposed.push_back(std::move(action));
    }
    const std::vector<Value> items(proposed.begin(), proposed.end());
    // The rules are called directly, not through Tool::wire, so that the request can be drawn at
    // random along with the button. The words are unrelated to the proposals, which lets the rule
    // chain and the proposals pull in different directions.
    const std::vector<Value> result = builder::wire_buttons_by_rule(items, tool.lists, tool.links, tool.box,
                                                                    tool.services, pick(values), pick(buttons));
    // The bound is 4 although at most three proposals go in, which leaves room for actions that
    // the rules add themselves.
    EXPECT_LE(result.size(), 4U);
    for (const Value& action : result) {
      // These two checks are ASSERTs because the lines after them index the action and read "do"
      // as a string, which would throw on any other type. The compact text shows the action that
      // broke the rule.
      ASSERT_TRUE(action.is_object()) << compact(action);
      ASSERT_TRUE(action["do"].is_string()) << compact(action);
      EXPECT_TRUE(known.contains(action["do"].get<std::string>())) << compact(action);
      // Only the exact keys pass, so an unknown or empty list in a proposal must have led to a
      // real list or to no action at all.
      EXPECT_TRUE(action["list"] == "people" || action["list"] == "jobs") << compact(action);
    }
  }
}

}  // namespace
}  // namespace recipes_test
