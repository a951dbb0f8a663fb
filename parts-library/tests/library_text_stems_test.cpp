// The byte-length stemmer, word splitting and content words.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/library/stems.hpp"

namespace {

namespace library = quorvel::library;
using Stems = std::vector<std::string>;

TEST(StemWord, CaseTable) {
  struct Case {
    std::string word;
    std::string stem;
  };
  const std::vector<Case> cases = {
      {"organisation", "organ"},
      {"nationalization", "national"},
      {"comparisons", "compar"},
      {"statements", "state"},
      {"statement", "state"},
      {"payments", "payment"},
      {"payment", "payment"},  // seven bytes: "ment" needs eight
      {"creators", "creator"},
      {"calculated", "calculat"},
      {"generate", "gener"},
      {"meetings", "meet"},
      {"running", "runn"},
      {"walking", "walk"},
      {"houses", "hou"},  // "es", then the final "s" of a four-byte word
      {"expenses", "expen"},
      {"expense", "expen"},
      {"invoice", "invoic"},
      {"tasks", "task"},
      {"bus", "bus"},
      {"cafés", "café"},
      {"sightseeing", "sights"},  // three passes at most
      {"cats", "cat"},
      {"case", "case"},  // "e" needs six bytes
      {"ies", "ies"},    // three bytes: never changed
      {"", ""},
      {"s", "s"},
      {"ation", "ation"},
      {"isons", "ison"},        // five bytes: only the final "s"
      {"poisons", "poison"},    // "isons" needs nine bytes
      {"to-do", "to-do"},
      {"Walking", "Walk"},      // no lower-casing
      {"résumés", "résumé"},    // "é" ends in a non-ASCII byte, so no "e" is cut
  };
  for (const auto& c : cases) EXPECT_EQ(library::stem_word(c.word), c.stem) << "word: " << c.word;
}

TEST(AlphanumericWords, CutsAtEveryNonWordCharacter) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(library::alphanumeric_words("to-do list, 2nd  try"), (Words{"to", "do", "list", "2nd", "try"}));
  EXPECT_EQ(library::alphanumeric_words("  ...  "), Words{});
  EXPECT_EQ(library::alphanumeric_words(""), Words{});
  EXPECT_EQ(library::alphanumeric_words("naïve café½ x_y"), (Words{"naïve", "café½", "x", "y"}));
  EXPECT_EQ(library::alphanumeric_words("日本語のテキスト"), (Words{"日本語のテキスト"}));
  EXPECT_EQ(library::alphanumeric_words("a🙂b\xff"
                                        "c"),
            (Words{"a", "b", "c"}));
}

TEST(StemmedWordsLower, LowerCasesAndKeepsEveryWord) {
  EXPECT_EQ(library::stemmed_words_lower("To-do Lists of the Houses"), (Stems{"to", "do", "list", "of", "the", "hou"}));
  EXPECT_EQ(library::stemmed_words_lower("ÜBER Meetings"), (Stems{"über", "meet"}));
}

TEST(ContentWordStems, CaseTable) {
  struct Case {
    std::string text;
    Stems stems;
  };
  const std::vector<Case> cases = {
      {"dog walking round", {"dog", "walk", "round"}},
      {"book club reading list", {"book", "club", "read", "list"}},
      {"the and for", {}},
      {"it is up to me", {}},
      {"", {}},
      {"tasks task tasking", {"task"}},                          // one stem, first place
      {"expenses, expense; expen", {"expen"}},
      {"which of your things", {"thing"}},
      {"The cat", {"The", "cat"}},                                // stop words are compared exactly
      {"éé ab abc", {"éé", "abc"}},                               // lengths are bytes
      {"walking-tour with friends", {"walk", "tour", "friend"}},
  };
  for (const auto& c : cases) EXPECT_EQ(library::content_word_stems(c.text), c.stems) << "text: " << c.text;
}

}  // namespace

namespace {

TEST(AllNameWordsIn, KeptNameStemsMustAllBeInTheText) {
  struct Case {
    std::string name;
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"To-do list", "my lists", true},              // "to" and "do" are too short to count
      {"Go to it", "go to it", false},               // no name word is kept
      {"Budget and Bills", "bills for the budget", true},  // "and" is never required
      {"Budget and Bills", "the budget", false},
      {"Meeting Notes", "NOTES from meetings", true},
      {"Meeting Notes", "", false},
      {"", "anything", false},
      {"Invoice", "invoices", true},
      {"Invoice", "invoiced", true},   // both stem to "invoic"
      {"Invoice list", "invoice", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library::all_name_words_in(c.name, c.text), c.expected) << c.name << " / " << c.text;
  }
}

TEST(CharsEq, ComparesCharactersNotBytes) {
  EXPECT_TRUE(library::chars_eq("groceries", 5, "grocer", 5));
  EXPECT_FALSE(library::chars_eq("groceries", 5, "grow", 5));
  EXPECT_TRUE(library::chars_eq("ééééé-a", 5, "ééééé-b", 5));
  EXPECT_FALSE(library::chars_eq("éééé", 5, "éééée", 5));
  EXPECT_TRUE(library::chars_eq("abc", 5, "abcdef", 3));
  EXPECT_FALSE(library::chars_eq("abc", 5, "abcdef", 4));
  EXPECT_TRUE(library::chars_eq("", 0, "xyz", 0));
}

}  // namespace
