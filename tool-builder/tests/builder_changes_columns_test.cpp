// Column changes: which column and list a change means, near-duplicates,
// card marks and choices, the rules that give an added column its
// worked-out entry (the first that finds one wins), the formulas planner
// for a sum over the other columns, and how a column is written into and
// taken out of the parts of its list. A locked part never changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "builder_changes_support.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/changes/worked_out_entries.hpp"

namespace changes_columns_test {

using namespace decisions_test;

// The id is the one global_request asks for, and the planner test looks for the description inside
// the question put to the model, so neither can be changed here alone.
core::AppBlueprint tool_of(std::vector<core::WidgetNode> parts) {
  core::AppBlueprint tool;
  tool.app_id = "columns";
  tool.title = "Columns";
  tool.description = "Keeps track of things";
  tool.widgets = std::move(parts);
  return tool;
}

// The scope is global, so the request points at no part and the change has to find its list from
// the model's answer or from the prompt.
core::CompilePatchRequest global_request(std::string prompt) {
  return change_request("columns", core::PatchScope{core::PatchScope::Global{}}, std::move(prompt));
}

// One change of the list the model answers.
std::string one_change(std::string_view kind, std::string_view list, std::string_view words,
                       std::string_view extra = "") {
  // The pieces are pasted in without escaping, so they must not hold quotes or backslashes. The
  // extra text lands right behind the closing quote of "words" and has to bring its own leading
  // comma, as in ,"options":["open","closed"].
  return R"({"changes":[{"change":")" + std::string(kind) + R"(","part":"none","list":")" + std::string(list) +
         R"(","words":")" + std::string(words) + "\"" + std::string(extra) + "}]}";
}

// The change route with the model answering `changes` (and whatever else
// the test scripted); the result must be an answer.
b::ToolBuildResult changed(ScriptedModel& model, const core::AppBlueprint& tool, const std::string& prompt,
                           const std::string& changes) {
  // Answers to other questions have to be scripted before this call, because the whole change runs
  // inside it.
  model.answer("tool_changes", changes);
  auto answer = run_change(model, tool, global_request(prompt));
  // An ASSERT cannot be used in a function that returns a value. After a failed run the test
  // therefore goes on with an empty result, and part_of then reports the part it cannot find.
  EXPECT_TRUE(answer && *answer) << prompt;
  return answer && *answer ? **answer : b::ToolBuildResult{};
}

// Returns a reference into the result, so the result must be kept in a variable for as long as the
// part is read. For an unknown id the test is marked as failed and a static empty part is
// returned, which keeps the reference valid.
const core::WidgetNode& part_of(const b::ToolBuildResult& result, std::string_view id) {
  for (const core::WidgetNode& w : result.widgets)
    if (w.id == id) return w;
  static const core::WidgetNode none;
  ADD_FAILURE() << "no part " << id;
  return none;
}

// The parts are compared as compact text. An expected text has to be spelled the same way: no
// blanks between the tokens and the keys of each object in alphabetical order, as in
// {"key":"x","op":"add"}.
std::string props_of(const b::ToolBuildResult& result, std::string_view id) {
  return compact(part_of(result, id).props);
}

// A change state over the parts, for calling one step by itself.
struct Direct {
  // The parts and the prompt are copied into the former tool and the request here, and only the
  // body moves them on. Moving them earlier would leave the later members with emptied values.
  explicit Direct(std::vector<core::WidgetNode> parts, std::string prompt = "", b::ModelAccess& model = b::no_model())
      : former(tool_of(parts)),
        request(global_request(prompt)),
        context(route.context(model)),
        state{context, former, request, {}, b::ToolBuildResult{}} {
    // The result starts with the same parts as the former tool, so a step called by itself finds
    // parts to write to, while the former tool keeps the state before the change.
    state.result.widgets = std::move(parts);
    state.request_text = std::move(prompt);
    state.description = former.description;
    // Read from the former tool, because the local parts were moved away above.
    state.lists = b::change_lists(former.widgets);
  }
  // Members are set up in the order they are declared. The context is made from the route, and the
  // state from the context, the former tool and the request, so the state has to stay last.
  Route route;
  core::AppBlueprint former;
  core::CompilePatchRequest request;
  b::BuildContext context;
  b::ChangeState state;
};

// ---- which column, of which list ----------------------------------------------------

TEST(ChangeColumns, TheListIsTheNamedOneTheFirstOrTheOneTheRequestGroupsBy) {
  const core::AppBlueprint tool =
      tool_of({table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","customer"]})"),
               table("w_grid_2", "chores", "Chores by person", R"({"columns":["chore","person"]})")});
  struct Case {
    std::string prompt;
    std::string list;
    std::string grows;  // the table that gains the column
  };
  // With "none" from the model the first list takes the column, unless the request names a single
  // list behind "each". The fourth case shows that such a name even beats the list the model gave:
  // the model says jobs, but the column goes to chores.
  const std::vector<Case> cases = {
      {"add a due column", "none", "w_grid_1"},
      {"add a due column", "chores", "w_grid_2"},
      {"add a due column for each chore", "none", "w_grid_2"},
      {"add a due column to each chore's row", "jobs", "w_grid_2"},          // the apostrophe is dropped
      {"add a due column for each job and each chore", "none", "w_grid_1"},  // two lists named: the first
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    const b::ToolBuildResult result = changed(model, tool, c.prompt, one_change("add_column", c.list, "due"));
    // Both tables are looked at, so a column that lands in the wrong table, or in both, fails the
    // case.
    for (const char* id : {"w_grid_1", "w_grid_2"}) {
      const json::Value& columns = part_of(result, id).props["columns"];
      EXPECT_EQ(columns.back() == "due", c.grows == id) << c.prompt << " " << c.list << " " << id;
    }
  }
}

TEST(ChangeColumns, ATotalOfAColumnTheTableShowsIsTheTotalOfTheSecondList) {
  // Each shift belongs to a person through the link, and both tables show hours and miles. Only
  // the number columns of the shifts differ between the cases, since they decide which totals are
  // possible.
  const auto tool_with = [](std::string_view numbers) {
    return tool_of({table("w_grid_1", "people", "People", R"({"columns":["person","hours","miles"]})"),
                    table("w_grid_2", "shifts", "Shifts",
                          R"({"columns":["person","hours","miles"],"number_columns":)" + std::string(numbers) +
                              R"(,"link":{"kind":"rows_of","from":"people","by":"person","from_column":"person"}})")});
  };
  struct Case {
    std::string numbers;
    std::string prompt;
    std::string words;
    std::string added;  // the key added to the people's table
  };
  // The words name a column the people's table already shows, which would normally end as a
  // duplicate. A total word in the request turns "hours" into total_hours. With hours and miles
  // both countable, the request has to name one of them: "miles" gives total_miles, while "the sum
  // of it all" leaves the choice open and the duplicate note stands.
  const std::vector<Case> cases = {
      {R"(["hours"])", "show the total of the hours", "hours", "total_hours"},
      {R"(["hours","miles"])", "show the total of the miles, altogether", "miles", "total_miles"},
      {R"(["hours","miles"])", "show the sum of it all", "hours", ""},  // two, none named: the table has it
      {R"(["hours"])", "keep the hours", "hours", ""},                  // no total word
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    // The "!" scripts a refusal, as in the case called "refused" further down. The total column
    // must still be added after it, as one the person fills in.
    model.answer("column_from_other_list", "!");
    const b::ToolBuildResult result =
        changed(model, tool_with(c.numbers), c.prompt, one_change("add_column", "people", c.words));
    const json::Value& columns = part_of(result, "w_grid_1").props["columns"];
    if (c.added.empty()) {
      // Three columns means that nothing was added to person, hours and miles.
      EXPECT_EQ(columns.size(), 3u) << c.prompt;
      EXPECT_EQ(result.notes.front(), "The table already has a column for that, “" + c.words + "”.") << c.prompt;
    } else {
      EXPECT_EQ(columns.back(), c.added) << c.prompt;
      // The total is asked of the roll-up decision before it becomes a
      // typed column.
      EXPECT_EQ(model.asked("column_from_other_list").size(), 1u) << c.prompt;
    }
  }
}

TEST(ChangeColumns, ANearDuplicateColumnIsNotAdded) {
  struct Case {
    std::string existing;
    std::string words;
    bool added;
  };
  // The same words in another order make a duplicate: "hours worked" is worked_hours. Sharing only
  // a part of the words does not, so "cost" may stand beside total_cost, and "amount paid" beside
  // paid.
  const std::vector<Case> cases = {
      {"worked_hours", "hours worked", false},
      {"date_of_the_visit", "visit date", true},  // stop words aside, "visit" is one word
      {"total_cost", "cost", true},
      {"paid", "amount paid", true},
  };
  for (const Case& c : cases) {
    const core::AppBlueprint tool =
        tool_of({table("w_grid_1", "jobs", "Jobs", R"({"columns":["job",")" + c.existing + R"("]})")});
    ScriptedModel model;
    const b::ToolBuildResult result = changed(model, tool, "add a column", one_change("add_column", "jobs", c.words));
    // The table starts with two columns, job and the existing one, so three means that the new
    // column was added.
    EXPECT_EQ(part_of(result, "w_grid_1").props["columns"].size(), c.added ? 3u : 2u) << c.words;
    if (!c.added) {
      // The note shows the key as a person would read it: worked_hours becomes “worked hours”. It
      // names the column already there, not the words of the request.
      std::string shown = c.existing;
      std::replace(shown.begin(), shown.end(), '_', ' ');
      EXPECT_EQ(result.notes, std::vector<std::string>{"The table already has a column for that, “" + shown +
                                                       "”, so another was not added."});
    }
  }
}

// ---- cards and choices ---------------------------------------------------------------

TEST(ChangeColumns, CardsOfTheListMarkRightsOrMisses) {
  // Five parts, of which only w_card_2 may take a mark. The cards are tied to their list by
  // binding_key, which is set on the finished part; w_card_5 is bound to another list, so it shows
  // that the change keeps to its own.
  const auto cards_tool = [] {
    return tool_of({table("w_grid_1", "cards", "Cards", R"({"columns":["front","back"]})"),
                    [] {
                      core::WidgetNode card = part("w_card_2", "data.card", "Practise", R"({"reveal":["back"]})");
                      card.binding_key = "cards";
                      return card;
                    }(),
                    [] {
                      core::WidgetNode card = part("w_card_3", "data.card", "Quiz", R"({"check":"back"})");
                      card.binding_key = "cards";
                      return card;
                    }(),
                    [] {
                      core::WidgetNode card = part("w_card_4", "data.card", "Kept", R"({"locked":true})");
                      card.binding_key = "cards";
                      return card;
                    }(),
                    [] {
                      core::WidgetNode card = part("w_card_5", "data.card", "Other", R"({})");
                      card.binding_key = "words";
                      return card;
                    }()});
  };
  struct Case {
    std::string prompt;
    std::string words;
    std::string card;
    std::string table;
  };
  // A count of misses becomes the card's "wrong" mark and a count of hits its "right" mark, and
  // either column joins the table's number columns. Asking for the misses to come up again adds
  // again_after with 3. The third prompt has a curly apostrophe, yet it still leads to the "wrong"
  // mark. A topic is no count, so the card stays as it was and the column joins no kind list.
  const std::vector<Case> cases = {
      {"add a column for times wrong", "times wrong", R"({"mark":{"wrong":"times_wrong"},"reveal":["back"]})",
       R"({"columns":["front","back","times_wrong"],"number_columns":["times_wrong"]})"},
      {"count the ones I got right and make the misses come up again", "times got right",
       R"({"mark":{"again_after":3,"right":"times_got_right"},"reveal":["back"]})",
       R"({"columns":["front","back","times_got_right"],"number_columns":["times_got_right"]})"},
      {"which ones I didn’t know", "didnt know", R"({"mark":{"wrong":"didnt_know"},"reveal":["back"]})",
       R"({"columns":["front","back","didnt_know"],"number_columns":["didnt_know"]})"},
      {"add a column for the topic", "topic", R"({"reveal":["back"]})", R"({"columns":["front","back","topic"]})"},
  };
  for (const Case& c : cases) {
    const core::AppBlueprint tool = cards_tool();
    ScriptedModel model;
    const b::ToolBuildResult result = changed(model, tool, c.prompt, one_change("add_column", "cards", c.words));
    EXPECT_EQ(props_of(result, "w_card_2"), c.card) << c.prompt;
    EXPECT_EQ(props_of(result, "w_grid_1"), c.table) << c.prompt;
    // The card with its own check, the locked card and the card of another
    // list keep their settings.
    for (std::size_t at : {2u, 3u, 4u})
      EXPECT_EQ(compact(result.widgets[at].props), compact(tool.widgets[at].props)) << c.prompt << " " << at;
  }
}

// The choices come with the change (the rewriting of the list of changes
// adds them), so the change is handed to the column step by itself.
TEST(ChangeColumns, TwoOrMoreOptionsMakeAChoiceColumnOnEveryTableOfTheList) {
  // The second table has an array where choice_columns should be an object, the third is locked,
  // and the whole props of the fourth are an array. They show how the step treats settings of an
  // unexpected JSON kind.
  const std::vector<core::WidgetNode> parts = {
      table("w_grid_1", "jobs", "Jobs", R"({"columns":["job"]})"),
      table("w_grid_2", "jobs", "Open jobs", R"({"choice_columns":[],"columns":["job"]})"),
      table("w_grid_3", "jobs", "Kept", R"({"columns":["job"],"locked":true})"),
      table("w_grid_4", "jobs", "Bare", R"([])"),
  };
  struct Case {
    std::string options;
    std::vector<std::string> props;
  };
  // Two options make a choice column, while one option, or a text in place of an array, leaves a
  // plain column. The array under choice_columns is kept as it is, though the table still gains
  // the column. The bare table gets the choices but no "columns", because it had none to add to;
  // without choices it stays "[]".
  const std::vector<Case> cases = {
      {R"(["open","closed"])",
       {R"({"choice_columns":{"status":["open","closed"]},"columns":["job","status"]})",
        R"({"choice_columns":[],"columns":["job","status"]})", R"({"choice_columns":{"status":["open","closed"]}})"}},
      {R"(["open"])", {R"({"columns":["job","status"]})", R"({"choice_columns":[],"columns":["job","status"]})", "[]"}},
      {R"("open, closed")",
       {R"({"columns":["job","status"]})", R"({"choice_columns":[],"columns":["job","status"]})", "[]"}},
  };
  for (const Case& c : cases) {
    Direct direct(parts, "add a status column");
    // The column step is given this raw change next to the fields read from it, so the options of
    // the case travel inside the JSON text.
    const json::Value raw =
        parse(R"({"change":"add_column","part":"none","list":"jobs","words":"status","options":)" + c.options + "}");
    const b::ChangeFields fields = b::change_fields(raw);
    run(b::column_change(direct.state, fields, raw));
    const auto& now = direct.state.result.widgets;
    // The list of props skips position 2, the locked table, which is compared below as a whole
    // record.
    EXPECT_EQ((std::vector<std::string>{compact(now[0].props), compact(now[1].props), compact(now[3].props)}), c.props)
        << c.options;
    EXPECT_TRUE(core::records_equal(now[2], parts[2])) << c.options;
  }
}

// The model names the choices in the words; the word rules make them the
// column's options, and the column reaches the list's tables as a choice
// column named by the request's status word.
TEST(ChangeColumns, ChoicesTheModelListsReachTheTablesAsAChoiceColumn) {
  const core::AppBlueprint tool = tool_of({table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","customer"]})")});
  ScriptedModel model;
  // The words are cut at the comma and at "or", but the blank inside "in progress" does not cut
  // it, so three options come out and not four.
  const b::ToolBuildResult result = changed(model, tool, "add a status to each job: new, in progress or done",
                                            one_change("add_column", "jobs", "new, in progress or done"));
  EXPECT_EQ(compact(part_of(result, "w_grid_1").props),
            R"({"choice_columns":{"status":["new","in progress","done"]},"columns":["job","customer","status"]})");
}

// ---- the worked-out entry -----------------------------------------------------------------

core::WidgetNode map_of(std::string_view list, std::string_view props) {
  // A map belongs to its list through binding_key, whereas the recorder below names its list
  // inside the link of its props.
  core::WidgetNode map = part("w_map_9", "data.map", "Map", props);
  map.binding_key = std::string(list);
  return map;
}

core::WidgetNode recorder_of(std::string_view list) {
  core::WidgetNode recorder = part("w_audio_8", "media.audio", "Voice notes",
                                   R"({"link":{"kind":"per_row","list":")" + std::string(list) + "\"}}");
  return recorder;
}

// Each rule of the chain, and the first one that finds an entry winning
// over the later ones.
TEST(ChangeColumnEntries, EachRuleOfTheChainAndTheFirstWins) {
  // This table offers one zone column and one date column, so both the time rule and the day rules
  // have exactly one column to work from.
  const std::string stops = R"({"columns":["stop","address","timezone","due"],"date_columns":["due"]})";
  // Has no zone column and two date columns, which leaves the time rule without a source and the
  // day rules without a clear one.
  const std::string two_dates = R"({"columns":["stop","due","left_on"],"date_columns":["due","left_on"]})";
  // The link makes the visits rows of the stops, which gives the roll-up rule a second list to
  // count. Only the cases that include this table can end in a from_list entry.
  const core::WidgetNode visits =
      table("w_grid_7", "visits", "Visits",
            R"({"columns":["stop","note"],"link":{"kind":"rows_of","from":"stops","by":"stop","from_column":"stop"}})");
  struct Case {
    std::string what;
    std::vector<core::WidgetNode> parts;
    std::string prompt;
    std::string words;
    std::string worked;  // the stops table's "worked_out", or "none"
    std::vector<std::string> notes;
    std::string last{};  // the column the table shows last, when not the words' own
  };
  const std::string km_note =
      "“km to next” is worked out in a straight line from where the map found each place, so it is shorter than the "
      "distance by road.";
  // Each rule needs both fitting words and a fitting source. The days still to go are counted from
  // due to today and the days gone by from today to due, so the order inside "of" matters. The key
  // must have a whole piece about days: "holiday_days_off" has one, "weekday" does not. Where two
  // rules could apply, the earlier one wins: the roll-up comes before the time, and the time
  // before the distance.
  const std::vector<Case> cases = {
      {"time in a zone",
       {table("w_grid_1", "stops", "Stops", stops)},
       "add the time there",
       "time there",
       R"([{"key":"time_there","of":["timezone"],"op":"time_in"}])",
       {}},
      {"a request that opens with the phrase",
       {table("w_grid_1", "stops", "Stops", stops)},
       "time it is there",
       "time there",
       "none",
       {}},
      {"no zone column",
       {table("w_grid_1", "stops", "Stops", two_dates)},
       "add the local time",
       "local time",
       "none",
       {}},
      {"days still to go",
       {table("w_grid_1", "stops", "Stops", stops)},
       "add the days until it is due",
       "days left",
       R"([{"key":"days_left","of":["due","today"],"op":"days_between"}])",
       {}},
      {"days gone by",
       {table("w_grid_1", "stops", "Stops", stops)},
       "how long ago it was due",
       "holiday days off",
       R"([{"key":"holiday_days_off","of":["today","due"],"op":"days_between"}])",
       {}},
      {"a key without a whole day piece",
       {table("w_grid_1", "stops", "Stops", stops)},
       "how long ago it was due",
       "weekday",
       "none",
       {}},
      {"two date columns",
       {table("w_grid_1", "stops", "Stops", two_dates)},
       "the days before it is due",
       "day count",
       "none",
       {}},
      // The word rules put the map's own "km to next" column in place of
      // whatever the model called the distance.
      {"distance to the next place",
       {table("w_grid_1", "stops", "Stops", stops), map_of("stops", R"({"place_column":"address"})")},
       "add the distance to the next stop",
       "distance",
       R"([{"key":"km_to_next","of":["address"],"op":"km_to_next"}])",
       {km_note},
       "km_to_next"},
      {"a map without a place column",
       {table("w_grid_1", "stops", "Stops", stops), map_of("stops", R"({})")},
       "add the distance to the next stop",
       "distance",
       "none",
       {}},
      // The time column is not worked out as a distance; the distance gets
      // a column of its own.
      {"the time wins over the distance",
       {table("w_grid_1", "stops", "Stops", stops), map_of("stops", R"({"place_column":"address"})")},
       "the time there and the distance to the next stop",
       "time there",
       R"([{"key":"time_there","of":["timezone"],"op":"time_in"},{"key":"km_to_next","of":["address"],"op":"km_to_next"}])",
       {km_note},
       "km_to_next"},
      {"the roll-up wins over everything",
       {table("w_grid_1", "stops", "Stops", stops), visits},
       "add the time there now",
       "time there",
       R"([{"by":"stop","key":"time_there","list":"visits","name":"stop","op":"from_list","take":"count"}])",
       {}},
      {"a recorder's kept notes",
       {table("w_grid_1", "stops", "Stops", stops), recorder_of("stops"), visits},
       "how many voice notes",
       "voice notes",
       R"([{"key":"voice_notes","op":"kept_count","part":"w_audio_8"}])",
       {}},
      // A recorder's words or a count inside longer words count no notes.
      {"invoices are no voice notes",
       {table("w_grid_1", "stops", "Stops", stops), recorder_of("stops")},
       "how many invoices",
       "invoice count",
       "none",
       {}},
      {"a discount is no count",
       {table("w_grid_1", "stops", "Stops", stops), recorder_of("stops")},
       "the discount for voice notes",
       "voice discount",
       "none",
       {}},
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    // The same roll-up answer is scripted for all cases. Where the visits are among the parts,
    // "none" with "count" means counting the rows of each stop, which gives the from_list entry
    // with "take":"count".
    model.answer("column_from_other_list", R"({"column":"none","take":"count"})");
    const b::ToolBuildResult result =
        changed(model, tool_of(c.parts), c.prompt, one_change("add_column", "stops", c.words));
    const json::Value& props = part_of(result, "w_grid_1").props;
    // The word "none" stands for props without a "worked_out" key, which differs from an empty
    // list.
    EXPECT_EQ(props.contains("worked_out") ? compact(props["worked_out"]) : "none", c.worked) << c.what;
    EXPECT_EQ(result.notes, c.notes) << c.what;
    if (c.worked != "none") {
      EXPECT_FALSE(props.contains("number_columns")) << c.what;  // a worked-out column joins no kind list
      // The expected key is made from the words, so "days left" gives days_left. A case sets its
      // own last column where the distance is added under the name km_to_next.
      std::string key = c.last.empty() ? c.words : c.last;
      std::replace(key.begin(), key.end(), ' ', '_');
      EXPECT_EQ(props["columns"].back(), key) << c.what;
    }
    // The recorder's count is never put to the roll-up decision.
    if (c.what == "a recorder's kept notes") {
      EXPECT_TRUE(model.asked("column_from_other_list").empty());
    }
  }
}

// The request speaks of voice notes and a count, and both a recorder and a linked list are there,
// so either counting rule would have something to work with. The wish to tick must come first: the
// column joins tick_columns, gets no entry, and the roll-up question is never asked.
TEST(ChangeColumnEntries, ATickColumnIsNeitherRolledUpNorCounted) {
  const core::AppBlueprint tool = tool_of(
      {table("w_grid_1", "stops", "Stops", R"({"columns":["stop"]})"), recorder_of("stops"),
       table("w_grid_7", "visits", "Visits",
             R"({"columns":["stop"],"link":{"kind":"rows_of","from":"stops","by":"stop","from_column":"stop"}})")});
  ScriptedModel model;
  model.answer("column_from_other_list", R"({"column":"none","take":"count"})");
  const b::ToolBuildResult result = changed(model, tool, "add a column to tick whether the voice notes count",
                                            one_change("add_column", "stops", "voice notes"));
  EXPECT_EQ(props_of(result, "w_grid_1"), R"({"columns":["stop","voice_notes"],"tick_columns":["voice_notes"]})");
  EXPECT_TRUE(model.asked("column_from_other_list").empty());
}

// ---- worked out from the other columns -------------------------------------------------

core::WidgetNode pay_table(std::string_view worked = "[]") {
  // The worked-out entries are pasted in as JSON text. By default the list is there but empty,
  // which is why the expected props of a refused sum still show "worked_out":[].
  return table("w_grid_1", "staff", "Staff",
               R"({"columns":["name","hours","rate"],"money_columns":["rate"],"number_columns":["hours","rate"],)"
               R"("worked_out":)" +
                   std::string(worked) + "}");
}

TEST(ChangeWorkedOutColumn, ThePlannersAnswerBecomesTheEntryOrTheColumnIsTyped) {
  // This is the planner's own form of a sum. Its "a" and "b" become the "of" list of the column's
  // entry, while the trace shows the sum with "more" and without "then" or "with_number".
  constexpr std::string_view kHoursTimesRate =
      R"({"a":"hours","b":"rate","op":"multiply","then":[],"with_number":0,"steps":[]})";
  const std::string fill_in =
      "Quorvel could not tell how to work out “pay” from the other columns, so it is a column you fill in. Say what "
      "it is worked out from (for example “the hours times the rate”) and ask again.";
  struct Case {
    std::string what;
    std::string answer;
    std::string props;
    std::string sum;
    std::vector<std::string> notes;
  };
  // A refused answer and one of the wrong shape end the same way: the column is added without an
  // entry, the sum in the trace is null and the note asks the person to say it more clearly. In
  // none of the three cases does pay join a kind list.
  const std::vector<Case> cases = {
      {"answered",
       std::string(kHoursTimesRate),
       R"({"columns":["name","hours","rate","pay"],"money_columns":["rate"],"number_columns":["hours","rate"],)"
       R"("worked_out":[{"key":"pay","of":["hours","rate"],"op":"multiply"}]})",
       R"({"a":"hours","b":"rate","more":[],"op":"multiply","steps":[]})",
       {}},
      {"refused",
       "!",
       R"({"columns":["name","hours","rate","pay"],"money_columns":["rate"],"number_columns":["hours","rate"],)"
       R"("worked_out":[]})",
       "null",
       {fill_in}},
      {"malformed",
       R"({"x":1})",
       R"({"columns":["name","hours","rate","pay"],"money_columns":["rate"],"number_columns":["hours","rate"],)"
       R"("worked_out":[]})",
       "null",
       {fill_in}},
  };
  for (const Case& c : cases) {
    // Opened before the change runs, because the refine_worked_out line is read from it
    // afterwards.
    Trace trace;
    ScriptedModel model;
    model.answer("worked_out_column", c.answer);
    // The other question about the sum is refused in all cases, so an entry can only come from the
    // worked_out_column answer.
    model.answer("sum_on_one_line", "!");
    const b::ToolBuildResult result = changed(model, tool_of({pay_table()}), "add pay that works out hours times rate",
                                              one_change("add_column", "staff", "pay"));
    EXPECT_EQ(props_of(result, "w_grid_1"), c.props) << c.what;
    EXPECT_EQ(result.notes, c.notes) << c.what;
    const std::vector<json::Value> lines = trace.step("refine_worked_out");
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0]["column"], "pay") << c.what;
    EXPECT_EQ(compact(lines[0]["sum"]), c.sum) << c.what;
    // Stops the test here when nothing was asked, since the next check reads the first question.
    ASSERT_FALSE(model.asked("worked_out_column").empty()) << c.what;
    // The planner must see what the tool is for, directly followed by what the person wrote; the
    // sentence before "The person wrote:" is the description set in tool_of.
    EXPECT_NE(model.asked("worked_out_column")[0].user.find("Keeps track of things The person wrote: add pay"),
              std::string::npos)
        << c.what;
  }
}

TEST(ChangeWorkedOutColumn, NoModelTellsThePersonAndTheColumnIsTyped) {
  Trace trace;
  // No model is passed, so the default b::no_model() is used and the planner cannot get an answer.
  Direct direct({pay_table()}, "add hours total that adds up the hours");
  b::AddedColumn column{.key = "hours_total", .list = "staff", .kind = "text", .options = {}, .holds = "text"};
  // Having no entry is not an error for the step: it returns an empty optional and leaves the
  // explanation in the notes. The note writes the key hours_total as “hours total”, and the trace
  // still gets its line, with a null sum.
  const std::optional<json::Value> worked = run(b::worked_from_other_columns(direct.state, column));
  EXPECT_FALSE(worked);
  EXPECT_EQ(direct.state.result.notes,
            std::vector<std::string>{"Quorvel could not tell how to work out “hours total” from the other columns, so "
                                     "it is a column you fill in. Say what it is worked out from (for example “the "
                                     "hours times the rate”) and ask again."});
  ASSERT_EQ(trace.step("refine_worked_out").size(), 1u);
  EXPECT_TRUE(trace.step("refine_worked_out")[0]["sum"].is_null());
}

TEST(ChangeWorkedOutColumn, ThePlannerIsAskedOnlyForASumOfAnotherKind) {
  struct Case {
    std::string what;
    std::vector<core::WidgetNode> parts;
    std::string prompt;
    std::string key;
    std::string holds;
  };
  // Each case trips one guard. The first two ask for a sum, but the column holds a tick or a date.
  // In the third the only table belongs to another list than staff. In the last the table and the
  // kind would do, but the words ask for no sum.
  const std::vector<Case> cases = {
      {"a tick column", {pay_table()}, "add up the hours", "hours_done", "tick"},
      {"a date column", {pay_table()}, "calculate the date", "paid_until", "date"},
      {"no table of the list",
       {table("w_grid_1", "other", "Other", R"({"columns":["a"]})")},
       "add up the hours",
       "hours_total",
       "number"},
      {"words that ask for no sum", {pay_table()}, "add a place for notes", "remarks", "text"},
  };
  for (const Case& c : cases) {
    Trace trace;
    ScriptedModel model;
    Direct direct(c.parts, c.prompt, model);
    b::AddedColumn column{.key = c.key, .list = "staff", .kind = c.holds, .options = {}, .holds = c.holds};
    EXPECT_FALSE(run(b::worked_from_other_columns(direct.state, column))) << c.what;
    // A guard leaves no question, no note and no trace line. This is what sets it apart from a
    // planner that was asked and failed, which leaves both a note and a trace line.
    EXPECT_TRUE(model.asks.empty()) << c.what;
    EXPECT_TRUE(direct.state.result.notes.empty()) << c.what;
    EXPECT_TRUE(trace.step("refine_worked_out").empty()) << c.what;
  }
}

TEST(ChangeWorkedOutColumn, TheTablesColumnsAsThePlannerSeesThem) {
  // The entries are picked to collide: total has two of them, left uses an operation between
  // dates, and rate is both a money column and worked out from three operands. The 7 among the
  // columns is no text.
  const core::WidgetNode table_part =
      table("w_grid_1", "staff", "Staff",
            R"({"columns":["name","hours","rate","total","left","due","done","photo","pay",7],)"
            R"("money_columns":["rate"],"number_columns":["hours"],"date_columns":["due"],"tick_columns":["done"],)"
            R"("photo_columns":["photo"],"worked_out":[)"
            R"({"key":"total","op":"multiply","of":["hours","rate"]},)"
            R"({"key":"total","op":"add","of":["hours","hours"]},)"
            R"({"key":"left","op":"days_between","of":["due","today"]},)"
            R"({"key":"rate","op":"add","of":["hours","hours","rate"],"steps":[{"do":"round"}]}]})");
  // The second argument is the column being planned.
  const std::vector<json::Value> columns = b::worked_out_planner_columns(table_part, "pay");
  std::vector<std::string> texts;
  for (const json::Value& column : columns) texts.push_back(compact(column));
  // The 7 is dropped, and the first entry of total wins, so it shows multiply and not add. A third
  // operand goes into "more": hours, hours and rate give a, b and ["rate"]. The column left counts
  // as text without a sum, because days_between is not one the planner can build on. The planned
  // column pay appears as "worked out", although the table has no entry for it.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       R"({"holds":"text","name":"name"})",
                       R"({"holds":"number","name":"hours"})",
                       R"({"holds":"money","name":"rate","worked":{"a":"hours","b":"hours","more":["rate"],"op":"add",)"
                       R"("steps":[{"do":"round"}]}})",
                       R"({"holds":"number","name":"total","worked":{"a":"hours","b":"rate","more":[],)"
                       R"("op":"multiply","steps":[]}})",
                       R"({"holds":"text","name":"left"})",
                       R"({"holds":"date","name":"due"})",
                       R"({"holds":"tick","name":"done"})",
                       R"({"holds":"photo","name":"photo"})",
                       R"({"holds":"worked out","name":"pay"})",
                   }));
}

TEST(ChangeWorkedOutColumn, TheWorkedObjectAsAnEntry) {
  // The operands are flattened into "of" in the order a, b, more. An operand that is not given is
  // left out, and a "more" that is a text and not an array is ignored. Without an operation "add"
  // is used, and "steps" is written only when there is at least one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a":"hours","b":"rate","more":["tip"],"op":"multiply","steps":[{"do":"round"}]})",
       R"({"key":"pay","of":["hours","rate","tip"],"op":"multiply","steps":[{"do":"round"}]})"},
      {R"({"steps":[]})", R"({"key":"pay","of":[],"op":"add"})"},
      {R"({"a":"hours","more":"tip","op":"divide"})", R"({"key":"pay","of":["hours"],"op":"divide"})"},
  };
  for (const auto& [worked, entry] : cases) EXPECT_EQ(compact(b::entry_from_worked("pay", parse(worked))), entry);
}

// ---- into and out of the parts ------------------------------------------------------------------

TEST(ChangeColumnParts, AnAddedColumnJoinsTheKindListsItsNameSays) {
  struct Case {
    std::string key;
    std::string holds;
    std::string prompt;
    std::string props;
  };
  // A column that comes as "text" is sorted by its name: rent_paid joins both the money and the
  // number lists, and total_km only the numbers. The request can add to this, as last_seen becomes
  // a date only when the prompt speaks of a day. A kind that was already settled beats the name,
  // so due_date given as a tick joins only the tick columns.
  const std::vector<Case> cases = {
      {"due_on", "text", "", R"({"columns":["job","due_on"],"date_columns":["due_on"]})"},
      {"last_seen", "text", "the day I last saw them",
       R"({"columns":["job","last_seen"],"date_columns":["last_seen"]})"},
      {"last_seen", "text", "who I saw last", R"({"columns":["job","last_seen"]})"},
      {"rent_paid", "text", "",
       R"({"columns":["job","rent_paid"],"money_columns":["rent_paid"],"number_columns":["rent_paid"]})"},
      // A column named for a person holds a name, whatever else its name says.
      {"who_paid", "text", "add a column for who paid", R"({"columns":["job","who_paid"]})"},
      {"who_paid_on", "text", "", R"({"columns":["job","who_paid_on"],"date_columns":["who_paid_on"]})"},
      {"total_km", "text", "", R"({"columns":["job","total_km"],"number_columns":["total_km"]})"},
      {"kilometres", "text", "", R"({"columns":["job","kilometres"]})"},
      {"due_date", "tick", "", R"({"columns":["job","due_date"],"tick_columns":["due_date"]})"},
      {"score", "number", "", R"({"columns":["job","score"],"number_columns":["score"]})"},
  };
  for (const Case& c : cases) {
    Direct direct({table("w_grid_1", "jobs", "Jobs", R"({"columns":["job"]})")}, c.prompt);
    // The empty last argument means that there is no worked-out entry, so the column is typed and
    // its kind lists matter.
    b::apply_added_column(direct.state, c.key, "jobs", c.holds, std::nullopt);
    EXPECT_EQ(compact(direct.state.result.widgets[0].props), c.props) << c.key << " " << c.prompt;
    EXPECT_TRUE(direct.state.changed) << c.key;
  }
}

TEST(ChangeColumnParts, WhichPartsTakeTheColumnAndHow) {
  const auto bound = [](core::WidgetNode w, std::string list) {
    w.binding_key = std::move(list);
    return w;
  };
  // Only the first and third parts can take the change. The board's "columns" are its lanes and
  // not columns of the list, the fourth is locked, the fifth belongs to another list and the last
  // has no "columns" at all. The third has a text and a number where arrays are expected.
  const std::vector<core::WidgetNode> parts = {
      table(
          "w_grid_1", "jobs", "Jobs",
          R"({"columns":["job","price"],"worked_out":[{"key":"price","op":"add","of":["a","b"]},{"key":"x","op":"add"}]})"),
      bound(part("w_kanban_2", "data.kanban", "Board", R"({"columns":["to do","done"]})"), "jobs"),
      bound(part("w_card_3", "data.card", "Card", R"({"columns":"job","number_columns":7})"), "jobs"),
      table("w_grid_4", "jobs", "Kept", R"({"columns":["job"],"locked":true})"),
      table("w_grid_5", "people", "People", R"({"columns":["person"]})"),
      bound(part("w_card_6", "data.card", "Card", R"({"show":["job"]})"), "jobs"),
  };
  {  // A worked-out column: its entry replaces the one of the same key.
    Direct direct(parts);
    const json::Value entry = parse(R"({"key":"price","op":"multiply","of":["hours","rate"]})");
    b::apply_added_column(direct.state, "price", "jobs", "money", entry);
    // The old price entry is taken out and the new one is put at the end, behind x, so the order
    // of the entries changes. The column itself was already shown and is not added twice.
    EXPECT_EQ(compact(direct.state.result.widgets[0].props),
              R"({"columns":["job","price"],"worked_out":[{"key":"x","op":"add"},)"
              R"({"key":"price","of":["hours","rate"],"op":"multiply"}]})");
    // The card's "columns" is a text and stays so, but the card still gets the entry, in a
    // "worked_out" list made for it.
    EXPECT_EQ(
        compact(direct.state.result.widgets[2].props),
        R"({"columns":"job","number_columns":7,"worked_out":[{"key":"price","of":["hours","rate"],"op":"multiply"}]})");
    EXPECT_TRUE(direct.state.changed);
    for (std::size_t at : {1u, 3u, 4u, 5u})
      EXPECT_TRUE(core::records_equal(direct.state.result.widgets[at], parts[at]));
  }
  {  // A typed column: a kind list of another JSON kind is left as it is.
    Direct direct(parts);
    b::apply_added_column(direct.state, "cost", "jobs", "text", std::nullopt);
    EXPECT_EQ(compact(direct.state.result.widgets[0].props["columns"]), R"(["job","price","cost"])");
    // The name cost makes the column money. The money list is created, while the 7 under
    // number_columns is neither replaced nor added to.
    EXPECT_EQ(compact(direct.state.result.widgets[2].props),
              R"({"columns":"job","money_columns":["cost"],"number_columns":7})");
    for (std::size_t at : {1u, 3u, 4u, 5u})
      EXPECT_TRUE(core::records_equal(direct.state.result.widgets[at], parts[at]));
  }
  {  // A column every part already shows changes no part's columns.
    Direct direct({parts[0]});
    b::apply_added_column(direct.state, "job", "jobs", "text", std::nullopt);
    EXPECT_TRUE(core::records_equal(direct.state.result.widgets[0], parts[0]));
    // Going through the parts is not enough to set the flag; something in them has to differ.
    EXPECT_FALSE(direct.state.changed);
  }
}

TEST(ChangeColumnParts, RemovingAColumnAndItsGuards) {
  const auto bound = [](core::WidgetNode w, std::string list) {
    w.binding_key = std::move(list);
    return w;
  };
  struct Case {
    std::string what;
    core::WidgetNode part;
    std::string key;
    std::string props;  // "same" for unchanged
    bool changed;
    // A column worked out from the one taken out stays and is said.
    std::vector<std::string> notes = {};
  };
  // The note names the column left behind, the one taken out and the title of the table. It is
  // expected in the two cases where total loses its source.
  const std::string total_filled_in =
      "\u201ctotal\u201d was worked out from \u201cprice\u201d, which was taken out of \u201cJobs\u201d: it keeps "
      "the figures it has, and from now on you fill it in.";
  // A table keeps its first column and at least two columns in all, so those removals are refused,
  // while a card may go down to a single one. In the first case price leaves the columns, both
  // kind lists and its row rule. The entry of total used price, so it goes too, and total stays as
  // a column to fill in; gst uses only tax and keeps its entry. There total also joins the money
  // columns that price was in.
  const std::vector<Case> cases = {
      {"every trace of the column",
       table("w_grid_1", "jobs", "Jobs",
             R"({"columns":["job","price","tax","total"],"number_columns":["price","total"],"money_columns":["price"],)"
             R"("worked_out":[{"key":"total","op":"add","of":["price","tax"]},{"key":"price","op":"add"},)"
             R"({"key":"gst","op":"multiply","of":["tax",2]}],)"
             R"("row_rules":[{"column":"price","when":"above","value":5},{"column":"tax","when":"empty"}]})"),
       "price",
       R"({"columns":["job","tax","total"],"money_columns":["total"],"number_columns":["total"],)"
       R"("row_rules":[{"column":"tax","when":"empty"}],"worked_out":[{"key":"gst","of":["tax",2],"op":"multiply"}]})",
       true,
       {total_filled_in}},
      {"the first column", table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","price","tax"]})"), "job", "same",
       false},
      {"a table of two columns", table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","price"]})"), "price", "same",
       false},
      {"a table whose columns are no array", table("w_grid_1", "jobs", "Jobs", R"({"columns":"job, price, tax"})"),
       "price", "same", false},
      {"a card of two columns, shown and revealed",
       bound(part("w_card_1", "data.card", "Card",
                  R"({"columns":["job","price"],"reveal":["price","job"],"show":["price"]})"),
             "jobs"),
       "price", R"({"columns":["job"],"reveal":["job"],"show":[]})", true},
      {"a board", bound(part("w_kanban_1", "data.kanban", "Board", R"({"columns":["job","price","tax"]})"), "jobs"),
       "price", "same", false},
      {"a locked table", table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","price","tax"],"locked":true})"),
       "price", "same", false},
      {"another list", table("w_grid_1", "people", "People", R"({"columns":["job","price","tax"]})"), "price", "same",
       false},
      {"only entries and rules",
       table("w_grid_1", "jobs", "Jobs",
             R"({"columns":["job","tax","total"],"worked_out":[{"key":"total","op":"add","of":["price","tax"]}],)"
             R"("row_rules":[{"column":"price","when":"empty"}]})"),
       "price",
       R"({"columns":["job","tax","total"],"number_columns":["total"],"row_rules":[],"worked_out":[]})",
       false,
       {total_filled_in}},
      // Rows are no longer chosen, filtered or ordered by a column the table
      // has lost; settings on other columns stay.
      {"the filter, order and chooser of the column",
       table("w_grid_1", "jobs", "Jobs",
             R"({"choose_by":"price","columns":["job","price","tax"],"only":{"column":"price","when":"filled"},)"
             R"("sort":{"column":"price","order":"desc"}})"),
       "price", R"({"columns":["job","tax"]})", true},
      {"the second test of a filter",
       table("w_grid_1", "jobs", "Jobs",
             R"({"choose_by":"tax","columns":["job","price","tax"],)"
             R"("only":{"also":{"column":"price","when":"filled"},"column":"tax","when":"filled"},)"
             R"("sort":{"column":"tax","order":"asc"}})"),
       "price",
       R"({"choose_by":"tax","columns":["job","tax"],"only":{"column":"tax","when":"filled"},)"
       R"("sort":{"column":"tax","order":"asc"}})",
       true},
  };
  for (const Case& c : cases) {
    // Each case has a single part, so position 0 below is the part under test.
    Direct direct({c.part});
    b::remove_column_from_parts(direct.state, c.key, "jobs");
    EXPECT_EQ(compact(direct.state.result.widgets[0].props), c.props == "same" ? compact(c.part.props) : c.props)
        << c.what;
    // The flag follows the column leaving a part's columns, not every edit of the props. In the
    // case with only entries and rules price is not among the columns: the entry and the rule are
    // cleared and the note is given, but the flag stays false.
    EXPECT_EQ(direct.state.changed, c.changed) << c.what;
    EXPECT_EQ(direct.state.result.notes, c.notes) << c.what;
  }
}

// ---- locked parts ------------------------------------------------------------------------

// Whatever the column change, the locked table and card of the list stay
// byte for byte as they were, while the unlocked table takes the change.
TEST(ChangeColumns, ALockedPartNeverChanges) {
  const auto bound = [](core::WidgetNode w, std::string list) {
    w.binding_key = std::move(list);
    return w;
  };
  // The two locked parts show the same list as the open table, so a step that forgets the lock
  // would reach them. The visits are linked to the jobs and have hours as a number column, which
  // gives the roll-up and the total something to work on.
  const core::AppBlueprint tool = tool_of({
      table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","customer","price","hours"],"number_columns":["hours"]})"),
      table("w_grid_2", "jobs", "Old jobs",
            R"({"columns":["job","customer","price","hours"],"locked":true,"number_columns":["hours"]})"),
      bound(part("w_card_3", "data.card", "Job card", R"({"columns":["job","price"],"locked":true})"), "jobs"),
      table("w_grid_4", "visits", "Visits",
            R"({"columns":["job","hours"],"number_columns":["hours"],)"
            R"("link":{"kind":"rows_of","from":"jobs","by":"job","from_column":"job"}})"),
  });
  struct Case {
    std::string prompt;
    std::string changes;
  };
  // The cases take different paths through the column change: a removal, a count that could mark
  // cards, a request about a column already shown, a total from the linked list and a sum over the
  // other columns.
  const std::vector<Case> cases = {
      {"take the price out", one_change("remove_column", "jobs", "price")},
      {"add times wrong", one_change("add_column", "jobs", "times wrong")},
      {"show the latest customer now", one_change("add_column", "jobs", "customer")},
      {"show the total of the hours", one_change("add_column", "jobs", "hours")},
      {"add pay that works out hours times the price", one_change("add_column", "jobs", "pay")},
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    // Both decisions are scripted for all cases, including those that may never ask them, so that
    // no case depends on which path it takes.
    model.answer("column_from_other_list", R"({"column":"none","take":"count"})");
    model.answer("worked_out_column",
                 R"({"a":"hours","b":"price","op":"multiply","then":[],"with_number":0,"steps":[]})");
    const b::ToolBuildResult result = changed(model, tool, c.prompt, c.changes);
    // The open table has to differ first. Without this check a change that did nothing at all
    // would also leave the locked parts as they were, and the case would prove nothing.
    EXPECT_NE(compact(result.widgets[0].props), compact(tool.widgets[0].props)) << c.prompt;
    // Positions 1 and 2 are the locked table and the locked card. The title is compared as well,
    // since a change could alter it without touching the props.
    for (std::size_t at : {1u, 2u}) {
      EXPECT_EQ(compact(result.widgets[at].props), compact(tool.widgets[at].props)) << c.prompt;
      EXPECT_EQ(result.widgets[at].title, tool.widgets[at].title) << c.prompt;
    }
  }
}

}  // namespace changes_columns_test
