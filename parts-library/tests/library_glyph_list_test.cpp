// The glyph list: reading entries, the built-in document and its agreement with
// the front end's icon table, the rule-based glyph choice and option records.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvel/library/glyph_list.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace library = quorvel::library;
using library::GlyphEntry;
using Json = nlohmann::json;
using Stems = std::vector<std::string>;

// Must be changed together with the embedded glyph document; the tests below compare it with both
// the parsed list and the raw document.
constexpr std::size_t kBuiltinGlyphs = 1080;

// Gives null when the name is missing. The pointer leads into the caller's list, so it is good
// only while that list lives unchanged.
const GlyphEntry* find_glyph(const std::vector<GlyphEntry>& list, std::string_view name) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const GlyphEntry& g) { return g.name == name; });
  return it == list.end() ? nullptr : &*it;
}

TEST(ReadGlyphEntry, StemsNamePiecesAndWholeWords) {
  // The name splits at dashes into "calendar", "1", "x" and "Meetings", and the two single
  // characters are dropped. "magnifying glass" loses only its last two letters because the stemmer
  // sees the phrase as one word, leaving "magnifying" whole.
  const auto entry = library::read_glyph_entry(
      Json::parse(R"({"name":"calendar-1-x-Meetings","words":["Meetings","magnifying glass",7,null,"houses"]})"));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->name, "calendar-1-x-Meetings");
  // Pieces of one byte are dropped; nothing is lower-cased.
  EXPECT_EQ(entry->name_stems, (Stems{"calendar", "Meet"}));
  // Words are stemmed whole (not split), non-text elements skipped.
  EXPECT_EQ(entry->word_stems, (Stems{"Meet", "magnifying gla", "hou"}));
}

TEST(ReadGlyphEntry, NoneWithoutTextNameAndNoWordsWithoutArray) {
  for (const char* item : {R"({"words":["a"]})", R"({"name":7})", R"({"name":null})", R"(["name","x"])", R"("x")"}) {
    EXPECT_FALSE(library::read_glyph_entry(Json::parse(item)).has_value()) << item;
  }
  // Doubled and outer dashes give empty pieces, which vanish along with the single "a". Words
  // given as text, not as an array, are ignored without rejecting the entry.
  const auto entry = library::read_glyph_entry(Json::parse(R"({"name":"--a--box-","words":"box"})"));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->name_stems, Stems{"box"});
  EXPECT_TRUE(entry->word_stems.empty());
  // An empty name is still text, so there is an entry, just one that has no stems to match.
  const auto empty = library::read_glyph_entry(Json::parse(R"({"name":""})"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->name_stems.empty());
}

TEST(ParseGlyphList, BadDocumentsGiveEmptyListAndBadItemsAreLeftOut) {
  // Covers broken JSON, the wrong outer type, a wrong or missing "glyphs", text after the end and
  // a byte that is not UTF-8. None of them may throw.
  for (const char* doc : {"", "{", "[]", R"({"glyphs":{}})", R"({"icons":[]})", R"({"glyphs":[]} x)", "\xff"}) {
    EXPECT_TRUE(library::parse_glyph_list(doc).empty()) << doc;
  }
  const auto list = library::parse_glyph_list(
      R"({"glyphs":[{"name":"box"},{"words":["x"]},3,{"name":"zoom-out","words":["zoom"]}]})");
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].name, "box");
  EXPECT_EQ(list[1].name, "zoom-out");
}

TEST(BuiltinGlyphList, ExactCountUniqueNamesAndTellingRows) {
  const auto& list = library::glyph_list();
  ASSERT_EQ(list.size(), kBuiltinGlyphs);
  EXPECT_EQ(&list, &library::glyph_list());  // built once, the same list afterwards
  std::set<std::string> names;
  for (const auto& g : list) EXPECT_TRUE(names.insert(g.name).second) << "repeated glyph " << g.name;

  // Every item of the embedded document became an entry.
  const Json doc = Json::parse(library::builtin_glyph_document());
  // Parsing leaves out bad items without a word, so the raw count is compared too; otherwise a
  // dropped entry could go unnoticed.
  EXPECT_EQ(doc.at("glyphs").size(), kBuiltinGlyphs);

  const GlyphEntry* accessibility = find_glyph(list, "accessibility");
  ASSERT_NE(accessibility, nullptr);
  EXPECT_EQ(accessibility->word_stems, (Stems{"accessibility", "disability", "disabl", "dda", "wheelchair"}));
  const GlyphEntry* calendar1 = find_glyph(list, "calendar-1");
  ASSERT_NE(calendar1, nullptr);
  // The piece "1" is too short to keep, so this glyph has the same single name stem as "calendar".
  EXPECT_EQ(calendar1->name_stems, Stems{"calendar"});
  for (const char* name : {"alarm-clock", "piggy-bank", "calendar", "box", "boxes", "clipboard-list"}) {
    EXPECT_NE(find_glyph(list, name), nullptr) << name;
  }
  EXPECT_EQ(list.back().name, "zoom-out");
}

// The front end's table is written by the same generator run; it must list the
// same glyphs, in the same order, with the same words.
TEST(BuiltinGlyphList, FrontEndIconTableMatchesEntryForEntry) {
  const std::string table = quorvel::testing::read_file(QUORVEL_FRONT_END_ICONS);
  const Json doc = Json::parse(library::builtin_glyph_document());
  const Json& glyphs = doc.at("glyphs");

  // The table is read as text, not as a script, so its layout is part of the agreement: one icon
  // to a line, each line ending in a comma, and "];" alone at the close.
  const std::string begin = "export const ICONS = [\n";
  const std::size_t start = table.find(begin);
  ASSERT_NE(start, std::string::npos);
  std::size_t pos = start + begin.size();
  std::size_t row = 0;
  while (pos < table.size() && table.compare(pos, 3, "];\n") != 0) {
    const std::size_t end = table.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = table.substr(pos, end - pos);
    ASSERT_TRUE(line.ends_with(",")) << line;
    // Without its comma the line is a complete JSON array of name, words and drawing.
    line.pop_back();
    const Json icon = Json::parse(line);
    // Must come before glyphs[row] is used, since reading past the end of a constant JSON array is
    // undefined.
    ASSERT_LT(row, glyphs.size());
    ASSERT_TRUE(icon.is_array() && icon.size() == 3) << line;
    EXPECT_EQ(icon[0], glyphs[row].at("name")) << "row " << row;
    std::string words;
    // The table keeps the words as one text joined by spaces, so the array is joined the same way
    // before comparing.
    for (const auto& w : glyphs[row].at("words")) words += (words.empty() ? "" : " ") + w.get<std::string>();
    EXPECT_EQ(icon[1], words) << "row " << row;
    EXPECT_TRUE(icon[2].is_array() && !icon[2].empty()) << "row " << row << " has no drawing";
    ++row;
    pos = end + 1;
  }
  // Catches a table that ends early, which the checks inside the loop would not see.
  EXPECT_EQ(row, glyphs.size());
}

TEST(BestGlyphForWords, BuiltinListExamples) {
  struct Case {
    std::string text;
    std::optional<std::string> glyph;
  };
  // These results depend on the built-in names, so a change to the glyph document can alter them.
  // "Track" itself adds nothing: with "expenses" or "bills" the wallet is chosen, with "trip"
  // there is no glyph.
  const std::vector<Case> cases = {
      {"clock alarm", "alarm-clock"},
      {"calendar", "calendar"},
      // The shopping and list glyphs match one stem each; the one-piece "list"
      // has the fewest name stems.
      {"Weekly shopping list", "list"},
      {"money box savings", "box"},
      {"plan the wedding guests", std::nullopt},
      {"the and for", std::nullopt},
      {"", std::nullopt},
      {"wheelchair", std::nullopt},  // only a glyph word, no name piece
      // Keeping track is what a tool does, not what it shows.
      {"Track my monthly expenses", "wallet"},
      {"Track my household bills", "wallet"},
      {"Budget", "wallet"},
      {"Reading log", std::nullopt},
      {"Track my trip", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(library::best_glyph_for_words(c.text), c.glyph) << "text: " << c.text;
}

TEST(BestGlyphForWords, TiesGoToMoreMatchesThenFewerStemsThenByteOrder) {
  const auto list = library::parse_glyph_list(R"({"glyphs":[
    {"name":"list-todo"},
    {"name":"clipboard-list"},
    {"name":"book-open"},
    {"name":"book"},
    {"name":"open-book-list"},
    {"name":"Book"},
    {"name":"list-list-x"}
  ]})");
  ASSERT_EQ(list.size(), 7U);
  // Both "list" pieces match and the "x" is dropped, giving two matches against one for the other
  // list glyphs.
  EXPECT_EQ(library::best_glyph_for_words("my list", list), "list-list-x");  // a repeated piece counts twice
  // "book-open" and "open-book-list" both match twice; the first wins with two stems against
  // three.
  EXPECT_EQ(library::best_glyph_for_words("open a book", list), "book-open");
  EXPECT_EQ(library::best_glyph_for_words("BOOKS", list), "book");  // "Book" is no match: pieces keep their case
  const auto two = library::parse_glyph_list(R"({"glyphs":[{"name":"list-todo"},{"name":"clipboard-list"}]})");
  // One match and two stems each, so byte order decides, and "clipboard-list" wins although it
  // stands second in the list.
  EXPECT_EQ(library::best_glyph_for_words("lists", two), "clipboard-list");
  EXPECT_EQ(library::best_glyph_for_words("lists", std::vector<GlyphEntry>{}), std::nullopt);
}

TEST(OptionsJoined, FirstEightWordStemsInRankOrder) {
  const auto list = library::parse_glyph_list(R"({"glyphs":[
    {"name":"accessibility","words":["accessibility","disability","disabled","dda","wheelchair"]},
    {"name":"many","words":["a","b","c","d","e","f","g","h","i","j"]},
    {"name":"bare"}
  ]})");
  // Each pair is a position in the list and a score. The options come out in the order given here,
  // so "many" at position 1 leads.
  const std::vector<library::RankedGlyph> ranked = {{1, 3.0F}, {0, 2.0F}, {9, 1.5F}, {2, 1.0F}};
  const auto options = library::options_joined(list, ranked, 4);
  ASSERT_EQ(options.size(), 3U);  // position 9 is outside the list
  EXPECT_EQ(options[0].name, "many");
  // Only eight of the ten words are kept.
  EXPECT_EQ(options[0].words, "a, b, c, d, e, f, g, h");
  EXPECT_EQ(options[1].name, "accessibility");
  EXPECT_EQ(options[1].words, "accessibility, disability, disabl, dda, wheelchair");
  EXPECT_EQ(options[2].words, "");
  EXPECT_EQ(library::options_joined(list, ranked, 1).size(), 1U);
  EXPECT_TRUE(library::options_joined(list, ranked, 0).empty());
  // The limit is only an upper bound; asking for more than there is gives the three that exist.
  EXPECT_EQ(library::options_joined(list, ranked, 99).size(), 3U);
}

}  // namespace
