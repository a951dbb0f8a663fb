// The lists and columns a request's words name: each word of a list the
// list and column rules read, put into a request, makes the rule answer as
// its list says, and the request without it answers otherwise.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "builder_word_cases.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/builder/phrases/named_columns.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/phrases/picked_things.hpp"
#include "quorvel/core/json.hpp"

namespace word_lists_lists {
namespace {

namespace b = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using word_cases::expect_cases;
using word_cases::text_of;

// ---- columns named by words ------------------------------------------------------

TEST(NamedColumnWordLists, EachWordDoesWhatItsListSays) {
  // A column named by the word itself: a filler stem never names it.
  const auto named_by_stem = [](const std::string& word) {
    // The word under test is built into the column's own name, so "month" makes the column
    // month_spend and the phrase "the month figure". That word is then all the two have in common,
    // and an answer of none shows that sharing a filler word isn't enough to name a column.
    const std::vector<Value> columns{Value{{"name", word + "_spend"}, {"holds", "money"}}};
    return text_of(b::columns_named_by_words("the " + word + " figure", columns));
  };
  // The column stays sold_total while the phrase changes. "boxes sold" shares the word sold with
  // it and names it, but "how many boxes sold" must answer none, so a counting phrase has to win
  // over a matching word.
  const auto named = [](const std::string& phrase) {
    const std::vector<Value> columns{Value{{"name", "sold_total"}, {"holds", "number"}}};
    return text_of(b::columns_named_by_words(phrase, columns));
  };
  // "a table of birthdays with names and dates" stops at " with " and leaves Birthdays. With the
  // gap closed up, the text runs on as "birthdaysnames and dates" and stops at " and " instead,
  // hence the odd answer Birthdaysnames.
  const auto subject = [](const std::string& phrase) { return text_of(b::table_phrase_parts(phrase)); };
  // Fixes the column name and hands back a rule that takes only the wording, which is the shape a
  // case needs. The returned lambda keeps a view of the name and outlives this call, so pass a
  // literal, as the rows below do, and not a temporary string.
  const auto kind = [](std::string_view column) {
    return [column](const std::string& words) { return text_of(b::column_kind_from_words(words, column, false)); };
  };
  // The other way round: the wording stays "add a column", which says nothing of a kind, so a tick
  // can come only from the column's name. The writing words are tried on arrived, itself one of
  // these names, and must take its tick away: tick without " note", none with it.
  const auto kind_by_name = [](const std::string& column) {
    return text_of(b::column_kind_from_words("add a column", column, false));
  };
  // A row holds the list's name, the rule, a sentence with {} where the word goes, the words, the
  // answer with a word in place and the answer with the gap left empty. The spaces inside " map"
  // or " with " belong to the case, because the sentence around {} doesn't supply them.
  expect_cases({
      {"kFillerStems",
       named_by_stem,
       "{}",
       {"thi",  "month", "week", "year", "per", "of", "the", "total", "number", "count",
        "time", "a",     "each", "so",   "far", "in", "to",  "date",  "day",    "all"},
       "none",
       "none"},
      {"kCountingPhrases", named, "{}boxes sold", {"how many ", "number of ", "count of "}, "none", "sold_total"},
      {"kOtherViewPhrases",
       subject,
       "a table of birthdays{}",
       {"side by side", "compare", "comparison", "calendar", "timeline", "board", " map", "chart", "tick", "checklist",
        "by status", "ranked"},
       "none",
       "Birthdays"},
      {"kTableSubjectEnds",
       subject,
       "a table of birthdays{}names and dates",
       {" with ", " and ", ", ", ": ", " showing ", " where ", " that ", " for ", " by "},
       "Birthdays",
       "Birthdaysnames"},
      {"kNumberKindPhrases",
       kind("score"),
       "add a column {} score",
       {"out of ten", "out of 10", "out of five", "out of 5", "from 1 to", "from one to", "how many", "number of"},
       "number",
       "none"},
      {"kTickKindPhrases",
       kind("visited"),
       "add a column to{} visited",
       {" tick", "mark ", "whether ", "yes or no", "flag "},
       "tick",
       "none"},
      {"kWritingKindWords",
       kind("arrived"),
       "add a{} column arrived",
       {" write", " note", " notes", " words", " space ", " box ", " describe", " comment"},
       "none",
       "tick"},
      {"kTickColumnKeys",
       kind_by_name,
       "{}",
       {"away",     "sold",      "hard",      "told",      "known",     "wrong",       "spare",
        "closed",   "learnt",    "urgent",    "learned",   "arrived",   "starred",     "favorite",
        "left_out", "attention", "practised", "practiced", "favourite", "weekend_only"},
       "tick",
       "none"},
  });
}

// ---- the lists of a new tool -------------------------------------------------------

std::string list_names(const std::string& need) {
  const std::vector<std::string> needs{need, "a log of walks with the dog"};
  const std::vector<std::string> names = b::list_items_from_phrase(needs);
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
  return out.empty() ? "none" : out;
}

TEST(NewListWordLists, EachWordDoesWhatItsListSays) {
  // The rule's string is the answer as it stands, with no "none" put in for an empty one. The
  // start phrases expect Payments either way, so that row shows a start phrase doesn't leak into
  // the name. In "paymentsone row each" the last word doesn't cut the name, since " each " needs a
  // space after it.
  const auto second = [](const std::string& text) { return b::second_list_subject(text); };
  expect_cases({
      {"kListPhraseStarts",
       list_names,
       "{}books I have read",
       {"a table of ", "the table of ", "a list of ", "the list of ", "a log of ", "a register of "},
       "Books I have read|Walks",
       "none"},
      {"kListPhraseEnds",
       list_names,
       "a list of books{}authors",
       {" with ", ", ", ": ", " showing ", " where ", " that ", " for ", " by ", " in ", " on ", " from ", " to "},
       "Books|Walks",
       "Booksauthors|Walks"},
      {"kNotListNameWords",
       list_names,
       "a list of {} to buy",
       {"who", "how", "what", "when", "which", "where", "items", "things"},
       "none",
       "To buy|Walks"},
      // Taken off the front of what a second table holds.
      {"kSecondListStarts",
       second,
       "{}payments, one row each",
       {"a table of ", "a second table of ", "another table of ", "a table showing ", "a table with only ",
        "a separate table of ", "a list of ", "a log of ", "a new list of ", "a list for ", "a record of each "},
       "Payments",
       "Payments"},
      {"kSecondListEnds",
       second,
       "a table of payments{}one row each",
       {", ", ": ", " with ", " each with ", " each ", " that have ", " which have ", " in order", " and their "},
       "Payments",
       "Paymentsone row each"},
  });
}

TEST(ListViewWordLists, APlaceholderDescriptionIsReplaced) {
  const auto described = [](const std::string& description) {
    // The change starts with no description, so whatever is read from it afterwards was put there
    // by the rule. The old description goes in through the blueprint.
    quorvel::core::ToolChange tool;
    core::AppBlueprint current;
    current.description = description;
    b::title_from_request_if_blank(tool, current, "Bills to pay");
    return text_of(tool.description);
  };
  // "An empty page for now" is replaced although more words follow the placeholder. The new
  // description is the request with a full stop added, "Bills to pay.", while " for now" alone
  // leaves the change untouched and reads as none.
  expect_cases({{"kPlaceholderDescriptions",
                 described,
                 "{} for now",
                 {"An empty page", "Nothing built yet", "Blank canvas"},
                 "Bills to pay.",
                 "none"}});
}

// ---- a thing picked and its detail ---------------------------------------------------

std::string picked(const std::string& request) {
  const auto found = b::picked_thing_and_detail(request);
  // Both halves are checked at once, so a right thing with a wrong detail fails. The detail may
  // differ from the request's wording: "tap a plant to show its needs" gives plant/need, in the
  // singular.
  return found ? found->thing + "/" + found->detail : "none";
}

TEST(PickedThingWordLists, EachWordDoesWhatItsListSays) {
  // Where a thing is refused, the empty sentence answers and/rating: with nothing after "tap a",
  // the next word is taken as the thing. That shows the phrase is still understood and only the
  // word was turned down. Where both answers agree, as for the record fillers, the word is merely
  // passed over. The words name and date stand in both kNeverThingWords and kExcludedPickWords, so
  // these rows can't tell which list turned them away.
  expect_cases({
      {"kPickVerbs",
       picked,
       "{} a song and record a rating for it",
       {"tap", "pick", "click", "select", "choose"},
       "song/rating",
       "none"},
      {"kPickArticles",
       picked,
       "tap {} song and record a rating for it",
       {"a", "an", "one", "the"},
       "song/rating",
       "none"},
      {"kForPickVerbs",
       picked,
       "for the song i {} record a rating for it",
       {"select", "choose", "pick"},
       "song/rating",
       "none"},
      {"kNeverThingWords",
       picked,
       "tap a {} and record a rating for it",
       {"row", "day", "random", "name", "date", "card"},
       "none",
       "and/rating"},
      {"kExcludedPickWords",
       picked,
       "tap a {} and record a rating for it",
       {"details",  "detail", "notes",       "note",    "words",  "chords",  "photo",       "photos",    "picture",
        "pictures", "story",  "answer",      "answers", "method", "recipe",  "description", "recording", "recordings",
        "address",  "name",   "number",      "phone",   "map",    "weather", "summary",     "everyone",  "everything",
        "what",     "who",    "all",         "one",     "it",     "them",    "that",        "this",      "full",
        "whole",    "info",   "information", "text",    "lyrics", "meaning", "date"},
       "none",
       "and/rating"},
      // Never taken as the detail either.
      {"kExcludedPickWords",
       picked,
       "tap a song and record a {} for it",
       {"details",  "detail",      "notes",  "note",    "words",   "chords",  "photo",       "photos",    "picture",
        "pictures", "story",       "answer", "answers", "method",  "recipe",  "description", "recording", "recordings",
        "address",  "name",        "number", "phone",   "map",     "weather", "summary",     "everyone",  "everything",
        "what",     "who",         "all",    "one",     "them",    "that",    "this",        "full",      "whole",
        "info",     "information", "text",   "lyrics",  "meaning", "date"},
       "none",
       "none"},
      {"kRecordVerbs", picked, "tap a song and {} a rating for it", {"record", "add", "log"}, "song/rating", "none"},
      // Passed over between the record verb and the detail.
      {"kRecordFillers",
       picked,
       "tap a song and record {} rating for it",
       {"a", "an", "new", "the", "each", "todays", "another", "today's"},
       "song/rating",
       "song/rating"},
      {"kDetailLinks",
       picked,
       "tap a song and record a rating {} it",
       {"to", "for", "under", "against"},
       "song/rating",
       "none"},
      {"kLinkPronouns",
       picked,
       "tap a song and record a rating for {}",
       {"it", "him", "her", "them"},
       "song/rating",
       "none"},
      {"kLinkPointers",
       picked,
       "tap a song and record a rating for {} song",
       {"the", "this", "that"},
       "song/rating",
       "none"},
      {"kShowVerbs",
       picked,
       "tap a plant to {} its needs",
       {"see", "show", "list", "shows", "lists", "showing"},
       "plant/need",
       "none"},
      // Passed over between the show verb and the possessive.
      {"kShowSkipWords",
       picked,
       "tap a plant to show {} its needs",
       {"me", "us", "all", "only", "just"},
       "plant/need",
       "plant/need"},
      {"kShowPossessives",
       picked,
       "tap a plant to show {} needs",
       {"the", "its", "his", "her", "their", "each", "every"},
       "plant/need",
       "none"},
  });
}

}  // namespace
}  // namespace word_lists_lists
