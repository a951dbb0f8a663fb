#pragma once
// The orderings the parts library puts its own lists in (paths, texts,
// scored entries, chosen parts), which the tool builder uses too, and the
// insertion steps behind them.
//
// Every ordering is stable: elements whose keys are equal keep their input
// order. Where a key may be NaN, the order is the one the insertion step
// gives (a NaN never moves ahead of another element); such lists are never
// handed to a library sort, whose comparator must be a strict weak order.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::library {

struct ChosenPart;
struct PartsLibrary;

// (score, position in the scored list).
using ScoredEntry = std::pair<float, std::size_t>;

// Paths component by component, each component by its bytes; a path that is
// a leading part of another comes first.
void sort_paths(std::vector<std::filesystem::path>& paths);
// Byte order; a proper prefix comes first, capitals before small letters.
void sort_texts(std::vector<std::string>& texts);
void sort_texts(std::vector<std::string_view>& texts);
// Page part choices by the library rank of their kind, smallest first: the
// part's rank when the library has the kind as a "control" or "visual", 9
// otherwise.
void sort_parts_by_kind(const PartsLibrary& library, std::vector<ChosenPart>& entries);
void sort_parts_by_kind(std::vector<ChosenPart>& entries);
// Scored entries, best first; equal scores put the smaller position first.
// Where either score is NaN, the smaller position goes first.
void sort_by_f32(std::vector<ScoredEntry>& entries);
// The insertion step of sort_by_f32, given the length of a sorted prefix.
void insertion_sort_by_score_desc(std::vector<ScoredEntry>& entries, std::size_t sorted_prefix);

namespace detail {

// Moves items[position] left past every earlier element it goes before.
template <class T, class Before>
void insert_tail(std::vector<T>& items, std::size_t position, Before before) {
  if (position >= items.size()) return;
  T moving = std::move(items[position]);
  std::size_t at = position;
  while (at > 0 && before(moving, items[at - 1])) {
    items[at] = std::move(items[at - 1]);
    --at;
  }
  items[at] = std::move(moving);
}

template <class T, class Before>
void insertion_sort_from(std::vector<T>& items, std::size_t sorted_prefix, Before before) {
  for (std::size_t i = sorted_prefix == 0 ? 1 : sorted_prefix; i < items.size(); ++i) insert_tail(items, i, before);
}

// A stable sort by precomputed keys: `keys[i]` belongs to `items[i]`.
template <class T, class K, class Less>
void stable_sort_by_keys(std::vector<T>& items, const std::vector<K>& keys, Less less) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(keys[a], keys[b]); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace detail

}  // namespace quorvel::library
