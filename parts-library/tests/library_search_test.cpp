/*
 * Checks how a parts library is indexed and searched, from single index entries up to ranked
 * results. Adding a part builds its index entry and updates the stem counts; a query's stems are
 * weighted by those counts, scored against the entries and ranked. The tests follow that path in
 * order, so a failure in an early one can explain failures further down. Score tests pass fixed
 * weights, while search tests compare ids and their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/search.hpp"

namespace {

using namespace quorvel::library;
using Texts = std::vector<std::string>;

Part make_part(std::string id, std::string level, std::string name, std::string about = {}, Texts keywords = {},
               bool core = false) {
  Part p;
  p.id = std::move(id);
  p.level = std::move(level);
  p.name = std::move(name);
  p.about = std::move(about);
  p.keywords = std::move(keywords);
  p.core = core;
  return p;
}

Texts ids(const std::vector<const Part*>& parts) {
  Texts out;
  for (const Part* p : parts) out.push_back(p->id);
  return out;
}

// Returns 99 for a stem missing from the table, which keeps that apart from a stem still listed at
// zero, as a replaced part leaves behind.
std::uint32_t count_of(const PartsLibrary& lib, const std::string& stem) {
  const auto it = lib.stem_counts.find(stem);
  return it == lib.stem_counts.end() ? 99U : it->second;
}

// A keyword with white space becomes a phrase and keeps its inner spaces; one without is stemmed
// whole. The keyword, name and description lists keep order and repeats, so "NOTICE" and "notice"
// give "notic" twice.
TEST(LibrarySearch, IndexEntryKeepsOneWordKeywordsWholeAndPhrasesApart) {
  const Part p = make_part("x", "control", "To-do Lists", "Tick ÉTUDES off, tick them",
                           {"To-Do", "Pet Care", "NOTICE", "notice", "a  b"});
  const PartIndexEntry e = make_index_entry(p);
  // "to-do" is stemmed as one word; its pieces only reach all_stems.
  EXPECT_EQ(e.keyword_stems, (Texts{"to-do", "notic", "notic"}));
  EXPECT_EQ(e.phrases, (Texts{"pet care", "a  b"}));
  EXPECT_EQ(e.name_stems, (Texts{"to", "do", "list"}));
  EXPECT_EQ(e.about_stems, (Texts{"tick", "étud", "off", "tick", "them"}));
  // Sorted by bytes without repeats, so "étud" comes last: its first byte lies above the ASCII
  // letters. Pieces of phrases, such as "pet" and "care", appear here too.
  EXPECT_EQ(e.all_stems, (Texts{"a", "b", "care", "do", "list", "notic", "off", "pet", "them", "tick", "to", "étud"}));
}

TEST(LibrarySearch, StemCountsFollowReplacedParts) {
  PartsLibrary lib;
  add_library_part(lib, make_part("a", "control", "Alpha shared", "old only"));
  add_library_part(lib, make_part("b", "visual", "Shared"));
  EXPECT_EQ(count_of(lib, "shar"), 2U);
  EXPECT_EQ(count_of(lib, "old"), 1U);

  add_library_part(lib, make_part("a", "module", "Alpha new"));
  ASSERT_EQ(lib.parts.size(), 2U);
  // Entries stand at the same position as their parts, and a replacement reuses the old slot, so
  // the position stored in id_index stays right.
  ASSERT_EQ(lib.index_entries.size(), 2U);
  EXPECT_EQ(lib.parts[0].level, "module");
  EXPECT_EQ(lib.index_entries[0].all_stems, (Texts{"alpha", "new"}));
  EXPECT_EQ(lib.id_index.at("a"), 0U);
  // A stem both entries hold keeps its count; stems only the old one had
  // stay in the table at zero.
  EXPECT_EQ(count_of(lib, "alpha"), 1U);
  EXPECT_EQ(count_of(lib, "shar"), 1U);
  EXPECT_EQ(count_of(lib, "old"), 0U);
  EXPECT_EQ(count_of(lib, "only"), 0U);
  EXPECT_EQ(count_of(lib, "new"), 1U);

  // Replacing again never takes a count below zero.
  add_library_part(lib, make_part("a", "module", "Alpha"));
  // Only stems of the entry being replaced are counted down. That entry no longer holds "new",
  // while "alpha" goes down and up again and stays at 1.
  add_library_part(lib, make_part("a", "module", "Alpha"));
  EXPECT_EQ(count_of(lib, "new"), 0U);
  EXPECT_EQ(count_of(lib, "alpha"), 1U);
}

// The weight is ln(N / (1 + count) + 1), with N the number of parts, at least 1. Of four parts,
// two hold "tick", giving ln(4/3 + 1). The 1 added to the count avoids a division by zero for a
// stem like "nowhere".
TEST(LibrarySearch, WeightsFavourRareStems) {
  PartsLibrary empty;
  const Texts stems{"tick"};
  EXPECT_FLOAT_EQ(query_weights(empty, stems)[0], std::log(2.0F));  // N counts as 1

  PartsLibrary lib;
  add_library_part(lib, make_part("a", "control", "Tick"));
  add_library_part(lib, make_part("b", "control", "Tick box"));
  add_library_part(lib, make_part("c", "template", "Box"));
  add_library_part(lib, make_part("d", "module", "Box"));
  const auto w = query_weights(lib, Texts{"tick", "box", "nowhere"});
  ASSERT_EQ(w.size(), 3U);
  EXPECT_FLOAT_EQ(w[0], std::log(4.0F / 3.0F + 1.0F));
  EXPECT_FLOAT_EQ(w[1], std::log(4.0F / 4.0F + 1.0F));
  EXPECT_FLOAT_EQ(w[2], std::log(4.0F / 1.0F + 1.0F));
}

// A stem adds 4 times its weight for a keyword match, 3 for the name and 1 for the description; a
// phrase found in the query adds 6. In the first case "bann" gives 2 x (4 + 3) = 14 and "top" adds
// 0.5.
TEST(LibrarySearch, ScoreAddsPhrasesAndWeightedMatches) {
  const PartIndexEntry banner = make_index_entry(make_part(
      "text.banner", "control", "Banner", "a heading across the top with the tool's name and one line about it",
      {"notice", "header", "banner"}));
  // Phrases are looked for as plain text, so "pet care" matches inside "carpet care". The comma in
  // "pet, care" breaks the phrase and leaves 3 for "pet" in the name.
  const PartIndexEntry pet = make_index_entry(make_part("p", "control", "Pets", "", {"pet care", "dog walking"}));
  const PartIndexEntry all_three = make_index_entry(make_part("t", "control", "Tasks", "open tasks", {"task"}));

  struct Case {
    const char* what;
    const PartIndexEntry* entry;
    const char* query;
    Texts stems;
    std::vector<float> weights;
    float score;
  };
  const std::vector<Case> cases = {
      {"keyword and name, then about", &banner, "a banner at the top", {"bann", "top"}, {2.0F, 0.5F}, 14.5F},
      {"phrase inside a longer word", &pet, "carpet care", {"carpet", "care"}, {1.0F, 1.0F}, 6.0F},
      {"two phrases add 12", &pet, "pet care and dog walking", {"pet", "care", "dog", "walk"},
       {0.0F, 0.0F, 0.0F, 0.0F}, 12.0F},
      {"phrase must appear whole; the name still counts", &pet, "pet, care", {"pet", "care"}, {1.0F, 1.0F}, 3.0F},
      {"all three lists add 8w once", &all_three, "tasks tasks", {"task"}, {0.25F}, 2.0F},
      {"no match", &banner, "garden", {"garden"}, {3.0F}, 0.0F},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(score_part(*c.entry, c.query, c.stems, c.weights), c.score) << c.what;
  }
  EXPECT_EQ(query_stems("A BANNER at the Top"), (Texts{"bann", "top"}));
}

// Core parts spread through the library, a ready-made tool that would score
// best, and ties between equal scores.
PartsLibrary task_library() {
  PartsLibrary lib;
  add_library_part(lib, make_part("data.grid", "control", "Grid", "rows", {"table"}, true));
  add_library_part(lib, make_part("text.notes", "control", "Notes", "", {"tasks"}));
  add_library_part(lib, make_part("data.checklist", "control", "Task checklist", "tasks to tick", {"tasks"}, true));
  add_library_part(lib, make_part("list.todo", "control", "Task list", "", {"tasks"}));
  add_library_part(lib, make_part("text.jobs", "visual", "Jobs", "", {"tasks"}));
  add_library_part(lib, make_part("layout.card", "control", "Card", "a box", {}, true));
  add_library_part(lib, make_part("tpl.tasks", "template", "Task tracker", "tasks", {"tasks"}));
  add_library_part(lib, make_part("mod.board", "module", "Task board"));
  add_library_part(lib, make_part("tpl.chores", "template", "Chores", "", {"tasks"}));
  add_library_part(lib, make_part("viz.metric", "visual", "Metric", "", {}, true));
  return lib;
}

// Core parts are appended in library order whatever their score. Searched parts get the places
// left under the limit, but at least one: with four cores, limit 6 leaves two, and limit 0 still
// gives one, so a result can be longer than its limit.
TEST(LibrarySearch, SearchPartsPutsCorePartsLast) {
  const PartsLibrary lib = task_library();
  const Texts cores{"data.grid", "data.checklist", "layout.card", "viz.metric"};
  auto with_cores = [&](Texts searched) {
    searched.insert(searched.end(), cores.begin(), cores.end());
    return searched;
  };
  struct Case {
    const char* query;
    std::size_t limit;
    Texts expected;
  };
  const std::vector<Case> cases = {
      // checklist scores best but stays among the core parts; notes and jobs
      // tie and keep library order; the ready-made tool is never offered.
      {"my tasks", 10, with_cores({"list.todo", "text.notes", "text.jobs", "mod.board"})},
      {"my tasks", 6, with_cores({"list.todo", "text.notes"})},
      {"my tasks", 2, with_cores({"list.todo"})},
      {"my tasks", 4, with_cores({"list.todo"})},
      {"my tasks", 0, with_cores({"list.todo"})},
      {"a table", 10, cores},
      {"the and for", 10, cores},
      {"it is up to me", 10, cores},
      {"", 10, cores},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(search_parts(lib, c.query, c.limit)), c.expected) << c.query << " / " << c.limit;
  }
  EXPECT_TRUE(search_parts(PartsLibrary{}, "tasks", 10).empty());
}

// Six of the seven parts hold "shar" and one holds "orchid", so the weights are ln(7/7 + 1), about
// 0.69, and ln(7/2 + 1), about 1.50. "common" beats the fillers it ties with because it was added
// first.
TEST(LibrarySearch, RareStemsOutrankCommonOnes) {
  PartsLibrary lib;
  add_library_part(lib, make_part("common", "control", "Shared thing"));
  add_library_part(lib, make_part("rare", "control", "Orchid"));
  for (int i = 0; i < 5; ++i) add_library_part(lib, make_part("filler" + std::to_string(i), "visual", "Shared"));
  EXPECT_EQ(ids(search_parts(lib, "shared zebra orchid", 2)), (Texts{"rare", "common"}));
}

// Equal scores are settled by position in the library; a replacement that moved to the end would
// come second here.
TEST(LibrarySearch, ReplacedPartKeepsItsPlaceInTies) {
  PartsLibrary lib;
  add_library_part(lib, make_part("built.in", "control", "Planner"));
  add_library_part(lib, make_part("other", "control", "Planner"));
  add_library_part(lib, make_part("built.in", "visual", "Planner"));
  const auto found = search_parts(lib, "planner", 10);
  ASSERT_EQ(ids(found), (Texts{"built.in", "other"}));
  EXPECT_EQ(found[0]->level, "visual");
}

// Only parts of level template are answered. No core parts are appended and the limit is exact, so
// 0 gives nothing.
TEST(LibrarySearch, SearchTemplatesAnswersReadyMadeToolsOnly) {
  const PartsLibrary lib = task_library();
  struct Case {
    const char* query;
    std::size_t limit;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"tasks", 25, {"tpl.tasks", "tpl.chores"}},
      {"tasks", 1, {"tpl.tasks"}},
      {"tasks", 0, {}},
      {"task checklist", 25, {"tpl.tasks", "tpl.chores"}},
      {"grid", 25, {}},
      {"the and", 25, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(search_templates(lib, c.query, c.limit)), c.expected) << c.query << " / " << c.limit;
  }
}

// Both words of "to do" are too short to be content words, and such a query finds nothing.
// "things" supplies a stem, which lets the phrase count even though no part holds that stem.
TEST(LibrarySearch, QueryWithoutContentWordsIgnoresPhrases) {
  PartsLibrary lib;
  add_library_part(lib, make_part("todo", "control", "Todo", "", {"to do"}));
  add_library_part(lib, make_part("tpl", "template", "Todo", "", {"to do"}));
  EXPECT_TRUE(search_parts(lib, "to do", 10).empty());
  EXPECT_TRUE(search_templates(lib, "to do", 10).empty());
  EXPECT_EQ(ids(search_parts(lib, "things to do", 10)), (Texts{"todo"}));
}

// The text "pet care" inside "carpet care" finds the part; the replaced one no longer matches
// "carpet".
TEST(LibrarySearch, PhraseFindsAPartWhenNoQueryStemIsInTheLibrary) {
  PartsLibrary lib;
  add_library_part(lib, make_part("pets", "control", "Animals", "", {"pet care"}));
  add_library_part(lib, make_part("rugs", "control", "Carpets"));
  add_library_part(lib, make_part("rugs", "control", "Rugs"));  // "carpet" now counts 0
  EXPECT_EQ(ids(search_parts(lib, "carpet care", 10)), (Texts{"pets"}));
}

}  // namespace
