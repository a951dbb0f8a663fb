// Rewrite rules and route filters over the model's tool changes, column kind
// corrections, and list differences with the covered-ask notes.

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/words/change_rewrites.hpp"
#include "quorvel/builder/words/kind_corrections.hpp"
#include "quorvel/builder/words/list_differences.hpp"
#include "quorvel/builder/words/route_filters.hpp"

namespace words_test {
namespace {

namespace b = quorvel::builder;
using quorvel::core::WidgetNode;

// The rewrites edit a vector of changes in place, so the parsed JSON array is copied element by
// element into one the test owns.
std::vector<Value> changes(std::string_view array) {
  const Value v = J(array);
  return std::vector<Value>(v.begin(), v.end());
}

// Wrapping the changes back into one Value lets a test compare the whole list as a single string,
// which also pins the order of the changes. Keys come out in alphabetical order, so expected
// strings must be written that way.
std::string text(const std::vector<Value>& values) {
  return compact(Value(values));
}

TEST(ChangeRewrites, FlagRequestGoesToTheTable) {
  // Lists a and c each hold a grid that must be passed over: "only" already has an only setting
  // and stands before ga, and gl is locked. That leaves ga for list a, gb for list b and nothing
  // for list c.
  const std::vector<WidgetNode> parts = {part("only", "data.grid", "", R"({"only":[]})", "a"),
                                         part("ga", "data.grid", "", "{}", "a"), part("gb", "data.grid", "", "{}", "b"),
                                         part("gl", "data.grid", "", R"({"locked":true})", "c")};
  // One call rewrites one change. The change for c stays because its grid is locked, the one for a
  // becomes a change to ga, and the one for b stays although gb is open.
  auto list = changes(R"([{"change":"add_column","list":"c","words":"x"},
                          {"change":"add_column","list":"a","words":"x"},
                          {"change":"add_column","list":"b","words":"x"}])");
  bool rewritten = false;
  // The line breaks and run of spaces check that the request is squeezed to single spaces when it
  // replaces the column's words.
  const std::string request = "Mark the ones that are over $50\n\n   please";
  b::flag_request_column_to_grid_change(list, parts, request, rewritten);
  EXPECT_TRUE(rewritten);
  EXPECT_EQ(text(list),
            R"([{"change":"add_column","list":"c","words":"x"},)"
            R"({"change":"change_part","list":"none","part":"ga","words":"Mark the ones that are over $50 please"},)"
            R"({"change":"add_column","list":"b","words":"x"}])");
  // The flag is still true from the first call, and the change for b is left alone even though gb
  // could take it. The flag therefore carries over from one call to the next.
  auto again = changes(R"([{"change":"add_column","list":"b"}])");
  b::flag_request_column_to_grid_change(again, parts, request, rewritten);
  EXPECT_EQ(text(again), R"([{"change":"add_column","list":"b"}])");
  // A flag that starts out false leaves the wording as the reason for no rewrite: "in blue"
  // compares the rows with nothing.
  bool fresh = false;
  b::flag_request_column_to_grid_change(again, parts, "mark the ones in blue", fresh);
  EXPECT_FALSE(fresh);
  // The marking word is found in any case and at the start, at the end before a full stop, or
  // between commas without spaces.
  EXPECT_TRUE(b::asks_to_mark_rows_by_comparison("Flag anyone who's LATE"));
  EXPECT_TRUE(b::asks_to_mark_rows_by_comparison("Anything older than a week, flag."));
  EXPECT_TRUE(b::asks_to_mark_rows_by_comparison("Over budget,flag,please"));
}

TEST(ChangeRewrites, WorkOutBecomesColumn) {
  const std::vector<WidgetNode> parts = {part("g", "data.grid", "Sales", "{}", "sales")};
  struct Case {
    std::string words;
    std::string expected;  // the new words, or "" when the change passes
  };
  // Words after the opening are cut down to the figure asked for: "price of each row, rounded"
  // leaves "price", and "cost of fuel" leaves "cost fuel". When no figure is left, as in "work out
  // rows" or "work out the", the change must pass through untouched.
  for (const Case& c :
       {Case{"Work out the price of each row, rounded", "price"},
        Case{"work out the cost for the hours we need per job", "cost hours per"},
        Case{"show the total spent on food", "total spent on food"}, Case{"show the cost of fuel", "cost fuel"},
        Case{"show the costing", "cost ing"}, Case{"work out the first ones", ""}, Case{"work out rows", ""},
        Case{"work out the", ""}, Case{"tidy the table", ""}}) {
    Value change{{"change", "change_part"}, {"list", "none"}, {"part", "g"}, {"words", c.words}};
    std::vector<Value> list{change};
    b::count_request_to_column(list, parts);
    // A rewritten change names no part any more. Its list comes from the part it pointed at, so g
    // on "sales" gives list "sales" and part "none".
    const Value expected =
        c.expected.empty()
            ? change
            : Value{{"change", "add_column"}, {"list", "sales"}, {"part", "none"}, {"words", c.expected}};
    EXPECT_EQ(text(list), text(std::vector<Value>{expected})) << c.words;
  }
  // A change that is already add_column stays as it is, even with a known part and words that
  // would otherwise be rewritten.
  auto column = changes(R"([{"change":"add_column","part":"g","words":"work out the tax"}])");
  const std::string before = text(column);
  b::count_request_to_column(column, parts);
  EXPECT_EQ(text(column), before);
}

TEST(ChangeRewrites, ShowOnlyGoesToTheLinkedTable) {
  // The detail part shows rows of jobs through its per_row link, and two grids show that list. The
  // locked one comes first, so taking the first grid on the list would give the wrong answer. The
  // card's link names "none", which leads to no grid.
  const std::vector<WidgetNode> parts = {
      part("detail", "data.detail", "", R"({"link":{"kind":"per_row","list":"jobs"}})"),
      part("locked", "data.grid", "", R"({"locked":true})", "jobs"), part("open", "data.grid", "", "{}", "jobs"),
      part("card", "data.card", "", R"({"link":{"kind":"per_row","list":"none"}})")};
  // The change for detail moves to "open" and keeps its words with their capitals. The card's
  // change has no linked list to follow, and the last change already points at the open grid, so
  // both stay.
  auto list = changes(R"([{"change":"change_part","part":"detail","words":"Only The Ones Left"},
                          {"change":"change_part","part":"card","words":"show only late"},
                          {"change":"change_part","part":"open","words":"show only late"}])");
  b::show_only_request_to_filter(list, parts, "Please, just ...");
  EXPECT_EQ(text(list), R"([{"change":"change_part","list":"none","part":"open","words":"Only The Ones Left"},)"
                        R"({"change":"change_part","part":"card","words":"show only late"},)"
                        R"({"change":"change_part","part":"open","words":"show only late"}])");
  // Here the change says just "late", and it is the request that asks for some of the rows. The
  // curly apostrophe in "that’s" must be read as well as a straight one.
  auto by_request = changes(R"([{"change":"change_part","part":"detail","words":"late"}])");
  b::show_only_request_to_filter(by_request, parts, "the ones that’s late");
  EXPECT_EQ(by_request[0].at("part"), "open");
}

TEST(ChangeRewrites, CountPerGroupBecomesPart) {
  const std::vector<WidgetNode> parts = {part("one", "data.grid", "Single", R"({"columns":["region"]})"),
                                         part("g", "data.grid", "Sales", R"({"columns":["name","region","amount"]})")};
  struct Case {
    std::string words;
    std::string request;
    bool rewritten;
  };
  // Underscores, leading spaces and capitals in the words make no difference, and "regions" still
  // finds the region column. No rewrite follows when the words ask for a sum, when the group is
  // the name column, or when "regional" merely begins with a column's name.
  for (const Case& c :
       {Case{"number_of sales", "how many in each region, please", true},
        Case{"  Count of sales", "sales for each regions", true}, Case{"count of sales", "sales for each name", false},
        Case{"sum of sales", "in each region", false}, Case{"number of sales", "in each regional", false}}) {
    std::vector<Value> list{Value{{"change", "add_column"}, {"list", "sales"}, {"words", c.words}}};
    b::count_by_request_to_part(list, parts, c.request);
    EXPECT_EQ(list[0].at("change") == "add_part", c.rewritten) << c.words << " / " << c.request;
    // Both ways of asking end in the same words, because the count is phrased anew from "sales"
    // and "region" and not copied from the change.
    if (c.rewritten) {
      EXPECT_EQ(list[0].at("words"), "a count of sales by region");
    }
  }
}

TEST(RouteFilters, RemovedChanges) {
  struct Case {
    const char* change;
    // Expected answers of the four filters, in the order they are called below; tap belongs to
    // is_part_or_column_change. One change can match several filters.
    bool tap, voice, wheel, distance;
  };
  // The kind of change counts as well as its words: "voice notes" is no voice request on
  // change_part, and "record distance" is no distance request on remove_column. "My notebook" does
  // match, so "note" may be the start of a longer word. Rows without words or without a change
  // kind check that missing keys are tolerated.
  for (const Case& c : {
           Case{R"({"change":"add_list","words":"my notebook"})", false, true, false, false},
           Case{R"({"change":"change_part","words":"voice notes"})", true, false, false, false},
           Case{R"({"change":"add_part","words":"the CHANCE"})", true, false, false, false},
           Case{R"({"change":"add_part","part":"w1","words":"x"})", true, false, true, false},
           Case{R"({"change":"add_column","words":"running total"})", true, false, false, true},
           Case{R"({"change":"add_column","words":"slice size"})", true, false, true, false},
           Case{R"({"change":"remove_column","words":"record distance"})", false, false, false, false},
           Case{R"({"change":"add_column"})", true, false, false, false},
           Case{R"({"part":"w1"})", false, false, true, false},
       }) {
    const Value change = J(c.change);
    EXPECT_EQ(b::is_part_or_column_change(change), c.tap) << c.change;
    EXPECT_EQ(b::is_voice_note_request(change), c.voice) << c.change;
    // A change aimed at the wheel's own part, w1, matches whatever its words are, even with no
    // change kind. Other changes need wheel words, such as "slice size".
    EXPECT_EQ(b::is_wheel_slice_request(change, "w1"), c.wheel) << c.change;
    EXPECT_EQ(b::is_distance_request(change), c.distance) << c.change;
  }
}

TEST(KindCorrections, FixColumnHolds) {
  struct Case {
    const char* column;
    const char* fixed;
  };
  // Where the telling word stands decides the kind. "Before photo" becomes a photo but "Photo of
  // receipt" stays text, and "Bills paid" becomes a tick while "Date paid" and "Paid on time" do
  // not. A kind such as money is kept, whereas a missing or non-string one is filled in if the
  // name tells. A column that is not an object passes through unchanged.
  for (const Case& c :
       {Case{R"({"name":"Photo","holds":"text"})", R"({"holds":"photo","name":"Photo"})"},
        Case{R"({"name":"Before photo","holds":"text"})", R"({"holds":"photo","name":"Before photo"})"},
        Case{R"({"name":"Photo of receipt","holds":"text"})", R"({"holds":"text","name":"Photo of receipt"})"},
        Case{R"({"name":"Paid","holds":"text"})", R"({"holds":"tick","name":"Paid"})"},
        Case{R"({"name":"Has ticket","holds":"text"})", R"({"holds":"tick","name":"Has ticket"})"},
        Case{R"({"name":"Bills paid","holds":"text"})", R"({"holds":"tick","name":"Bills paid"})"},
        Case{R"({"name":"Date paid","holds":"text"})", R"({"holds":"text","name":"Date paid"})"},
        Case{R"({"name":"Paid on time","holds":"text"})", R"({"holds":"text","name":"Paid on time"})"},
        Case{R"({"name":"Day of week","holds":"number"})", R"({"holds":"text","name":"Day of week"})"},
        Case{R"({"name":"Days left","holds":"number"})", R"({"holds":"number","name":"Days left"})"},
        Case{R"({"name":"Photo","holds":"money"})", R"({"holds":"money","name":"Photo"})"},
        Case{R"({"name":"Photo"})", R"({"holds":"photo","name":"Photo"})"},
        Case{R"({"name":"Notes","extra":1})", R"({"extra":1,"name":"Notes"})"},
        Case{R"({"name":"Sent","holds":5})", R"({"holds":"tick","name":"Sent"})"}, Case{R"("Photo")", R"("Photo")"}}) {
    std::vector<Value> columns{J(c.column)};
    b::fix_column_holds(columns);
    EXPECT_EQ(compact(columns[0]), c.fixed) << c.column;
  }
}

TEST(KindCorrections, ColumnFilters) {
  // The last argument names the columns under question and the one before it those to keep. Notes
  // is not in question and stays, Total is wanted, and both Cost entries go. Names match whatever
  // their case.
  auto columns = changes(R"([{"name":"Notes"},{"name":"Total"},{"name":"Cost"},{"name":"Cost"}])");
  b::keep_wanted_columns(columns, Texts{"total"}, Texts{"total", "cost"});
  EXPECT_EQ(text(columns), R"([{"name":"Notes"},{"name":"Total"}])");
  // With both lists empty no column is in question, so nothing is removed.
  b::keep_wanted_columns(columns, {}, {});
  EXPECT_EQ(columns.size(), 2U);

  // The word total counts at either end of a name, so grand_total and total_cost go and price
  // stays. The flag switches the filter on; with false all three remain.
  std::vector<b::ColumnSpec> specs{{"grand_total", "money"}, {"price", "money"}, {"total_cost", "money"}};
  b::columns_without_total_names(specs, false);
  EXPECT_EQ(specs.size(), 3U);
  b::columns_without_total_names(specs, true);
  EXPECT_EQ(specs, (std::vector<b::ColumnSpec>{{"price", "money"}}));
}

TEST(ListDifferences, Filters) {
  // Filtering does not remove duplicates: "b" is listed and "c" is given, but both copies of "a"
  // survive in their places.
  Texts texts{"a", "b", "c", "a"};
  b::texts_not_listed_nor_given(texts, Texts{"b"}, "c");
  EXPECT_EQ(texts, (Texts{"a", "a"}));

  const Texts names{"a", "b", "c", "d"};
  // The caller owns the position, and each call moves it past the column it returns. That lets the
  // loop go on to "d" after "b" and then end; resetting it inside the loop would find "b" again
  // forever.
  std::size_t pos = 0;
  Texts neither;
  while (auto next = b::next_column_in_neither(names, pos, Texts{"a"}, Texts{"c"})) neither.emplace_back(*next);
  EXPECT_EQ(neither, (Texts{"b", "d"}));

  Texts more{"x", "y", "z"};
  b::texts_in_neither_lists_b(more, Views{"x"}, Texts{"z"});
  EXPECT_EQ(more, (Texts{"y"}));

  const std::vector<b::ResultFigure> results = {{"tax", "Tax", "", "", std::nullopt},
                                                {"tip", "Tip", "", "", std::nullopt}};
  // A key stays if it belongs to a result and is not listed. "tip" is listed and "rent" is no
  // result, which leaves "tax".
  Texts keys{"tax", "tip", "rent"};
  b::result_keys_not_listed(keys, Texts{"tip"}, results);
  EXPECT_EQ(keys, (Texts{"tax"}));
  // With no results at all, no key can belong to one, so even an unlisted key is dropped.
  Texts none{"tax"};
  b::result_keys_not_listed(none, {}, {});
  EXPECT_TRUE(none.empty());

  std::vector<b::TextTriple> records{{"a", "1", "2"}, {"b", "3", "4"}};
  b::records_with_first_text_not_listed(records, Texts{"a"});
  EXPECT_EQ(records, (std::vector<b::TextTriple>{{"b", "3", "4"}}));
  // Pairs are added at the end of the records, with the given text put in front: "t" and ("p",
  // "q") give ("t", "p", "q").
  b::triples_with_given_text(std::vector<std::pair<std::string, std::string>>{{"p", "q"}}, "t", records);
  EXPECT_EQ(records.back(), (b::TextTriple{"t", "p", "q"}));

  const std::vector<std::optional<std::string>> optional_texts{std::nullopt, "a", "b"};
  pos = 0;
  // The empty entry and the listed "a" are skipped. The next call starts after "b" and finds
  // nothing, which shows that the position moved.
  EXPECT_EQ(b::next_new_text(optional_texts, pos, Texts{"a"}), "b");
  EXPECT_EQ(b::next_new_text(optional_texts, pos, Texts{"a"}), std::nullopt);
  pos = 0;
  EXPECT_EQ(b::next_new_text({}, pos, {}), std::nullopt);

  pos = 0;
  // The third argument limits the search: 0 finds nothing although there are results, and 9 is
  // accepted although there are two. The text returned is the key "tip", not the title "Tip".
  EXPECT_EQ(b::next_name_not_listed(results, pos, 0, {}), std::nullopt);
  pos = 0;
  EXPECT_EQ(b::next_name_not_listed(results, pos, 9, Texts{"tax"}), "tip");
  EXPECT_EQ(b::next_name_not_listed(results, pos, 9, Texts{"tax"}), std::nullopt);
}

// The notes a new tool gets on asks it cannot meet are the ones a covered
// ask takes away: each opens as the covering reads it.
TEST(ListDifferences, TheNotesOnUnmetAsksAreTheOnesACoveredAskTakesAway) {
  const Texts written = b::notes_for_unmet_asks(
      "Remind me when the rent is due, work out who pays what, look up the prices and write a letter to each");
  const std::string remind(b::kRemindersNote), work_out(b::kWorkOutNote), look_up(b::kLookUpNote),
      writing(b::kWritingNote);
  // The cases below start from these notes, so a mismatch here ends the test.
  ASSERT_EQ(written, (Texts{remind, work_out, look_up, writing}));
  struct Case {
    b::CoveredAsks facts;
    Texts kept;
  };
  // Each fact takes away the notes it answers. Workings cover the work-out note, a warning on a
  // result covers the reminder, and a changed tool covers all but the reminder.
  for (const Case& c : {Case{{}, written}, Case{{.has_workings = true}, Texts{remind, look_up, writing}},
                        Case{{.warns_on_result = true}, Texts{work_out, look_up, writing}},
                        Case{{.changed_tool = true}, Texts{remind}}}) {
    Texts kept = written;
    b::notes_without_covered_asks(kept, c.facts);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(ListDifferences, CoveredAsksAndAddOne) {
  // The notes are built from the openings with different endings, so matching must go by how a
  // note begins. The last two texts do not carry a full opening and must survive every case.
  const Texts notes{std::string(b::kWorkOutAskOpening) + " for you.",
                    std::string(b::kLookUpAskOpening) + ".",
                    std::string(b::kWritingAskOpening) + ".",
                    std::string(b::kRemindAskOpening) + ".",
                    "You asked for",
                    "Something else"};
  struct Case {
    b::CoveredAsks facts;
    Texts kept;
  };
  for (const Case& c :
       {Case{{}, notes}, Case{{.has_workings = true}, Texts{notes[1], notes[2], notes[3], notes[4], notes[5]}},
        Case{{.warns_on_time = true}, Texts{notes[0], notes[1], notes[2], notes[4], notes[5]}},
        Case{{.changed_tool = true}, Texts{notes[3], notes[4], notes[5]}}}) {
    Texts kept = notes;
    b::notes_without_covered_asks(kept, c.facts);
    EXPECT_EQ(kept, c.kept);
  }
  const std::vector<Value> actions =
      changes(R"([{"do":"tally","by":-1},{"do":"set","to":"+2"},{"do":"tally","by":2}])");
  // Any tally that goes up counts, so a step of 2 is found. The tally by -1 and the set to "+2"
  // are passed over, and the first two actions alone give nothing.
  EXPECT_EQ(b::first_add_one_action(actions), J(R"({"do":"tally","by":2})"));
  EXPECT_EQ(b::first_add_one_action(std::span(actions).first(2)), std::nullopt);
}

}  // namespace
}  // namespace words_test
