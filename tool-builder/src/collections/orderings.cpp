/*
 * Puts rows, colour stages, options, paths and chosen parts in order, in place. Whole-list sorts
 * sit beside insertion steps that take a position or the length of a sorted front, and both kinds
 * share their comparison where they serve the same list. Amounts and scores run from high to low,
 * while times, positions, texts and ranks run from low to high.
 */
#include "quorvel/builder/collections/orderings.hpp"

#include <algorithm>
#include <cmath>

#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

namespace {

// A row that is no object, or has no numeric amount, counts as 0. In falling order it lands after
// positive amounts and before negative ones.
double amount_key(const core::json::Value& row) {
  if (!row.is_object()) return 0;
  const auto found = row.find("amount");
  if (found == row.end() || !found->is_number()) return 0;
  // JSON never holds a NaN; one set in memory counts as 0 like any other
  // amount that is no number, which keeps the order a strict weak one.
  const double amount = found->get<double>();
  return std::isnan(amount) ? 0 : amount;
}

bool amount_before(const core::json::Value& a, const core::json::Value& b) {
  return amount_key(a) > amount_key(b);
}

bool int_then_text_before(const PositionedText& a, const PositionedText& b) {
  if (a.first != b.first) return a.first < b.first;
  return a.second < b.second;
}

}  // namespace

// Reads each key once up front, so comparing costs no member lookups. Rows of equal amount keep
// their order.
void sort_rows_by_amount(std::vector<core::json::Value>& rows) {
  if (rows.size() < 2) return;
  std::vector<double> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows) keys.push_back(amount_key(row));
  detail::stable_sort_by_keys(rows, keys, [](double a, double b) { return a > b; });
}

// The first sorted_prefix stages must already be in order, as sorting starts after them.
void insertion_sort_by_f64(std::vector<ColourStage>& stages, std::size_t sorted_prefix) {
  detail::insertion_sort_from(stages, sorted_prefix,
                              [](const ColourStage& a, const ColourStage& b) { return a.at_seconds < b.at_seconds; });
}

// A NaN would seem equal to both 1 and 3, though these differ from each other, which breaks what
// std::stable_sort demands of its comparison. Finding one also proves the list is not empty, so
// the prefix of 1 is valid.
void sort_by_f64(std::vector<ColourStage>& stages) {
  const bool any_nan =
      std::any_of(stages.begin(), stages.end(), [](const ColourStage& s) { return std::isnan(s.at_seconds); });
  if (any_nan) {
    // "Less than" with a NaN is no strict weak order: the insertion order.
    insertion_sort_by_f64(stages, 1);
    return;
  }
  std::stable_sort(stages.begin(), stages.end(),
                   [](const ColourStage& a, const ColourStage& b) { return a.at_seconds < b.at_seconds; });
}

// Highest score first, and options with equal scores keep the order they came in.
void sort_by_int(std::vector<ScoredOption>& options) {
  std::stable_sort(options.begin(), options.end(),
                   [](const ScoredOption& a, const ScoredOption& b) { return a.first > b.first; });
}

void sort_by_int_then_text(std::vector<PositionedText>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), int_then_text_before);
}

// Runs from high to low by the first number alone; unlike sort_by_int_then_text, it leaves ties in
// their given order.
void sort_pairs_by_int(std::vector<std::pair<std::uint64_t, std::size_t>>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
}

// A stable sort would gain nothing here, since equal indexes cannot be told apart. Repeated ones
// are kept.
void sort_page_indexes(std::vector<std::size_t>& positions) {
  std::sort(positions.begin(), positions.end());
}

void insert_tail_by_amount_desc(std::vector<core::json::Value>& rows, std::size_t position) {
  detail::insert_tail(rows, position, amount_before);
}

// Paths compare piece by piece, not as plain text: "a/b" comes before "a.b", because the first
// piece "a" is less than "a.b".
void insert_tail_paths(std::vector<std::filesystem::path>& paths, std::size_t position) {
  detail::insert_tail(paths, position,
                      [](const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) < 0; });
}

void insertion_sort_parts_by_rank(const library::PartsLibrary& library, std::vector<library::ChosenPart>& entries,
                                  std::size_t position) {
  // The rank is looked up afresh on each comparison, as the step is
  // defined; callers use it on short lists only.
  detail::insert_tail(entries, position, [&](const library::ChosenPart& a, const library::ChosenPart& b) {
    return library::part_sort_key(library, a.kind) < library::part_sort_key(library, b.kind);
  });
}

void insertion_sort_parts_by_rank(std::vector<library::ChosenPart>& entries, std::size_t position) {
  insertion_sort_parts_by_rank(library::parts_library(), entries, position);
}

void insert_tail_by_int_then_text(std::vector<PositionedText>& pairs, std::size_t position) {
  detail::insert_tail(pairs, position, int_then_text_before);
}

// Uses the same order as sort_by_int, so a front sorted there can be extended here.
void insertion_sort_options_by_score_desc(std::vector<ScoredOption>& options, std::size_t sorted_prefix) {
  detail::insertion_sort_from(options, sorted_prefix,
                              [](const ScoredOption& a, const ScoredOption& b) { return a.first > b.first; });
}

}  // namespace quorvel::builder
