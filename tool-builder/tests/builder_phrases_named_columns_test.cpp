// A request's words tied to columns: the one figure column a phrase names,
// the subject of "a table of …", the short list of library parts, and the
// kind of an added column.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/named_columns.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/library.hpp"

namespace {

namespace builder = quorvel::builder;
namespace library = quorvel::library;
using Value = quorvel::core::json::Value;
using phrases_test::column;

// A column is returned only when it is the single one of figures that the phrase can mean. A
// singular word reaches a plural name, so "sale" finds sales_total.
TEST(ColumnsNamedByWords, TheOneFigureColumnAPhraseSpeaksOf) {
  const std::vector<Value> sales{column("sales_total", "number"), column("visits", "number")};
  EXPECT_EQ(builder::columns_named_by_words("total sales this month", sales), std::nullopt);
  EXPECT_EQ(builder::columns_named_by_words("average sale", sales), "sales_total");
  // "Spend" fits both names, and the exact match does not win over spend_limit; two candidates
  // give no answer.
  EXPECT_EQ(builder::columns_named_by_words(
                "spend", std::vector<Value>{column("spend", "money"), column("spend_limit", "number")}),
            std::nullopt);
  // A counting phrase can lead to a column of counts: "visit" finds visit_count.
  EXPECT_EQ(builder::columns_named_by_words("how many times did we visit",
                                            std::vector<Value>{column("visit_count", "number")}),
            "visit_count");
  // The counting phrase asks about visits, which is text and holds no figures. The answer stays
  // empty instead of falling back on the money column that the phrase also names.
  EXPECT_EQ(builder::columns_named_by_words("how many visits and what spend",
                                            std::vector<Value>{column("spend", "money"), column("visits", "text")}),
            std::nullopt);
  EXPECT_EQ(builder::columns_named_by_words("spend number of", std::vector<Value>{column("spend", "money")}),
            "spend");  // "number of" at the very end is no counting phrase
  // A text column is never the answer here, even when the phrase gives its exact name.
  EXPECT_EQ(builder::columns_named_by_words("the notes", std::vector<Value>{column("notes", "text")}), std::nullopt);
}

TEST(TablePhraseParts, TheSubjectOfATable) {
  const struct {
    std::string_view phrase;
    std::optional<std::string> title;
  } cases[] = {
      {"A table of birthdays with names", "Birthdays"},
      {"the table of my books, sorted by author", "Books"},
      {"table of things to buy for the party", "Things to buy"},
      {"a table of contents", std::nullopt},
      {"a table of jobs by status", std::nullopt},
      {"a table of very many small things", std::nullopt},
      {"tables of scores", std::nullopt},
      {"A TABLE OF \u0130zmir Trips WITH dates", "\u0130zmir Trips"},
      {"a table of \"dogs\"", "Dogs"},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::table_phrase_parts(c.phrase), c.title) << c.phrase;
}

TEST(LibraryPartsForWords, OfferedPartsMixedWithFoundOnes) {
  const library::PartsLibrary& parts = library::parts_library();
  std::vector<const library::Part*> marked;
  std::vector<const library::Part*> unmarked;
  // The pointers refer to entries of the library itself, so the comparisons below are by identity
  // and not by content.
  for (const library::Part& part : parts.parts) (part.core ? marked : unmarked).push_back(&part);
  // The test takes up to 10 unmarked parts from the front, and the iterator arithmetic below would
  // run past the end of a shorter list.
  ASSERT_GE(unmarked.size(), 12u);
  std::vector<const library::Part*> offered(unmarked.begin(), unmarked.begin() + 4);
  // Without words there is nothing to search for, so the offered list comes back as it was, in the
  // same order.
  EXPECT_EQ(builder::library_parts_for_words(offered, {}), offered);

  const std::vector<std::string> words{"recipe", "ingredients"};
  const auto answer = builder::library_parts_for_words(offered, words);
  // n = 10 less the marked ones offered (none): the first 7 of the 4
  // unmarked offered, then found parts until 10 unmarked stand.
  ASSERT_GE(answer.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(answer[i], offered[i]);
  EXPECT_LE(answer.size(), 10u);
  // A part that is both offered and found by the words must appear once only.
  for (std::size_t i = 0; i < answer.size(); ++i)
    for (std::size_t j = i + 1; j < answer.size(); ++j) EXPECT_NE(answer[i]->id, answer[j]->id);

  // Taking 4 marked parts needs at least 4 in the library; with fewer, this half is passed over.
  if (marked.size() >= 4) {
    std::vector<const library::Part*> with_marked(unmarked.begin(), unmarked.begin() + 10);
    with_marked.insert(with_marked.end(), marked.begin(), marked.begin() + 4);
    const auto six = builder::library_parts_for_words(with_marked, words);
    // n is 6: the first 4 unmarked offered, 2 found or offered, then the 4
    // marked ones at the end.
    ASSERT_EQ(six.size(), 10u);
    // Positions 4 and 5 are left unchecked, since an offered or a found part may fill them.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(six[i], with_marked[i]);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(six[6 + i], marked[i]);
  }
}

TEST(ColumnKindFromWords, TheWordsAroundTheName) {
  const struct {
    std::string_view words, name;
    // When false, the name can settle the kind by itself: "Arrived" gives a tick although the
    // words say nothing, while "Status" gives none. When true, only the words count.
    bool whole;
    std::optional<std::string> kind;
  } cases[] = {
      {"add paid so i can tick who has paid", "Paid", false, "tick"},
      {"add a score out of 10", "Score", false, "number"},
      {"add a notes column to describe the visit", "Notes", false, std::nullopt},
      {"anything else", "Arrived", false, "tick"},
      {"anything else", "Status", false, std::nullopt},
      {"tick whether it came", "Status", true, "tick"},
      {"mark it", "Status", true, std::nullopt},  // without the name, only " tick" and "whether " count
      {"add \u2018how many\u2019 guests", "Guests", false, "number"},
      {"add due_date", "due_date", false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(builder::column_kind_from_words(c.words, c.name, c.whole), c.kind) << c.words << " / " << c.name;
}

}  // namespace
