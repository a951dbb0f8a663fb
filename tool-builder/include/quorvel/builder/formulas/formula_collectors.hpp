#pragma once
// Collectors over sheet formulas: the names a sheet's worked-out figures
// read, a call's arguments and a formula over rows of figures worked out,
// and outer roundings taken off and put back.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/builder/words/workings_sheet.hpp"

namespace quorvel::builder {

// Where next_name_used_by_result stands: the figure, and the names of that
// figure still to give.
struct ResultNamesCursor {
  std::size_t figure = 0;
  std::vector<std::string> pending;
  std::size_t next_pending = 0;
};

// For each worked-out figure: the names its sum reads (the sum read as a
// formula, with an ending rounding phrase, over the sheet's keys and the
// figure's own key; nothing when it does not read), then its warning's limit
// when it has a warning. Names are not de-duplicated across figures.
std::optional<std::string> next_name_used_by_result(std::span<const ResultFigure> results,
                                                    std::span<const std::string> keys, ResultNamesCursor& cursor);
std::vector<std::string> names_results_refer_to(std::span<const ResultFigure> results,
                                                std::span<const std::string> keys);

// Each argument worked out in order; none as soon as one gives none (later
// arguments are not worked out). `evaluate_formula` works out a call's
// arguments through this (defined beside it).
std::optional<std::vector<double>> evaluate_formula_args(std::span<const FormulaExpr> args, FormulaLookup lookup);

// A row of named figures: (name, value) pairs; the first pair of a name counts.
using NamedFigures = std::vector<std::pair<std::string, double>>;

// The formula's value for each row, none where it gives none: one entry a row.
std::vector<std::optional<double>> evaluate_formula_list(const FormulaExpr& formula,
                                                         std::span<const NamedFigures> rows);

// The rounding word of each formula's outer call ("round", "round_up",
// "round_down"), none for a formula without one: one entry a formula.
std::vector<std::optional<std::string>> collect_formula_rounding_words(std::span<const FormulaExpr> formulas);

// At most `limit` formulas, each with its outer rounding taken off and the
// rest wrapped for `word` (no word: no wrap). The formula's own rounding word
// is not reused.
std::vector<FormulaExpr> collect_wrapped_rounding(std::span<const FormulaExpr> formulas, std::size_t limit,
                                                  std::optional<std::string_view> word);

}  // namespace quorvel::builder
