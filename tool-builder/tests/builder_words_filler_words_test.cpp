// Filler-word filters and the small word tests and forms of the word layer.

#include <gtest/gtest.h>

#include <chrono>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/words/filler_words.hpp"

namespace {

namespace b = quorvel::builder;
using words_test::Views;

struct FilterCase {
  const char* name;
  // A plain function pointer, so a filter must take the word alone; one with a second argument
  // needs a wrapper such as captured below.
  bool (*filter)(std::string_view);
  std::string_view word;
  bool kept;
};

class FillerFilters : public testing::TestWithParam<FilterCase> {};

TEST_P(FillerFilters, KeepOrDrop) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(c.filter(c.word), c.kept) << c.name << " on '" << c.word << "'";
}

bool captured(std::string_view word) {
  return b::is_not_captured_word(word, b::kNumberNameCapturedWords);
}

// True means the word carries meaning and is kept. The filters differ in how they treat capitals:
// "Today", "I" and "These" get past the counter, row sum and change filters, while the determiner
// filters drop "Every", "EACH" and "THE". The short determiner filter lets "each" through. The
// empty word is kept by the counter filter but dropped by captured.
INSTANTIATE_TEST_SUITE_P(Words, FillerFilters,
                         testing::Values(FilterCase{"counter", b::is_not_counter_filler_word, "today's", false},
                                         FilterCase{"counter", b::is_not_counter_filler_word, "Today", true},
                                         FilterCase{"counter", b::is_not_counter_filler_word, "", true},
                                         FilterCase{"counter", b::is_not_counter_filler_word, "laps", true},
                                         FilterCase{"row sum", b::is_not_row_sum_filler_word, "i", false},
                                         FilterCase{"row sum", b::is_not_row_sum_filler_word, "I", true},
                                         FilterCase{"state", b::is_not_state_filler_word, "already", false},
                                         FilterCase{"change", b::is_not_change_filler_word, "this", false},
                                         FilterCase{"change", b::is_not_change_filler_word, "These", true},
                                         FilterCase{"date", b::is_not_date_filler_word, "date", false},
                                         FilterCase{"determiner", b::is_not_determiner_word, "Every", false},
                                         FilterCase{"determiner", b::is_not_determiner_word, "EACH", false},
                                         FilterCase{"determiner", b::is_not_determiner_word, "İs", true},
                                         FilterCase{"short determiner", b::is_not_determiner_word_short, "each", true},
                                         FilterCase{"short determiner", b::is_not_determiner_word_short, "THE", false},
                                         FilterCase{"particle", b::is_not_particle_word, "away", false},
                                         FilterCase{"particle", b::is_not_particle_word, "On", true},
                                         FilterCase{"captured", captured, "per", false},
                                         FilterCase{"captured", captured, "price", true},
                                         // An empty piece (from a doubled "_") carries no meaning.
                                         FilterCase{"captured", captured, "", false}));

TEST(WordTests, HasWordStartAndCleanSearchWords) {
  // "boo" is refused although it stands alone and also begins "boom". "book" is accepted at the
  // start of "bookings" but not inside "ebooks".
  EXPECT_FALSE(b::has_word_start("boo", " boo boom "));
  EXPECT_TRUE(b::has_word_start("book", " my bookings "));
  EXPECT_FALSE(b::has_word_start("book", " ebooks "));

  struct Case {
    std::string_view text;
    bool clean;
  };
  // The second text is 25 plain letters and is refused for its length. An underscore, apostrophe
  // or full stop is refused too; hyphens, spaces, digits and letters of other scripts pass.
  for (const Case& c : {Case{"", false}, Case{"abcdefghijklmnopqrstuvwxy", false}, Case{"snake_case", false},
                        Case{"don't", false}, Case{"end.", false}, Case{"café", true}, Case{"well-being", true},
                        Case{"room 12", true}, Case{"٣٤ ديسمبر", true}, Case{"ßtraße", true}})
    EXPECT_EQ(b::is_clean_search_word(c.text), c.clean) << c.text;
}

TEST(WordForms, OptionalTexts) {
  EXPECT_EQ(b::first_word_not_filler("the new  days kitchen jobs"), "kitchen");
  EXPECT_EQ(b::first_word_not_filler("another new"), std::nullopt);
  EXPECT_EQ(b::first_word_not_filler(std::nullopt), std::nullopt);

  EXPECT_EQ(b::text_after_phrase("call it ", "please call it weekly"), "weekly");
  // An empty result means the phrase ends the text; a missing phrase gives nullopt, so the two
  // stay apart.
  EXPECT_EQ(b::text_after_phrase("weekly", "please call it weekly"), "");
  EXPECT_EQ(b::text_after_phrase("rename", "call it weekly"), std::nullopt);

  EXPECT_EQ(b::singular_word("companies"), "company");
  // The rules work on spelling alone and need not give real words: "ies" becomes "y", otherwise
  // trailing s letters go, which takes "boxes" to "boxe" and "ss" to nothing. Capitals are left
  // alone.
  EXPECT_EQ(b::singular_word("series"), "sery");
  EXPECT_EQ(b::singular_word("boxes"), "boxe");
  EXPECT_EQ(b::singular_word("ss"), "");
  EXPECT_EQ(b::singular_word("BOSS"), "BOSS");
  EXPECT_EQ(b::without_trailing_s("glasses"), "glasse");
  EXPECT_EQ(b::without_trailing_s(std::nullopt), std::nullopt);

  EXPECT_EQ(b::upper_first_letter(U'ß', "e"), "SSe");
  EXPECT_EQ(b::upper_first_letter(U'ς', "x"), "Σx");
  EXPECT_EQ(b::upper_first_letter(std::nullopt, "rest"), std::nullopt);

  // Trimming stops at the first letter or digit from either end, so the sign inside "Café №5"
  // survives. Text with neither comes back empty, not as nullopt.
  EXPECT_EQ(b::opt_text_trimmed_alnum("  «Café №5!» "), "Café №5");
  EXPECT_EQ(b::opt_text_trimmed_alnum("?!"), "");
  EXPECT_EQ(b::opt_text_owned(std::string_view("x")), std::string("x"));
  EXPECT_EQ(b::non_blank_text("\u00a0\t "), std::nullopt);
  EXPECT_EQ(b::non_blank_text(" a "), " a ");
  EXPECT_EQ(b::text_unless_same("a", "a"), std::nullopt);
  EXPECT_EQ(b::text_unless_same("a", std::nullopt), "a");
  EXPECT_EQ(b::text_unless_same("a", "b"), "a");
}

TEST(WordForms, ClippedNoteCountsCharacters) {
  const std::string long_text(400, 'x');
  // Text and note have separate limits: 400 characters are cut to 300, and the note's 250 to 200.
  const std::string note(250, 'e');
  const auto clipped = b::clipped_text_with_note(std::string_view(note), long_text);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(*clipped, std::string(300, 'x') + " (" + std::string(200, 'e') + ")");
  std::string two_byte;
  for (int i = 0; i < 310; ++i) two_byte += "é";
  // Each é takes two bytes in UTF-8, so 300 characters are 600 bytes, and " (n)" adds 4, which
  // makes 604. Counting bytes would cut the text at half that.
  EXPECT_EQ(b::clipped_text_with_note("n", two_byte)->size(), 300U * 2 + 4);
  EXPECT_EQ(b::clipped_text_with_note(std::nullopt, "text"), std::nullopt);
}

TEST(WordForms, DatesSizesAndUnits) {
  using namespace std::chrono;
  EXPECT_EQ(b::format_iso_date(year_month_day{year{2027}, month{5}, day{3}}), "2027-05-03");
  EXPECT_EQ(b::format_width_by_depth(3, 4, "m"), "3 by 4 m");
  EXPECT_EQ(b::format_width_by_depth(2.5, 4.0, "ft"), "2.5 by 4 ft");
  EXPECT_EQ(b::format_width_by_depth(3, 4, std::nullopt), std::nullopt);

  struct Case {
    std::optional<std::string_view> unit;
    std::string_view text;
    std::optional<std::string> expected;
  };
  // A unit needs to stand as its own word: "120cm" gives none, and "left" does not count for its
  // "ft". Case is ignored, and a unit passed in wins over the text.
  for (const Case& c : {Case{std::nullopt, "a shelf 120cm wide", std::nullopt},
                        Case{std::nullopt, "a shelf 120 cm wide", "cm"}, Case{std::nullopt, "in Centimetres", "cm"},
                        Case{std::nullopt, "a deck of 6 ft", "ft"}, Case{std::nullopt, "six FEET long", "ft"},
                        Case{std::nullopt, "the left side", std::nullopt}, Case{"m", "120 cm", "m"}})
    EXPECT_EQ(b::length_unit_in_text(c.unit, c.text), c.expected) << c.text;

  EXPECT_EQ(b::mentions_lap_or_split(std::nullopt), 2);
  // "overlap" counts because it contains "lap", while "Split" with a capital does not; 2 means
  // there was no text.
  EXPECT_EQ(b::mentions_lap_or_split("no overlap"), 1);
  EXPECT_EQ(b::mentions_lap_or_split("Split times"), 0);
}

TEST(WordForms, DurationAtUnitWord) {
  struct Case {
    Views words;
    std::size_t index;
    std::optional<std::pair<std::size_t, double>> expected;
  };
  using P = std::pair<std::size_t, double>;
  // A result pairs the index of the unit word with a length in seconds: "5" before "mins" is 5 *
  // 60 = 300, and "half" before "minute" is 30. The amount is the word just before the index, so
  // index 0 has none. Zero amounts, hours, cut-off units and capitalised number words give
  // nullopt.
  const std::vector<Case> cases = {
      {{"5", "mins"}, 1, P{1, 300}},       {{"half", "minute"}, 1, P{1, 30}},    {{"90", "secs"}, 1, P{1, 90}},
      {{"two", "seconds"}, 1, P{1, 2}},    {{"mins"}, 0, std::nullopt},          {{"2", "hours"}, 1, std::nullopt},
      {{"0", "minutes"}, 1, std::nullopt}, {{"five", "secon"}, 1, std::nullopt}, {{"Two", "minutes"}, 1, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(b::duration_at_unit_word(c.index, c.words[c.index], c.words), c.expected) << c.words[c.index];
}

}  // namespace
