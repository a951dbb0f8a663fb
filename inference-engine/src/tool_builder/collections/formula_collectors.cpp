/*
 * Walks the names that result figures refer to, one by one or as a whole list, with the place kept
 * in a cursor between calls.
 */
#include "quorvel/builder/collections/formula_collectors.hpp"

namespace quorvel::builder {

// Hands out a figure's sum names, then its warning limit, before the next figure is read: sum
// names "a" and "b" with limit "c" give a, b, c. A figure without names is passed over, not taken
// for the end.
std::optional<std::string> next_name_used_by_result(std::span<const ResultFigure> results,
                                                    std::span<const std::string> keys, SumNames sum_names,
                                                    ResultNamesCursor& cursor) {
  while (true) {
    // The name is moved out, so the index must only go forward.
    if (cursor.next_pending < cursor.pending.size()) return std::move(cursor.pending[cursor.next_pending++]);
    if (cursor.figure >= results.size()) return std::nullopt;
    const ResultFigure& figure = results[cursor.figure++];
    cursor.pending = sum_names(figure.sum, keys, figure.key);
    if (figure.warn) cursor.pending.push_back(figure.warn->limit);
    cursor.next_pending = 0;
  }
}

std::vector<std::string> names_results_refer_to(std::span<const ResultFigure> results,
                                                std::span<const std::string> keys, SumNames sum_names) {
  std::vector<std::string> names;
  ResultNamesCursor cursor;
  while (auto name = next_name_used_by_result(results, keys, sum_names, cursor)) names.push_back(std::move(*name));
  return names;
}

}  // namespace quorvel::builder
