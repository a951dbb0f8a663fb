// The word splitters and word collectors: where each cuts, what it passes
// over, how it shapes a piece, and how limits count the words kept.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/library/stems.hpp"

namespace {

namespace builder = quorvel::builder;
using quorvel::library::stem_word;
using Texts = std::vector<std::string>;
using Views = std::vector<std::string_view>;

// Checks how each splitter or collector cuts a text, which pieces it drops and when it stops. Some
// return owned strings because they change the piece, others views into the text they were given,
// so that text must outlive the result; this helper copies views into strings so that both sorts
// fit one table. Functions that give one piece for each call keep their place in a cursor owned by
// the caller. Expected stems come from the stemmer itself, so these tests settle which words are
// stemmed and not what a stem looks like.
template <class Piece>
Texts texts(const std::vector<Piece>& pieces) {
  return Texts(pieces.begin(), pieces.end());
}

// One table for the splitters that take only a text: the pieces each gives.
TEST(WordSplitters, WhereEachCuts) {
  // The splitter is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* name;
    Texts (*split)(std::string_view);
    const char* text;
    Texts pieces;
  };
  const std::vector<Case> cases = {
      {"alnum words cut trailing s",
       [](std::string_view t) { return builder::alnum_words(t); },
       "Bills&Boss's",
       {"Bill", "Bo", ""}},
      {"alnum pieces as written",
       [](std::string_view t) { return texts(builder::alphanumeric_words(t)); },
       "it's 2.5 km/h",
       {"it", "s", "2", "5", "km", "h"}},
      {"points stay inside",
       [](std::string_view t) { return texts(builder::words_with_points(t)); },
       "2.5 km. 12,50 e.g",
       {"2.5", "km.", "12", "50", "e.g"}},
      {"hyphens stay inside",
       [](std::string_view t) { return texts(builder::words_with_hyphens(t)); },
       "a well-known, x--y",
       {"a", "well-known", "x--y"}},
      {"space or underscore",
       [](std::string_view t) { return texts(builder::words_split_at_space_or_underscore(t)); },
       "unit_price  per\tkg_",
       {"unit", "price", "per", "kg"}},
      {"clause marks",
       [](std::string_view t) { return texts(builder::words_split_at_punctuation(t)); },
       "target: 10 (laps)!",
       {"target", "10", "laps"}},
      {"comma stays in a clause piece",
       [](std::string_view t) { return texts(builder::words_split_at_punctuation(t)); },
       "a, b?c",
       {"a,", "b", "c"}},
      {"space, comma and stop",
       [](std::string_view t) { return builder::words_at_space_comma_stop(t); },
       "3 cups, 2.5 kg.",
       {"3", "cups", "2", "5", "kg"}},
      {"stemmed 3 bytes or more",
       [](std::string_view t) { return builder::stemmed_words(t); },
       "a to the \u00e9\u00e9 ab",
       {stem_word("the"), stem_word("\u00e9\u00e9")}},
      {"stemmed after lower-casing",
       [](std::string_view t) { return builder::stemmed_words_lower(t); },
       "Running A",
       {stem_word("running"), stem_word("a")}},
      {"stemmed, case kept",
       [](std::string_view t) { return builder::stemmed_alnum_words(t); },
       "Running",
       {stem_word("Running")}},
      {"non-ASCII letters and digits",
       [](std::string_view t) { return builder::alnum_words(t); },
       "caf\u00e9\u2014x\u00b2",
       {"caf\u00e9", "x\u00b2"}},
      {"separators only", [](std::string_view t) { return builder::alnum_words(t); }, " -_!", {}},
      {"empty", [](std::string_view t) { return builder::alnum_words(t); }, "", {}},
  };
  // The name tells which row failed, as several rows use the same splitter.
  for (const Case& c : cases) EXPECT_EQ(c.split(c.text), c.pieces) << c.name;
}

TEST(WordSplitters, AtOneCharacter) {
  // Pieces are trimmed and blank ones dropped. The capital also works beyond ASCII, and a leading
  // digit is left alone.
  EXPECT_EQ(builder::pieces_capitalised("apple / pear/ /\u00e9gg/1st", U'/'),
            (Texts{"Apple", "Pear", "\u00c9gg", "1st"}));
  EXPECT_EQ(builder::pieces_capitalised("\u00dfa", U'/'), (Texts{"SSa"}));  // the full upper-case mapping
  builder::Cursor pos = 0;
  // Each call moves the cursor past the piece it returns. The blank piece between the slashes is
  // passed over within the second call, so std::nullopt means only that the text has ended.
  EXPECT_EQ(builder::next_slash_choice("red/ /green", pos), "Red");
  EXPECT_EQ(builder::next_slash_choice("red/ /green", pos), "Green");
  EXPECT_EQ(builder::next_slash_choice("red/ /green", pos), std::nullopt);

  // The s goes before the ed: "seeds" becomes "seed" and then "se". "ok" is passed over, yet
  // results cut down to two letters are kept.
  EXPECT_EQ(builder::snake_words_without_s_ed("need_seeds_ok_watered", U'_'), (Texts{"ne", "se", "water"}));
  const std::array<std::string_view, 3> fillers = {"by", "per", "total"};
  // Fillers are dropped and the doubled underscore gives no empty piece; the words left lose their
  // s.
  EXPECT_EQ(builder::uncaptured_snake_words("total_cups_by__days", U'_', fillers), (Texts{"cup", "day"}));
  EXPECT_TRUE(builder::uncaptured_snake_words("total_by", U'_', fillers).empty());
  // The single letter "a" is dropped here but kept by the next function, which takes words that
  // are already split.
  EXPECT_EQ(builder::collect_stems("alarm-clock-a", U'-'), (Texts{stem_word("alarm"), stem_word("clock")}));
  EXPECT_EQ(builder::collect_stems_2(Texts{"clocks", "a"}), (Texts{stem_word("clocks"), stem_word("a")}));
}

TEST(WordSplitters, LimitsAndStops) {
  EXPECT_EQ(builder::first_words_without_s("cats and dogs!", 2), (Texts{"cat", "and"}));
  // "ss" and "s" are both cut to nothing and use up the limit of 2, so "cats" is never reached.
  EXPECT_EQ(builder::first_words_without_s("ss s cats", 2), (Texts{"", ""}));  // empty pieces still count
  EXPECT_TRUE(builder::first_words_without_s("cats", 0).empty());
  // Fillers do not use up the limit: "the", "for" and "this" are passed over, and "week" still
  // counts as the second word.
  EXPECT_EQ(builder::change_words_without_filler("the total for this week", 2), (Views{"total", "week"}));
  EXPECT_EQ(builder::name_words_before_stop_word("price in euros", 3), (Views{"price"}));
  EXPECT_EQ(builder::name_words_before_stop_word("big red lamp shade", 3), (Views{"big", "red", "lamp"}));
  // The "a" ends the name after two words, before the limit of 3 is reached.
  EXPECT_EQ(builder::name_words_before_stop_word("phone numbers a box of their own", 3), (Views{"phone", "numbers"}));
  EXPECT_TRUE(builder::name_words_before_stop_word("separate lists", 3).empty());
  // Stop words are matched with their case, so "Separate" is an ordinary word while "separate"
  // ends the name at once.
  EXPECT_EQ(builder::name_words_before_stop_word("Separate lists", 3), (Views{"Separate", "lists"}));
  // Carries the state between calls, so a new text needs a new cursor. "from" ends the run, and
  // "two" is never returned.
  builder::CountingCursor cursor;
  EXPECT_EQ(builder::next_word_before_stop_word("one from two", 3, cursor), "one");
  EXPECT_EQ(builder::next_word_before_stop_word("one from two", 3, cursor), std::nullopt);
  EXPECT_EQ(builder::next_word_before_stop_word("one from two", 3, cursor), std::nullopt);  // stays ended

  EXPECT_EQ(builder::long_words_without_es("the boxes are full", std::nullopt), (Texts{"box", "full"}));
  // The second argument adds words after those of the text. The ending is cut more than once,
  // taking "gameses" down to "gam". Three-letter words such as "old" are dropped, but "toy" stays
  // because the length is judged before the cut.
  EXPECT_EQ(builder::long_words_without_es("old toys", std::string_view("gameses")), (Texts{"toy", "gam"}));
  EXPECT_EQ(builder::long_words_without_es("a b", std::string_view("abc")), (Texts{}));
  // Marks are cut only at the ends, so "x.y" keeps its point, and a piece made only of marks
  // disappears.
  EXPECT_EQ(builder::words_trimmed_of_punctuation("(cost), ?! pay: x.y"), (Views{"cost", "pay", "x.y"}));
  const Views pieces = {"cats", "dogs", "|", "mice"};
  // The bar ends the walk, so "mice" is left out although the limit of 4 would allow it.
  EXPECT_EQ(builder::pieces_before_bar_without_s(pieces, 4), (Texts{"cat", "dog"}));
  EXPECT_EQ(builder::pieces_before_bar_without_s(pieces, 1), (Texts{"cat"}));
}

TEST(WordSplitters, Lines) {
  // A blank line inside the text is kept, but the final line break does not open another line.
  EXPECT_EQ(builder::first_lines("a\n\nb\n", 6), (Views{"a", "", "b"}));
  // The carriage return is cut off with the line break and never ends up in the view.
  EXPECT_EQ(builder::first_lines("a\r\nb\r\nc", 2), (Views{"a", "b"}));
  EXPECT_EQ(builder::first_lines("", 6), (Views{}));
  EXPECT_EQ(builder::first_texts_of_lists(std::vector<Texts>{{"a", "b"}, {}, {"c"}}), (Texts{"a", "c"}));
  // A phrase with no word long enough still gives an empty list, so results and phrases match by
  // position.
  EXPECT_EQ(builder::stemmed_words_of_phrases(Texts{"to be", "garden plants"}),
            (std::vector<Texts>{{}, {stem_word("garden"), stem_word("plants")}}));
}

TEST(WordCollectors, WhiteSpaceWordsWithFillersAndLimits) {
  // The no-break space before "red" and the ideographic space after it both separate words, just
  // as the plain spaces do.
  const std::string_view text = "  the  big \u00a0red\u3000bike  ";
  EXPECT_EQ(builder::first_words(text, 2), (Views{"the", "big"}));
  EXPECT_EQ(builder::first_words(text, 9), (Views{"the", "big", "red", "bike"}));
  EXPECT_TRUE(builder::first_words(text, 0).empty());
  EXPECT_TRUE(builder::white_space_words(" \t\n").empty());
  EXPECT_EQ(builder::words_without_determiners("my list of all the things"), (Views{"list", "of", "things"}));
  // The shorter filler list still drops "my" but lets "each" through.
  EXPECT_EQ(builder::words_without_determiners_short("each of my books"), (Views{"each", "of", "books"}));
  EXPECT_EQ(builder::trimmed_words("(hello) -- world!"), (Views{"hello", "world"}));
  EXPECT_EQ(builder::words_trimmed_of_brackets("(9am-5pm), ;; mon;"), (Views{"9am-5pm", "mon"}));
  const Views words = {"the", "caf\u00e9", "cafe", "on", "away", "upward"};
  // "away", with four letters, is long enough; "the" and "on" are not.
  EXPECT_EQ(builder::words_longer_than_three(words), (Views{"caf\u00e9", "cafe", "away", "upward"}));
  // Only whole words are dropped: "on" and "away" go, "upward" stays.
  EXPECT_EQ(builder::words_without_particles(words), (Views{"the", "caf\u00e9", "cafe", "upward"}));
}

TEST(WordCollectors, PiecesAtACharacter) {
  // Empty pieces are kept, the one after the last separator included, and an empty text gives one
  // empty piece, not none.
  EXPECT_EQ(builder::split_collect_strs("a__b_", U'_'), (Views{"a", "", "b", ""}));
  EXPECT_EQ(builder::split_collect_strs("", U'_'), (Views{""}));
  EXPECT_EQ(builder::split_trimmed_pieces(" x | | y ", U'|'), (Views{"x", "", "y"}));
  // The separator may take several bytes in UTF-8; the cut removes all of it.
  EXPECT_EQ(builder::split_trimmed_pieces("a \u00b7 b\u00b7", U'\u00b7'), (Views{"a", "b", ""}));
  EXPECT_EQ(builder::split_pieces_without_trailing_s("days_pass_s", U'_'), (Texts{"day", "pa", ""}));
  EXPECT_EQ(builder::name_words_without_articles("the_date_of_a_visit", U'_'), (Views{"date", "of", "visit"}));
  // "to" is dropped as a word, but the empty piece after the underscore is kept.
  EXPECT_EQ(builder::name_words_without_articles("to_", U'_'), (Views{""}));
}

TEST(WordCollectors, JoiningWordsDurationsPhrasesAndTails) {
  const Views words = {"metronome", "beats", "and", "claps"};
  // The arguments after the words are the start and the limit. "and" ends the run after two words,
  // before the limit of 3.
  EXPECT_EQ(builder::words_until_joining_word(words, 0, 3), (Views{"metronome", "beats"}));
  EXPECT_EQ(builder::words_until_joining_word(words, 0, 1), (Views{"metronome"}));
  EXPECT_EQ(builder::words_until_joining_word(words, 3, 3), (Views{"claps"}));
  // A start beyond the last word is allowed and gives nothing.
  EXPECT_TRUE(builder::words_until_joining_word(words, 9, 3).empty());

  const Views timer = {"work", "30", "seconds", "rest", "two", "minutes", "then", "5", "mins"};
  using Hits = std::vector<std::pair<std::size_t, double>>;
  // Each hit pairs the position of the unit word, not of the number, with the length in seconds:
  // "two minutes" has its unit at 5 and gives 2 * 60 = 120. Numbers may be digits or words.
  EXPECT_EQ(builder::collect_durations_at_units(timer, 0), (Hits{{2, 30.0}, {5, 120.0}, {8, 300.0}}));
  EXPECT_EQ(builder::collect_durations_at_units(timer, 3), (Hits{{5, 120.0}, {8, 300.0}}));

  const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {" yen", "JPY"}, {" euro", "EUR"}, {" baht", "THB"}};
  // Hits follow the order of the table and not of the text, so yen at 16 comes before euro at 7.
  // Positions count from the phrase's leading space. That space ties a match to the start of a
  // word, while the open end lets " euro" match "euros".
  const auto hits = builder::phrase_table_hits(" pay in euros or yen ", table);
  ASSERT_EQ(hits.size(), 2U);
  EXPECT_EQ(hits[0], (std::pair<std::size_t, std::string_view>{16, "JPY"}));
  EXPECT_EQ(hits[1], (std::pair<std::size_t, std::string_view>{7, "EUR"}));

  EXPECT_EQ(builder::last_chars_reversed("abc", 2), (std::vector<char32_t>{U'c', U'b'}));
  // Characters are counted, not bytes, so the accented letter comes back as one; a limit above the
  // length returns the whole text reversed.
  EXPECT_EQ(builder::last_chars_reversed("a\u00e9", 5), (std::vector<char32_t>{U'\u00e9', U'a'}));
  EXPECT_TRUE(builder::last_chars_reversed("abc", 0).empty());
}

}  // namespace
