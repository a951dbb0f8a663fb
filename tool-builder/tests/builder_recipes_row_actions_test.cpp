// Actions on the picked row or on every row: set, counting by one or by a
// typed amount, speak, reveal, add a row, set all, next row, roll and copy.

#include <gtest/gtest.h>

#include "builder_recipes_actions_support.hpp"
#include "builder_recipes_fixtures.hpp"

namespace recipes_test {
namespace {

// Holds a column of each kind the set rule tells apart. The columns paid and notes have no
// declared kind, and name is the first column, which identifies the row. The smaller lists cover
// the edges: rota offers names to take turns from, empty has no columns at all, and tally has a
// number as its first column.
Tool people_tool() {
  Tool tool;
  tool.lists = {titled("people", "People", {"name", "paid", "score", "visited", "done", "photo", "notes", "had_turn"},
                       R"({"number_columns":["score"],"date_columns":["visited"],"tick_columns":["done","had_turn"],
                           "photo_columns":["photo"]})"),
                titled("rota", "Rota", {"person"}), titled("empty", "Empty", {}),
                titled("tally", "Tally", {"count", "x"}, R"({"number_columns":["count"]})")};
  return tool;
}

// Each case gives the proposed actions, the button's label and the actions expected after wiring,
// where "[]" means the action was dropped. A typed amount or a count by one needs a number column.
// The score column is one already, so its action passes unchanged. The paid column has no kind
// yet, so the action stays and adds_number reports that paid has to become a number column. First,
// tick, photo and missing columns are refused for amounts.
TEST(SetRule, TheValueMustFitTheColumn) {
  // For next_in, "with" names the source list. It is trimmed, so " rota " works, and it becomes
  // "through" with that list's first column. The action is dropped when "with" names the list
  // itself, an unknown list or one without columns, or when the target is a date column. Among the
  // fixed values, today fits dates, now and empty fit the plain notes column, and zero fits
  // numbers. Values outside the known set, such as "+2" or "tomorrow", are dropped and not rounded
  // to a near one.
  expect_cases(
      people_tool(),
      {
          {R"([{"do":"set","list":"people","column":"paid","to":"+amount"}])", "Paid",
           R"([{"do":"set","list":"people","column":"paid","to":"+amount","adds_number":"paid"}])"},
          {R"([{"do":"set","list":"people","column":"score","to":"-amount"}])", "Paid",
           R"([{"do":"set","list":"people","column":"score","to":"-amount"}])"},
          {R"([{"do":"set","list":"people","column":"name","to":"+amount"}])", "Paid", "[]"},
          {R"([{"do":"set","list":"people","column":"done","to":"+amount"}])", "Paid", "[]"},
          {R"([{"do":"set","list":"people","column":"photo","to":"+amount"}])", "Paid", "[]"},
          {R"([{"do":"set","list":"people","column":"ghost","to":"+amount"}])", "Paid", "[]"},
          // Counting by one: the number test comes before the first-column test.
          {R"([{"do":"set","list":"people","column":"name","to":"-1"}])", "Less", "[]"},
          {R"([{"do":"set","list":"tally","column":"count","to":"-1"}])", "Less",
           R"([{"do":"set","list":"tally","column":"count","to":"-1"}])"},
          {R"([{"do":"set","list":"people","column":"paid","to":"-1"}])", "Less",
           R"([{"do":"set","list":"people","column":"paid","to":"-1","adds_number":"paid"}])"},
          {R"([{"do":"set","list":"people","column":"visited","to":"+1"}])", "More", "[]"},
          // The next name from another list.
          {R"([{"do":"set","list":"people","column":"notes","to":"next_in","with":" rota "}])", "Whose turn",
           R"([{"do":"set","list":"people","column":"notes","to":"next_in","through":{"list":"rota","column":"person"}}])"},
          {R"([{"do":"set","list":"people","column":"notes","to":"next_unused","with":"people"}])", "Whose turn", "[]"},
          {R"([{"do":"set","list":"people","column":"notes","to":"next_in","with":"nothing"}])", "Whose turn", "[]"},
          {R"([{"do":"set","list":"people","column":"notes","to":"next_in","with":"empty"}])", "Whose turn", "[]"},
          {R"([{"do":"set","list":"people","column":"visited","to":"next_in","with":"rota"}])", "Whose turn", "[]"},
          // Values kept only on the kind of column they fit.
          {R"([{"do":"set","list":"people","column":"visited","to":"today"}])", "Seen",
           R"([{"do":"set","list":"people","column":"visited","to":"today"}])"},
          {R"([{"do":"set","list":"people","column":"notes","to":"today"}])", "Seen", "[]"},
          {R"([{"do":"set","list":"people","column":"notes","to":"now"}])", "Seen",
           R"([{"do":"set","list":"people","column":"notes","to":"now"}])"},
          {R"([{"do":"set","list":"people","column":"visited","to":"now"}])", "Seen", "[]"},
          {R"([{"do":"set","list":"people","column":"notes","to":"empty"}])", "Clear",
           R"([{"do":"set","list":"people","column":"notes","to":"empty"}])"},
          {R"([{"do":"set","list":"people","column":"done","to":"empty"}])", "Clear", "[]"},
          {R"([{"do":"set","list":"people","column":"score","to":"zero"}])", "Clear",
           R"([{"do":"set","list":"people","column":"score","to":"zero"}])"},
          {R"([{"do":"set","list":"people","column":"notes","to":"zero"}])", "Clear", "[]"},
          {R"([{"do":"set","list":"people","column":"score","to":"+2"}])", "Clear", "[]"},
          {R"([{"do":"set","list":"people","column":"visited","to":"tomorrow"}])", "Clear", "[]"},
      });
}

// The proposed column is "none" in the Mark cases, so the words after "Mark as" on the button have
// to name the tick column.
TEST(SetRule, MarkAsFindsTheTickColumnInTheButtonWords) {
  Tool tool = people_tool();
  // Here known exists as a tick column, so the action is wired to it and no adds_tick is needed.
  tool.lists.push_back(titled("words", "Words", {"word", "known"}, R"({"tick_columns":["known"]})"));
  // The same name without a tick kind. The action is dropped, because the name is taken by a
  // column that holds something else.
  tool.lists.push_back(titled("cards", "Cards", {"card", "known"}));
  const auto mark = [](const char* list) {
    return std::string(R"([{"do":"set","list":")") + list + R"(","column":"none","to":"tick"}])";
  };
  struct Mark {
    const char* list;
    const char* button;
    const char* wired;
  };
  // When the list has no column of that name, the words become a new one: "known" on people yields
  // adds_tick. Quotation marks and the full stop are stripped, so a quoted "Ready" followed by a
  // stop gives ready. A long phrase is cut, so "done for today and tomorrow" gives done_for_today.
  // The lead-in is matched with a small "as", which is why "Mark AS known" yields nothing, and
  // "the" alone is no name.
  for (const Mark& c : {
           Mark{"people", "Mark as known",
                R"([{"do":"set","list":"people","column":"known","to":"tick","adds_tick":"known"}])"},
           Mark{"words", "Mark as known", R"([{"do":"set","list":"words","column":"known","to":"tick"}])"},
           Mark{"cards", "Mark as known", "[]"},
           Mark{"people", "Mark as not done yet", R"([{"do":"set","list":"people","column":"done","to":"tick"}])"},
           Mark{"people", "Mark as Not done",
                R"([{"do":"set","list":"people","column":"not_done","to":"tick","adds_tick":"not_done"}])"},
           Mark{"people", "Mark AS known", "[]"},
           Mark{"people", "Mark as \xE2\x80\x9CReady\xE2\x80\x9D.",
                R"([{"do":"set","list":"people","column":"ready","to":"tick","adds_tick":"ready"}])"},
           Mark{"people", "Mark as done for today and tomorrow",
                R"([{"do":"set","list":"people","column":"done_for_today","to":"tick","adds_tick":"done_for_today"}])"},
           Mark{"people", "Mark as the", "[]"},
       })
    EXPECT_TRUE(same_json(tool.wire(mark(c.list), c.button), c.wired)) << c.button;
  // A known column that is no tick column goes the same way.
  EXPECT_TRUE(same_json(tool.wire(R"([{"do":"set","list":"people","column":"notes","to":"toggle"}])", "Mark as seen"),
                        R"([{"do":"set","list":"people","column":"seen","to":"toggle","adds_tick":"seen"}])"));
}

TEST(SetRule, ADrawThatTicksLeavesNoTickSetBehind) {
  const Tool tool = people_tool();
  // Shared by both cases. Wiring turns the draw's "column" into "marks", which means that the draw
  // itself ticks the drawn row.
  const std::string draw = R"({"do":"draw","list":"people","column":"had_turn"})";
  // The set after the draw would tick the same column a second time, so it is removed and the draw
  // alone remains.
  EXPECT_TRUE(same_json(
      tool.wire("[" + draw + R"(,{"do":"set","list":"people","column":"had_turn","to":"tick"}])", "Draw and tick"),
      R"([{"do":"draw","list":"people","marks":"had_turn"}])"));
  // An untick does something other than the draw's own tick, so it must survive, and in the same
  // order.
  EXPECT_TRUE(same_json(
      tool.wire("[" + draw + R"(,{"do":"set","list":"people","column":"had_turn","to":"untick"}])", "Draw and untick"),
      R"([{"do":"draw","list":"people","marks":"had_turn"},
                            {"do":"set","list":"people","column":"had_turn","to":"untick"}])"));
}

// A tally counts in the row for today, so it needs a date column to put into "where". The step is
// -1 only when "to" says so; anything else, even "+2", counts up by one. As with set, a column
// without a kind gets adds_number, and tick, photo and date columns are refused. In a list without
// a date column the tally becomes a set of "+1" or "-1", even under a label such as "Add points".
TEST(Counting, TalliesPerDayOrPlainCounts) {
  Tool tool;
  // Several lists are built for one edge each. In counts, ticked is declared as both tick and
  // number, and the number wins; ghost is declared as a number but is no column, so it is dropped.
  // In firsts the number column stands first. In visits the date is not the first column. In
  // order, d2 stands before d1 among the columns while date_columns names d1 first, and the
  // expected "where" uses d1.
  tool.lists = {
      titled("drinks", "Drinks", {"day", "water", "cups", "done", "photo"},
             R"({"date_columns":["day"],"number_columns":["cups"],"tick_columns":["done"],
                           "photo_columns":["photo"]})"),
      titled("counts", "Counts", {"name", "n", "ticked"},
             R"({"tick_columns":["ticked"],"number_columns":["ticked","ghost"]})"),
      titled("firsts", "Firsts", {"count", "x"}, R"({"number_columns":["count"]})"),
      titled("visits", "Visits", {"place", "when", "count"}, R"({"date_columns":["when"],"number_columns":["count"]})"),
      titled("wallet", "Wallet", {"name", "balance", "spent"}, R"({"number_columns":["balance"]})"),
      titled("order", "Order", {"a", "d2", "d1", "n"}, R"({"date_columns":["d1","d2"],"number_columns":["n"]})")};
  // Both links fill the same column. The first one wins, so place becomes "picked:people.name" in
  // the tally's "where".
  tool.links = {{"visits", "people", "name", "place"}, {"visits", "other", "x", "place"}};
  // A set by one turns into a tally on its own in drinks, where the date column comes first. In
  // visits the date comes second, so the request must speak of days: "a visit every day" and
  // "twice a day" do, "everyday visits" does not. The wallet list has no date, so even "each day"
  // leaves a set. "Take some money" turns "-1" into "-amount" on balance, a number column, but not
  // on spent, which has no kind. For order, "daily" makes a tally although the label says "some
  // points".
  expect_cases(
      tool,
      {
          {R"([{"do":"tally","list":"drinks","column":"water"}])", "Water",
           R"([{"do":"tally","list":"drinks","column":"water","by":1,"where":{"day":"today"},"adds_number":"water"}])"},
          {R"([{"do":"tally","list":"drinks","column":"cups","to":"-1"}])", "Water",
           R"([{"do":"tally","list":"drinks","column":"cups","by":-1,"where":{"day":"today"}}])"},
          {R"([{"do":"tally","list":"drinks","column":"cups","to":"+2"}])", "Water",
           R"([{"do":"tally","list":"drinks","column":"cups","by":1,"where":{"day":"today"}}])"},
          {R"([{"do":"tally","list":"drinks","column":"done"}])", "Water", "[]"},
          {R"([{"do":"tally","list":"drinks","column":"photo"}])", "Water", "[]"},
          {R"([{"do":"tally","list":"drinks","column":"day"}])", "Water", "[]"},
          // Without a date column a tally is a plain count, never an amount.
          {R"([{"do":"tally","list":"counts","column":"n"}])", "Add points",
           R"([{"do":"set","list":"counts","column":"n","to":"+1","adds_number":"n"}])"},
          {R"([{"do":"tally","list":"counts","column":"n","to":"-1"}])", "Less",
           R"([{"do":"set","list":"counts","column":"n","to":"-1","adds_number":"n"}])"},
          {R"([{"do":"tally","list":"counts","column":"ticked"}])", "Tick",
           R"([{"do":"set","list":"counts","column":"ticked","to":"+1"}])"},
          {R"([{"do":"tally","list":"counts","column":"ghost"}])", "Tick", "[]"},
          {R"([{"do":"tally","list":"firsts","column":"count"}])", "Count",
           R"([{"do":"set","list":"firsts","column":"count","to":"+1"}])"},
          {R"([{"do":"tally","list":"firsts","column":"x"}])", "Count",
           R"([{"do":"set","list":"firsts","column":"x","to":"+1","adds_number":"x"}])"},
          // A set counted by one is dated by the date column first, or by the
          // daily words.
          {R"([{"do":"set","list":"drinks","column":"cups","to":"+1"}])", "Cup",
           R"([{"do":"tally","list":"drinks","column":"cups","by":1,"where":{"day":"today"}}])"},
          {R"([{"do":"set","list":"visits","column":"count","to":"+1"}])", "Visit",
           R"([{"do":"set","list":"visits","column":"count","to":"+1"}])"},
          {R"([{"do":"set","list":"visits","column":"count","to":"+1"}])", "Visit",
           R"([{"do":"tally","list":"visits","column":"count","by":1,"where":{"when":"today","place":"picked:people.name"}}])",
           "a visit every day"},
          {R"([{"do":"set","list":"visits","column":"count","to":"+1"}])", "Visit",
           R"([{"do":"set","list":"visits","column":"count","to":"+1"}])", "everyday visits"},
          {R"([{"do":"set","list":"visits","column":"count","to":"+1"}])", "Visit",
           R"([{"do":"tally","list":"visits","column":"count","by":1,"where":{"when":"today","place":"picked:people.name"}}])",
           "twice a day"},
          {R"([{"do":"set","list":"wallet","column":"balance","to":"+1"}])", "Top up",
           R"([{"do":"set","list":"wallet","column":"balance","to":"+1"}])", "each day"},
          // Amount words ask for an amount typed beside the button.
          {R"([{"do":"set","list":"wallet","column":"balance","to":"-1"}])", "Take some money",
           R"([{"do":"set","list":"wallet","column":"balance","to":"-amount"}])"},
          {R"([{"do":"set","list":"wallet","column":"spent","to":"-1"}])", "Take some money",
           R"([{"do":"set","list":"wallet","column":"spent","to":"-1","adds_number":"spent"}])"},
          {R"([{"do":"set","list":"order","column":"n","to":"+1"}])", "Log some points",
           R"([{"do":"tally","list":"order","column":"n","by":1,"where":{"d1":"today"}}])", "daily"},
      });
}

// The set_all cases clear each column in the way of its kind, whatever clearing word was proposed:
// untick on a number becomes zero, tick on a date becomes empty, and empty on a tick column
// becomes untick. A tick on a tick column stays, since setting all of them is a real wish. On the
// plain text column clear becomes empty, while untick passes as it is. A missing column drops the
// action.
TEST(PlainActions, SpeakRevealAddRowAndSetAll) {
  Tool tool;
  // The typed list has only a date and a tick column, so there is nothing in it to read aloud. In
  // cards the photo column is a wrong proposal that has to be replaced by a column with words.
  tool.lists = {titled("cards", "Cards", {"name", "photo", "notes", "best_score"}, R"({"photo_columns":["photo"]})"),
                titled("typed", "Typed", {"when", "done"}, R"({"date_columns":["when"],"tick_columns":["done"]})"),
                titled("notes", "Notes", {"name", "note"}),
                titled("plan", "Plan", {"when", "person", "task"}, R"({"date_columns":["when"]})"),
                titled("kinds", "Kinds", {"name", "n", "d", "t", "text"},
                       R"({"number_columns":["n"],"date_columns":["d"],"tick_columns":["t"]})")};
  // Only the first link shows up in the new row, as its person value; the second one leaves task
  // unset.
  tool.links = {{"plan", "people", "name", "person"}, {"plan", "x", "y", "task"}};
  // The "to" is a leftover that speak has no use for; the expected results show it removed.
  const auto speak = [](const char* list, const char* column) {
    return std::string(R"([{"do":"speak","list":")") + list + R"(","column":")" + column + R"(","to":"x"}])";
  };
  // The label has the first say for speak: "Read the notes" moves from photo to notes, and "Say
  // best scores" finds best_score in spite of the plural and the space. Words must match whole, so
  // "Say notebook" does not reach note and keeps name. With no hint in the label a fitting
  // proposal stands, and photo gives way to name. The strings made by speak are temporaries that
  // live until this whole call ends, so their c_str pointers stay valid throughout it.
  expect_cases(
      tool,
      {
          {speak("cards", "photo").c_str(), "Read the notes", R"([{"do":"speak","list":"cards","column":"notes"}])"},
          {speak("cards", "photo").c_str(), "Speak", R"([{"do":"speak","list":"cards","column":"name"}])"},
          {speak("cards", "notes").c_str(), "Speak", R"([{"do":"speak","list":"cards","column":"notes"}])"},
          {speak("cards", "name").c_str(), "Say best scores",
           R"([{"do":"speak","list":"cards","column":"best_score"}])"},
          {speak("typed", "done").c_str(), "Speak", "[]"},
          {speak("notes", "name").c_str(), "Say the note", R"([{"do":"speak","list":"notes","column":"note"}])"},
          {speak("notes", "name").c_str(), "Say notes", R"([{"do":"speak","list":"notes","column":"note"}])"},
          {speak("notes", "name").c_str(), "Say notebook", R"([{"do":"speak","list":"notes","column":"name"}])"},
          {R"([{"do":"reveal","list":"cards","column":"notes","to":"x"}])", "Turn",
           R"([{"do":"reveal","list":"cards"}])"},
          {R"([{"do":"add_row","list":"plan","column":"task"}])", "Plus",
           R"([{"do":"add_row","list":"plan","set":{"when":"today","person":"picked:people.name"}}])"},
          {R"([{"do":"set_all","list":"kinds","column":"n","to":"untick"}])", "Reset",
           R"([{"do":"set_all","list":"kinds","column":"n","to":"zero"}])"},
          {R"([{"do":"set_all","list":"kinds","column":"d","to":"tick"}])", "Reset",
           R"([{"do":"set_all","list":"kinds","column":"d","to":"empty"}])"},
          {R"([{"do":"set_all","list":"kinds","column":"t","to":"empty"}])", "Reset",
           R"([{"do":"set_all","list":"kinds","column":"t","to":"untick"}])"},
          {R"([{"do":"set_all","list":"kinds","column":"t","to":"tick"}])", "Reset",
           R"([{"do":"set_all","list":"kinds","column":"t","to":"tick"}])"},
          {R"([{"do":"set_all","list":"kinds","column":"text","to":"clear"}])", "Reset",
           R"([{"do":"set_all","list":"kinds","column":"text","to":"empty"}])"},
          {R"([{"do":"set_all","list":"kinds","column":"text","to":"untick"}])", "Reset",
           R"([{"do":"set_all","list":"kinds","column":"text","to":"untick"}])"},
          {R"([{"do":"set_all","list":"kinds","column":"gone","to":"tick"}])", "Reset", "[]"},
          // Every row keeps its name (or its date, in a log): the first
          // column is never emptied or zeroed for all rows at once.
          {R"([{"do":"set_all","list":"kinds","column":"name","to":"clear"}])", "Reset", "[]"},
          {R"([{"do":"set_all","list":"plan","column":"when","to":"empty"}])", "Start again", "[]"},
      });
}

// The direction comes from the label alone. "Previous word", "Step back one" and "Reversed order"
// set "back", while "Backtrack" does not, because the word has to stand by itself.
TEST(NextRow, PassesOverTickedRowsAndGoesBackWhenAsked) {
  Tool tool;
  tool.lists = {titled("words", "Words", {"word", "done", "notes"}, R"({"tick_columns":["done"]})")};
  // Fills every field a proposal might carry, so each case also checks that "into", "with" and
  // "to" do not get through.
  const auto next = [](const char* column) {
    return std::string(R"([{"do":"pick_next","list":"words","column":")") + column +
           R"(","into":"notes","with":"x","to":"y"}])";
  };
  // The column becomes unless_ticked only when it is a tick column, as done is. For notes or
  // "none" the field is left out and the step visits every row.
  expect_cases(tool,
               {
                   {next("done").c_str(), "Next", R"([{"do":"pick_next","list":"words","unless_ticked":"done"}])"},
                   {next("notes").c_str(), "Next", R"([{"do":"pick_next","list":"words"}])"},
                   {next("none").c_str(), "Next", R"([{"do":"pick_next","list":"words"}])"},
                   {next("none").c_str(), "Previous word", R"([{"do":"pick_next","list":"words","back":true}])"},
                   {next("none").c_str(), "Step back one", R"([{"do":"pick_next","list":"words","back":true}])"},
                   {next("none").c_str(), "Reversed order", R"([{"do":"pick_next","list":"words","back":true}])"},
                   {next("none").c_str(), "Backtrack", R"([{"do":"pick_next","list":"words"}])"},
               });
}

// What is rolled is looked for in the label first: "Roll two dice" beats a "with" of "1-100" and
// gives two dice from 1 to 6. "Roll a die" says too little, so "2d6" decides and gives count 2,
// low 1, high 6. With neither, the request is asked, where "roll a d20 dice" gives a high of 20,
// and failing that it is one die from 1 to 6. A coin has no range and gets two options instead.
TEST(RollRule, WhatIsRolledAndWhereItGoes) {
  Tool tool;
  // One column of each kind, so that the cases can show which of them may receive a result: points
  // for numbers, note for text, and name, played and when for neither.
  tool.lists = {titled("game", "Game", {"name", "points", "note", "played", "when"},
                       R"({"number_columns":["points"],"tick_columns":["played"],"date_columns":["when"]})")};
  // An empty "to" is the usual case; "+1" there is a second way, besides the label, to ask for
  // adding.
  const auto roll = [](const char* column, const char* with, const char* to = "") {
    return std::string(R"([{"do":"roll","list":"game","column":")") + column + R"(","with":")" + with + R"(","to":")" +
           to + R"("}])";
  };
  // The result is written only if the label asks for it. "Record" and "write" do, "store" does
  // not, and then the column is left out while the roll stays. The kind must fit as well: Heads or
  // Tails goes into note but not into points, and a number to add goes into points but not into
  // note. "Add" or "adds" in the label, or "+1" in "to", sets "add", so the roll is summed onto
  // the old value and does not replace it.
  expect_cases(
      tool,
      {
          // A button that names only one plain die lets "with" decide.
          {roll("none", "2d6").c_str(), "Roll a die", R"([{"do":"roll","list":"game","count":2,"low":1,"high":6}])"},
          {roll("none", "1-100").c_str(), "Roll two dice",
           R"([{"do":"roll","list":"game","count":2,"low":1,"high":6}])"},
          {roll("none", "").c_str(), "Go", R"([{"do":"roll","list":"game","count":1,"low":1,"high":6}])"},
          {roll("none", "").c_str(), "Go", R"([{"do":"roll","list":"game","count":1,"low":1,"high":20}])",
           "roll a d20 dice"},
          {roll("note", "").c_str(), "Toss a coin and write it",
           R"([{"do":"roll","list":"game","options":["Heads","Tails"],"column":"note"}])"},
          {roll("points", "").c_str(), "Toss a coin and write it",
           R"([{"do":"roll","list":"game","options":["Heads","Tails"]}])"},
          {roll("points", "").c_str(), "Roll and add to the score",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6,"column":"points","add":true}])"},
          {roll("note", "").c_str(), "Roll and add to the score",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6}])"},
          {roll("points", "").c_str(), "Roll and store it",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6}])"},
          {roll("points", "").c_str(), "Roll and record it",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6,"column":"points"}])"},
          {roll("points", "", "+1").c_str(), "Roll and record it",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6,"column":"points","add":true}])"},
          {roll("points", "").c_str(), "Roll adds",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6,"column":"points","add":true}])"},
          {roll("name", "").c_str(), "Roll and record it",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6}])"},
          {roll("played", "").c_str(), "Roll and record it",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6}])"},
          {roll("when", "").c_str(), "Roll and record it",
           R"([{"do":"roll","list":"game","count":1,"low":1,"high":6}])"},
      });
}

// Unlike speak, copy looks for no substitute: a tick, photo or missing column drops the whole
// action.
TEST(CopyRule, OnlyColumnsThatHoldText) {
  Tool tool;
  // Unlike the targets of set, the first column is allowed here, since copying changes nothing in
  // the row.
  tool.lists = {
      titled("codes", "Codes", {"code", "done", "photo"}, R"({"tick_columns":["done"],"photo_columns":["photo"]})")};
  // The first case also carries "to" and "with", which must be gone from the wired action.
  expect_cases(tool, {
                         {R"([{"do":"copy","list":"codes","column":"code","to":"x","with":"y"}])", "Copy",
                          R"([{"do":"copy","list":"codes","column":"code"}])"},
                         {R"([{"do":"copy","list":"codes","column":"done"}])", "Copy", "[]"},
                         {R"([{"do":"copy","list":"codes","column":"photo"}])", "Copy", "[]"},
                         {R"([{"do":"copy","list":"codes","column":"ghost"}])", "Copy", "[]"},
                     });
}

}  // namespace
}  // namespace recipes_test
