// The collectors over the parts library and its records: options, pages by
// position, the user's folder, glyphs and the scores of the searches, page
// widgets, and the prompt lines of connectors, plan steps and pieces.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/entry_lines.hpp"
#include "quorvel/builder/collections/library_collectors.hpp"
#include "quorvel/builder/words/distinctive_words.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/search.hpp"
#include "quorvel/library/stems.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace builder = quorvel::builder;
namespace library = quorvel::library;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;
using words_test::J;
using words_test::part;
using words_test::Texts;
using Views = std::vector<std::string_view>;
using Positions = std::vector<std::size_t>;

// Name and about are derived from the id, so the tests can spell out the expected labels. The
// level is taken as given, unchecked, which lets a test pass one in odd case.
library::Part library_part(std::string id, std::string level, bool core = false) {
  library::Part p;
  p.id = std::move(id);
  p.level = std::move(level);
  p.name = "Name of " + p.id;
  p.about = "about " + p.id;
  p.core = core;
  return p;
}

TEST(LibraryCollectors, PartsOptionsAndPages) {
  // "Visual" with a capital is there to show that levels are compared exactly: "b" is missing from
  // the control and visual ids below.
  const std::vector<library::Part> parts = {library_part("a", "visual"), library_part("b", "Visual"),
                                            library_part("c", "control", true), library_part("d", "module")};
  const std::vector<const library::Part*> refs = {&parts[0], &parts[2]};
  EXPECT_EQ(builder::option_pairs_id_and_label(refs),
            (std::vector<builder::TextPair>{{"a", "Name of a: about a"}, {"c", "Name of c: about c"}}));
  EXPECT_EQ(builder::control_and_visual_part_ids(parts), (Texts{"a", "c"}));
  // The second argument is added to each position: the core part is at 2 in the span, and 2 + 5 =
  // 7. That lets a caller pass the tail of a longer list and still get positions in the whole.
  EXPECT_EQ(builder::core_part_positions(parts, 5), (Positions{7}));
  const std::vector<const library::Part*> all = {&parts[0], &parts[1], &parts[2], &parts[3]};
  // "d" isn't a core part either, but the limit of 2 is reached before it.
  const auto non_core = builder::non_core_parts(all, 2);
  ASSERT_EQ(non_core.size(), 2U);
  EXPECT_EQ(non_core[1]->id, "b");

  std::vector<library::PartOption> options(3);
  options[0].prop = "@@of";
  options[1].prop = "shows@";
  options[2].prop = "rounds.count";
  // All leading @ signs go, however many, while one at the end stays, as does a dot inside. The
  // results are views, so "options" has to outlive them.
  EXPECT_EQ(builder::option_props_without_at(options), (Views{"of", "shows@", "rounds.count"}));

  const std::vector<builder::TextPair> pairs = {{"a", "1"}, {"b", "2"}};
  EXPECT_EQ(builder::reversed_text_pairs(pairs), (std::vector<builder::TextPair>{{"b", "2"}, {"a", "1"}}));

  library::Part tool = library_part("tpl", "template");
  for (const char* title : {"Home", "Plants", "Costs"}) tool.pages.push_back({title, "tab", {}, {}});
  // Position 7 lies past the three pages and is skipped without an error. The others keep the
  // order asked for, so "Costs" comes before "Home".
  const Positions wanted = {2, 7, 0};
  EXPECT_EQ(builder::template_page_titles_at(tool, wanted), (Texts{"Costs", "Home"}));
  EXPECT_EQ(builder::template_pages_at(tool, wanted).size(), 2U);
  EXPECT_EQ(builder::offered_texts_at(wanted, Texts{"x", "y", "z"}), (Texts{"z", "x"}));
  const std::vector<quorvel::core::ToolPage> pages = {{"page_1", "Home", "tab"}};
  EXPECT_EQ(builder::page_ids_and_titles(pages), (std::vector<builder::TextPair>{{"page_1", "Home"}}));
  EXPECT_EQ(builder::source_names_and_none(std::vector<builder::ServiceEntry>{{"weather", {}, {}, "", false}}),
            (Views{"weather", "none"}));
  const std::vector<std::optional<int>> maybe = {1, std::nullopt, 3};
  // The empty optional is left out, so the result can be shorter than the input and its indexes
  // need not match.
  EXPECT_EQ(builder::present_entry_refs(std::span<const std::optional<int>>(maybe)).size(), 2U);
}

TEST(LibraryCollectors, DistinctiveWordsOfTemplatePages) {
  library::TemplatePage plants{"Plants", "tab", {J(R"({"name":"watering date"})"), J(R"({"holds":"x"})")}, {}};
  library::TemplatePage dates{"List", "tab", {J(R"({"name":"Date"})"), J(R"({"name":"notes"})")}, {}};
  // Here the page's title provides the shared word; in the next check it is "watering" from a
  // column name. The second column has no name at all and must not upset the search.
  EXPECT_TRUE(builder::shares_distinctive_word("a tool to track my plants", plants));
  EXPECT_TRUE(builder::shares_distinctive_word("when to do the watering", plants));
  // Only common column words shared: no.
  EXPECT_FALSE(builder::shares_distinctive_word("a list of dates and notes", dates));
  const std::vector<library::TemplatePage> all = {plants, dates};
  // Position 1 shares no distinctive word with the text and 5 is out of range, which leaves only
  // 0.
  EXPECT_EQ(builder::filter_sharing_distinctive_word(Positions{1, 0, 5}, all, "my plants"), (Positions{0}));
}

TEST(LibraryCollectors, FolderListings) {
  TempDir dir;
  for (const char* name : {"parts.JSON", "b.json", "parts.json.bak", "noext", "c.Json", "x.html", ".hidden.json"})
    write_file(dir / name, "{}");
  std::vector<std::string> json;
  // A folder is read in no fixed order, so the names are sorted before they are compared.
  for (const auto& path : builder::json_files_in_folder(dir.path())) json.push_back(path.filename().string());
  builder::sort_texts(json);
  // The extension counts in any case, but it has to be the last one: "parts.json.bak" is out.
  EXPECT_EQ(json, (Texts{".hidden.json", "b.json", "c.Json", "parts.JSON"}));
  Texts plain = builder::library_file_names_in_folder(dir.path());
  builder::sort_texts(plain);
  // The two listings differ in more than "x.html": this one leaves out the hidden file that the
  // listing above includes.
  EXPECT_EQ(plain, (Texts{"b.json", "c.Json", "parts.JSON", "x.html"}));
  // A folder that doesn't exist reads as an empty one, not as an error.
  EXPECT_TRUE(builder::json_files_in_folder(dir / "missing").empty());

  std::vector<library::LibraryFileReport> reports(1);
  reports[0].file = "b.json";
  // "b.json" already has a report and "x.html" isn't JSON. "c.JSON" is left, with its extension
  // matched in any case.
  EXPECT_EQ(builder::filter_unlisted_json_files(Texts{"b.json", "c.JSON", "x.html"}, reports), (Views{"c.JSON"}));
  EXPECT_EQ(builder::texts_not_in_list(Texts{"a", "b"}, Texts{}), (Views{"a", "b"}));
  EXPECT_EQ(builder::texts_not_in_list(Texts{"a", "b"}, Texts{"a"}), (Views{"b"}));
}

TEST(LibraryCollectors, GlyphsWeightsAndOptions) {
  const auto glyphs = builder::collect_glyph_entries(J(R"([{"name":"alarm-clock","words":["alarm","time","clocks"]},
      {"words":["x"]},{"name":"bell","words":["alarm","ring"]},"x",
      {"name":"leaf","words":["plant","garden","green","nature","tree","grow","spring","eco","nine"]}])"));
  // Five elements but three glyphs: the object without a name and the bare text are dropped.
  // Positions below count the kept ones, so "leaf" is 2.
  ASSERT_EQ(glyphs.size(), 3U);
  // The query goes through the stemmer too, since stems are compared with stems. "zzz" is on no
  // glyph and shows the weight of an unknown word.
  const Texts query = {library::stem_word("alarm"), library::stem_word("clock"), "zzz"};
  const auto weights = builder::glyph_word_weights(query, glyphs);
  ASSERT_EQ(weights.size(), 3U);
  // The weight is ln(N / (n + 1) + 1), where n is the number of glyphs with the stem. For "alarm"
  // that is ln(3/3 + 1) = ln 2; for "zzz", with n = 0, it is ln(3/1 + 1) = ln 4.
  EXPECT_FLOAT_EQ(weights[0], std::log(3.0F / 3.0F + 1.0F));  // two glyphs hold "alarm"
  EXPECT_FLOAT_EQ(weights[2], std::log(3.0F / 1.0F + 1.0F));
  auto scored = builder::scored_glyphs(glyphs, 0, query, weights);
  // alarm-clock: "alarm" and "clock" are name stems (3 times each); bell:
  // "alarm" is only a word stem.
  ASSERT_EQ(scored.size(), 2U);
  // The second member of a pair is the glyph's position. "leaf" shares no stem with the query and
  // gets no pair at all, not one with a score of zero.
  EXPECT_EQ(scored[0].second, 0U);
  EXPECT_FLOAT_EQ(scored[0].first, 3 * weights[0] + 3 * weights[1]);
  EXPECT_EQ(scored[1], (builder::ScoredEntry{weights[0], 1}));
  // The second argument is the position to start from; beginning at 1 passes over "alarm-clock"
  // and leaves only "bell".
  EXPECT_EQ(builder::scored_glyphs(glyphs, 1, query, weights).size(), 1U);
  builder::sort_by_f32(scored);
  const auto options = builder::collect_joined_options(glyphs, scored, 9);
  ASSERT_EQ(options.size(), 2U);
  EXPECT_EQ(options[0].name, "alarm-clock");
  const auto leaf = builder::collect_joined_options(glyphs, std::vector<builder::ScoredEntry>{{1.0F, 2}}, 1);
  // Seven commas mean eight words: the ninth of "leaf" is cut.
  EXPECT_EQ(std::count(leaf[0].words.begin(), leaf[0].words.end(), ','), 7);
}

TEST(LibraryCollectors, SearchScoresAndWeights) {
  const library::PartsLibrary& lib = library::parts_library();
  const std::string lowered = "a tracker of plants to water with a big number total";
  const Texts stems = library::content_word_stems(lowered);
  const auto weights = builder::scores_for_texts(stems, lib);
  // Weights and stems are matched by index, so the two must have the same length and order when
  // they go into the scoring.
  ASSERT_EQ(weights.size(), stems.size());
  const auto parts = builder::scored_parts(lib, 0, lowered, stems, weights);
  const auto templates = builder::scored_templates(lib, 0, lowered, stems, weights);
  ASSERT_FALSE(parts.empty());
  for (const auto& [score, position] : parts) {
    // Parts that score nothing aren't returned, and neither are templates, which have a search of
    // their own.
    EXPECT_GT(score, 0.0F);
    EXPECT_NE(lib.parts[position].level, "template");
    // Compared exactly and not within a tolerance: the same function with the same input must give
    // the same float. One position is used for both the parts and the index entries, so those two
    // lists have to stay in step.
    EXPECT_EQ(score, library::score_part(lib.index_entries[position], lowered, stems, weights));
  }
  for (const auto& [score, position] : templates) EXPECT_EQ(lib.parts[position].level, "template");
  // From a later start, the same pairs from there on.
  const auto later = builder::scored_parts(lib, parts[1].second, lowered, stems, weights);
  // The start is a position in the library, not an index into the results. Starting at the second
  // hit gives everything but the first, which works because hits come in library order and not by
  // score.
  EXPECT_EQ(later, std::vector<builder::ScoredEntry>(parts.begin() + 1, parts.end()));
  // A stem the index lacks weighs ln(N + 1).
  const auto unknown = builder::scores_for_texts(Texts{"qqqzzz"}, lib);
  EXPECT_FLOAT_EQ(unknown[0], std::log(static_cast<float>(lib.parts.size()) + 1.0F));
  // With no parts at all the count is taken as 1, which gives ln(1 + 1); a count of 0 would give
  // ln 1 = 0.
  EXPECT_FLOAT_EQ(builder::scores_for_texts(Texts{"a"}, library::PartsLibrary{})[0], std::log(2.0F));
}

TEST(LibraryCollectors, ScoredOptionsCountAskPhrases) {
  library::PartOption minutes;
  minutes.prop = "minutes";
  minutes.ask = {"count down", "time limit", "minutes on the clock"};
  library::PartOption sound;
  sound.prop = "sound";
  sound.ask = {"beep"};
  const auto timer = part("t", "action.timer", "Timer", R"({"minutes":5,"sound":true})");
  // "count down" is found both as "count-down" and as "counting down" but adds one; "time limit"
  // matches its plural and adds one; "minutes on the clock" isn't there. That makes 2.
  const auto scored = builder::scored_options(timer, std::vector<library::PartOption>{minutes, sound},
                                              "A count-down with time limits, counting down");
  ASSERT_EQ(scored.size(), 2U);
  EXPECT_EQ(scored[0].first, 2U);  // each phrase counts once
  // An option without any matching phrase stays in the result with 0, unlike the parts in the
  // search above.
  EXPECT_EQ(scored[1].first, 0U);
}

TEST(LibraryCollectors, PageWidgetIdsRunOnAcrossPages) {
  const library::PartsLibrary& lib = library::parts_library();
  // The id is built from what follows the dot plus a running number. The last name has no dot and
  // is used whole.
  const std::vector<library::ChosenPart> page = {
      {"text.banner", "", "none", ""}, {"data.grid", "", "none", ""}, {"plain", "", "none", ""}};
  const auto dotted = builder::collect_dotted_parts(lib, page, {});
  ASSERT_EQ(dotted.size(), 3U);
  EXPECT_EQ(dotted[0].id, "w_banner_1");
  EXPECT_EQ(dotted[1].id, "w_grid_2");
  EXPECT_EQ(dotted[2].id, "w_plain_3");
  // The last argument is how many widgets came before, so numbering goes on at 5 + 1 = 6 and ids
  // don't repeat from page to page.
  const auto next = builder::collect_page_part_widgets(lib, page, {}, 5);
  EXPECT_EQ(next[0].id, "w_banner_6");
  // Numbers run on past what a grid row (16 bits) could count, never wrapping.
  const auto many = builder::collect_page_part_widgets(lib, page, {}, 65535);
  EXPECT_EQ(many[0].id, "w_banner_65536");
  EXPECT_EQ(many[2].id, "w_plain_65538");
}

TEST(EntryLines, ConnectorsStepsAndPieces) {
  std::vector<quorvel::core::ConnectorDescriptor> connectors(3);
  connectors[0].connector_id = "fs.scan_directory";
  connectors[0].description = "Lists a folder";
  connectors[1].connector_id = "mail.search";
  connectors[1].description = "Finds mail";
  connectors[2].connector_id = "web.weather";
  connectors[2].description = "Weather";
  EXPECT_EQ(builder::connector_lines(connectors).front(), "- fs.scan_directory: Lists a folder");
  // The lines follow the order of the connectors, not that of the plan, and "web.weather" gets one
  // line though it is named twice.
  EXPECT_EQ(builder::plan_connector_lines(connectors, Texts{"web.weather", "fs.scan_directory", "web.weather"}),
            (Texts{"- fs.scan_directory: Lists a folder", "- web.weather: Weather"}));
  std::vector<quorvel::core::PlanStep> steps(2);
  steps[0].step_index = 1;
  steps[0].connector_id = "mail.search";
  steps[0].raw_intent = "find the bills";
  steps[1].step_index = 0;
  // The number printed is the step's own index, not its place in the list, so the second line
  // starts with 0. Empty fields leave their separators standing, hence the two blanks.
  EXPECT_EQ(builder::plan_step_lines(steps), (Texts{"1. mail.search -> find the bills", "0.  -> "}));
  Texts numbers = {"none"};
  builder::step_numbers_as_texts(numbers, steps);
  // The numbers are added behind what the vector already holds, so "none" stays first.
  EXPECT_EQ(numbers, (Texts{"none", "1", "0"}));
  EXPECT_EQ(builder::piece_lines(std::vector<library::Piece>{{"viz.metric", "Total", "total", std::nullopt, "cost"}}),
            (Texts{"viz.metric: Total"}));
  // An absent first value is passed over and leaves no empty text in its place.
  EXPECT_EQ(builder::collect_option_pair(std::nullopt, std::string("/w.gguf")), (Texts{"/w.gguf"}));
  EXPECT_EQ(builder::collect_option_pair(std::string("/d"), std::string("/w")), (Texts{"/d", "/w"}));
  EXPECT_EQ(builder::collect_option_lines_one_of(Texts{"kind_of", "amount"}, "kind_of", Texts{"a", "b"}).size(), 2U);
}

}  // namespace
