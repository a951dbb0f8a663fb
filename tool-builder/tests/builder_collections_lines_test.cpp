// The line and list-item collectors, the small text-list helpers, and the
// piece collectors the document import cuts its text with.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/builder/collections/text_lists.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/library/stems.hpp"

namespace {

using namespace quorvel::builder;
using Views = std::vector<std::string_view>;
using Texts = std::vector<std::string>;

// The views point into string literals, which last for the whole run, so a row owns no text. The
// name is there to be printed when a row fails.
struct LinesCase {
  std::string_view name;
  std::string_view text;
  Views lines;
};

// The hyphen test runs on the trimmed line: "   --- fence" goes although it opens with spaces, and
// "----- x" goes with whatever follows its hyphens. Two hyphens are ordinary content, so "--" and
// "-- y" stay.
TEST(DocumentContentLines, TableOfTexts) {
  const std::vector<LinesCase> cases = {
      {"empty", "", {}},
      {"last line without a line feed", "a\nb", {"a", "b"}},
      {"final line feed starts no line", "a\nb\n", {"a", "b"}},
      {"windows line ends", "a\r\nb\r\n", {"a", "b"}},
      {"carriage returns alone keep one line", "a\rb\rc", {"a\rb\rc"}},
      {"trimmed, blank lines left out",
       "  a \n\n \t \n\xE3\x80\x80"
       "b\xC2\xA0\n",
       {"a", "b"}},
      {"three hyphens and more dropped, two kept", "---\n----- x\n--\n-- y\n", {"--", "-- y"}},
      {"hyphens after leading spaces count", "   --- fence\nz", {"z"}},
      {"only white space", " \n\r\n\t", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(document_content_lines(c.text), c.lines) << c.name;
}

// A text with n separators gives n + 1 pieces, and blank ones stay as empty views, so a piece's
// position still tells which column it came from. " x | | y " has two bars and gives "x", "" and
// "y".
TEST(SplitTrimmedPieces, KeepsEveryPieceTrimmed) {
  EXPECT_EQ(split_trimmed_pieces(" x | | y ", U'|'), (Views{"x", "", "y"}));
  EXPECT_EQ(split_trimmed_pieces("a,b,", U','), (Views{"a", "b", ""}));
  EXPECT_EQ(split_trimmed_pieces(",", U','), (Views{"", ""}));
  // Empty input still gives one empty piece, not an empty list, so a caller can count on a first
  // piece.
  EXPECT_EQ(split_trimmed_pieces("", U','), (Views{""}));
  EXPECT_EQ(split_trimmed_pieces("no separator ", U'\t'), (Views{"no separator"}));
  // The tab is white space as well as the separator. Two in a row still mark an empty piece
  // between them, so runs of separators must not be merged.
  EXPECT_EQ(split_trimmed_pieces("a\t\tb", U'\t'), (Views{"a", "", "b"}));
  // A separator outside ASCII is one character, not a byte.
  EXPECT_EQ(split_trimmed_pieces("a \xC2\xB7 b\xC2\xB7", U'\u00B7'), (Views{"a", "b", ""}));
  // Unicode white space goes with the trim.
  EXPECT_EQ(split_trimmed_pieces("\xC2\xA0x\xE2\x80\x83,y", U','), (Views{"x", "y"}));
}

// Only a text of length zero is dropped. Nothing is trimmed here, so the single space survives,
// unlike in trimmed_nonempty_texts.
TEST(NonEmptyTextsCopied, KeepsSpacesDropsEmpty) {
  const Views in = {"", "a", " ", "", "b"};
  EXPECT_EQ(non_empty_texts_copied(in), (Texts{"a", " ", "b"}));
  EXPECT_TRUE(non_empty_texts_copied(Views{"", ""}).empty());
  EXPECT_TRUE(non_empty_texts_copied(Views{}).empty());
}

// Trimming comes before the emptiness test, so a text of spaces, or of a no-break space, is
// dropped too. The result is made of views, so the text behind it has to outlive it.
TEST(TrimmedNonemptyTexts, TrimsAndDropsBlank) {
  const Views in = {" first ", "   ", "\tlast\n"};
  EXPECT_EQ(trimmed_nonempty_texts(in), (Views{"first", "last"}));
  EXPECT_TRUE(trimmed_nonempty_texts(Views{"", " \xC2\xA0"}).empty());
}

// Unlike document_content_lines, this table has no rule about hyphens. It fixes trimming, the
// dropping of blank lines, and that repeated lines are both kept.
TEST(CollectNonblankLinesAll, TrimsAndSkipsBlankLines) {
  struct Case {
    std::string_view text;
    Views lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\n\r\n \u3000 \n", {}},
      {"one", {"one"}},
      {"Cafe Roma\n\nflat white $4.50", {"Cafe Roma", "flat white $4.50"}},
      {"  a  \r\nb\r\n\n", {"a", "b"}},
      // A carriage return inside a line is white space only at its ends.
      {"x\ry\n", {"x\ry"}},
      {"\u00a0kept inside\u00a0words\u00a0\n", {"kept inside\u00a0words"}},
      {"same\nsame", {"same", "same"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(collect_nonblank_lines_all(c.text), c.lines);
  }
}

// The expected texts go through stem_word themselves, so this test fixes where words are cut and
// which are long enough, not what a stem looks like.
TEST(StemmedWords, LetterOrDigitPiecesOfThreeBytesOrMore) {
  using quorvel::library::stem_word;
  // "go" and "to" are two bytes each and fall out. The underscore cuts "Payments_list" in two, and
  // digits count as word characters, so "2024" stays.
  EXPECT_EQ(stemmed_words("go to the Payments_list, 2024!"),
            (Texts{stem_word("the"), stem_word("Payments"), stem_word("list"), stem_word("2024")}));
  // Two letters of two bytes each are four bytes: stemmed.
  EXPECT_EQ(stemmed_words("a \u00e9\u00e9 ab"), (Texts{stem_word("\u00e9\u00e9")}));
  EXPECT_TRUE(stemmed_words("").empty());
  EXPECT_TRUE(stemmed_words("a b-c to").empty());
}

TEST(LineCollectors, LimitsAndPieces) {
  std::string table;
  // Every third line is white space, which leaves 20 rows with text among the 30 lines.
  for (int i = 1; i <= 30; ++i) table += (i % 3 == 0 ? std::string("  \t\n") : "row " + std::to_string(i) + "\n");
  const Views twelve = collect_nonblank_lines(table, 12);
  ASSERT_EQ(twelve.size(), 12U);
  EXPECT_EQ(twelve.front(), "row 1");
  // The limit counts lines kept, not lines read. Rows 3, 6, 9, 12 and 15 are blank, so the twelfth
  // kept line is row 17.
  EXPECT_EQ(twelve.back(), "row 17");
  EXPECT_TRUE(collect_nonblank_lines(table, 0).empty());
  // The rule line under the table head, made of bars, hyphens and colons, is left out along with
  // the blank line.
  EXPECT_EQ(collect_table_lines("| a | b |\n|---|:-:|\n\n| 1 | 2 |"), (Views{"| a | b |", "| 1 | 2 |"}));
  // Comma, slash and bar all separate, while a space inside a piece does not. The two commas at
  // the end add no empty piece.
  EXPECT_EQ(collect_list_pieces("small, medium/large | extra large,,"),
            (Texts{"small", "medium", "large", "extra large"}));
  EXPECT_EQ(collect_trimmed_pieces(" red / / green ", '/'), (Texts{"red", "green"}));
  const std::string long_piece(61, 'x');
  EXPECT_EQ(collect_short_pieces("a, " + long_piece + ", b", ','), (Texts{"a", "b"}));
}

TEST(TextLists, KeysCopiesAndPlaceholders) {
  // A text with nothing usable for a key gives an empty key instead of vanishing, so keys and
  // texts still match by position.
  EXPECT_EQ(snake_keys_of_texts(Texts{"Paid By", "!!", "x"}), (Texts{"paid_by", "", "x"}));
  EXPECT_EQ(texts_with_spaces_for_underscores(Texts{"a_b", "__"}), (Texts{"a b", "  "}));
  EXPECT_EQ(clone_text_refs(Views{"a", ""}), (Texts{"a", ""}));
  EXPECT_EQ(reversed_text_copies(Texts{"a", "b", "c"}), (Texts{"c", "b", "a"}));
  EXPECT_EQ(reversed_text_copies(Texts{"a"}), (Texts{"a"}));
  EXPECT_TRUE(reversed_text_copies(Texts{}).empty());
  const Texts lines = {"{name}", "Due: {due}", "Kept: {kept}", "{a}{b}", "no braces", "{five}", "{six}"};
  // {due} is left out because the list holds its text, and "{a}{b}" gives only its first
  // placeholder. That makes {five} the fourth and last under the limit of 4, so {six} is not
  // reached.
  EXPECT_EQ(brace_placeholders_not_listed(lines, Texts{"Due: {due}"}, 4), (Texts{"{name}", "{kept}", "{a}", "{five}"}));
  EXPECT_TRUE(brace_placeholders_not_listed(lines, Texts{}, 0).empty());
  // " a " is one byte once trimmed and is dropped. "bc" and "de" then fill the limit of 2, so the
  // later texts are not taken, though they are long enough.
  EXPECT_EQ(collect_nonblank_trimmed_lines(Texts{" a ", " bc ", "", "de", "\u00e9", "fg"}, 2), (Texts{"bc", "de"}));
  // One two-byte letter is two bytes long: kept.
  EXPECT_EQ(collect_nonblank_trimmed_lines(Texts{"\u00e9"}, 45), (Texts{"\u00e9"}));
  // A missing value is skipped, not turned into an empty text, so the result may be shorter than
  // two.
  EXPECT_EQ(optional_text_pair(std::nullopt, std::string("b")), (Texts{"b"}));
  EXPECT_EQ(optional_text_pair(std::string("a"), std::string("b")), (Texts{"a", "b"}));
  EXPECT_EQ(concat_lists_moved(Texts{"a"}, std::nullopt, Texts{"b", "c"}), (Texts{"a", "b", "c"}));
  // These lists are named because the next call takes their addresses. A null pointer among the
  // arguments stands for no list and adds nothing.
  const Texts first = {"x"};
  const Texts third = {"y"};
  EXPECT_EQ(concat_lists_cloned(&first, nullptr, &third), (Texts{"x", "y"}));
  EXPECT_TRUE(concat_lists_cloned(nullptr).empty());
}

}  // namespace
