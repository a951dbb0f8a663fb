// An added column taken up by what the tool already has: the letters or
// words of a text it counts, and the rows over a named limit. Locked parts
// and values of the wrong JSON type are left as they were.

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
  // Members are initialized in the order they are declared, and the initializers of context and
  // state name the members above them. Moving model, stop, former, request or sources below their
  // users would hand over objects that aren't built yet.
  ScriptedModel model;
  std::atomic<bool> stop{false};
  b::BuildContext context{model, stop, {}};
  core::AppBlueprint former;
  core::CompilePatchRequest request;
  std::vector<b::ServiceEntry> sources;
  b::ChangeState state{context, former, request, sources, b::ToolBuildResult{}};

  Over(std::vector<core::WidgetNode> parts, std::string prompt, std::vector<b::ServiceEntry> given = {})
      : sources(std::move(given)) {
    // The former blueprint and the state start from the same parts. This has to stay a copy,
    // because the same vector is moved into the state's result on the last line; the prompt is
    // likewise copied first and moved last.
    former.widgets = parts;
    request.prompt = prompt;
    state.request_text = std::move(prompt);
    state.result.widgets = std::move(parts);
  }

  // Gives the part's current props as compact text, so tests can compare whole objects as strings.
  // An unknown id records a failure without ending the test and yields an empty string.
  std::string props(std::string_view id) const {
    for (const core::WidgetNode& part : state.result.widgets)
      if (part.id == id) return compact(part.props);
    ADD_FAILURE() << "no part " << id;
    return {};
  }
};

// Builds a column as it stands before any uptake: entry is left unset, so whatever a test reads
// there later came from the call under test.
b::AddedColumn added(std::string key, std::string list, std::string holds = "text") {
  b::AddedColumn column;
  column.key = std::move(key);
  column.list = std::move(list);
  // Copied before holds is moved from on the next line; with the two swapped, kind would be read
  // from a moved-from string.
  column.kind = holds;
  column.holds = std::move(holds);
  return column;
}

// Like part(), but tied to a list through binding_key. It lets a test put a part other than a
// table on the same list.
core::WidgetNode bound(std::string id, std::string kind, std::string list, std::string_view props) {
  core::WidgetNode w = part(std::move(id), std::move(kind), "Part", props);
  w.binding_key = std::move(list);
  return w;
}

// An unset entry reads as the bare word none. That can't be mistaken for a set one, since a JSON
// string would keep its quotes.
std::string entry_of(const b::AddedColumn& column) {
  return column.entry ? compact(*column.entry) : "none";
}

// ---- letter and word counts -------------------------------------------------------

TEST(ChangeLetterCounts, TheCountedColumnAndTheCount) {
  // The key is an input as much as the prompt: with "add how many letters" nothing in the request
  // names a column, and caption is found through the key caption_length.
  struct Case {
    const char* key;
    const char* prompt;
    const char* table;  // props of the list's first table
    const char* entry;
  };
  // Expected entries list their keys alphabetically, as compact() prints them. With name, story
  // and place the answer is story although place comes last, because a text-like column goes
  // before a merely untyped one; with title and place alone, place is taken as the last one left.
  // Entries in columns that aren't strings are skipped, and columns that aren't an array give no
  // entry.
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
  for (const Case& c : cases) {
    Over over({table("w_grid_1", "posts", "Posts", c.table)}, c.prompt);
    b::AddedColumn column = added(c.key, "posts");
    b::count_letters_or_words(over.state, column);
    EXPECT_EQ(entry_of(column), c.entry) << c.key << " / " << c.prompt << " / " << c.table;
    // Choosing an entry doesn't count as a change to the tool. The flag goes up only when a part's
    // props are edited, and no prompt here sets a limit.
    EXPECT_FALSE(over.state.changed) << c.prompt;
  }
}

TEST(ChangeLetterCounts, OnlyTheListsFirstTableAndNoEarlierEntry) {
  // Each table has a different last column, so the result tells which one was read: story would
  // mean the other list's table or the later posts table, caption means the first table of posts.
  Over over({table("w_grid_1", "other", "Other", R"({"columns":["title","story"]})"),
             table("w_grid_2", "posts", "Posts", R"({"columns":["title","caption"]})"),
             table("w_grid_3", "posts", "More", R"({"columns":["title","story"]})")},
            "how many words");
  b::AddedColumn column = added("size", "posts");
  b::count_letters_or_words(over.state, column);
  EXPECT_EQ(entry_of(column), R"({"key":"size","of":["caption"],"op":"words"})");

  // The prompt still asks for a word count, so without the check for an existing entry this one
  // would be overwritten with the caption count.
  b::AddedColumn done = added("size", "posts");
  done.entry = parse(R"({"key":"size","op":"kept_count","part":"w_audio_9"})");
  b::count_letters_or_words(over.state, done);
  EXPECT_EQ(entry_of(done), R"({"key":"size","op":"kept_count","part":"w_audio_9"})");

  // No table or other part belongs to people, so there is nothing to count and the entry stays
  // unset.
  b::AddedColumn nowhere = added("size", "people");
  b::count_letters_or_words(over.state, nowhere);
  EXPECT_EQ(entry_of(nowhere), "none");
}

TEST(ChangeLetterCounts, ANotesPartIsCountedUnlessALaterColumnIsNamed) {
  const core::WidgetNode diary = table("w_grid_1", "diary", "Diary", R"({"columns":["day","entry","mood"]})");
  // The one notes part that qualifies: its link is an object, of kind per_row, and names the
  // column's own list. The three parts after it each break one of these conditions.
  const core::WidgetNode notes =
      part("w_markdown_2", "input.markdown", "Notes", R"({"link":{"kind":"per_row","list":"diary"}})");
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
  // Naming day, the first column, leaves the count with the notes part, while entry or mood, which
  // come later, take it back to the table. Without the table, "entry" matches no column and the
  // notes part is used. When no notes part qualifies, the usual column choice applies and gives
  // mood.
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
    // The case with only the notes part has no w_grid_1, and props() would record a failure for
    // the missing id.
    if (c.parts.front().id == "w_grid_1") {
      EXPECT_EQ(over.props("w_grid_1"), compact(diary.props)) << c.prompt;
    }
  }
}

TEST(ChangeLetterCounts, ALimitMarksEveryUnlockedTableOfTheList) {
  // Six parts, of which two may change. The first has no rules yet and the second holds an older
  // rule for the same column beside an unrelated one. The rest are locked, hold row_rules that
  // aren't an array, belong to another list, or aren't tables.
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
  // The limit is stored as a double, hence 280.0, and the full stop after 280 in the prompt
  // doesn't spoil the reading. "above" fits "no more than": a caption of 280 letters is still
  // allowed, one of 281 is not.
  const std::string rule =
      R"({"column":"caption_length","label":"Too long","tone":"bad","value":280.0,"when":"above"})";
  EXPECT_EQ(over.props("w_grid_1"), R"({"columns":["title","caption"],"row_rules":[)" + rule + "]}");
  // The old rule with value 100 is dropped rather than kept beside the new one, the title rule
  // stays, and the new rule goes to the end.
  EXPECT_EQ(
      over.props("w_grid_2"),
      R"({"columns":["title","caption"],"row_rules":[{"column":"title","tone":"bad","when":"empty"},)" + rule + "]}");
  EXPECT_EQ(over.props("w_grid_3"), R"({"columns":["title"],"locked":true})");
  EXPECT_EQ(over.props("w_grid_4"), R"({"columns":["title"],"row_rules":"none"})");
  EXPECT_EQ(over.props("w_grid_5"), R"({"columns":["name"]})");
  EXPECT_EQ(over.props("w_card_6"), R"({"show":["caption"]})");
  EXPECT_TRUE(over.state.changed);

  // The same change again leaves one rule and changes nothing.
  const std::string first = over.props("w_grid_2");
  // The first call raised the flag, so it is lowered by hand; otherwise the check below couldn't
  // tell whether the second call changed anything.
  over.state.changed = false;
  b::AddedColumn again = added("caption_length", "posts");
  b::count_letters_or_words(over.state, again);
  EXPECT_EQ(over.props("w_grid_2"), first);
  EXPECT_FALSE(over.state.changed);
}

// Pins down how a limit is read from the request, seen through the row rule it leaves on the
// table.
TEST(ChangeLetterCounts, WhichNumberIsTheLimit) {
  struct Case {
    const char* prompt;
    // Empty means the table must get no rule at all.
    std::optional<double> limit;
  };
  // The number must follow the limiting words: 300 before "max" is ignored. Up to three words may
  // stand between, so "limit set to about 300" works and one more word breaks it. The earliest
  // match wins, which is why "only since 2024" beats the later 50. A limit of 9 is refused while
  // 12 is accepted, and 12.5 is cut to 12 with "thousand" ignored. Neither -40 nor 1e999 gives a
  // limit.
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
  };
  for (const Case& c : cases) {
    Over over({table("w_grid_1", "posts", "Posts", R"({"columns":["title","body"]})")}, c.prompt);
    b::AddedColumn column = added("size", "posts");
    b::count_letters_or_words(over.state, column);
    // A refused limit must not cost the column its count, so the entry is required in every case,
    // with or without a rule.
    ASSERT_TRUE(column.entry) << c.prompt;
    const json::Value props = over.state.result.widgets[0].props;
    if (!c.limit) {
      // The key itself must be missing; an empty row_rules array would fail here.
      EXPECT_FALSE(props.contains("row_rules")) << c.prompt;
      EXPECT_FALSE(over.state.changed) << c.prompt;
      continue;
    }
    // Fatal on purpose, as the next line indexes into row_rules and takes its first element.
    ASSERT_TRUE(props.contains("row_rules")) << c.prompt;
    EXPECT_TRUE(json::json_equal(props["row_rules"][0]["value"], json::Value(*c.limit))) << c.prompt;
  }
}

}  // namespace changes_uptake_test
