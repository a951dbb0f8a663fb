#pragma once
// The orderings the builder and its neighbours put lists in, and the
// insertion steps callers use on short lists.
//
// Every ordering but sort_page_indexes is stable: elements whose keys are
// equal keep their input order. Where a key may be NaN, the order is the one
// the insertion step gives (a NaN never moves ahead of another element);
// such lists are never handed to a library sort, whose comparator must be a
// strict weak order.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/orderings.hpp"

namespace quorvel::library {
struct ChosenPart;
struct PartOption;
struct PartsLibrary;
}  // namespace quorvel::library

namespace quorvel::builder {

// The orderings of the parts library's own lists (quorvel/library/orderings.hpp).
using library::insertion_sort_by_score_desc;
using library::ScoredEntry;
using library::sort_by_f32;
using library::sort_parts_by_kind;
using library::sort_paths;
using library::sort_texts;
// (how strongly a request asks for the option, the option).
using ScoredOption = std::pair<std::size_t, library::PartOption>;
// (byte position of a phrase in the request, currency code).
using PositionedText = std::pair<std::uint64_t, std::string>;

// ---- the orderings ---------------------------------------------------------

// Rows by their "amount", largest first. A row that is not an object, or
// whose "amount" is missing or not a JSON number (a number written as a text
// included), counts as 0; 5 and 5.0 are equal.
void sort_rows_by_amount(std::vector<core::json::Value>& rows);





// Scored options, highest score first.
void sort_by_int(std::vector<ScoredOption>& options);

// Smallest position first, then the code in byte order.
void sort_by_int_then_text(std::vector<PositionedText>& pairs);

// Positions, smallest first. Equal numbers cannot be told apart, so the sort
// need not be stable.
void sort_page_indexes(std::vector<std::size_t>& positions);

// ---- insertion steps -------------------------------------------------------
// A step either inserts the element at `position` into the sorted elements
// before it (callers call it for each position from the second to the last),
// or, given the length of a sorted prefix (1 to the list's length), inserts
// every element after it in turn. An element never moves past one it does
// not go before, which keeps the order stable.

void insert_tail_by_amount_desc(std::vector<core::json::Value>& rows, std::size_t position);
void insert_tail_paths(std::vector<std::filesystem::path>& paths, std::size_t position);
void insertion_sort_parts_by_rank(const library::PartsLibrary& library, std::vector<library::ChosenPart>& entries,
                                  std::size_t position);
void insertion_sort_parts_by_rank(std::vector<library::ChosenPart>& entries, std::size_t position);
void insert_tail_by_int_then_text(std::vector<PositionedText>& pairs, std::size_t position);
void insertion_sort_options_by_score_desc(std::vector<ScoredOption>& options, std::size_t sorted_prefix);

namespace detail {
using library::detail::insert_tail;
using library::detail::insertion_sort_from;
using library::detail::stable_sort_by_keys;
}  // namespace detail

// Colour stages by their seconds, earliest first; a NaN never moves ahead
// of another stage.
void insertion_sort_by_f64(std::vector<ColourStage>& stages, std::size_t sorted_prefix);
void sort_by_f64(std::vector<ColourStage>& stages);

// Pairs (number, anything), largest number first.
template <class T>
void insertion_sort_pairs_by_key_desc(std::vector<std::pair<std::uint64_t, T>>& pairs, std::size_t sorted_prefix) {
  detail::insertion_sort_from(pairs, sorted_prefix, [](const auto& a, const auto& b) { return a.first > b.first; });
}

// Pairs (count, position), highest count first; equal counts keep their
// order.
void sort_pairs_by_int(std::vector<std::pair<std::uint64_t, std::size_t>>& pairs);

}  // namespace quorvel::builder
