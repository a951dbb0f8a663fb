// The orderings lists are put in, and the insertion steps that give the
// same orders: ties, NaN keys, missing and odd values.

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/widgets.hpp"

namespace {

namespace builder = quorvel::builder;
namespace json = quorvel::core::json;
using Texts = std::vector<std::string>;

// A NaN is neither less than, greater than nor equal to any number, itself included. A sort that
// compares with it directly can lose a consistent order, so each ordering here needs a rule for
// it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

json::Value row(const char* name, json::Value amount) {
  // A braced list in which every item is a pair starting with a text becomes a JSON object, so
  // this gives an object with two keys and not an array.
  return {{"name", name}, {"amount", std::move(amount)}};
}
json::Value no_amount(const char* name) {
  return {{"name", name}};
}

// A row that is not an object has no name to read, so its JSON text stands in for it. That is why
// the expected list holds "not a row" with its quotes.
Texts names(const std::vector<json::Value>& rows) {
  Texts out;
  for (const auto& r : rows) out.push_back(r.is_object() ? r.at("name").get<std::string>() : r.dump());
  return out;
}

// The same list sorted by the whole sort and by its insertion step, called
// for each position from the second to the last.
template <class T, class Sort, class Step>
void expect_sort_and_steps_agree(std::vector<T> items, Sort sort, Step step, const std::vector<T>& expected) {
  // The copy is taken before sort runs, so both ways start from the same unsorted list.
  std::vector<T> stepped = items;
  // Each step relies on items 0 to i - 1 being in order already and moves item i into its place
  // among them. One item is always in order, so the calls start at 1 and must go upwards without
  // gaps.
  for (std::size_t i = 1; i < stepped.size(); ++i) step(stepped, i);
  sort(items);
  EXPECT_EQ(items, expected);
  EXPECT_EQ(stepped, expected);
}

TEST(RowsByAmount, LargestFirstAndOddAmountsCountAsZero) {
  std::vector<json::Value> rows = {row("five", 5),           no_amount("none"),
                                   row("twelve", 12.5),      row("text", "20"),
                                   row("minus", -3),         row("unsigned", json::Value(std::uint64_t{7})),
                                   json::Value("not a row"), row("null", nullptr),
                                   row("zero", 0.0),         row("five again", 5.0)};
  // The text "20" is not read as a number, or it would lead the list. It ties at 0 with the
  // missing, null and non-object rows and the true zero, and these five keep their input order.
  // Zero is above -3, so "minus" comes last.
  const Texts expected = {"twelve", "unsigned",      "five", "five again", "none",
                          "text",   "\"not a row\"", "null", "zero",       "minus"};
  std::vector<json::Value> stepped = rows;
  for (std::size_t i = 1; i < stepped.size(); ++i) builder::insert_tail_by_amount_desc(stepped, i);
  builder::sort_rows_by_amount(rows);
  EXPECT_EQ(names(rows), expected);
  EXPECT_EQ(names(stepped), expected);
}

TEST(RowsByAmount, EqualAmountsKeepTheirOrderAndNaNCountsAsZero) {
  std::vector<json::Value> rows;
  // Odd rows get 2.0 and even rows 1.0, which makes two groups of 20 equal amounts. A list this
  // long gives a sort that is not stable room to shuffle the ties.
  for (int i = 0; i < 40; ++i) rows.push_back({{"name", std::to_string(i)}, {"amount", i % 2 == 0 ? 1.0 : 2.0}});
  builder::sort_rows_by_amount(rows);
  Texts expected;
  for (int i = 1; i < 40; i += 2) expected.push_back(std::to_string(i));
  for (int i = 0; i < 40; i += 2) expected.push_back(std::to_string(i));
  EXPECT_EQ(names(rows), expected);

  std::vector<json::Value> empty;
  builder::sort_rows_by_amount(empty);
  EXPECT_TRUE(empty.empty());
  // A NaN set in memory sorts as 0, with the rows without an amount.
  std::vector<json::Value> odd = {row("nan", kNaN), row("two", 2), row("minus", -1), no_amount("none")};
  builder::sort_rows_by_amount(odd);
  EXPECT_EQ(names(odd), (Texts{"two", "nan", "none", "minus"}));
}

TEST(Paths, ComponentByComponentByBytes) {
  using Path = std::filesystem::path;
  // Comparing whole strings would give another order: "-" and "." both come before "/" in ASCII,
  // so "a-b.json" and "a.json" would precede "a/b". By component, "a" is compared with "a-b.json"
  // and comes first as its prefix. The repeated path must appear twice.
  const std::vector<Path> paths = {"b/a.json", "a/b.json", "a.json", "a/b", "B.json", "a/b.json", "a-b.json"};
  // "a" is a leading part of "a.json", so everything under "a/" comes first.
  const std::vector<Path> expected = {"B.json", "a/b", "a/b.json", "a/b.json", "a-b.json", "a.json", "b/a.json"};
  expect_sort_and_steps_agree(
      paths, [](auto& v) { builder::sort_paths(v); }, [](auto& v, std::size_t i) { builder::insert_tail_paths(v, i); },
      expected);
}

TEST(Texts, ByteOrderCapitalsFirstPrefixFirst) {
  // The accented letter goes last because its first UTF-8 byte is above every ASCII letter. No
  // locale order is applied.
  Texts texts = {"b", "ab", "B", "a", "\u00e9", "a", "Z"};
  builder::sort_texts(texts);
  EXPECT_EQ(texts, (Texts{"B", "Z", "a", "a", "ab", "b", "\u00e9"}));
}

TEST(PagePartsByKind, LibraryRankThenInputOrder) {
  using quorvel::library::ChosenPart;
  // The title is added after the kind so that the two viz.metric parts can be told apart and their
  // order checked.
  const auto kinds = [](const std::vector<ChosenPart>& parts) {
    Texts out;
    for (const auto& p : parts) out.push_back(p.kind + (p.title.empty() ? "" : "#" + p.title));
    return out;
  };
  // Unranked kinds (a module, a kind the library lacks, a part of rank 9)
  // sort together at 9 in their input order.
  std::vector<ChosenPart> parts = {{"data.grid", "", "none", ""},           {"text.banner", "", "none", ""},
                                   {"module.trip_planner", "", "none", ""}, {"no.such_kind", "", "none", ""},
                                   {"layout.card", "", "none", ""},         {"viz.metric", "1", "total", ""},
                                   {"viz.metric", "2", "count", ""}};
  const Texts expected = {"text.banner",         "viz.metric#1", "viz.metric#2", "data.grid",
                          "module.trip_planner", "no.such_kind", "layout.card"};
  // The steps are given the parts as they were before sorting. The two metrics start at the end of
  // the list, so each has to move past several parts without overtaking the other.
  std::vector<ChosenPart> stepped = parts;
  for (std::size_t i = 1; i < stepped.size(); ++i) builder::insertion_sort_parts_by_rank(stepped, i);
  builder::sort_parts_by_kind(parts);
  EXPECT_EQ(kinds(parts), expected);
  EXPECT_EQ(kinds(stepped), expected);
}

TEST(ScoredEntries, BestFirstTiesAndNaNsBySmallerPosition) {
  using Entries = std::vector<builder::ScoredEntry>;
  struct Case {
    const char* name;
    Entries in;
    Entries out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"ties", {{0.5F, 3}, {0.5F, 1}, {0.9F, 2}}, {{0.9F, 2}, {0.5F, 1}, {0.5F, 3}}},
      {"equal scores whatever the input order", {{1.0F, 4}, {1.0F, 2}}, {{1.0F, 2}, {1.0F, 4}}},
      {"one", {{2.0F, 7}}, {{2.0F, 7}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    Entries sorted = c.in;
    builder::sort_by_f32(sorted);
    EXPECT_EQ(sorted, c.out) << c.name;
    Entries stepped = c.in;
    // The second argument is the number of items already in order, and one call sorts all the
    // rest, whereas an insert_tail function places a single item per call. An empty list has no
    // first item to count as sorted, so it is skipped.
    if (!stepped.empty()) builder::insertion_sort_by_score_desc(stepped, 1);
    EXPECT_EQ(stepped, c.out) << c.name;
  }
  // A NaN compares by position only, as the insertion step orders it.
  Entries with_nan = {{0.2F, 5}, {nan, 1}, {0.9F, 0}};
  // 0.9 goes before the NaN because position 0 is below 1, and the NaN goes before 0.2 because 1
  // is below 5. Scores put 0.9 before 0.2 as well, so the three comparisons agree on one order.
  builder::sort_by_f32(with_nan);
  ASSERT_EQ(with_nan.size(), 3U);
  // Only positions are checked, since a NaN never equals itself and comparing whole entries would
  // fail even in the right order.
  EXPECT_EQ(with_nan[0].second, 0U);
  EXPECT_EQ(with_nan[1].second, 1U);
  EXPECT_EQ(with_nan[2].second, 5U);
}

TEST(ColourStages, EarliestFirstANaNNeverMovesAhead) {
  using builder::ColourStage;
  // Amber and the second Green both start at 30. They must stay in input order, so the sort has to
  // be stable.
  std::vector<ColourStage> stages = {
      {"Red", 60, "bad"}, {"Green", 0, "good"}, {"Amber", 30, "warn"}, {"Green", 30, "good"}};
  builder::sort_by_f64(stages);
  EXPECT_EQ(stages, (std::vector<ColourStage>{
                        {"Green", 0, "good"}, {"Amber", 30, "warn"}, {"Green", 30, "good"}, {"Red", 60, "bad"}}));
  // Without the middle entry Green at 10 would move ahead of Red at 60. It is compared with its
  // neighbour first, finds the NaN not greater, and stops there.
  std::vector<ColourStage> odd = {{"Red", 60, "bad"}, {"Amber", kNaN, "warn"}, {"Green", 10, "good"}};
  builder::sort_by_f64(odd);
  // Nothing moves past the NaN, in either direction.
  EXPECT_EQ(odd[0].word, "Red");
  EXPECT_EQ(odd[1].word, "Amber");
  EXPECT_EQ(odd[2].word, "Green");
}

TEST(Options, HighestCountFirstStable) {
  quorvel::library::PartOption a;
  a.prop = "a";
  quorvel::library::PartOption b;
  b.prop = "b";
  quorvel::library::PartOption c;
  c.prop = "c";
  // Two options share each count, and the order of their props is not alphabetical for count 2, so
  // the result shows input order deciding ties and not the prop.
  std::vector<builder::ScoredOption> options = {{0, a}, {2, b}, {0, c}, {2, a}};
  std::vector<builder::ScoredOption> stepped = options;
  builder::insertion_sort_options_by_score_desc(stepped, 1);
  builder::sort_by_int(options);
  for (const auto* list : {&options, &stepped}) {
    Texts props;
    for (const auto& [count, option] : *list) props.push_back(std::to_string(count) + option.prop);
    EXPECT_EQ(props, (Texts{"2b", "2a", "0a", "0c"}));
  }
}

TEST(PositionThenText, SmallestPositionThenCodeInByteOrder) {
  using Pairs = std::vector<builder::PositionedText>;
  // The position decides first, so "usd" at 0 leads although small letters sort after capitals.
  // Only the tie at 3 falls to the text, putting GBP before JPY, and equal pairs are both kept.
  const Pairs in = {{10, "EUR"}, {3, "JPY"}, {3, "GBP"}, {10, "EUR"}, {0, "usd"}};
  expect_sort_and_steps_agree(
      in, [](auto& v) { builder::sort_by_int_then_text(v); },
      [](auto& v, std::size_t i) { builder::insert_tail_by_int_then_text(v, i); },
      Pairs{{0, "usd"}, {3, "GBP"}, {3, "JPY"}, {10, "EUR"}, {10, "EUR"}});
}

TEST(PairsByCount, HighestFirstEqualCountsKeepTheirOrder) {
  // The second number is the input position and must not take part in the comparison. Ordering
  // whole pairs from high to low would put {3, 3} before {3, 1}.
  std::vector<std::pair<std::uint64_t, std::size_t>> pairs = {{1, 0}, {3, 1}, {1, 2}, {3, 3}, {0, 4}};
  auto stepped = pairs;
  builder::insertion_sort_pairs_by_key_desc(stepped, 1);
  builder::sort_pairs_by_int(pairs);
  const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {{3, 1}, {3, 3}, {1, 0}, {1, 2}, {0, 4}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(stepped, expected);
}

TEST(PageIndexes, SmallestFirst) {
  // The repeated 2 must survive: sorting does not remove duplicates.
  std::vector<std::size_t> positions = {4, 0, 2, 2, 9};
  builder::sort_page_indexes(positions);
  EXPECT_EQ(positions, (std::vector<std::size_t>{0, 2, 2, 4, 9}));
}

TEST(SortRowsByAmount, LargestFirstStableWithNonNumbersAsZero) {
  // The text "7" counts as 0, not 7, so id 2 falls below id 1 with 5. It ties with id 4, which has
  // no amount, and stays ahead of it by input order.
  std::vector<nlohmann::json> rows = {
      {{"id", 1}, {"amount", 5}},
      {{"id", 2}, {"amount", "7"}},
      {{"id", 3}, {"amount", 9}},
      {{"id", 4}},
  };
  builder::sort_rows_by_amount(rows);
  std::vector<int> ids;
  for (const auto& r : rows) ids.push_back(r["id"].get<int>());
  EXPECT_EQ(ids, (std::vector<int>{3, 1, 2, 4}));
}

TEST(SortRowsByAmount, MixedNumberKindsAndOddRows) {
  // The "big" amount is the largest unsigned 64-bit number. Read as a signed number it would
  // become -1 and drop below the zeros, so its place at the top shows that unsigned amounts keep
  // their value.
  std::vector<nlohmann::json> rows = {
      nlohmann::json(nullptr),                                        // not an object: key 0
      {{"id", "neg"}, {"amount", -2}},
      {{"id", "frac"}, {"amount", 2.5}},
      {{"id", "big"}, {"amount", 18446744073709551615ULL}},
      nlohmann::json::array({1, 2}),                                  // not an object: key 0
      {{"id", "null"}, {"amount", nullptr}},
      {{"id", "two"}, {"amount", 2U}},
  };
  builder::sort_rows_by_amount(rows);
  EXPECT_EQ(rows[0]["id"], "big");
  EXPECT_EQ(rows[1]["id"], "frac");
  EXPECT_EQ(rows[2]["id"], "two");
  // The next three rows all count as 0 and hold their input order: the null, the array, then the
  // object with a null amount. Only -2 is below them.
  EXPECT_TRUE(rows[3].is_null());
  EXPECT_TRUE(rows[4].is_array());
  EXPECT_EQ(rows[5]["id"], "null");
  EXPECT_EQ(rows[6]["id"], "neg");
}

}  // namespace
