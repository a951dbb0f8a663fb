// Ranking glyphs against the words of a text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/glyphs.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::GlyphEntry;
using builder::IconCandidate;

// Stands in for the parts library's stemmer: words split at blanks, a few
// stop words dropped, nothing stemmed. It does not drop repeated words, so
// the tests see what match_glyphs itself does with them.
std::vector<std::string> blank_split_stems(std::string_view text) {
  static const std::vector<std::string_view> stop = {"the", "a", "and", "of", "for", "my"};
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    bool is_stop = false;
    for (std::string_view s : stop) is_stop = is_stop || s == word;
    if (!word.empty() && !is_stop) out.emplace_back(word);
    start = end + 1;
  }
  return out;
}

GlyphEntry glyph(std::string name, std::vector<std::string> name_stems, std::vector<std::string> word_stems) {
  return {std::move(name), std::move(name_stems), std::move(word_stems)};
}

std::vector<std::string> names(const std::vector<IconCandidate>& options) {
  std::vector<std::string> out;
  for (const IconCandidate& o : options) out.push_back(o.text);
  return out;
}

std::vector<IconCandidate> match(std::string_view text, std::size_t limit, const std::vector<GlyphEntry>& glyphs) {
  return builder::match_glyphs(text, limit, glyphs, blank_split_stems);
}

using Names = std::vector<std::string>;

TEST(MatchGlyphs, RanksByWeightedSharedWords) {
  struct Case {
    const char* name;
    std::vector<GlyphEntry> glyphs;
    const char* text;
    std::size_t limit;
    Names expected;
  };
  const Case cases[] = {
      // With equal weights the two would tie and "paw" (listed first) would lead.
      {"a name stem counts three times",
       {glyph("paw", {"paw"}, {"cat"}), glyph("cat", {"cat"}, {"feline"})},
       "cat",
       5,
       {"cat", "paw"}},
      // "cat" is in both of the first glyph's stem lists and scores 3 x ln 2 =
      // 2.08, below "pet" (ln 2 + 2 x ln 2.5 = 2.53); counted four times
      // (2.77) it would come first.
      {"a word in name and words counts three times, not four",
       {glyph("cat", {"cat"}, {"cat"}), glyph("pet", {"pet"}, {"cat", "feline", "purr"}),
        glyph("box", {"box"}, {"box"})},
       "cat feline purr",
       5,
       {"pet", "cat"}},
      // A word on few glyphs weighs more than one on many: "bolt" is on one
      // glyph (ln 3.5), "tool" on three (ln 2.25).
      {"rare words weigh more",
       {glyph("wrench", {"wrench"}, {"tool"}), glyph("saw", {"saw"}, {"tool"}), glyph("drill", {"drill"}, {"tool"}),
        glyph("nut", {"nut"}, {"bolt"}), glyph("leaf", {"leaf"}, {"tree"})},
       "tool bolt",
       5,
       {"nut", "wrench", "saw", "drill"}},
      {"equal scores keep the list's order",
       {glyph("b", {"b"}, {"x"}), glyph("a", {"a"}, {"x"}), glyph("c", {"c"}, {"x", "y"}), glyph("d", {"d"}, {"x"})},
       "x y",
       5,
       {"c", "b", "a", "d"}},
      {"the limit cuts the tail",
       {glyph("b", {"b"}, {"x"}), glyph("a", {"a"}, {"x"}), glyph("c", {"c"}, {"x", "y"}), glyph("d", {"d"}, {"x"})},
       "x y",
       2,
       {"c", "b"}},
      {"fewer matches than the limit adds nothing",
       {glyph("sun", {"sun"}, {"day"}), glyph("moon", {"moon"}, {"night"})},
       "night",
       10,
       {"moon"}},
      // "x" twice would make "a" outscore "b"; once, they tie and "b" stays first.
      {"a repeated word counts once", {glyph("b", {"b"}, {"y"}), glyph("a", {"a"}, {"x"})}, "x x y", 5, {"b", "a"}},
      {"the text is lower-cased in full",
       {glyph("school", {"school"}, {"école"}), glyph("pen", {"pen"}, {"write"})},
       "ÉCOLE",
       5,
       {"school"}},
      // Words are compared byte for byte after lower-casing, nothing more.
      {"no partial matches", {glyph("cats", {"cats"}, {"kitten"})}, "cat kitte", 5, {}},
      {"no content words", {glyph("the", {"the"}, {"the"})}, "the and of", 5, {}},
      {"empty text", {glyph("sun", {"sun"}, {"day"})}, "", 5, {}},
      {"limit zero", {glyph("sun", {"sun"}, {"day"})}, "sun", 0, {}},
      {"no glyphs", {}, "sun", 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(match(c.text, c.limit, c.glyphs)), c.expected) << c.name;
}

// Two words on 5 and 6 of 8 glyphs weigh ln(8/6+1) + ln(8/7+1) = ln 5 exactly,
// which is also the weight of a word on one glyph. In 32-bit floats the sums
// meet and the tie keeps list order; 64-bit arithmetic would put "nettle"
// (the single rare word) ahead of the five glyphs with both words.
TEST(MatchGlyphs, WeightsAndScoresAre32BitFloats) {
  const std::vector<GlyphEntry> glyphs = {
      glyph("hive", {"hive"}, {"honey", "insect"}), glyph("g1", {"g1"}, {"honey", "insect"}),
      glyph("g2", {"g2"}, {"honey", "insect"}),     glyph("g3", {"g3"}, {"honey", "insect"}),
      glyph("g4", {"g4"}, {"honey", "insect"}),     glyph("g5", {"g5"}, {"insect"}),
      glyph("nettle", {"nettle"}, {"sting"}),       glyph("leaf", {"leaf"}, {"green"}),
  };
  EXPECT_EQ(names(match("honey insect sting", 10, glyphs)), (Names{"hive", "g1", "g2", "g3", "g4", "nettle", "g5"}));
}

TEST(MatchGlyphs, DetailShowsTheFirstEightWordStems) {
  const std::vector<GlyphEntry> glyphs = {
      glyph("many", {"many"}, {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10"}),
      glyph("eight", {"eight"}, {"w1", "b", "c", "d", "e", "f", "g", "h"}),
      glyph("two", {"two"}, {"w1", "z"}),
      glyph("none", {"none", "w1"}, {}),
  };
  const auto got = match("w1", 10, glyphs);
  const std::vector<IconCandidate> expected = {
      {"none", ""},  // named after the word: three times the weight
      {"many", "w1, w2, w3, w4, w5, w6, w7, w8"},
      {"eight", "w1, b, c, d, e, f, g, h"},
      {"two", "w1, z"},
  };
  EXPECT_EQ(got, expected);
}

TEST(MatchGlyphs, ManyEqualScoresStayInListOrder) {
  // Enough entries that an unstable sort would visibly reorder them.
  std::vector<GlyphEntry> glyphs;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "g" + std::to_string(i);
    glyphs.push_back(
        glyph(name, {name}, i % 7 == 3 ? std::vector<std::string>{"x", "y"} : std::vector<std::string>{"x"}));
  }
  Names expected;
  for (int i = 0; i < 40; ++i)
    if (i % 7 == 3) expected.push_back("g" + std::to_string(i));
  for (int i = 0; i < 40; ++i)
    if (i % 7 != 3) expected.push_back("g" + std::to_string(i));
  EXPECT_EQ(names(match("y x", 100, glyphs)), expected);
}

}  // namespace
