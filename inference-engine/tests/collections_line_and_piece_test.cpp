// The line and piece collectors the document import cuts its text with.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/line_and_list_piece_collectors.hpp"
#include "quorvel/builder/collections/word_collectors_with_filler_lists_and_limits.hpp"
#include "quorvel/builder/collections/word_splitters_and_stemmers.hpp"

namespace {

using namespace quorvel::builder;
using Views = std::vector<std::string_view>;
using Texts = std::vector<std::string>;

// Checks how a text is cut into lines or separated pieces, and how lists of texts are trimmed or
// thinned out. Three of the collectors give back views, which are valid only as long as the text
// they point into; non_empty_texts_copied gives back strings that own their characters. The inputs
// here are literals, so the views stay valid throughout.
struct LinesCase {
  std::string_view name;
  std::string_view text;
  Views lines;
};

TEST(DocumentContentLines, TableOfTexts) {
  // Trimming comes before the hyphen test, so "   --- fence" is dropped as well. The literal is
  // split before "b" because b is a hex digit and would otherwise be read as part of the \x80
  // escape.
  const std::vector<LinesCase> cases = {
      {"empty", "", {}},
      {"last line without a line feed", "a\nb", {"a", "b"}},
      {"final line feed starts no line", "a\nb\n", {"a", "b"}},
      {"windows line ends", "a\r\nb\r\n", {"a", "b"}},
      {"carriage returns alone keep one line", "a\rb\rc", {"a\rb\rc"}},
      {"trimmed, blank lines left out", "  a \n\n \t \n\xE3\x80\x80" "b\xC2\xA0\n", {"a", "b"}},
      {"three hyphens and more dropped, two kept", "---\n----- x\n--\n-- y\n", {"--", "-- y"}},
      {"hyphens after leading spaces count", "   --- fence\nz", {"z"}},
      {"only white space", " \n\r\n\t", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(document_content_lines(c.text), c.lines) << c.name;
}

// There is one more piece than there are separators, so "," gives two empty pieces and an empty
// text gives one. Empty pieces keep the later ones in their positions.
TEST(SplitTrimmedPieces, KeepsEveryPieceTrimmed) {
  EXPECT_EQ(split_trimmed_pieces(" x | | y ", U'|'), (Views{"x", "", "y"}));
  EXPECT_EQ(split_trimmed_pieces("a,b,", U','), (Views{"a", "b", ""}));
  EXPECT_EQ(split_trimmed_pieces(",", U','), (Views{"", ""}));
  EXPECT_EQ(split_trimmed_pieces("", U','), (Views{""}));
  EXPECT_EQ(split_trimmed_pieces("no separator ", U'\t'), (Views{"no separator"}));
  EXPECT_EQ(split_trimmed_pieces("a\t\tb", U'\t'), (Views{"a", "", "b"}));
  // A separator outside ASCII is one character, not a byte.
  EXPECT_EQ(split_trimmed_pieces("a \xC2\xB7 b\xC2\xB7", U'\u00B7'), (Views{"a", "b", ""}));
  // Unicode white space goes with the trim.
  EXPECT_EQ(split_trimmed_pieces("\xC2\xA0x\xE2\x80\x83,y", U','), (Views{"x", "y"}));
}

// Only texts of length zero go; a single blank stays, unlike in trimmed_nonempty_texts.
TEST(NonEmptyTextsCopied, KeepsSpacesDropsEmpty) {
  const Views in = {"", "a", " ", "", "b"};
  EXPECT_EQ(non_empty_texts_copied(in), (Texts{"a", " ", "b"}));
  EXPECT_TRUE(non_empty_texts_copied(Views{"", ""}).empty());
  EXPECT_TRUE(non_empty_texts_copied(Views{}).empty());
}

TEST(TrimmedNonemptyTexts, TrimsAndDropsBlank) {
  const Views in = {" first ", "   ", "\tlast\n"};
  EXPECT_EQ(trimmed_nonempty_texts(in), (Views{"first", "last"}));
  EXPECT_TRUE(trimmed_nonempty_texts(Views{"", " \xC2\xA0"}).empty());
}

}  // namespace
