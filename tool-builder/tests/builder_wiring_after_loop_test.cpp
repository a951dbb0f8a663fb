// The steps after the per-part loop: row filters, the button review, Next
// buttons, cards and the detail, row buttons, daily and yearly columns, the
// notes and the final clean-ups.

#include <gtest/gtest.h>

#include "builder_wiring_late_support.hpp"
#include "quorvel/builder/wiring/row_buttons.hpp"

namespace wiring_late_test {
namespace {

// The extra text goes in raw just before the closing brace, so it has to open with its own comma
// for the props to stay valid JSON.
core::WidgetNode names_table(std::string_view extra = "") {
  return table("t", "names", "Names", std::string(R"({"columns":["name","note"])") + std::string(extra) + "}");
}

// Gives the ids in part order, so one comparison checks which parts are left and where they stand.
std::vector<std::string> ids_of(const Tool& tool) {
  std::vector<std::string> out;
  for (const core::WidgetNode& p : tool.parts) out.push_back(p.id);
  return out;
}

// Even a title as plain as "Show only unpaid" is not turned into a filter by the rules alone:
// without a model both buttons stay and the table gets no "only" key.
TEST(RowFilters, WithNoModelTheButtonStaysForTheReview) {
  Tool tool;
  tool.parts = {names_table(), button("b", "Show only unpaid"), button("c", "Please show only unpaid")};
  auto pass = tool.pass(b::no_model());
  run(b::wire_row_filters(pass));
  EXPECT_EQ(ids_of(tool), (std::vector<std::string>{"t", "b", "c"}));
  EXPECT_FALSE(tool.parts[0].props.contains("only"));
}

// Each button stands for one rule. "move" sets a value on the page that holds the board, "pick",
// "rand" and "dup" do the same pick on the same list, "idle" has no action, and "look" is marked
// as a lookup.
TEST(ButtonReview, RulesDropButtonsAndSayWhy) {
  Trace trace;
  Tool tool;
  tool.parts = {names_table(),
                part("k", "data.kanban", "Board", R"({"page":"Work"})"),
                button("move", "Move to done", R"({"page":"Work","actions":[{"do":"set","list":"names"}]})"),
                button("pick", "Pick a name", R"({"actions":[{"do":"pick_random","list":"names"}]})"),
                button("rand", "Pick a random name", R"({"actions":[{"do":"pick_random","list":"names"}]})"),
                button("dup", "Pick another", R"({"actions":[{"do":"pick_random","list":"names"}]})"),
                button("idle", "Do the thing", R"({"actions":[]})"),
                button("look", "Find it", R"({"auto_lookup":true})")};
  auto pass = tool.pass(b::no_model());
  b::review_buttons(pass);
  // Of the three equal picks the one whose title says random stays, though "pick" stands before
  // it. The order of the remaining parts is kept.
  EXPECT_EQ(ids_of(tool), (std::vector<std::string>{"t", "k", "rand"}));
  EXPECT_EQ(trace.step("board_button_dropped").size(), 1u);
  // Five buttons go but two notes are written, for "idle" and "look". The board button leaves a
  // trace line instead, and the doubled picks go without a note since the same action is still on
  // offer.
  ASSERT_EQ(tool.notes.size(), 2u);
  EXPECT_EQ(tool.notes[0],
            "You asked for a button, \u201cDo the thing\u201d. Quorvel could not tell what it should do with this "
            "tool's lists, so it was left off. Say what it should do in other words and build again.");
  EXPECT_TRUE(tool.notes[1].starts_with("You asked for something to be found or looked up."));
  EXPECT_EQ(tool.parts[2].grid.row, 1);  // laid out again
}

// A button the person asked to change, that the words and the rules cannot
// wire again, keeps what it did: it is neither emptied nor taken away while
// the note says it goes on.
TEST(ButtonReview, AChangedButtonThatCannotBeWiredAgainKeepsWhatItDid) {
  // Written in compact form with its keys in order, because the same text goes into the props and
  // is compared with the compacted actions at the end.
  const std::string before = R"([{"do":"pick_random","list":"names"}])";
  std::vector<core::WidgetNode> parts = {names_table(),
                                         button("b", "Do the thing", R"({"rewire":true,"actions":)" + before + "}")};
  std::vector<std::string> notes;
  const std::vector<b::OutsideSource> sources;
  // Naming the button here makes this a change to an existing tool. Together with "rewire" in its
  // props it marks the button as one to wire afresh.
  const std::vector<std::string> changed = {"b"};
  run(b::wire_tool(b::no_model(), {parts, notes}, "make it do something else", sources,
                   std::span<const std::string>(changed)));
  // Looked up by id and not by place, since steps such as the one for cards can put a new part
  // ahead of a button.
  const auto kept = std::find_if(parts.begin(), parts.end(), [](const core::WidgetNode& p) { return p.id == "b"; });
  ASSERT_NE(kept, parts.end());
  EXPECT_EQ(compact(kept->props["actions"]), before);
  // The whole list is compared, so a further note saying that the button was left off would fail
  // here too.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "\u201cDo the thing\u201d goes on doing what it did: Quorvel could not tell what else it should "
                       "do from that."}));
}

// The table is on page B, so the button on page B has to win. Title and actions are the same for
// both, which leaves the page as the one thing that can decide.
TEST(ButtonReview, OfTwoEqualButtonsOnTwoPagesTheOneOnItsListsPageStays) {
  const std::string actions = R"("actions":[{"do":"pick_random","list":"names"}])";
  for (const bool list_first : {true, false}) {
    Tool tool;
    tool.parts = {table("t", "names", "Names", R"({"columns":["name","note"],"page":"B"})")};
    core::WidgetNode on_a = button("a", "Another", "{\"page\":\"A\"," + actions + "}");
    core::WidgetNode on_b = button("b", "Another", "{\"page\":\"B\"," + actions + "}");
    // Both orders are tried, as a rule that kept the first or the last of two equal buttons would
    // pass with one of them.
    if (list_first) {
      tool.parts.push_back(on_a);
      tool.parts.push_back(on_b);
    } else {
      tool.parts.push_back(on_b);
      tool.parts.push_back(on_a);
    }
    auto pass = tool.pass(b::no_model());
    b::review_buttons(pass);
    EXPECT_EQ(ids_of(tool), (std::vector<std::string>{"t", "b"})) << list_first;
  }
}

// The button reveals an answer and its pick has been set aside. Without some button that picks
// from the list the person could not move on to another row, so a "Next" button takes over the
// pick.
TEST(NextButtons, ASetAsidePickGetsItsOwnButtonUnlessAnotherPicks) {
  for (const bool other_picks : {false, true}) {
    Tool tool;
    tool.parts = {names_table(), button("r", "Show the answer",
                                        R"({"actions":[{"do":"reveal","list":"names"}],"every_row":"names"})")};
    if (other_picks) tool.parts.push_back(button("o", "Draw", R"({"actions":[{"do":"draw","list":"names"}]})"));
    auto pass = tool.pass(b::no_model());
    // Stands in for the earlier step that takes a pick off a button: the entry holds the id of the
    // button and the action it lost.
    pass.set_aside.push_back({"r", parse(R"({"do":"pick_random","list":"names"})")});
    b::add_next_buttons(pass);
    if (other_picks) {
      // These three are the table, "r" and "o": a draw on the same list already moves on, so
      // nothing was added. Below, the third part is the new button.
      EXPECT_EQ(tool.parts.size(), 3u);
      continue;
    }
    ASSERT_EQ(tool.parts.size(), 3u);
    // The number follows the count of parts: this one joins two and ends in 3, while the card in
    // the Cards test joins four and ends in 5, although it is placed second.
    EXPECT_EQ(tool.parts[2].id, "w_press_3");
    EXPECT_EQ(tool.parts[2].title, "Next");
    EXPECT_EQ(compact(tool.parts[2].props), R"({"actions":[{"do":"pick_random","list":"names"}]})");
  }
}

// A short title is used as it is. A longer one gives way to a label made from the action, and
// where the action has no label of its own the title is cut.
TEST(RowButtons, LabelsComeFromShortTitlesOrFromTheFirstAction) {
  struct Case {
    const char* title;
    const char* action;
    const char* label;
  };
  // "Each one gets a butt" is the first 20 characters of its title: a set to "+1" has no label,
  // and its "by" counts for a tally alone. Service labels come from the piece after the dot, so
  // "mail.send_message" gives "Send message" and "web.weather" gives "Get the weather", while
  // "weather" without a dot falls back to "Fetch".
  const Case cases[] = {
      {"Log a visit", R"({"do":"add_row"})", "Log a visit"},
      {"A button next to each client to log a visit", R"({"do":"add_row"})", "Add"},
      {"For each task, mark it done today", R"({"do":"set","to":"tick","column":"done_today"})", "Mark done today"},
      {"Each one gets a button to add a point", R"({"do":"set","to":"+1","by":-1})", "Each one gets a butt"},
      {"Each one gets a button to take off", R"({"do":"tally","by":-1})", "Take one off"},
      {"Each row sends the message on", R"({"do":"use_service","sends":true,"service":"mail.send_message"})",
       "Send message"},
      {"Each row fetches the weather now", R"({"do":"use_service","service":"web.weather"})", "Get the weather"},
      {"Each row fetches from somewhere", R"({"do":"use_service","service":"weather"})", "Fetch"},
      {"Each row writes a reply for it", R"({"do":"ask_model","job":"draft"})", "Write it"},
      {"Each row asks the model something", R"({"do":"ask_model","job":"questions"})", "Ask"},
  };
  for (const Case& c : cases) EXPECT_EQ(b::row_button_label(c.title, parse(c.action)), c.label) << c.title;
}

TEST(RowButtons, AButtonMovesOntoItsTableAndAFullTableKeepsItWithANote) {
  // "picked:clients.name" ties the new visit to the client's row, and this reference is what leads
  // to the clients table.
  const std::string log_visit =
      R"({"actions":[{"do":"add_row","list":"visits","set":{"client":"picked:clients.name"}}]})";
  for (const bool full : {false, true}) {
    Tool tool;
    tool.request = "Add a button next to each client to log a visit";
    // Four buttons are the most a row takes, so this filled list leaves no room for a fifth.
    std::string rows = full ? R"(,"row_buttons":[{"label":"1","actions":[1]},{"label":"2","actions":[2]},)"
                              R"({"label":"3","actions":[3]},{"label":"4","actions":[4]}])"
                            : "";
    tool.parts = {table("t", "clients", "Clients", std::string(R"({"columns":["name","phone"])") + rows + "}"),
                  table("v", "visits", "Visits", R"({"columns":["client","date"]})"),
                  button("b", "Log a visit", log_visit)};
    // The action's list is visits, but the row it stands on is a client's: the clients table takes it.
    auto pass = tool.pass(b::no_model());
    // Works on the parts in place: with room, the button is taken out of the tool and its actions
    // live on in the table's row_buttons.
    b::add_row_buttons(pass);
    if (!full) {
      EXPECT_EQ(ids_of(tool), (std::vector<std::string>{"t", "v"}));
      EXPECT_EQ(tool.parts[0].props["row_buttons"][0]["label"], "Log a visit");
      EXPECT_TRUE(tool.notes.empty());
    } else {
      // The button must not vanish when its table is full. It stays a part, the four row buttons
      // are untouched, and the note gives the reason.
      EXPECT_EQ(ids_of(tool), (std::vector<std::string>{"t", "v", "b"}));
      EXPECT_EQ(tool.parts[0].props["row_buttons"].size(), 4u);
      ASSERT_EQ(tool.notes.size(), 1u);
      EXPECT_EQ(tool.notes[0],
                "\u201cLog a visit\u201d stays a button of its own: its table already has four buttons on each row.");
    }
  }
}

// Buttons that pick from one list share one card, placed before the first of them, so a second or
// third picking button must not bring a card of its own.
TEST(Cards, APickingButtonGetsOneCardBeforeIt) {
  Tool tool;
  tool.parts = {table("t", "people", "People", R"({"columns":["date","name","note"],"date_columns":["date"]})"),
                button("a", "Pick", R"({"actions":[{"do":"pick_next","list":"people"}]})"),
                button("b", "Pick again", R"({"actions":[{"do":"draw","list":"people"}]})"),
                button("c", "Count", R"({"actions":[{"do":"draw","list":"people","count":2}]})")};
  auto pass = tool.pass(b::no_model());
  // Records the people rows as belonging to teams. The card then leaves out the column this link
  // names.
  pass.rows_of.push_back({"people", "teams", "team", "name"});
  b::add_cards_and_detail(pass);
  EXPECT_EQ(ids_of(tool), (std::vector<std::string>{"t", "w_card_5", "a", "b", "c"}));
  EXPECT_EQ(tool.parts[1].title, "Up now");
  // Of date, name and note just the last is shown: date is a date column, and name is part of the
  // link recorded above.
  EXPECT_EQ(compact(tool.parts[1].props["show"]), R"(["note"])");
  EXPECT_EQ(tool.parts[1].grid.col_span, 6);
}

// The words of the request ask for the detail here, as no button picks. It goes in at place 1,
// right after the table, and pushes the text box to place 2.
TEST(Detail, TheOnePickedStandsAfterTheFirstTable) {
  Tool tool;
  tool.request = "Show me the one I pick";
  tool.parts = {table("t", "notes", "Notes", R"({"columns":["title","date"],"date_columns":["date"],"worked_out":[]})"),
                part("x", "input.text", "Other")};
  auto pass = tool.pass(b::no_model());
  b::add_cards_and_detail(pass);
  ASSERT_EQ(tool.parts.size(), 3u);
  EXPECT_EQ(tool.parts[1].widget_type, "data.detail");
  EXPECT_EQ(tool.parts[1].title, "The one picked");
  // The detail takes over the table's column settings as they are, the empty worked_out list
  // included, so both show a row in the same way.
  EXPECT_EQ(compact(tool.parts[1].props), R"({"columns":["title","date"],"date_columns":["date"],"worked_out":[]})");
}

// Daily columns are those emptied at the start of a day. They come from the clearing words in the
// request, narrowed by any column named there, and from names that say today.
TEST(DailyColumns, ClearingWordsAndColumnNamesDecide) {
  struct Case {
    const char* request;
    const char* props;
    bool changed;
    const char* daily;  // "" when the key is gone
  };
  // The first two cases differ in the request: "everything" takes both ticks, "the fed cat tick"
  // just the one named. The third and fourth hold the same columns in another order: with the date
  // first the table is a log and gets none. A daily_columns list already there loses its repeats,
  // so b, a, b becomes a, b.
  const Case cases[] = {
      {"untick everything every morning",
       R"({"columns":["a","fed_cat","watered_plants"],"tick_columns":["fed_cat","watered_plants"]})", false,
       R"(["fed_cat","watered_plants"])"},
      {"clear the fed cat tick every day",
       R"({"columns":["a","fed_cat","watered_plants"],"tick_columns":["fed_cat","watered_plants"]})", false,
       R"(["fed_cat"])"},
      {"untick everything every day",
       R"({"columns":["x","steps_today","date"],"date_columns":["date"],"tick_columns":["x"],"number_columns":["steps_today"]})",
       false, R"(["steps_today"])"},
      // A log keeps one row for each day: clearing a column of every row by
      // the day would wipe the days before.
      {"untick everything every day",
       R"({"columns":["date","steps_today","x"],"date_columns":["date"],"tick_columns":["x"],"number_columns":["steps_today"]})",
       false, ""},
      {"how many glasses I drink",
       R"({"columns":["day","glasses_today","done_today"],"date_columns":["day"],"tick_columns":["done_today"],
           "number_columns":["glasses_today"]})",
       false, ""},
      {"nothing here", R"({"columns":["a","b"],"daily_columns":["b","a","b"]})", false, R"(["a","b"])"},
      {"clear the ticks every day", R"({"columns":["a","x"],"tick_columns":["x"]})", true, ""},
  };
  for (const Case& c : cases) {
    Tool tool;
    tool.request = c.request;
    // An empty list is not the same as no list: it marks a tool being changed in which no part is
    // named. Such a tool gets no daily columns, even when its request has the clearing words.
    if (c.changed) tool.changed = std::vector<std::string>{};
    tool.parts = {table("t", "chores", "Chores", c.props)};
    auto pass = tool.pass(b::no_model());
    b::add_daily_and_yearly_columns(pass);
    const json::Value& props = tool.parts[0].props;
    // The empty text stands for a missing key, which is checked apart from an empty array: a table
    // without daily columns must not carry the key at all.
    if (*c.daily == '\0')
      EXPECT_FALSE(props.contains("daily_columns")) << c.request;
    else
      EXPECT_EQ(compact(props["daily_columns"]), c.daily) << c.request;
    EXPECT_FALSE(props.contains("yearly_columns")) << c.request;
  }
}

// The hint of a yearly date can be in the column's name, as with birthday, or in the table's
// title, as with Renewals, whose column is just called date.
TEST(DailyAndYearlyColumns, DatesThatComeBackEachYear) {
  const struct {
    const char* title;
    const char* props;
    const char* yearly;  // "" for none
  } cases[] = {
      {"People", R"({"columns":["name","birthday"],"date_columns":["birthday"]})", R"(["birthday"])"},
      {"Renewals", R"({"columns":["what","date"],"date_columns":["date"]})", R"(["date"])"},
      // A renewal whose days until it are counted as days to that one day.
      {"Subscriptions",
       R"({"columns":["name","renewal_date","days_left"],"date_columns":["renewal_date"],
           "worked_out":[{"key":"days_left","op":"days_between","of":["renewal_date","today"]}]})",
       ""},
      {"Subscriptions",
       R"({"columns":["name","renewal_date","days_left"],"date_columns":["renewal_date"],
           "worked_out":[{"key":"days_left","op":"days_until_yearly","of":["renewal_date"]}]})",
       R"(["renewal_date"])"},
  };
  for (const auto& c : cases) {
    Tool tool;
    // The key is "rows" in each case, so it gives no hint and the title and the columns have to
    // decide.
    tool.parts = {table("t", "rows", c.title, c.props)};
    auto pass = tool.pass(b::no_model());
    b::add_daily_and_yearly_columns(pass);
    const json::Value& props = tool.parts[0].props;
    if (*c.yearly == '\0')
      EXPECT_FALSE(props.contains("yearly_dates")) << c.props;
    else
      EXPECT_EQ(compact(props["yearly_dates"]), c.yearly) << c.props;
  }
}

// The first note asks for something the tool now does, as it has a worked-out column and a picking
// button, so the note goes. The unrelated one has to stay.
TEST(Notes, AnsweredNotesGoAndANewToolIsAskedToCheckItsSums) {
  Tool tool;
  tool.notes = {"You asked for the tool to work something out or choose who goes first.", "Keep me."};
  tool.parts = {
      table("t", "a", "A", R"({"columns":["x","y","z"],"worked_out":[{"key":"z","op":"add","of":["x","y"]}]})"),
      button("b", "Pick", R"({"actions":[{"do":"pick_random","list":"a"}]})")};
  // No changed parts are set, which makes this a new tool, the kind that is asked to check its
  // sums.
  auto pass = tool.pass(b::no_model());
  b::clean_up_notes(pass);
  // Still two notes, but not the same two: one was taken away and the request to check z, the sum
  // of x and y, was added at the end.
  ASSERT_EQ(tool.notes.size(), 2u);
  EXPECT_EQ(tool.notes[0], "Keep me.");
  EXPECT_TRUE(tool.notes[1].starts_with("Check the sum: ")) << tool.notes[1];
  EXPECT_TRUE(
      tool.notes[1].ends_with(". It is shown under its table, where Change lets you type it the way it should be."));
  b::clean_up_notes(pass);
  EXPECT_EQ(tool.notes.size(), 2u);  // a second run adds no second note
}

// The last step settles what the earlier ones left in the pass: it writes the links and pickable
// marks into the props, takes off keys that served the wiring alone, and drops parts that have
// nothing to work with.
TEST(FinalCleanUps, PartsThatCannotWorkGoAndWorkingKeysAreTakenOff) {
  Trace trace;
  Tool tool;
  // "settled", "rewire" and a per_row of false are such working keys. The card has a "check"
  // column, so the separate answer box is not needed, and the two settle parts have no list to
  // work on.
  tool.parts = {table("t", "words", "Words", R"({"columns":["word","meaning"],"settled":true})"),
                table("v", "visits", "Visits", R"({"columns":["place","date"]})"),
                part("c", "data.card", "Card", R"({"check":"meaning"})"),
                part("answer", "input.text", "Your answer"),
                part("notes", "input.text", "Notes", R"({"per_row":"name","rewire":true})"),
                part("own", "input.markdown", "The note", R"({"per_row":false})"),
                part("s1", "data.settle", "Who owes"),
                part("s2", "data.settle", "Who owes too")};
  auto pass = tool.pass(b::no_model());
  pass.rows_of.push_back({"visits", "words", "word", "word"});
  pass.own_links.emplace_back("own", parse(R"({"kind":"per_row","list":"words"})"));
  // The visits table is given a second link on purpose. Its rows_of link, recorded above, is the
  // one that must end up in the props.
  pass.own_links.emplace_back("v", parse(R"({"kind":"per_row","list":"words"})"));
  pass.pickable = {"words"};
  b::finish_wiring(pass);
  // Three parts are gone: the answer box and both settle parts. The box called Notes is also a
  // text input, but it stays.
  EXPECT_EQ(ids_of(tool), (std::vector<std::string>{"t", "v", "c", "notes", "own"}));
  ASSERT_EQ(trace.step("answer_box_dropped").size(), 1u);
  EXPECT_EQ(trace.step("answer_box_dropped")[0]["dropped"], 1);
  // Two settle parts were dropped, yet the person is told once.
  ASSERT_EQ(tool.notes.size(), 1u);
  EXPECT_TRUE(tool.notes[0].starts_with("You asked for who owes whom to be worked out."));
  EXPECT_EQ(compact(tool.parts[0].props), R"({"columns":["word","meaning"],"pickable":true})");
  EXPECT_EQ(compact(tool.parts[1].props["link"]),
            R"({"by":"word","from":"words","from_column":"word","kind":"rows_of"})");
  // A per_row that names a column is a real setting and stays; just "rewire" goes. On the next
  // part per_row is false, so it is removed and the link takes its place.
  EXPECT_EQ(compact(tool.parts[3].props), R"({"per_row":"name"})");
  EXPECT_EQ(compact(tool.parts[4].props), R"({"link":{"kind":"per_row","list":"words"}})");
}

// A grid is dropped when it would keep a second copy of ticks that a dated list already holds.
// Each case that keeps the grid takes away one condition for that.
TEST(FinalCleanUps, ATickGridGoesOnlyWhereATableKeepsTheSameTicksByTheDay) {
  // The list that makes a grid needless: a date, the thing ticked and a tick column. kHabits has
  // no ticks itself, but its habit column is also in the log, which links the two.
  constexpr std::string_view kLog =
      R"({"columns":["date","habit","done"],"date_columns":["date"],"tick_columns":["done"]})";
  constexpr std::string_view kHabits = R"({"columns":["habit","goal"]})";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string_view, std::string_view>> lists;  // key, table props
    const char* grid;
    bool changed;
    bool dropped;
    // Serves all cases but the last, which asks for a tick grid by name and so must keep it.
    const char* request = "A habit tracker: tick off my habits each day";
  };
  const std::vector<Case> cases = {
      {"its rows are the dated ticks", {{"log", kLog}}, R"({"rows_from":"log","cols":["Mon","Tue"]})", false, true},
      {"check-ins name its rows", {{"habits", kHabits}, {"log", kLog}}, R"({"rows_from":"habits"})", false, true},
      {"a plain tick cell", {{"log", kLog}}, R"({"rows_from":"log","cell":"tick"})", false, true},
      {"no list keeps ticks", {{"habits", kHabits}}, R"({"rows_from":"habits"})", false, false},
      {"ticks kept without a day",
       {{"chores", R"({"columns":["chore","done"],"tick_columns":["done"]})"}},
       R"({"rows_from":"chores"})",
       false,
       false},
      {"dated ticks of other things",
       {{"habits", kHabits},
        {"bills", R"({"columns":["date","payee","paid"],"date_columns":["date"],"tick_columns":["paid"]})"}},
       R"({"rows_from":"habits"})",
       false,
       false},
      {"levels", {{"log", kLog}}, R"({"rows_from":"log","levels":true})", false, false},
      {"names typed in", {{"log", kLog}}, R"({"rows_from":"log","cell":"text"})", false, false},
      {"rows of its own", {{"log", kLog}}, R"({})", false, false},
      {"a changed tool", {{"log", kLog}}, R"({"rows_from":"log"})", true, false},
      {"a grid asked for by name", {{"log", kLog}}, R"({"rows_from":"log"})", false, false,
       "Track my habits in a tick grid"},
  };
  for (const Case& c : cases) {
    Trace trace;
    Tool tool;
    tool.request = c.request;
    // Ids are made from the list keys, so they cannot clash with "g", the id looked up after the
    // run.
    for (const auto& [key, props] : c.lists)
      tool.parts.push_back(table("t_" + std::string(key), std::string(key), std::string(key), props));
    tool.parts.push_back(part("g", "input.tick_grid", "Habit grid", c.grid));
    // Naming the grid as a changed part is enough to keep it, though its props and the log are
    // those of a case that drops it.
    if (c.changed) tool.changed = std::vector<std::string>{"g"};
    auto pass = tool.pass(b::no_model());
    b::finish_wiring(pass);
    EXPECT_EQ(tool.part("g") == nullptr, c.dropped) << c.name;
    // The trace has to agree with the parts: one line when the grid went, none when it stayed.
    EXPECT_EQ(trace.step("tick_grid_dropped").size(), c.dropped ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace wiring_late_test
