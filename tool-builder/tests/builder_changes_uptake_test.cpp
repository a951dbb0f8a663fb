// An added column taken up by what the tool already has: the letters or
// words of a text it counts (and the rows over a named limit), and the
// buttons and cards wired to it. Locked parts, other lists' actions and
// values of the wrong JSON type are left as they were.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/changes/added_column.hpp"

namespace changes_uptake_test {

using namespace decisions_test;

// A change request's state over a small tool: the parts, the request and
// the sources it names.
struct Over {
  // Members are initialised in the order they are declared, and later ones are built from earlier
  // ones: context from model and stop, state from context, former, request and sources. Moving
  // state or context up would hand their initialisers objects that are not yet constructed.
  ScriptedModel model;
  std::atomic<bool> stop{false};
  b::BuildContext context{model, stop, {}};
  core::AppBlueprint former;
  core::CompilePatchRequest request;
  std::vector<b::ServiceEntry> sources;
  // At this point sources already has its content from the constructor's initialiser list, while
  // former and request are still empty; the constructor body fills those two and the result's
  // parts afterwards.
  b::ChangeState state{context, former, request, sources, b::ToolBuildResult{}};

  // Gives the former blueprint and the result the same parts, so a difference seen later in the
  // result comes from the call under test.
  Over(std::vector<core::WidgetNode> parts, std::string prompt, std::vector<b::ServiceEntry> given = {})
      : sources(std::move(given)) {
    // Copied here and moved into the result below, as the prompt is for the request and then the
    // state. Moving first would leave the second holder with an emptied value.
    former.widgets = parts;
    request.prompt = prompt;
    state.request_text = std::move(prompt);
    state.result.widgets = std::move(parts);
  }

  // Reads the part as it stands after the change, from the result and not from the former
  // blueprint. An unknown id records a failure and returns an empty text, so the test goes on; a
  // fatal ASSERT cannot be used in a function that returns a value.
  std::string props(std::string_view id) const {
    for (const core::WidgetNode& part : state.result.widgets)
      if (part.id == id) return compact(part.props);
    ADD_FAILURE() << "no part " << id;
    return {};
  }
};

// Builds a column with no entry worked out yet, which the tests rely on when they expect "none" or
// a freshly made entry. One word sets both kind and holds, so kind has to be copied before holds
// is moved.
b::AddedColumn added(std::string key, std::string list, std::string holds = "text") {
  b::AddedColumn column;
  column.key = std::move(key);
  column.list = std::move(list);
  column.kind = holds;
  column.holds = std::move(holds);
  return column;
}

// A part tied to a list by its binding key, which is how the card tests tell the cards of one list
// from those of another.
core::WidgetNode bound(std::string id, std::string kind, std::string list, std::string_view props) {
  core::WidgetNode w = part(std::move(id), std::move(kind), "Part", props);
  w.binding_key = std::move(list);
  return w;
}

// The bare word "none" is not valid JSON, so it cannot be confused with the text of a real entry.
std::string entry_of(const b::AddedColumn& column) {
  return column.entry ? compact(*column.entry) : "none";
}

// ---- letter and word counts -------------------------------------------------------

TEST(ChangeLetterCounts, TheCountedColumnAndTheCount) {
  // The expected entry is compared as text, so its keys must stand in the order compact writes
  // them, which is alphabetical: key, of, op.
  struct Case {
    const char* key;
    const char* prompt;
    const char* table;  // props of the list's first table
    const char* entry;
  };
  // Each row settles which column is counted by leaving out the others. With title, place,
  // letter_count and when, for example, letter_count is the new column itself and when is a date,
  // so place is the last one left. Where columns is not a list there is nothing to choose from,
  // and in a mixed list the members that are not strings are skipped.
  const std::vector<Case> cases = {
      // Named by the request (its "'" read as a blank), or by the key itself.
      {"length", "Show the caption's letter count",
       R"({"columns":["title","caption","likes"],"number_columns":["likes"]})",
       R"({"key":"length","of":["caption"],"op":"letters"})"},
      {"caption_length", "add how many letters",
       R"({"columns":["title","caption","likes"],"number_columns":["likes"]})",
       R"({"key":"caption_length","of":["caption"],"op":"letters"})"},
      // Nothing named: the last text-like column, else the last one left.
      {"word_count", "add a word count", R"({"columns":["name","story","notes"]})",
       R"({"key":"word_count","of":["notes"],"op":"words"})"},
      {"word_count", "add a word count", R"({"columns":["name","story","place"]})",
       R"({"key":"word_count","of":["story"],"op":"words"})"},
      // The first column named in passing is not the one counted.
      {"size", "count the words of each name",
       R"({"columns":["name","intro","summary","rating"],"number_columns":["rating"]})",
       R"({"key":"size","of":["summary"],"op":"words"})"},
      // The new column and typed columns are never counted.
      {"letter_count", "a letter count",
       R"({"columns":["title","place","letter_count","when"],"date_columns":["when"]})",
       R"({"key":"letter_count","of":["place"],"op":"letters"})"},
      {"letter_count", "a letter count",
       R"({"columns":["likes","posted","seen","photo"],"number_columns":["likes"],"date_columns":["posted"],)"
       R"("tick_columns":["seen"],"photo_columns":["photo"]})",
       "none"},
      // Both lists hit: letters.
      {"size", "a word count in characters", R"({"columns":["title","body"]})",
       R"({"key":"size","of":["body"],"op":"letters"})"},
      // No count asked for, or nothing to count.
      {"length", "add a length column", R"({"columns":["title","body"]})", "none"},
      {"size", "how many words", R"({"columns":"title"})", "none"},
      {"size", "how many words", R"(["title","body"])", "none"},
      {"size", "how many words", R"({"columns":[5,"body",null]})", R"({"key":"size","of":["body"],"op":"words"})"},
  };
  // A fresh tool for each row, so no entry or flag carries over. The count is written to the
  // column passed in and none of these prompts names a limit, so the parts stay as they were and
  // changed must remain false.
  for (const Case& c : cases) {
    Over over({table("w_grid_1", "posts", "Posts", c.table)}, c.prompt);
    b::AddedColumn column = added(c.key, "posts");
    b::count_letters_or_words(over.state, column);
    EXPECT_EQ(entry_of(column), c.entry) << c.key << " / " << c.prompt << " / " << c.table;
    EXPECT_FALSE(over.state.changed) << c.prompt;
  }
}

// The tables on either side of the right one both have a story column, so taking another list's
// table, or a later table of the same list, would show up as "story" instead of "caption".
TEST(ChangeLetterCounts, OnlyTheListsFirstTableAndNoEarlierEntry) {
  Over over({table("w_grid_1", "other", "Other", R"({"columns":["title","story"]})"),
             table("w_grid_2", "posts", "Posts", R"({"columns":["title","caption"]})"),
             table("w_grid_3", "posts", "More", R"({"columns":["title","story"]})")},
            "how many words");
  b::AddedColumn column = added("size", "posts");
  b::count_letters_or_words(over.state, column);
  EXPECT_EQ(entry_of(column), R"({"key":"size","of":["caption"],"op":"words"})");

  // An entry that is already there wins, even though this prompt would otherwise give a word count
  // of the caption.
  b::AddedColumn done = added("size", "posts");
  done.entry = parse(R"({"key":"size","op":"kept_count","part":"w_audio_9"})");
  b::count_letters_or_words(over.state, done);
  EXPECT_EQ(entry_of(done), R"({"key":"size","op":"kept_count","part":"w_audio_9"})");

  // No table has this list, so there is no column to count and the entry stays empty.
  b::AddedColumn nowhere = added("size", "people");
  b::count_letters_or_words(over.state, nowhere);
  EXPECT_EQ(entry_of(nowhere), "none");
}

TEST(ChangeLetterCounts, ANotesPartIsCountedUnlessALaterColumnIsNamed) {
  // Here day is the first column, while entry and mood are the later ones that can draw the count
  // away from the notes part when the prompt names them.
  const core::WidgetNode diary = table("w_grid_1", "diary", "Diary", R"({"columns":["day","entry","mood"]})");
  const core::WidgetNode notes =
      part("w_markdown_2", "input.markdown", "Notes", R"({"link":{"kind":"per_row","list":"diary"}})");
  // The next three parts each miss one thing a usable notes part has: the right list, the per_row
  // kind, or a link that is an object at all.
  const core::WidgetNode elsewhere =
      part("w_markdown_3", "input.markdown", "Other", R"({"link":{"kind":"per_row","list":"other"}})");
  const core::WidgetNode whole =
      part("w_markdown_4", "input.markdown", "Whole", R"({"link":{"kind":"whole","list":"diary"}})");
  const core::WidgetNode odd = part("w_markdown_5", "input.markdown", "Odd", R"({"link":"diary"})");
  struct Case {
    std::vector<core::WidgetNode> parts;
    const char* prompt;
    const char* entry;
  };
  // Read the rows as a choice between the notes part and a column. "For each day" names just the
  // first column, so the notes part is counted; "of the entry" names a later one, so that column
  // is. With no table in the tool, naming entry has nothing to match and the notes part is used.
  // With no fitting notes part, the choice falls back to the columns and ends at mood.
  const std::vector<Case> cases = {
      {{diary, elsewhere, notes}, "add a word count", R"({"key":"word_count","op":"words","part":"w_markdown_2"})"},
      {{diary, notes}, "a word count for each day", R"({"key":"word_count","op":"words","part":"w_markdown_2"})"},
      {{diary, notes}, "a word count of the entry", R"({"key":"word_count","of":["entry"],"op":"words"})"},
      {{diary, notes}, "a word count by mood", R"({"key":"word_count","of":["mood"],"op":"words"})"},
      {{notes}, "a word count of the entry", R"({"key":"word_count","op":"words","part":"w_markdown_2"})"},
      {{diary, elsewhere, whole, odd}, "add a word count", R"({"key":"word_count","of":["mood"],"op":"words"})"},
      // No row rule with the notes part, whatever the limit.
      {{diary, notes}, "a word count, at most 500", R"({"key":"word_count","op":"words","part":"w_markdown_2"})"},
  };
  for (const Case& c : cases) {
    Over over(c.parts, c.prompt);
    b::AddedColumn column = added("word_count", "diary");
    b::count_letters_or_words(over.state, column);
    EXPECT_EQ(entry_of(column), c.entry) << c.prompt;
    EXPECT_FALSE(over.state.changed) << c.prompt;
    // One row holds the notes part alone, and asking props for a missing table would itself record
    // a failure.
    if (c.parts.front().id == "w_grid_1") {
      EXPECT_EQ(over.props("w_grid_1"), compact(diary.props)) << c.prompt;
    }
  }
}

TEST(ChangeLetterCounts, ALimitMarksEveryUnlockedTableOfTheList) {
  // The first table has no rules and must gain a list of them. The second already has a rule of
  // 100 on the same column, which has to give way to 280, while its rule on title must survive.
  // The others must not be touched: one is locked, one has row_rules that is not a list, one shows
  // another list, and the last is a card and not a table.
  Over over({table("w_grid_1", "posts", "Posts", R"({"columns":["title","caption"]})"),
             table("w_grid_2", "posts", "Drafts",
                   R"({"columns":["title","caption"],"row_rules":[)"
                   R"({"column":"caption_length","when":"above","value":100.0,"tone":"bad","label":"Long"},)"
                   R"({"column":"title","when":"empty","tone":"bad"}]})"),
             table("w_grid_3", "posts", "Kept", R"({"columns":["title"],"locked":true})"),
             table("w_grid_4", "posts", "Odd", R"({"columns":["title"],"row_rules":"none"})"),
             table("w_grid_5", "people", "People", R"({"columns":["name"]})"),
             bound("w_card_6", "data.card", "posts", R"({"show":["caption"]})")},
            "Count the letters of the caption, no more than 280.");
  b::AddedColumn column = added("caption_length", "posts");
  b::count_letters_or_words(over.state, column);
  EXPECT_EQ(entry_of(column), R"({"key":"caption_length","of":["caption"],"op":"letters"})");
  // The limit is held as a floating-point number, so 280 in the prompt is written as 280.0 in the
  // rule.
  const std::string rule =
      R"({"column":"caption_length","label":"Too long","tone":"bad","value":280.0,"when":"above"})";
  EXPECT_EQ(over.props("w_grid_1"), R"({"columns":["title","caption"],"row_rules":[)" + rule + "]}");
  // The old rule on caption_length is gone, the rule on title stays, and the new one comes last.
  EXPECT_EQ(
      over.props("w_grid_2"),
      R"({"columns":["title","caption"],"row_rules":[{"column":"title","tone":"bad","when":"empty"},)" + rule + "]}");
  EXPECT_EQ(over.props("w_grid_3"), R"({"columns":["title"],"locked":true})");
  // A row_rules value of the wrong type is kept and not overwritten with a fresh list.
  EXPECT_EQ(over.props("w_grid_4"), R"({"columns":["title"],"row_rules":"none"})");
  EXPECT_EQ(over.props("w_grid_5"), R"({"columns":["name"]})");
  EXPECT_EQ(over.props("w_card_6"), R"({"show":["caption"]})");
  EXPECT_TRUE(over.state.changed);

  // The same change again leaves one rule and changes nothing.
  const std::string first = over.props("w_grid_2");
  // The flag was raised by the first call and has to be lowered by hand, or the check below could
  // not tell whether the second call changed anything.
  over.state.changed = false;
  // A new column is needed because the first one now has its entry, and a column with an entry is
  // left alone; the second pass would then prove nothing about the rules.
  b::AddedColumn again = added("caption_length", "posts");
  b::count_letters_or_words(over.state, again);
  EXPECT_EQ(over.props("w_grid_2"), first);
  EXPECT_FALSE(over.state.changed);
}

TEST(ChangeLetterCounts, WhichNumberIsTheLimit) {
  struct Case {
    const char* prompt;
    // No value means that no row rule may be added, though the count itself is still expected.
    std::optional<double> limit;
  };
  // The number has to follow a limit word closely: in "limit set to about 300" three words lie
  // between and 300 is taken, but with "is" added there are four and it is not. A number standing
  // before its limit word does not count, nor does 9. In "only since 2024, at most 50" the word
  // "only" already makes 2024 the limit, whereas without it 2024 is passed over and 50 is used.
  // From "12.5 thousand" only the whole part, 12, is read.
  const std::vector<Case> cases = {
      {"count the letters, up to 280 characters", 280.0},
      {"a word count, 9 words at most", std::nullopt},
      {"a word count, at most 9 words", std::nullopt},
      {"a word count since 2024 and at most 50 words", 50.0},
      {"a word count only since 2024, at most 50 words", 2024.0},
      {"a word count limit set to about 300", 300.0},
      {"a word count limit is set to about 300", std::nullopt},
      {"a word count with 300 as the max", std::nullopt},
      {"a word count under 12.5 thousand", 12.0},
      {"a word count under -40 or within 1e999", std::nullopt},
      {"a word count", std::nullopt},
      // A limit word inside a longer word names no limit.
      {"a word count of each cover letter, 300 words", std::nullopt},
      {"a word count, almost 300 words", std::nullopt},
      {"a word count of the executive summary 300", std::nullopt},
      {"a word count, limited to 300 words", 300.0},
  };
  for (const Case& c : cases) {
    Over over({table("w_grid_1", "posts", "Posts", R"({"columns":["title","body"]})")}, c.prompt);
    b::AddedColumn column = added("size", "posts");
    b::count_letters_or_words(over.state, column);
    // A prompt without a usable limit must still give the count. Being an ASSERT, a miss here ends
    // the whole test and not just this row.
    ASSERT_TRUE(column.entry) << c.prompt;
    const json::Value props = over.state.result.widgets[0].props;
    if (!c.limit) {
      EXPECT_FALSE(props.contains("row_rules")) << c.prompt;
      EXPECT_FALSE(over.state.changed) << c.prompt;
      continue;
    }
    // Stops before the lookup below, which reaches into the first rule and needs it to exist.
    ASSERT_TRUE(props.contains("row_rules")) << c.prompt;
    EXPECT_TRUE(json::json_equal(props["row_rules"][0]["value"], json::Value(*c.limit))) << c.prompt;
  }
}

// ---- the translate and convert buttons ------------------------------------------------

const char* const kTranslateActions =
    R"({"actions":[{"do":"ask_model","job":"translate","list":"phrases"},)"
    R"({"do":"ask_model","job":"translate","list":"phrases","with_column":"lang"},)"
    R"({"do":"ask_model","job":"translate","list":"other"},{"do":"ask_model","job":"rows","list":"phrases"},)"
    R"("loose",{"do":"ask_model","job":"translate","list":["phrases"]}]})";

TEST(ChangeColumnUptake, ALanguageColumnFeedsTheTranslateButtons) {
  // Of the six entries in the shared action list only the first qualifies. The second already has
  // a with_column, the third is for another list, the fourth does another job, the fifth is a
  // plain string, and the last gives its list as an array.
  const std::vector<core::WidgetNode> parts = {
      part("w_press_1", "action.press", "Translate", kTranslateActions),
      table(
          "w_grid_2", "phrases", "Phrases",
          R"({"columns":["phrase"],"row_buttons":[{"actions":[{"do":"ask_model","job":"translate","list":"phrases"}]},)"
          R"("loose",{"actions":"none"}]})"),
      part("w_press_3", "action.press", "Kept",
           R"({"locked":true,"actions":[{"do":"ask_model","job":"translate","list":"phrases"}]})"),
  };
  Over over(parts, "add the language to translate into");
  // The column is handed over as a temporary, so whatever is taken up can be seen only in the
  // parts and the changed flag.
  b::take_up_language_or_currency(over.state, added("target_language", "phrases"));
  // The button that already used "lang" keeps it: a column chosen earlier is not replaced by the
  // new one.
  EXPECT_EQ(over.props("w_press_1"),
            R"({"actions":[{"do":"ask_model","job":"translate","list":"phrases","with_column":"target_language"},)"
            R"({"do":"ask_model","job":"translate","list":"phrases","with_column":"lang"},)"
            R"({"do":"ask_model","job":"translate","list":"other"},{"do":"ask_model","job":"rows","list":"phrases"},)"
            R"("loose",{"do":"ask_model","job":"translate","list":["phrases"]}]})");
  // Row buttons inside a table are reached as well, and the odd members beside the good one keep
  // their place and value.
  EXPECT_EQ(over.props("w_grid_2"),
            R"({"columns":["phrase"],"row_buttons":[{"actions":[{"do":"ask_model","job":"translate","list":"phrases",)"
            R"("with_column":"target_language"}]},"loose",{"actions":"none"}]})");
  EXPECT_EQ(over.props("w_press_3"), compact(parts[2].props));
  EXPECT_TRUE(over.state.changed);

  // Only a plain text column with nothing worked out yet.
  b::AddedColumn worked = added("target_language", "phrases");
  worked.entry = parse(R"({"key":"target_language","op":"words","of":["phrase"]})");
  // The first two are refused for what they hold and for their entry. The third is plain text with
  // no entry, but its key "lang" is not taken for a language column, even though the prompt speaks
  // of a language.
  for (const b::AddedColumn& column :
       {added("target_language", "phrases", "number"), worked, added("lang", "phrases")}) {
    Over other(parts, "add the language");
    b::take_up_language_or_currency(other.state, column);
    EXPECT_EQ(other.props("w_press_1"), compact(parts[0].props)) << column.key << " " << column.holds;
    EXPECT_FALSE(other.state.changed);
  }
}

TEST(ChangeColumnUptake, ACurrencyColumnReplacesOnlyAFixedTarget) {
  struct Case {
    const char* settings;
    const char* after;
  };
  // A target starting with "=" is a fixed value and gives way to the column's key, so "=EUR"
  // becomes "currency". A target without the sign, such as "home_currency", stays. Only "to" is
  // replaced, never "from", and a missing "to" is not added.
  const std::vector<Case> cases = {
      {R"({"to":"=EUR"})", R"({"to":"currency"})"},
      {R"({"from":"=AUD","to":"=USD"})", R"({"from":"=AUD","to":"currency"})"},
      {R"({"to":"home_currency"})", R"({"to":"home_currency"})"},
      {R"({"to":""})", R"({"to":""})"},
      {R"({"to":5})", R"({"to":5})"},
      {R"({})", R"({})"},
      {R"("=EUR")", R"("=EUR")"},
  };
  for (const Case& c : cases) {
    // The settings are pasted in as raw JSON, which lets a row use a plain string in place of an
    // object.
    const std::string action =
        std::string(R"({"do":"use_service","list":"costs","service":"rates","settings":)") + c.settings + "}";
    const core::WidgetNode button = part("w_press_1", "action.press", "Convert", "{\"actions\":[" + action + "]}");
    Over over({button, part("w_press_2", "action.press", "Kept", "{\"locked\":true,\"actions\":[" + action + "]}")},
              "convert to the currency of each row");
    b::take_up_language_or_currency(over.state, added("currency", "costs"));
    // The expected text goes through parse and compact too, so the order in which keys are typed
    // here does not matter.
    EXPECT_EQ(over.props("w_press_1"), compact(parse(std::string(R"({"actions":[{"do":"use_service","list":"costs",)"
                                                                 R"("service":"rates","settings":)") +
                                                     c.after + "}]}")))
        << c.settings;
    EXPECT_EQ(over.props("w_press_2"), compact(parse("{\"actions\":[" + action + "],\"locked\":true}"))) << c.settings;
    // Both fields are C strings, and comparing them directly would compare addresses. Wrapping one
    // in a string_view compares the characters, and a row whose two texts are equal expects no
    // change.
    EXPECT_EQ(over.state.changed, std::string_view(c.settings) != c.after) << c.settings;
  }
}

// ---- cards and the buttons of the list ---------------------------------------------------

TEST(ChangeColumnUptake, AHintIsShownFirstOnTheListsCards) {
  // Only the first card can take the hint. The rest have no reveal list, a reveal that is a
  // string, another list, a lock, or props that are an array instead of an object.
  const std::vector<core::WidgetNode> parts = {
      bound("w_card_1", "data.card", "words", R"({"reveal":["answer"],"show":["word"]})"),
      bound("w_card_2", "data.card", "words", R"({"show":["word"]})"),
      bound("w_card_3", "data.card", "words", R"({"reveal":"answer"})"),
      bound("w_card_4", "data.card", "other", R"({"reveal":["answer"]})"),
      bound("w_card_5", "data.card", "words", R"({"locked":true,"reveal":["answer"]})"),
      bound("w_card_6", "data.card", "words", R"(["reveal"])"),
  };
  Over over(parts, "add a hint");
  b::take_up_added_column(over.state, added("hint", "words"));
  // The hint goes in front of the answer, and reveal_in_turn is set along with it; the show list
  // is not touched.
  EXPECT_EQ(over.props("w_card_1"), R"({"reveal":["hint","answer"],"reveal_in_turn":true,"show":["word"]})");
  for (std::size_t at = 1; at < parts.size(); ++at)
    EXPECT_EQ(over.props(parts[at].id), compact(parts[at].props)) << parts[at].id;
  EXPECT_TRUE(over.state.changed);

  // Lowering the flag makes the repeat call count on its own: the hint is already in the reveal
  // list, so it must not be added twice.
  over.state.changed = false;
  b::take_up_added_column(over.state, added("hint", "words"));
  EXPECT_EQ(over.props("w_card_1"), R"({"reveal":["hint","answer"],"reveal_in_turn":true,"show":["word"]})");
  EXPECT_FALSE(over.state.changed);

  struct Case {
    const char* key;
    const char* prompt;
    // Whether the column is expected to go onto the card, read from the changed flag alone.
    bool first;
  };
  // The three rows with the key "example" differ only in the prompt, so it is the wording that
  // decides there: "Shown First", in whatever case, or "before the answer" brings the column onto
  // the card, and a bare request does not.
  const std::vector<Case> cases = {
      {"memory_clue", "add a clue", true},
      {"example", "add an example, Shown First", true},
      {"example", "add an example to see before the answer", true},
      {"example", "add an example", false},
  };
  for (const Case& c : cases) {
    Over each({parts[0]}, c.prompt);
    b::take_up_added_column(each.state, added(c.key, "words"));
    EXPECT_EQ(each.state.changed, c.first) << c.key << " / " << c.prompt;
  }
}

// The list's buttons: press actions and table row buttons, of this list,
// in every shape a tool may hold.
std::vector<core::WidgetNode> buttons_of(const std::string& action) {
  // The order matters to the callers, which pick parts by position. Places 0 and 1 are a button's
  // own action and a table's row button, and 2 is locked. Places 3 to 5 hold the action where it
  // is read for counts and absences but not for fields, source values or deals: on a wheel, as a
  // table's own action, and in a button's row_buttons.
  return {
      part("w_press_1", "action.press", "Go", "{\"actions\":[" + action + "]}"),
      table("w_grid_2", "people", "People",
            "{\"columns\":[\"name\"],\"row_buttons\":[{\"actions\":[" + action + "]}]}"),
      part("w_press_3", "action.press", "Kept", "{\"locked\":true,\"actions\":[" + action + "]}"),
      part("w_wheel_4", "data.wheel", "Wheel", "{\"actions\":[" + action + "]}"),
      table("w_grid_5", "people", "Own", "{\"actions\":[" + action + "]}"),
      part("w_press_6", "action.press", "Row", "{\"row_buttons\":[{\"actions\":[" + action + "]}]}"),
  };
}

struct Taken {
  std::string press;  // the action of w_press_1 afterwards (and of w_grid_2's row button)
  bool changed = false;
};

// Runs one action through the whole uptake and returns how it came out. It also checks that the
// button and the row button were treated alike and that the other four parts did not move, so it
// suits only the uptakes limited to those two places. The default prompt is neutral, which leaves
// the column and the action to decide.
Taken take_up(const std::string& action, const b::AddedColumn& column, std::vector<b::ServiceEntry> sources = {},
              std::string prompt = "add a column") {
  const std::vector<core::WidgetNode> parts = buttons_of(action);
  Over over(parts, std::move(prompt), std::move(sources));
  b::take_up_added_column(over.state, column);
  const json::Value& press = over.state.result.widgets[0].props["actions"][0];
  const json::Value& row = over.state.result.widgets[1].props["row_buttons"][0]["actions"][0];
  EXPECT_TRUE(json::json_equal(press, row)) << action;
  // Starts after the two places that may change; the locked button must stay as it was in every
  // case.
  for (std::size_t at = 2; at < parts.size(); ++at)
    EXPECT_EQ(over.props(parts[at].id), compact(parts[at].props)) << parts[at].id << " " << action;
  return {compact(press), over.state.changed};
}

TEST(ChangeColumnUptake, FieldsTheModelFillsTakeTheColumn) {
  b::AddedColumn worked = added("phone", "people");
  worked.entry = parse(R"({"key":"phone","op":"letters","of":["name"]})");
  struct Case {
    std::string action;
    b::AddedColumn column;
    // The expected action as compact text, or empty when the action must stay as it was.
    std::string after;
  };
  const std::string rows = R"({"do":"ask_model","fields":["name"],"job":"rows","list":"people"})";
  // A new key goes to the end, so ["name"] becomes ["name","phone"], and an empty list is filled
  // too. Nothing is added when the key is already there, when the column holds a photo or a tick,
  // or when its entry is worked out. A fields value that is a string is not turned into a list,
  // and a missing one is not created.
  const std::vector<Case> cases = {
      {rows, added("phone", "people"), R"({"do":"ask_model","fields":["name","phone"],"job":"rows","list":"people"})"},
      {R"({"do":"ask_model","fields":[],"job":"rows","list":"people"})", added("phone", "people", "money"),
       R"({"do":"ask_model","fields":["phone"],"job":"rows","list":"people"})"},
      {R"({"do":"ask_model","fields":["phone"],"job":"rows","list":"people"})", added("phone", "people"), ""},
      {rows, added("photo", "people", "photo"), ""},
      {rows, added("called", "people", "tick"), ""},
      {rows, worked, ""},
      {R"({"do":"ask_model","fields":"name","job":"rows","list":"people"})", added("phone", "people"), ""},
      {R"({"do":"ask_model","job":"rows","list":"people"})", added("phone", "people"), ""},
      {R"({"do":"ask_model","fields":["name"],"job":"translate","list":"people"})", added("phone", "people"), ""},
      {R"({"do":"ask_model","fields":["name"],"job":"rows","list":"other"})", added("phone", "people"), ""},
  };
  for (const Case& c : cases) {
    const Taken taken = take_up(c.action, c.column);
    // An unchanged action is passed through parse and compact before comparing, so that key order
    // and spacing cannot cause a false mismatch.
    const std::string after = c.after.empty() ? compact(parse(c.action)) : c.after;
    EXPECT_EQ(taken.press, after) << c.action << " " << c.column.key;
    EXPECT_EQ(taken.changed, !c.after.empty()) << c.action << " " << c.column.key;
  }
}

TEST(ChangeColumnUptake, AValueASourceGivesFillsTheColumn) {
  struct Case {
    std::string key;
    // The names of the values that the source "fx" offers.
    std::vector<std::string> gives;
    std::string outputs;  // afterwards; empty when unchanged
  };
  // Each output maps the source's value to the column's key, so {"price_close":"close_price"} puts
  // price_close into the column close_price. A plural or swapped word order is no obstacle, as
  // rates for rate shows. Sharing a piece is not always enough: cost fills unit_cost, but rates
  // does not fill fx_rate, nor day_rates fill rate.
  const std::vector<Case> cases = {
      {"rate", {"rates"}, R"({"rates":"rate"})"},
      // The value named for the column wins over an earlier one that only
      // shares a piece with it: the rate never lands in the rate's date.
      {"rate_date", {"rate", "rate_date"}, R"({"rate_date":"rate_date"})"},
      {"fx_rate", {"rates"}, ""},
      {"fx_rate", {"fx_spot", "day_rates"}, ""},
      {"close_price", {"open", "price_close"}, R"({"price_close":"close_price"})"},
      {"unit_cost", {"units", "cost"}, R"({"cost":"unit_cost"})"},
      {"rate", {"day_rates"}, ""},
      {"rate", {}, ""},
  };
  const std::string action = R"({"do":"use_service","list":"people","outputs":{},"service":"fx"})";
  for (const Case& c : cases) {
    // The source "other" comes first and offers a value named exactly like the column. The action
    // uses "fx", so in the rows where fx has nothing suitable, any output would mean that the
    // wrong source was read.
    const std::vector<b::ServiceEntry> sources = {{"other", {}, {c.key}, "", false}, {"fx", {}, c.gives, "", false}};
    const Taken taken = take_up(action, added(c.key, "people"), sources);
    const std::string after =
        c.outputs.empty() ? compact(parse(action))
                          : R"({"do":"use_service","list":"people","outputs":)" + c.outputs + R"(,"service":"fx"})";
    EXPECT_EQ(taken.press, after) << c.key;
    EXPECT_EQ(taken.changed, !c.outputs.empty()) << c.key;
  }

  // An action whose source is not connected, whose outputs have the value
  // already or are not an object, is left as it was.
  const std::vector<b::ServiceEntry> fx = {{"fx", {}, {"rates"}, "", false}};
  // The last row has no outputs at all, and none may be created for it; in the third the service
  // is an array, which must not be matched with the source it contains.
  const std::vector<std::pair<std::string, std::vector<b::ServiceEntry>>> kept = {
      {R"({"do":"use_service","list":"people","outputs":{},"service":"fx"})", {}},
      {R"({"do":"use_service","list":"people","outputs":{},"service":"weather"})", fx},
      {R"({"do":"use_service","list":"people","outputs":{},"service":["fx"]})", fx},
      {R"({"do":"use_service","list":"people","outputs":{"rates":"old_rate"},"service":"fx"})", fx},
      {R"({"do":"use_service","list":"people","outputs":["rates"],"service":"fx"})", fx},
      {R"({"do":"use_service","list":"people","service":"fx"})", fx},
  };
  for (const auto& [action_text, given] : kept) {
    const Taken taken = take_up(action_text, added("rate", "people"), given);
    EXPECT_EQ(taken.press, compact(parse(action_text))) << action_text;
    EXPECT_FALSE(taken.changed) << action_text;
  }
}

TEST(ChangeColumnUptake, ADealKeepsApartWhomTheColumnBars) {
  struct Case {
    std::string action;
    std::string key;
    bool barred;
  };
  // The people dealt out come from the same list the column was added to, which is what makes a
  // column about who cannot sit together apply to this deal.
  const std::string deal = R"({"do":"deal","list":"people","source":{"list":"people"}})";
  // Each refused row breaks one condition: a key that bars nobody, a source that is another list
  // or not an object, a barred column already chosen, or an action that is not a deal.
  const std::vector<Case> cases = {
      {deal, "cannot_sit_with", true},
      {deal, "avoid", true},
      {deal, "partner", false},
      {R"({"do":"deal","list":"people","source":{"list":"tables"}})", "cannot_sit_with", false},
      {R"({"do":"deal","list":"people","source":"people"})", "cannot_sit_with", false},
      {R"({"barred":"old","do":"deal","list":"people","source":{"list":"people"}})", "cannot_sit_with", false},
      {R"({"do":"draw","list":"people","source":{"list":"people"}})", "cannot_sit_with", false},
  };
  for (const Case& c : cases) {
    const Taken taken = take_up(c.action, added(c.key, "people"));
    // The expected action is made by adding the key to the parsed original; compact puts the keys
    // in order, so it does not matter where the new one is inserted.
    json::Value after = parse(c.action);
    if (c.barred) after["barred"] = c.key;
    EXPECT_EQ(taken.press, compact(after)) << c.action << " " << c.key;
    EXPECT_EQ(taken.changed, c.barred) << c.action << " " << c.key;
  }
}

// Counts and absences reach every part's actions and row buttons, not only
// buttons and tables.
TEST(ChangeColumnUptake, DrawsCountTurnsAndPicksPassOverTheAbsent) {
  // Same key and type as the column that draws do take up, but with an entry, so a refusal can
  // only come from the entry.
  b::AddedColumn worked = added("times_hosted", "people", "number");
  worked.entry = parse(R"({"key":"times_hosted","op":"add","of":[]})");
  struct Case {
    std::string action;
    b::AddedColumn column;
    std::string after;  // empty when unchanged
  };
  // Tick columns about absence go to unless_ticked; when one name is there already, it becomes a
  // list with the old name first, as in ["sick","away_this_week"]. A draw that itself marks the
  // column must not skip by it. Number columns that count turns go to also_count, for draws but
  // not deals, and only if the action has neither counts nor also_count yet.
  const std::vector<Case> cases = {
      {R"({"do":"pick_random","list":"people"})", added("away_this_week", "people", "tick"),
       R"({"do":"pick_random","list":"people","unless_ticked":"away_this_week"})"},
      {R"({"do":"deal","list":"people","unless_ticked":"sick"})", added("away_this_week", "people", "tick"),
       R"({"do":"deal","list":"people","unless_ticked":["sick","away_this_week"]})"},
      {R"({"do":"draw","list":"people","marks":"away_this_week"})", added("away_this_week", "people", "tick"), ""},
      {R"({"do":"set","list":"people"})", added("away_this_week", "people", "tick"), ""},
      {R"({"do":"pick_random","list":"people"})", added("away_this_week", "people", "number"), ""},
      {R"({"do":"pick_random","list":"people"})", added("here_this_week", "people", "tick"), ""},
      {R"({"do":"draw","list":"people"})", added("times_hosted", "people", "number"),
       R"({"also_count":"times_hosted","do":"draw","list":"people"})"},
      {R"({"counts":"turns","do":"draw","list":"people"})", added("times_hosted", "people", "number"), ""},
      {R"({"also_count":"wins","do":"draw","list":"people"})", added("times_hosted", "people", "number"), ""},
      {R"({"do":"deal","list":"people"})", added("times_hosted", "people", "number"), ""},
      {R"({"do":"draw","list":"people"})", added("times_hosted", "people"), ""},
      {R"({"do":"draw","list":"people"})", worked, ""},
      {R"({"do":"draw","list":"people"})", added("age", "people", "number"), ""},
      {R"({"do":"draw","list":"others"})", added("times_hosted", "people", "number"), ""},
      {R"({"do":5,"list":"people"})", added("times_hosted", "people", "number"), ""},
  };
  // The helper take_up is not used here because it expects the wheel, the table's own action and
  // the button's row_buttons to stay the same, whereas these changes must reach them.
  for (const Case& c : cases) {
    const std::vector<core::WidgetNode> parts = buttons_of(c.action);
    Over over(parts, "add a column");
    b::take_up_added_column(over.state, c.column);
    const std::string after = c.after.empty() ? compact(parse(c.action)) : c.after;
    const std::string label = c.action + " " + c.column.key + " " + c.column.holds;
    // Positions 0, 1, 3, 4 and 5 must all show the same result; position 2 is the locked button,
    // checked separately below.
    EXPECT_EQ(compact(over.state.result.widgets[0].props["actions"][0]), after) << label;
    EXPECT_EQ(compact(over.state.result.widgets[1].props["row_buttons"][0]["actions"][0]), after) << label;
    EXPECT_EQ(compact(over.state.result.widgets[3].props["actions"][0]), after) << label;
    EXPECT_EQ(compact(over.state.result.widgets[4].props["actions"][0]), after) << label;
    EXPECT_EQ(compact(over.state.result.widgets[5].props["row_buttons"][0]["actions"][0]), after) << label;
    EXPECT_EQ(over.props("w_press_3"), compact(parts[2].props)) << label;
    EXPECT_EQ(over.state.changed, !c.after.empty()) << label;
  }
}

// Fields, source values and deals are read only from the actions of buttons
// and the row buttons of tables; actions of other shapes or of wrong types
// are passed over.
TEST(ChangeColumnUptake, ActionsOfTheWrongShapeArePassedOver) {
  // The first button has a well-formed deal, but in row_buttons, which is not read on a button for
  // this purpose. The table mixes a string, a number and an object whose actions is not a list.
  // The third part's props are an array, and the last has a real list in which no member is an
  // object.
  const std::vector<core::WidgetNode> parts = {
      part(
          "w_press_1", "action.press", "Go",
          R"({"actions":"none","row_buttons":[{"actions":[{"do":"deal","list":"people","source":{"list":"people"}}]}]})"),
      table("w_grid_2", "people", "People", R"({"row_buttons":["x",{"actions":{"do":"deal"}},5]})"),
      part("w_press_3", "action.press", "Odd", R"(["actions"])"),
      part("w_press_4", "action.press", "Loose", R"({"actions":[null,7,"deal",[]]})"),
  };
  Over over(parts, "who cannot sit with whom");
  // This key does bar people in a well-formed deal, so finding nothing changed is down to the
  // shape or place of the actions and not to the column.
  b::take_up_added_column(over.state, added("cannot_sit_with", "people"));
  for (const core::WidgetNode& p : parts) EXPECT_EQ(over.props(p.id), compact(p.props)) << p.id;
  EXPECT_FALSE(over.state.changed);
}

}  // namespace changes_uptake_test
