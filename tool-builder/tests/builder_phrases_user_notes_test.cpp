// The notes on asks no tool can meet, the reminders note of a tool that
// flags rows, the stopped build's error and the outline sentence.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/builder/phrases/user_notes.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using Notes = std::vector<std::string>;

// These texts are compared whole, so changing a word or a comma in a note means changing the
// constant with it. This one is also fed to reminder_note as input, which must know it again in
// order to swap it.
const std::string kReminders =
    "You asked to be reminded or warned. Quorvel does not send reminders yet: the dates are in the tool, and nothing "
    "will tell you when one comes round.";
const std::string kMessages = "You asked for messages to be sent. Quorvel does not send texts or emails yet.";
const std::string kDevices =
    "You asked for other people to use this from their own devices. A device on the same network as this computer "
    "can open the tool: with the tool in use, press Share. It cannot be reached from outside your network.";
const std::string kScale =
    "You asked for a plan drawn to scale, or things to drag into place. A tool can hold a picture of a plan and let "
    "you mark places on it; it does not draw to scale or let things be dragged about yet.";
const std::string kWorkOut =
    "You asked for the tool to work something out or choose for you (a plan, a draw, who goes with whom). A tool "
    "keeps the lists, adds them up and flags rows; it does not plan or choose yet, so that part is yours to fill in.";
// The note stands for rolling averages as well as streaks, medians and ranks: "a rolling average
// of my weight" gets it, although a plain average is something a big number can show.
const std::string kUnmadeFigure =
    "You asked for a figure that a tool cannot work out yet, such as a streak, a median or a rank. A big number adds "
    "up, counts or averages the rows, or shows the highest or lowest of them, so that figure is not on the tool.";
const std::string kPresets =
    "You asked for set times to choose from on a timer. A stopwatch counts down from the minutes typed into it, one "
    "time at a time; it keeps no list of times to pick from, so type each time as you start it.";
const std::string kTurningRota =
    "You asked for a rota that moves on by itself each week. A tool keeps the rota as you write it; it does not move "
    "anyone on when the week turns, so change who is on at the start of each week.";
const std::string kLookUp =
    "You asked for the tool to look something up or fetch it for you. A tool keeps what you put in it; it does not "
    "fetch things by itself yet.";
const std::string kWriting =
    "You asked for words to be written, translated or checked for you. A tool holds what you type into it; it does "
    "not write or check text itself yet.";
// Opens with the same sentence as kReminders and takes its place once a table flags rows. The two
// texts must stay different after that sentence, or the tests of reminder_note could not tell a
// swap from no change.
const std::string kFlagged =
    "You asked to be reminded or warned. The rows are flagged in the table when they are due, the tool's tile on the "
    "Tools page shows how many, and Quorvel shows a notice on this computer while it is running. Nothing is sent to a "
    "phone or by email.";

// Each row compares the full list of notes, so it proves both that the expected note came and that
// no other came with it. Near misses stand beside the hits: "presets" gives a note and "resets"
// does not, "rank the players" does and "cranky frank" does not, because the phrase has to start
// after a blank.
TEST(NotesForUnmetAsks, EachKindOfAsk) {
  const struct {
    // The words as a person might type them, with capitals, punctuation and line breaks left in,
    // since tidying them is part of what is tested.
    std::string request;
    // The notes in the order they must come out. An empty list means the request asks for nothing
    // a tool cannot do.
    Notes notes;
  } cases[] = {
      {"", {}},
      {"a list of my plants and when I watered them", {}},
      {"remind me to water the plants", {kReminders}},
      {"Reminders for bin day", {kReminders}},  // upper case is lowered
      {"text me when the rent is due", {kMessages}},
      {"the team members can add their own times", {kDevices}},
      {"a floor plan drawn to scale", {kScale}},
      {"run the draw for the raffle", {kWorkOut}},
      {"look up the price of each book", {kLookUp}},
      {"translate the menu", {kWriting}},
      // A reminder letter is writing, not a reminder: " reminder letter" is
      // " letter" before the groups are tried.
      {"write a reminder letter to late payers", {kWriting}},
      {"a reminder email for late payers", {}},
      {"send a reminder card", {}},
      {"write the letter reminding them", {kWriting}},
      // Several kinds keep the table's order, whatever the request's order.
      {"translate it, then remind me and text me", {kReminders, kMessages, kWriting}},
      {"remind me, nudge me, alert me", {kReminders}},  // one note a kind
      // Brackets, commas and full stops become blanks; a hyphen does not.
      {"lessons (remind) each week", {kReminders}},
      {"a self-remind list", {}},
      {"x-remind", {}},
      {"remind-me list", {kReminders}},  // " remind" needs only a blank before it
      {"a sign-up sheet", {kDevices}},
      {"sign.up", {kDevices}},  // the full stop is a blank: " sign up"
      // At the very start and end the added blanks count.
      {"vote", {kDevices}},
      {"fetch", {kLookUp}},
      // Phrases that need a blank after them.
      {"drag", {kScale}},
      {"dragon list", {}},
      {"a draft", {}},
      {"draft a plan", {kWriting}},
      {"line\nbreaks\nlook up prices", {kLookUp}},
      // Figures no big number works out.
      {"my runs and my current streak", {kUnmadeFigure}},
      {"the median price of each sale", {kUnmadeFigure}},
      {"rank the players by score", {kUnmadeFigure}},
      {"how many days in a row I walked", {kUnmadeFigure}},
      {"a rolling average of my weight", {kUnmadeFigure}},
      {"a cranky frank list", {}},
      // What no part does: set times on a timer, a rota that moves on.
      {"a workout timer with presets for 30, 45 and 60 seconds", {kPresets}},
      {"a timer with set times to pick", {kPresets}},
      {"a timer that resets each set", {}},
      {"who drives each weekday, turning each week", {kTurningRota}},
      {"the chores rota rotates weekly", {kTurningRota}},
      {"a weekly rota", {}},
  };
  // The request is printed on failure because the rows run in one loop and the line number alone
  // would not say which of them broke.
  for (const auto& c : cases) EXPECT_EQ(builder::notes_for_unmet_asks(c.request), c.notes) << c.request;
}

// One phrase for each of the ten kinds, which pins the full order of the notes. "fetch prices"
// stands sixth in the request, yet its note comes ninth, so the order is that of the kinds and not
// of the words.
TEST(NotesForUnmetAsks, EveryKindAtOnceGivesEachNote) {
  EXPECT_EQ(builder::notes_for_unmet_asks("remind me, email them, share with friends, to scale, pair up, fetch "
                                          "prices, my streak, presets, rotating weekly and proofread"),
            (Notes{kReminders, kMessages, kDevices, kScale, kWorkOut, kUnmadeFigure, kPresets, kTurningRota, kLookUp,
                   kWriting}));
}

// Builds a part with only the fields these tests look at; the rest, binding_key among them, keep
// their defaults. The arguments are taken by value and moved in, so a caller can pass temporaries
// or keep its own copy, as the cases that reuse one set of rules do.
core::WidgetNode part_of_type(std::string type, std::string title = "", Value props = Value()) {
  core::WidgetNode w;
  w.widget_type = std::move(type);
  w.title = std::move(title);
  w.props = std::move(props);
  return w;
}

// The swap happens in place: "first" and "last" keep their positions, and the two reminder notes
// between them are each replaced. They are not merged, so kFlagged stands twice.
TEST(ReminderNote, ATableWithRowRulesGetsTheLongerNoteAndTheNoticesFlag) {
  quorvel::core::ToolChange tool;
  // One rule on one table is enough for the longer note.
  tool.widgets = {part_of_type("data.grid", "Bills", Value{{"row_rules", Value::array({Value{{"when", "due"}}})}})};
  // The third note shares only its opening sentence with kReminders and is still swapped. A note
  // is therefore known by how it starts, and rewording that sentence in one place would break the
  // match.
  tool.notes = {"first", kReminders, "You asked to be reminded or warned. Something else.", "last"};
  builder::reminder_note(tool);
  EXPECT_EQ(tool.notes, (Notes{"first", kFlagged, kFlagged, "last"}));
  // The flag goes with the longer note, which promises a notice on this computer; the note without
  // the flag would promise something the tool had not been set to do.
  EXPECT_EQ(tool.notify_flagged, true);
}

// A swap needs a reminder note, a part of type data.grid and a row_rules list with something in
// it. Each case lacks at least one of these.
TEST(ReminderNote, NothingChangesWithoutTheNoteOrWithoutARuledTable) {
  // Shared by the case with another note and by the checklist case. The two cases between them
  // vary the list itself: one is empty and one is a text where a list belongs, which must be
  // passed over without an error.
  const Value rules{{"row_rules", Value::array({1})}};
  const struct {
    std::vector<core::WidgetNode> parts;
    // Both the input and the expected result, since nothing may change.
    Notes notes;
  } cases[] = {
      {{part_of_type("data.grid", "Bills", rules)}, {"other note"}},
      {{part_of_type("data.grid", "Bills", Value{{"row_rules", Value::array()}})}, {kReminders}},
      {{part_of_type("data.grid", "Bills", Value{{"row_rules", "soon"}})}, {kReminders}},
      {{part_of_type("data.checklist", "Bills", rules)}, {kReminders}},  // only a table counts
      {{}, {kReminders}},
  };
  for (const auto& c : cases) {
    // A new tool for each case, so that notify_flagged starts unset and a flag set by one case
    // cannot show up in the next.
    quorvel::core::ToolChange tool;
    tool.widgets = c.parts;
    tool.notes = c.notes;
    builder::reminder_note(tool);
    EXPECT_EQ(tool.notes, c.notes);
    // Unset is not the same as false here: a tool that was left alone must carry no value at all,
    // so writing false would fail too.
    EXPECT_EQ(tool.notify_flagged, std::nullopt);
  }
}

// The error is handed back as a value, not thrown. Its kind and its exact sentence are both
// pinned, the sentence because it tells the reader that the tool is as it was before.
TEST(BuildStoppedError, IsAnInferenceErrorWithItsSentence) {
  const core::CoreError error = builder::build_stopped_error();
  EXPECT_EQ(error.kind(), core::CoreError::Kind::Inference);
  EXPECT_EQ(error.text(), "The build was stopped. Nothing was changed.");
}

// Runs tool_outline_text on a tool made of these parts and gives back the description it leaves.
// The default "old" is a marker: getting "old" back means the text was left alone, and anything
// else means it was rewritten. Passing std::nullopt tests a tool that has no description.
std::optional<std::string> outline_of(std::vector<core::WidgetNode> parts,
                                      std::optional<std::string> description = "old") {
  quorvel::core::ToolChange tool;
  tool.widgets = std::move(parts);
  tool.description = std::move(description);
  builder::tool_outline_text(tool);
  return tool.description;
}

// The sentence runs in a fixed order: tables, then figures by title, then charts, then flagged
// rows, whatever the order of the parts. Table titles lose their opening capital because they
// stand mid-sentence, while figure titles are quoted as typed.
TEST(ToolOutlineText, Sentences) {
  // The bar chart comes before the metric in the parts but after it in the sentence. A single
  // chart is "a chart"; two give "charts", as a later case shows.
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Jobs"), part_of_type("data.grid", "Clients"),
                        part_of_type("viz.bar", "By month"), part_of_type("viz.metric", "Total owed")}),
            "Lists of jobs and clients, with \u201cTotal owed\u201d and a chart.");
  // "Jobs" and "jobs" are the same once lowered, so the second is dropped and two names are left
  // of three tables.
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Jobs"), part_of_type("data.grid", "jobs"),
                        part_of_type("data.grid", "Clients")}),
            "Lists of jobs and clients.");
  // Blanks around a title are trimmed before it is used, and one table gives "A list" where
  // several give "Lists".
  EXPECT_EQ(outline_of({part_of_type("data.grid", " Plants ")}), "A list of plants.");
  // Four names at most: the fifth table, E, is left out and "and" goes before the last name that
  // is kept.
  EXPECT_EQ(outline_of({part_of_type("data.grid", "A"), part_of_type("data.grid", "B"), part_of_type("data.grid", "C"),
                        part_of_type("data.grid", "D"), part_of_type("data.grid", "E")}),
            "Lists of a, b, c and d.");
  // The first two figures by their titles (empty titles skipped), charts
  // counted, rows flagged by their rules' labels.
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Bills", Value{{"row_rules", Value::array({1})}}),
                        part_of_type("viz.gauge", "Spent"), part_of_type("data.pivot", ""),
                        part_of_type("viz.progress", "Saved"), part_of_type("viz.line"), part_of_type("viz.donut")}),
            "A list of bills, with \u201cSpent\u201d, charts and flagged rows.");
  // Lowering has to work on whole characters: É takes two bytes in UTF-8, so a change that lowers
  // ASCII letters alone would fail here.
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Élan")}), "A list of élan.");
  // The choice between "A list" and "Lists" goes by the number of tables, not by the words, so an
  // "and" inside one title does not make it plural.
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Loans and repayments"), part_of_type("viz.metric", "Still owes")}),
            "A list of loans and repayments, with \u201cStill owes\u201d.");
  // Labels with a repeat and with stray blanks. Trimming gives "Due soon", the second "Overdue" is
  // dropped as a repeat, and "Late" is left out because two labels have already been named.
  const Value rules = Value::parse(R"([{"label":"Overdue"},{"label":" Due soon "},{"label":"Overdue"},{"label":""},
                                       {"label":"Late"}])");
  // With a single label there is no "or". Rules that carry no label, such as the bare 1 used
  // above, give the plain words "flagged rows" instead.
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Plants", Value{{"row_rules", Value::array({rules[0]})}})}),
            "A list of plants, with rows flagged \u201cOverdue\u201d.");
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Books", Value{{"row_rules", rules}}),
                        part_of_type("viz.metric", "Waiting for a reply")}),
            "A list of books, with \u201cWaiting for a reply\u201d and rows flagged \u201cOverdue\u201d or "
            "\u201cDue soon\u201d.");
  // A title that opens with a word in capitals keeps them.
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Quotes"), part_of_type("viz.metric", "GST included")}),
            "A list of quotes, with \u201cGST included\u201d.");
}

TEST(ToolOutlineText, LeftAloneWhenThereIsNothingToDescribe) {
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Jobs")}, std::nullopt), std::nullopt);
  EXPECT_EQ(outline_of({part_of_type("data.grid", "Jobs"), part_of_type("action.workings", "Sheet")}), "old");
  EXPECT_EQ(outline_of({part_of_type("viz.metric", "Total")}), "old");
  EXPECT_EQ(outline_of({part_of_type("data.grid", "  ")}), "old");
}

// "A list of " is 10 characters, so 140 of the 200 x's fit within 150. The full stop is added
// after the cut, which makes the finished text 151 characters long.
TEST(ToolOutlineText, ALongSentenceIsCutAt150CharactersThenEnded) {
  const std::string title(200, 'x');
  const auto description = outline_of({part_of_type("data.grid", title)});
  // ASSERT and not EXPECT, because the next line dereferences the optional and must not run when
  // it is empty.
  ASSERT_TRUE(description);
  EXPECT_EQ(*description, "A list of " + std::string(140, 'x') + ".");
}

// Takes the settings as JSON text and gives each part the same binding_key, so that a table and a
// pivot made here stand on one list and the pivot's totals are totals of the table's rows.
core::WidgetNode on_list(std::string type, std::string title, const char* props) {
  core::WidgetNode w = part_of_type(std::move(type), std::move(title), Value::parse(props));
  w.binding_key = "gifts";
  return w;
}

// Flags asked of a person by all their rows while a rule tests one row: the
// note says what the rule flags, and where each person's total stands.
TEST(RowAtATimeNote, SaysWhatTheRuleFlags) {
  // The note is put together from these settings: the label "Over budget", the column "price", and
  // "above" with 50.0, which is written as 50. The "person" column is what lets a row belong to
  // someone.
  const char* table = R"({"columns":["person","gift","price"],"number_columns":["price"],
      "row_rules":[{"column":"price","label":"Over budget","tone":"warn","value":50.0,"when":"above"}]})";
  // Groups by person and adds up price, the same column the rule tests. This is what earns the
  // note its second sentence, which names the part by its title.
  const char* totals = R"({"fields":{"group":"person","value":"price"}})";
  core::ToolChange tool;
  tool.widgets = {on_list("data.grid", "Gifts", table), on_list("data.pivot", "Spent per person", totals)};
  // Three ways of asking about a person's total: "anyone", "any person who" and "each friend
  // whose". They must all lead to the same note.
  for (const char* request : {"gifts, and flag anyone I have spent more than $50 on",
                              "gifts, and flag any person who has had more than $50 spent on them",
                              "gifts, and flag each friend whose gifts come to more than $50"}) {
    // The tool is shared by the three turns, so without this the second turn would start with the
    // first turn's note still in the list and the comparison would fail.
    tool.notes.clear();
    builder::row_at_a_time_note(tool, request);
    EXPECT_EQ(tool.notes,
              (Notes{"A table flags one row at a time: \u201cOver budget\u201d flags each row whose price is "
                     "above 50, not what the rows of each person add up to. \u201cSpent per person\u201d "
                     "shows what each comes to."}))
        << request;
  }

  // Requests that must bring no note. The first keeps the table from above but asks about single
  // gifts; the second has a rule with no amount to add up towards; the third has no column saying
  // whose a row is.
  const struct {
    const char* what;
    const char* request;
    const char* table;
  } quiet[] = {
      {"a flag of single rows", "gifts, and flag any gift over $50", table},
      {"a rule of no limit", "flag anyone not thanked yet",
       R"({"columns":["person","thanked"],"row_rules":[{"column":"thanked","when":"not_ticked"}]})"},
      {"no column of who a row is of", "flag anyone over $50",
       R"({"columns":["gift","price"],"number_columns":["price"],"row_rules":[{"column":"price","when":"above","value":50}]})"},
  };
  for (const auto& c : quiet) {
    // A fresh tool each time, so an empty list of notes can only mean that this request added
    // none.
    core::ToolChange other;
    other.widgets = {on_list("data.grid", "Gifts", c.table)};
    builder::row_at_a_time_note(other, c.request);
    EXPECT_TRUE(other.notes.empty()) << c.what;
  }
}

}  // namespace
