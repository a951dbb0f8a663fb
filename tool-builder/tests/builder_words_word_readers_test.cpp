// Word, phrase and number readers, and the phrase item and piece readers.

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/words/phrase_items.hpp"
#include "quorvel/builder/words/word_readers.hpp"

namespace words_test {
namespace {

namespace b = quorvel::builder;

// Empty runs between spaces are dropped, so doubled or trailing spaces give no empty word. At the
// last word find returns npos, min clamps it to the text size, and start then moves past the size
// and ends the loop. The views point into the caller's text, which must outlive them.
Views split(std::string_view text) {
  Views out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Drives a reader that advances the position it gets by reference, until it returns nullopt. An
// empty item would not stop the loop.
template <class Next>
Texts all(Next next) {
  Texts out;
  std::size_t pos = 0;
  while (auto item = next(pos)) out.push_back(*item);
  return out;
}

TEST(WordReaders, PhraseTests) {
  // The apostrophe in the text acts as a space, but the listed word is taken as written, so it has
  // to be given as "don t" to match.
  EXPECT_TRUE(b::any_word_in_text(Views{"don t"}, "I don't know"));
  EXPECT_FALSE(b::any_word_in_text(Views{"don't"}, "I don't know"));
  EXPECT_TRUE(b::any_word_in_plain_text(Views{" list "}, "a list, please"));
  EXPECT_TRUE(b::any_word_in_either_text(Views{"x"}, "a", "box"));
  EXPECT_TRUE(b::text_starts_with_any(Views{"add ", "show "}, "show me"));
  // Only the end of the word is bounded: "checklist items" passes because a space follows "list",
  // while "listing" fails.
  for (std::string_view text : {"make a list", "list the jobs", "checklist items"})
    EXPECT_TRUE(b::text_ends_with_or_has_word(Views{"list"}, text)) << text;
  EXPECT_FALSE(b::text_ends_with_or_has_word(Views{"list"}, "listing"));
  // Matching is by substring and the first text wins, so "abc" is returned ahead of the exact "b".
  EXPECT_EQ(b::find_text_with_word(Views{"zz", "b"}, Texts{"abc", "b"}), std::optional<std::string_view>("abc"));
  EXPECT_EQ(b::find_text_with_word(Views{"zz"}, Texts{"abc"}), std::nullopt);

  // The number 3 checks that values which aren't strings are passed over and never compared as
  // text.
  const std::vector<Value> values = {J("3"), J(R"("  A Table of jobs")"), J(R"("Tasks LIST")")};
  EXPECT_TRUE(b::any_text_has_one_of_four(values, "x", "y", "list", "z"));
  EXPECT_EQ(b::find_table_of_phrase(values), &values[1]);
  EXPECT_TRUE(b::any_text_value_equal(values, "Tasks LIST"));
  EXPECT_FALSE(b::any_text_value_equal(values, "3"));

  const Views phrases{"rename to", "call it"};
  // List order beats position in the text: "call it" comes earlier in the sentence, yet "rename
  // to" is listed first. The space after the phrase is kept.
  EXPECT_EQ(b::text_after_first_listed_phrase(phrases, "call it weekly, rename to daily"), " daily");
  // A phrase at the very end gives an empty result, which differs from nullopt for no phrase
  // found.
  EXPECT_EQ(b::text_after_any_listed_phrase(phrases, "just call it"), "");
  EXPECT_EQ(b::text_after_any_listed_phrase(phrases, "nothing"), std::nullopt);

  // The first text has "Tasks" but not at its end, so the answer is index 1, where case and a
  // plural s are ignored.
  EXPECT_EQ(b::position_of_text_ending_in_word(Texts{"Tasks for today", "Weekly tasks"}, "Task"), 1U);
  EXPECT_EQ(b::position_of_text_ending_in_word(Texts{"", "  "}, ""), std::nullopt);
  EXPECT_EQ(b::file_purpose_by_words("My HOMEPAGE should list"), "description");
  EXPECT_EQ(b::file_purpose_by_words("Ann\nBob\nCleo"), "rows");
}

TEST(WordReaders, Numbers) {
  using Range = std::optional<std::pair<double, double>>;
  struct RangeCase {
    std::string_view words;
    Range range;
  };
  // Bounds keep the order they were written in, so 10 and 5 are not swapped. A trailing full stop
  // or "pm" is tolerated, and signs and exponents are read, but spelled-out numbers are not.
  for (const RangeCase& c :
       {RangeCase{"between 5 and 10.", std::pair(5.0, 10.0)}, RangeCase{"between five and ten", std::nullopt},
        RangeCase{"keep it between 10 and 5pm", std::pair(10.0, 5.0)},
        RangeCase{"between -2.5 and +1e1", std::pair(-2.5, 10.0)}, RangeCase{"between 5 and", std::nullopt}})
    EXPECT_EQ(b::find_between_range(split(c.words)), c.range) << c.words;

  struct DurationCase {
    std::string_view words;
    std::optional<double> minutes;
  };
  // Results are in minutes: 90 seconds is 90 / 60 = 1.5, and a dozen hours is 12 * 60 = 720. The
  // upper limit is not simply on the converted value, since 660 and 720 from hours pass while 700
  // minutes is refused.
  for (const DurationCase& c :
       {DurationCase{"20 minutes", 20}, DurationCase{"90 seconds", 1.5}, DurationCase{"2 hours", 120},
        DurationCase{"a 10-minute break", 10}, DurationCase{"an hour", 60}, DurationCase{"one second", std::nullopt},
        DurationCase{"a min", std::nullopt}, DurationCase{"700 minutes", std::nullopt},
        DurationCase{"0 minutes", std::nullopt}, DurationCase{"11 hours", 660}, DurationCase{"600 mins", 600},
        DurationCase{"dozen hourly", 720}, DurationCase{"", std::nullopt}})
    EXPECT_EQ(b::duration_minutes_in_words(split(c.words)), c.minutes) << c.words;

  EXPECT_EQ(b::bonus_seconds_in_words(split("quiz plus 10 seconds")), 10.0);
  EXPECT_EQ(b::bonus_seconds_in_words(split("each right answer gets an extra five seconds")), 5.0);
  // The cue word alone is not enough: with three other words between it and the number, nothing is
  // read.
  EXPECT_EQ(b::bonus_seconds_in_words(split("bonus x y z five seconds")), std::nullopt);
  EXPECT_EQ(b::bonus_seconds_in_words(split("10 seconds")), std::nullopt);
}

TEST(WordReaders, FormsChangesAndMembers) {
  // A final s leaves the word unchanged, and the y rule looks at lower case only, so "BOY" just
  // gains an s.
  for (const auto& [word, plural] : std::vector<std::pair<std::string_view, std::string_view>>{{"box", "boxs"},
                                                                                               {"city", "cities"},
                                                                                               {"day", "days"},
                                                                                               {"key", "keys"},
                                                                                               {"boy", "boies"},
                                                                                               {"y", "ies"},
                                                                                               {"glass", "glass"},
                                                                                               {"", "s"},
                                                                                               {"BOY", "BOYs"}})
    EXPECT_EQ(b::plural_word(word), plural) << word;

  // An empty list counts as true, so a caller that needs at least one change must check for that
  // itself.
  EXPECT_TRUE(b::all_changes_add_column({}));
  const std::vector<Value> changes = {J(R"({"change":"add_column"})"), J(R"({"words":"x"})")};
  EXPECT_FALSE(b::all_changes_add_column(changes));
  EXPECT_TRUE(b::all_changes_add_column(std::span(changes).first(1)));
  // The no-break space and the newline are JSON escapes here, and both are trimmed like ordinary
  // blanks.
  EXPECT_EQ(b::change_words_trimmed(J(R"({"words":" \u00a0tidy up\n"})")), "tidy up");
  EXPECT_EQ(b::change_words_trimmed(J(R"({"words":5})")), "");
  EXPECT_EQ(b::json_array_field(J(R"({"a":[1,"x"]})"), "a"), (std::vector<Value>{J("1"), J(R"("x")")}));
  EXPECT_TRUE(b::json_array_field(J(R"({"a":{}})"), "a").empty());
  const std::vector<b::ServiceEntry> services = {{"weather", {}, {}, "", false}, {"mail", {}, {}, "", true}};
  // The result points into the vector, so it lasts only while the vector is left unchanged. Names
  // must match in case.
  EXPECT_EQ(b::find_entry_named(services, "mail"), &services[1]);
  EXPECT_EQ(b::find_entry_named(services, "Mail"), nullptr);
}

TEST(PhraseItems, ListPhrases) {
  EXPECT_EQ(b::and_parts("tea  coffee and cake  the biscuits", "  "), (Texts{"Tea", "Coffee", "Cake", "Biscuits"}));
  // The longer first item is left out whole, not shortened.
  EXPECT_EQ(b::and_parts("a bowl of warm soup with bread  a bowl of soup", "  "), (Texts{"Bowl of soup"}));
  EXPECT_EQ(b::or_parts("cats, dogs or fish, or birds", ','), (Texts{"cats", "dogs", "fish", "birds"}));
  EXPECT_EQ(b::or_parts_rules("either red or green, blue, one two three four five", ','),
            (Texts{"red", "green", "blue"}));
  EXPECT_TRUE(b::or_parts("", ',').empty());

  struct Case {
    std::string_view text;
    std::string_view tidy;
  };
  // Outer blanks go first, so "the " has no space left after it and stays as a word. Underscores
  // turn into spaces only after leading words are removed, which is why "the_big_dog" keeps its
  // article. Uppercasing can lengthen the text, as ß becomes SS.
  for (const Case& c :
       {Case{"and the cake", "Cake"}, Case{"a an apple", "Apple"}, Case{"an a pple", "A pple"},
        Case{"one for mum", "Mum"}, Case{"   ", ""}, Case{"the ", "The"}, Case{"the_big_dog", "The big dog"},
        Case{"and and milk", "Milk"}, Case{"ßpaß", "SSpaß"}, Case{"ǆemal", "Ǆemal"}})
    EXPECT_EQ(b::tidy_listed_item(c.text), c.tidy) << c.text;
  // Lowering comes before tidying, so "THE" is recognised as an article. A blank item keeps its
  // slot as an empty string, so results line up with the input.
  EXPECT_EQ(b::tidy_items_lowered(Texts{"THE CAKE", "   "}), (Texts{"Cake", ""}));
  const auto stems = b::stemmed_words_of_each(Texts{"Running Totals!", ""});
  // Stops the test here on a wrong size, since the next lines index both elements.
  ASSERT_EQ(stems.size(), 2U);
  EXPECT_FALSE(stems[0].empty());
  EXPECT_TRUE(stems[1].empty());
}

TEST(PhraseItems, PiecesAndWords) {
  EXPECT_EQ(all([](std::size_t& p) { return b::next_piece_at_comma_slash_bar(" a, b/ |c ,", p); }),
            (Texts{"a", "b", "c"}));
  EXPECT_EQ(all([](std::size_t& p) { return b::next_trimmed_piece("x / y //", '/', p); }), (Texts{"x", "y"}));
  // Each é takes two bytes in UTF-8, so this piece is 60 characters but 120 bytes. Its acceptance
  // shows that the limit counts characters; the 61-character pieces below are skipped without
  // ending the reading.
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "é";
  const std::string text = sixty + "," + sixty + "é," + std::string(61, 'a') + ", ok";
  EXPECT_EQ(all([&](std::size_t& p) { return b::next_short_piece(text, ',', p); }), (Texts{sixty, "ok"}));
  // One final s is removed before the length check: "bus" becomes "bu" and is dropped, while
  // "glasses" becomes "glasse". The no-break space also separates words.
  EXPECT_EQ(all([](std::size_t& p) { return b::next_word_without_trailing_s("the bus is\u00a0full of glasses ", p); }),
            (Texts{"the", "full", "glasse"}));
  EXPECT_TRUE(all([](std::size_t& p) { return b::next_word_without_trailing_s("   ", p); }).empty());

  std::string out = ">";
  b::push_alnum_or_space("Ivy's café, no.2 ٣", out);
  // Each punctuation mark becomes its own space, so a comma plus a space leaves two. Letters and
  // digits outside ASCII are kept, and the text is appended after what out already holds.
  EXPECT_EQ(out, ">Ivy s café  no 2 ٣");
  EXPECT_FALSE(b::any_text_word_in_request({}, " anything "));
  // Words of up to three letters are ignored, even when the request holds the very same text.
  EXPECT_FALSE(b::any_text_word_in_request(Texts{"a bc def"}, " a bc def "));
  // "booking" matches inside "bookings", so the request word may run on past it.
  EXPECT_TRUE(b::any_text_word_in_request(Texts{"the booking"}, " my bookings "));
}

}  // namespace
}  // namespace words_test
