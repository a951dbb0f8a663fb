// A button's way through the wiring pass: the actions question, the rule
// pass, the title rules, the service checks and the button's own wiring.

#include <gtest/gtest.h>

#include <chrono>

#include "builder_wiring_late_support.hpp"
#include "quorvel/builder/wiring/button_chain.hpp"
#include "quorvel/builder/wiring/button_prompts.hpp"
#include "quorvel/core/unicode.hpp"

namespace wiring_late_test {
namespace {

// Its one list is called words and known is its only tick column. Scripted answers and expected
// actions in the tests below use these names, so a rename here has to be made there too.
core::WidgetNode cards_table() {
  return table("t", "words", "Words", R"({"columns":["word","meaning","known"],"tick_columns":["known"]})");
}

// Walks properties.actions.items.properties.<key>.enum and keeps the schema's order, so the tests
// that compare whole vectors pin the order of the choices as well as their content.
std::vector<std::string> enum_of(const json::Value& schema, std::string_view key) {
  std::vector<std::string> out;
  for (const json::Value& v : schema["properties"]["actions"]["items"]["properties"][std::string(key)]["enum"])
    out.push_back(v.get<std::string>());
  return out;
}

TEST(ButtonQuestion, SchemaAndMessageAreMadeFromTheTool) {
  Tool tool;
  // The double space and the tab both come out as single spaces in the expected message below.
  tool.request = "Flash  cards\tfor my French";
  tool.parts = {cards_table(), table("u", "more", "More", R"({"columns":["word","level"],"number_columns":["level"]})"),
                button("b", "Next word")};
  auto pass = tool.pass(b::no_model());
  const json::Value schema = b::button_actions_schema(pass, false);
  EXPECT_EQ(enum_of(schema, "do").size(), 16u);  // no source: no use_service
  // The columns of both tables are merged and sorted, with none last. The column word is in both
  // tables but is offered once.
  EXPECT_EQ(enum_of(schema, "column"), (std::vector<std::string>{"known", "level", "meaning", "word", "none"}));
  // Lists keep the order of their parts and are not sorted as the columns are.
  EXPECT_EQ(enum_of(schema, "list"), (std::vector<std::string>{"words", "more"}));
  EXPECT_EQ(enum_of(schema, "service"), (std::vector<std::string>{"none"}));
  EXPECT_EQ(enum_of(schema, "to").size(), 18u);
  EXPECT_EQ(b::button_actions_message(pass, tool.parts[2], false),
            "The user wrote: Flash cards for my French\nThe button: Next word\n"
            "LISTS: words: word, meaning, known (tick) | more: word, level (number)\nSERVICES: (none)");

  // The source is set before the second pass is made. Its schema then offers one more value for
  // do, 17 against 16.
  tool.sources = {{"web.weather.now", {"place"}, {"temperature", "wind_kmh"}, "The weather now.", false}};
  tool.parts[2].note = "  ";
  auto with_source = tool.pass(b::no_model());
  const json::Value boxed = b::button_actions_schema(with_source, true);
  EXPECT_EQ(enum_of(boxed, "do").size(), 17u);
  // The flag passed as true adds the writing box as the last choice for into, and the message then
  // names the box at the end of its LISTS line.
  EXPECT_EQ(enum_of(boxed, "into").back(), "the_text_box");
  const std::string message = b::button_actions_message(with_source, tool.parts[2], true);
  EXPECT_NE(message.find("known (tick) | more: word, level (number) (and the_text_box, the picked row's writing box)"),
            std::string::npos);
  EXPECT_TRUE(message.ends_with("SERVICES: web.weather.now (needs: place; gives: temperature, wind_kmh)"));
}

TEST(ButtonQuestion, AChangedButtonShowsItsTitleAndWhatItDoesNow) {
  Tool tool;
  // Longer than the message allows: 500 characters go in and 400 come out.
  tool.request = std::string(500, 'x');
  // Naming the button's id here makes it a changed one, so its message gains the NOW part and
  // leaves the note out.
  tool.changed = std::vector<std::string>{"b"};
  tool.parts = {cards_table(),
                button("b", "Next word", R"({"actions":[{"do":"pick_next","list":"words","column":"known"}]})")};
  tool.parts[1].note = "a note that is not shown";
  auto pass = tool.pass(b::no_model());
  const std::string message = b::button_actions_message(pass, tool.parts[1], false);
  // The line feed straight after the 400th x makes the cut exact, since a 401st x would stop the
  // text from matching.
  EXPECT_NE(message.find("The user wrote: " + std::string(400, 'x') + "\nThe button: Next word\nNOW the button does: "),
            std::string::npos);
  EXPECT_EQ(message.find("not shown"), std::string::npos);
}

TEST(ButtonWiring, WithNoModelTheRulesWireTheButtonAndTheTraceShowsNothingAsked) {
  Trace trace;
  Tool tool;
  tool.request = "Flash cards for my French, with a button for the next word";
  tool.parts = {cards_table(), button("b", "Next word")};
  auto pass = tool.pass(b::no_model());
  // The number given to hand_of is the button's place in tool.parts, where the table is 0.
  run(b::wire_button(pass, hand_of(pass, 1)));
  const auto lines = trace.step("wire_button");
  ASSERT_EQ(lines.size(), 1u);
  // The failed question still leaves an asked field, as an empty array rather than a missing or
  // null one.
  EXPECT_EQ(lines[0]["asked"], json::Value::array());
  // The traced actions are the very ones written to the button, so the trace can be relied on to
  // show the outcome of the rules.
  EXPECT_EQ(compact(lines[0]["kept"]), compact(tool.parts[1].props["actions"]));
  ASSERT_FALSE(tool.parts[1].props["actions"].empty());
  // The button is bound to the list its actions work on.
  EXPECT_EQ(tool.parts[1].binding_key, "words");
}

TEST(ButtonWiring, TheModelsAnswerGoesThroughTheRulePass) {
  ScriptedModel model;
  // Every action in an answer carries all eight keys, with none or an empty text where a key does
  // not apply. The rule pass has to read those as not given.
  model.answer(
      "button_actions",
      R"({"actions":[{"column":"known","do":"set","into":"none","job":"none","list":"words","service":"none","to":"tick","with":""},{"column":"known","do":"pick_random","into":"none","job":"none","list":"words","service":"none","to":"none","with":""}]})");
  Tool tool;
  tool.request = "Flash cards, one button to mark a word as known";
  tool.parts = {cards_table(), button("b", "I know this one")};
  auto pass = tool.pass(model);
  run(b::wire_button(pass, hand_of(pass, 1)));
  ASSERT_EQ(model.asked("button_actions").size(), 1u);
  EXPECT_EQ(model.asked("button_actions")[0].system, b::kButtonActionsPrompt);
  // The answer's token limit is pinned here and again in the model server test below, so a change
  // to it touches both.
  EXPECT_EQ(model.asked("button_actions")[0].max_tokens, 220u);
  const json::Value& actions = tool.parts[1].props["actions"];
  // Both actions survive in the order the model gave them: the tick comes first, then the new
  // pick. Swapped, the tick would follow the pick and could land on the newly picked row.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]["do"], "set");
  EXPECT_EQ(actions[0]["to"], "tick");
  EXPECT_EQ(actions[1]["do"], "pick_random");
}

// No model is needed here because the button already holds its rows action. The fields are the
// table's columns less those a pasted text does not fill: of six, checked is a tick, photo a photo
// and total is worked out, which leaves date, what and amount.
TEST(ButtonWiring, APasteRowsButtonKeepsOnlyThatActionWithTheColumnsTheModelFills) {
  Tool tool;
  tool.request = "Paste the bank lines";
  // The second worked_out entry has no key, so the code that gathers worked-out columns must cope
  // with an entry that names none.
  tool.parts = {table("t", "lines", "Lines",
                      R"({"columns":["date","what","amount","checked","photo","total"],"tick_columns":["checked"],)"
                      R"("photo_columns":["photo"],"worked_out":[{"key":"total"},{"op":"add"}]})"),
                button("b", "Split it", R"({"actions":[{"do":"ask_model","job":"rows","list":"lines"}]})"),
                button("c", "Split again", R"({"actions":[{"do":"ask_model","job":"rows","list":"gone"}]})")};
  auto pass = tool.pass(b::no_model());
  run(b::wire_button(pass, hand_of(pass, 1)));
  run(b::wire_button(pass, hand_of(pass, 2)));
  EXPECT_EQ(compact(tool.parts[1].props["actions"]),
            R"([{"do":"ask_model","fields":["date","what","amount"],"job":"rows","list":"lines"}])");
  // No list is called gone, so there are no columns to take fields from and the action stays as it
  // was.
  EXPECT_EQ(compact(tool.parts[2].props["actions"]), R"([{"do":"ask_model","job":"rows","list":"gone"}])");
}

// The rules start from an empty set of actions, so whatever is kept comes from the title alone. A
// title must name a tick column to get an action: done is found in the first two, and not turns
// the second into an untick. Tick it names no column and gets nothing.
TEST(ButtonRules, TickTitlesTickOrUntickANamedColumn) {
  struct Case {
    const char* title;
    const char* kept;  // the actions after the rules
  };
  const Case cases[] = {
      {"Tick off done jobs", R"([{"column":"done","do":"set","list":"jobs","to":"tick"}])"},
      {"Mark as not done", R"([{"column":"done","do":"set","list":"jobs","to":"untick"}])"},
      {"Tick it", "[]"},
  };
  for (const Case& c : cases) {
    Trace trace;
    Tool tool;
    tool.parts = {table("t", "jobs", "Jobs", R"({"columns":["job","done"],"tick_columns":["done"]})"),
                  button("b", c.title)};
    auto pass = tool.pass(b::no_model());
    b::ButtonWork work;
    // The rules read the title from work.words, which a direct call like this one has to fill in
    // itself.
    work.words = c.title;
    b::apply_button_rules(pass, tool.parts[1], work);
    json::Value kept = json::Value::array();
    for (const json::Value& a : work.kept) kept.push_back(a);
    EXPECT_EQ(compact(kept), c.kept) << c.title;
    // The step is traced only when it adds an action, so the third title leaves no line.
    EXPECT_EQ(trace.step("button_ticks").size(), std::string_view(c.kept) == "[]" ? 0u : 1u) << c.title;
  }
}

// Sources the service checks see: one that reads, one that sends.
std::vector<b::OutsideSource> weather_and_news() {
  // Each source lists what it needs and then what it gives. The sending one gives nothing back,
  // hence its empty second list.
  return {{"web.weather.now", {"place"}, {"temperature", "weather", "wind_kmh", "rain_mm"}, "The weather now.", false},
          {"web.club_site.add_news", {"headline", "text"}, {}, "Adds one news item to the club website.", true}};
}

// The first action has no service and must come through each check untouched. That makes the count
// readable: two actions left means the service action stayed, one means it was removed.
b::ButtonWork fetching(std::string_view service) {
  b::ButtonWork work;
  work.kept = {parse(R"({"do":"set","list":"spots","column":"visited","to":"tick"})"),
               parse(std::string(R"({"do":"use_service","list":"spots","column":"town","service":")") +
                     std::string(service) + "\"}")};
  return work;
}

// The two kinds of source fail in opposite directions. When the question about a reading source
// fails, the fetch stays; when the question about a sending source fails, the send is removed, so
// nothing is sent without a yes. A title on a topic that no source covers is settled before any
// question is asked.
TEST(ServiceFit, TheChecksDefaultsAndTopicsDecideWhetherTheActionStays) {
  struct Case {
    const char* what;
    const char* title;
    const char* service;
    const char* answer;  // the model's fits answer; "!" fails, "" is not asked
    bool stays;
    // For most removals this is the title with a small first letter. The tides case shows the
    // other form, where the topic's own wording, tide times, is used instead.
    const char* note;  // the fetch note's {} or ""
  };
  const Case cases[] = {
      {"a fitting source", "Get the weather", "web.weather.now", R"({"fits":true})", true, ""},
      {"a source that does not fit", "Get the weather", "web.weather.now", R"({"fits":false})", false,
       "get the weather"},
      {"a failed source question keeps the fetch", "Get the weather", "web.weather.now", "!", true, ""},
      {"a topic no source covers", "Show today's tides", "web.weather.now", "", false, "tide times"},
      {"a failed send question removes the send", "Post it", "web.club_site.add_news", "!", false, "post it"},
      {"a confirmed send", "Post it", "web.club_site.add_news", R"({"fits":true})", true, ""},
  };
  for (const Case& c : cases) {
    Trace trace;
    ScriptedModel model;
    // The news source is the one that sends, so its name decides which of the two questions gets
    // the scripted answer.
    const bool sends = std::string_view(c.service).find("news") != std::string_view::npos;
    if (*c.answer != '\0') model.answer(sends ? "sends_fits" : "source_fits", c.answer);
    Tool tool;
    tool.request = "My camping spots, and a button for the picked one";
    tool.sources = weather_and_news();
    tool.parts = {table("t", "spots", "Spots", R"({"columns":["spot","town","visited"]})"), button("b", c.title)};
    auto pass = tool.pass(model);
    b::ButtonWork work = fetching(c.service);
    run(b::check_service_fit(pass, tool.parts[1], work));
    EXPECT_EQ(work.kept.size(), c.stays ? 2u : 1u) << c.what;
    // One question at most is put for a button, and none when the topic alone decides.
    EXPECT_EQ(model.asks.size(), *c.answer != '\0' ? 1u : 0u) << c.what;
    // The step leaves one line whichever way the case was decided, even when the model was not
    // asked.
    ASSERT_EQ(trace.step("source_fits").size(), 1u) << c.what;
    EXPECT_EQ(trace.step("source_fits")[0]["fits"], c.stays) << c.what;
    if (*c.note == '\0') {
      EXPECT_TRUE(tool.notes.empty()) << c.what;
    } else {
      ASSERT_EQ(tool.notes.size(), 1u) << c.what;
      EXPECT_EQ(tool.notes[0], "You asked for " + std::string(c.note) +
                                   " to be fetched. Quorvel has no source on the internet for that yet, so nothing "
                                   "fetches it: the columns are there to fill in yourself.");
    }
  }
}

// Both sends are removed because their question fails with no model. The notes belong to the tool
// and not to a button, so the second button would repeat the same sentence word for word if it
// were not held back.
TEST(ServiceFit, TwoButtonsFailingAlikeLeaveOneNote) {
  Tool tool;
  tool.sources = weather_and_news();
  tool.parts = {table("t", "spots", "Spots", R"({"columns":["spot","town"]})"), button("b", "Post it"),
                button("c", "Post it")};
  auto pass = tool.pass(b::no_model());
  for (std::size_t at : {1u, 2u}) {
    b::ButtonWork work = fetching("web.club_site.add_news");
    run(b::check_service_fit(pass, tool.parts[at], work));
  }
  EXPECT_EQ(tool.notes.size(), 1u);
}

// The calls follow the order the work needs: reshaping borrows the action, the every-row check can
// then take it away again, and finishing writes what is left to the button. Finishing before the
// check would write a send that had not been confirmed for all rows.
TEST(ButtonShaping, ABorrowedSendForEveryRowIsCheckedAgainAndAsksOnEachPress) {
  const std::string send_action =
      R"({"do":"use_service","list":"news","column":"headline","service":"web.club_site.add_news"})";
  for (const char* answer : {R"({"fits":true})", "!"}) {
    Trace trace;
    ScriptedModel model;
    model.answer("sends_fits", answer);
    Tool tool;
    tool.request = "Club news";
    tool.sources = weather_and_news();
    tool.parts = {table("t", "news", "News", R"({"columns":["headline","text"]})"),
                  button("p", "Post the picked one", "{\"actions\":[" + send_action + "]}"),
                  button("b", "Post all of them")};
    auto pass = tool.pass(model);
    // The button starts with no actions of its own, which is what lets it borrow the send of the
    // button that posts the picked row.
    b::ButtonWork work;
    work.words = "Post all of them";
    b::reshape_button_actions(pass, tool.parts[2], work);
    ASSERT_EQ(work.kept.size(), 1u);  // borrowed from the other button
    run(b::check_every_row_sends(pass, tool.parts[2], work));
    b::finish_button(pass, 2, tool.parts[2], work);
    ASSERT_EQ(model.asked("sends_fits").size(), 1u);
    // The question states the wider reach beside the title, since a send that fits one picked row
    // need not fit every row at once.
    EXPECT_NE(model.asked("sends_fits")[0].user.find("Post all of them (for every row at once)"), std::string::npos);
    const json::Value& props = tool.parts[2].props;
    if (std::string_view(answer) == "!") {
      // A refused send leaves an empty array of actions, so readers of the props still find the
      // key. The every_row setting goes with the action it was for.
      EXPECT_EQ(props["actions"], json::Value::array());
      EXPECT_FALSE(props.contains("every_row"));
      EXPECT_EQ(tool.notes.size(), 1u);
    } else {
      ASSERT_EQ(props["actions"].size(), 1u);
      // A send that touches every row carries confirm, so it asks at each press even though the
      // model has agreed to it.
      EXPECT_EQ(props["actions"][0]["confirm"], true);
      EXPECT_EQ(props["every_row"], "news");
    }
  }
}

TEST(ButtonShaping, RevealOrPickAndTheBorrowedCounter) {
  {
    Tool tool;
    tool.parts = {cards_table(), button("b", "Show the answer")};
    auto pass = tool.pass(b::no_model());
    b::ButtonWork work;
    work.words = "Show the answer";
    // Picking another row and showing the answer do not belong on one press here: the pick would
    // move away from the row whose answer is wanted. The title asks for the answer, so the reveal
    // wins and the pick is put in set_aside under the button's id.
    work.kept = {parse(R"({"do":"pick_random","list":"words"})"), parse(R"({"do":"reveal","list":"words"})")};
    b::reshape_button_actions(pass, tool.parts[1], work);
    ASSERT_EQ(work.kept.size(), 1u);
    EXPECT_EQ(work.kept[0]["do"], "reveal");
    ASSERT_EQ(pass.set_aside.size(), 1u);
    EXPECT_EQ(pass.set_aside[0].button, "b");
  }
  struct Case {
    const char* title;
    const char* kept;
  };
  // The new button borrows the tally of button a, which counts squats. Pushups is not a column
  // yet, so the first action is turned to it and carries adds_number to request the column. Squats
  // is already there, so it is borrowed unchanged. The third title names no column and also takes
  // the counter as it is.
  const Case cases[] = {
      {"Add pushups", R"([{"adds_number":"pushups","by":1,"column":"pushups","do":"tally","list":"log"}])"},
      {"Add squats", R"([{"by":1,"column":"squats","do":"tally","list":"log"}])"},
      {"Add one for today", R"([{"by":1,"column":"squats","do":"tally","list":"log"}])"},
  };
  for (const Case& c : cases) {
    Tool tool;
    tool.parts = {table("t", "log", "Log", R"({"columns":["day","squats"],"number_columns":["squats"]})"),
                  button("a", "Squat", R"({"actions":[{"do":"tally","list":"log","column":"squats","by":1}]})"),
                  button("b", c.title)};
    auto pass = tool.pass(b::no_model());
    b::ButtonWork work;
    work.words = c.title;
    b::reshape_button_actions(pass, tool.parts[2], work);
    json::Value kept = json::Value::array();
    for (const json::Value& a : work.kept) kept.push_back(a);
    EXPECT_EQ(compact(kept), c.kept) << c.title;
  }
}

// An action can carry requests for new columns in adds_tick, adds_columns and adds_number. They
// are orders for this step and not part of the action, so they are taken off once the columns
// exist.
TEST(ButtonColumns, RequestsBecomeColumnsOfTheListAndItsTable) {
  Tool tool;
  tool.parts = {table("t", "log", "Log",
                      R"({"columns":["date","item","a","b","total"],"number_columns":["a","b","total"],)"
                      R"("worked_out":[{"key":"total","op":"add","of":["a","b"]}]})"),
                part("c", "data.card", "Card")};
  auto pass = tool.pass(b::no_model());
  b::ButtonWork work;
  // The plain columns are added before the tick one, although adds_tick is written first, which
  // gives due_date, notes, paid. The next action's c follows them.
  work.kept = {parse(R"({"do":"add_row","list":"log","adds_tick":"paid","adds_columns":["due_date","notes"]})"),
               parse(R"({"do":"set","list":"log","column":"c","to":"+1","adds_number":"c"})"),
               parse(R"({"do":"reveal","list":"log"})")};
  b::add_columns_for_actions(pass, work);
  EXPECT_EQ(compact(work.kept[0]), R"({"do":"add_row","list":"log"})");
  EXPECT_EQ(work.kept.size(), 3u);  // one list and a card: the reveal stays
  // The pass keeps its own copy of the list's columns with their kinds. It must change together
  // with the table's props below, or later steps would work from old columns. The kind of
  // due_date, a date, is told without being asked for.
  EXPECT_EQ(pass.lists[0].column_labels,
            "date, item, a (number), b (number), total (number), due_date (date), notes, paid (tick), c (number)");
  const json::Value& props = tool.parts[0].props;
  EXPECT_EQ(compact(props["columns"]), R"(["date","item","a","b","total","due_date","notes","paid","c"])");
  EXPECT_EQ(compact(props["tick_columns"]), R"(["paid"])");
  // The total already added up number columns, so the new number column joins it: a, b becomes a,
  // b, c.
  EXPECT_EQ(compact(props["worked_out"][0]["of"]), R"(["a","b","c"])");
}

// When a button is changed, a fetch from the same service keeps the settings and outputs it had.
// In the first case place stays town and not the new spot, and temperature to temp replaces
// rain_mm to rain. An earlier action for another service hands nothing on.
TEST(ButtonFinish, FetchSettingsSurviveAChangeAndAreNeverNulled) {
  struct Case {
    const char* earlier;
    const char* kept_after;
  };
  const Case cases[] = {
      {R"([{"do":"use_service","service":"web.weather.now","settings":{"place":"town"},"outputs":{"temperature":"temp"}}])",
       R"({"do":"use_service","list":"spots","outputs":{"temperature":"temp"},"service":"web.weather.now","settings":{"place":"town"}})"},
      // An earlier action without settings leaves the new ones.
      {R"([{"do":"use_service","service":"web.weather.now"}])",
       R"({"do":"use_service","list":"spots","outputs":{"rain_mm":"rain"},"service":"web.weather.now","settings":{"place":"spot"}})"},
      {R"([{"do":"use_service","service":"web.other","settings":{"x":"y"}}])",
       R"({"do":"use_service","list":"spots","outputs":{"rain_mm":"rain"},"service":"web.weather.now","settings":{"place":"spot"}})"},
  };
  for (const Case& c : cases) {
    Tool tool;
    tool.changed = std::vector<std::string>{"b"};
    tool.parts = {table("t", "spots", "Spots", R"({"columns":["spot","town"]})"), button("b", "Get the weather")};
    auto pass = tool.pass(b::no_model());
    b::ButtonWork work;
    // The earlier actions are handed over through work.earlier, apart from the button's props,
    // which finishing overwrites.
    work.earlier = parse(c.earlier);
    work.kept = {parse(
        R"({"do":"use_service","list":"spots","service":"web.weather.now","settings":{"place":"spot"},"outputs":{"rain_mm":"rain"}})")};
    b::finish_button(pass, 1, tool.parts[1], work);
    EXPECT_EQ(compact(tool.parts[1].props["actions"][0]), c.kept_after) << c.earlier;
  }
}

TEST(ButtonFinish, AChoiceJobDropsTheOptionColumnsWhileTwoStay) {
  struct Case {
    const char* columns;
    const char* left;
  };
  // The options match columns whatever their capitals, and the column named by into is not an
  // option. The first table goes from five columns to two. In the second, dropping both red and
  // green would leave one column, so only green goes. The third has just two and loses none.
  const Case cases[] = {{R"(["name","red","green","blue","colour"])", R"(["name","colour"])"},
                        {R"(["red","green","colour"])", R"(["red","colour"])"},
                        {R"(["name","red"])", R"(["name","red"])"}};
  for (const Case& c : cases) {
    Tool tool;
    tool.parts = {
        table("t", "paint", "Paint", std::string(R"({"columns":)") + c.columns + R"(,"show":)" + c.columns + "}"),
        button("b", "Sort it")};
    auto pass = tool.pass(b::no_model());
    b::ButtonWork work;
    work.kept = {
        parse(R"({"do":"ask_model","job":"choose","list":"paint","into":"colour","options":["Red","Green","Blue"]})")};
    b::finish_button(pass, 1, tool.parts[1], work);
    EXPECT_EQ(compact(tool.parts[0].props["columns"]), c.left) << c.columns;
    // The show list has to follow the columns, or it would name ones that are gone.
    EXPECT_EQ(compact(tool.parts[0].props["show"]), c.left) << c.columns;
  }
  // A tool being changed keeps the columns it has: they hold the person's
  // rows' values.
  Tool changed;
  changed.parts = {table("t", "paint", "Paint", R"({"columns":["name","red","green","blue","colour"]})"),
                   button("b", "Sort it")};
  changed.changed = std::vector<std::string>{"b"};
  auto pass = changed.pass(b::no_model());
  b::ButtonWork work;
  work.kept = {
      parse(R"({"do":"ask_model","job":"choose","list":"paint","into":"colour","options":["Red","Green","Blue"]})")};
  b::finish_button(pass, 1, changed.parts[1], work);
  EXPECT_EQ(compact(changed.parts[0].props["columns"]), R"(["name","red","green","blue","colour"])");
  // The pass's own list of columns is left whole as well, in step with the table.
  EXPECT_EQ(pass.lists[0].columns.size(), 5u);
}

// Both buttons share the request that says once a day, but only the draw takes the limit. Adding a
// word must stay possible at any time.
TEST(ButtonFinish, EveryRowAndOnceADay) {
  Tool tool;
  tool.request = "Draw tonight's card, only once a day";
  // The every_row setting is a leftover in the props. The draw does not work on every row, so
  // finishing has to remove it and not just refrain from setting it.
  tool.parts = {cards_table(), button("b", "Draw tonight's card", R"({"every_row":"words"})"),
                button("c", "Add a word")};
  auto pass = tool.pass(b::no_model());
  b::ButtonWork draw;
  draw.kept = {parse(R"({"do":"draw","list":"words"})")};
  b::finish_button(pass, 1, tool.parts[1], draw);
  EXPECT_EQ(tool.parts[1].props["once_a_day"], true);
  EXPECT_FALSE(tool.parts[1].props.contains("every_row"));
  b::ButtonWork add;
  add.kept = {parse(R"({"do":"add_row","list":"words"})")};
  b::finish_button(pass, 2, tool.parts[2], add);
  EXPECT_FALSE(tool.parts[2].props.contains("once_a_day"));
  EXPECT_EQ(pass.pickable, (std::vector<std::string>{"words"}));  // add_row adds no pickable text
}

// The question over the real engine side: answered, refused, malformed.
TEST(ButtonWiring, AgainstTheModelServer) {
  // Each case differs only in how the server replies. The trace's asked field holds the actions of
  // a usable answer and not the requests sent, so it is empty in the last two cases although a
  // request did go out.
  struct Case {
    const char* what;
    json::Value rule;
    bool answered;
  };
  const std::string answer =
      R"({"actions":[{"column":"none","do":"roll","into":"none","job":"none","list":"words","service":"none","to":"none","with":"2x6"}]})";
  const Case cases[] = {
      {"answered", chat_rule("button_actions", {answer}), true},
      {"refused", chat_refusal("A tool in Quorvel, a desktop app, has a button.", 500), false},
      {"malformed", chat_rule("button_actions", {"{\"actions\": [ {"}), false},
  };
  for (const Case& c : cases) {
    Trace trace;
    // A fresh server for each case keeps the recorded requests apart. It is declared before the
    // tool and the pass, so it outlives the pass that uses its access.
    auto served = serve(script_of(json::Value::array({c.rule})));
    ASSERT_TRUE(served);
    Tool tool;
    tool.request = "A score sheet and a button to roll two dice";
    tool.parts = {cards_table(), button("b", "Roll the dice")};
    auto pass = tool.pass(*served->access);
    run(b::wire_button(pass, hand_of(pass, 1)));
    const auto lines = trace.step("wire_button");
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0]["asked"].size(), c.answered ? 1u : 0u) << c.what;
    // A refusal or broken JSON still ends with an array of actions on the button.
    EXPECT_TRUE(tool.parts[1].props["actions"].is_array()) << c.what;
    const auto bodies = served->chat_bodies();
    // Checked before the first body is read, and it proves that the failures came from the reply
    // and not from a question that was never sent.
    ASSERT_FALSE(bodies.empty()) << c.what;
    EXPECT_EQ(bodies[0]["max_tokens"], 220) << c.what;
  }
}

}  // namespace

namespace {

// The whole pass with no model: each question fails at once (nothing waits)
// and the rule pass still gives the buttons their actions.
TEST(ButtonWiringPass, WithNoModelEveryQuestionFailsAtOnceAndButtonsAreStillWired) {
  Trace trace;
  // The note and the letter are here so that the pass also meets parts other than buttons with no
  // model to ask.
  std::vector<core::WidgetNode> parts = {cards_table(),
                                         part("n", "input.markdown", "The note"),
                                         part("l", "data.letter", "Reminder"),
                                         button("a", "Add a word"),
                                         button("d", "Roll the dice"),
                                         button("r", "Show only known")};
  std::vector<std::string> notes;
  const std::vector<b::OutsideSource> sources;
  const auto started = std::chrono::steady_clock::now();
  run(b::wire_tool(b::no_model(), {parts, notes}, "Flash cards, a button to add a word and one to roll two dice",
                   sources, std::nullopt));
  // The limit is far above what the rules need. It is there to catch a question that waits or
  // tries again when there is no model.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  std::size_t wired_buttons = 0;
  for (const core::WidgetNode& p : parts)
    if (p.widget_type == "action.press") {
      ASSERT_TRUE(p.props["actions"].is_array()) << p.title;
      EXPECT_FALSE(p.props["actions"].empty()) << p.title;
      ++wired_buttons;
    }
  // Guards the loop above, whose checks would all pass if no part were a button.
  EXPECT_GE(wired_buttons, 1u);
  for (const json::Value& line : trace.step("wire_button")) EXPECT_EQ(line["asked"], json::Value::array());
  // With the question unanswered, the parts fall back to not being wired for each row.
  EXPECT_EQ(trace.step("wire_own")[0]["each_row"], false);
  EXPECT_EQ(trace.step("wired").size(), 1u);
}

}  // namespace
}  // namespace wiring_late_test
