#pragma once
// Collectors over sheet formulas: the names a sheet's worked-out figures
// read, a formula's arguments and rows evaluated, and outer roundings taken
// off and put back. The formula language itself (its tree, parser and
// evaluator) belongs to the formulas layer; these collectors reach it only
// through the operations their callers hand in, so they work with any
// formula tree.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/builder/formulas/workings_sheet.hpp"
#include "quorvel/core/function_ref.hpp"

namespace quorvel::builder {

// The names one sum reads (each once, in order of first use): the sum parsed
// with the sheet's keys and the figure's own key, its names listed; empty
// when the sum does not parse.
using SumNames = core::FunctionRef<std::vector<std::string>(std::string_view sum, std::span<const std::string> keys,
                                                            std::string_view own_key)>;

// Where next_name_used_by_result stands: the figure, and the names of that
// figure still to give.
struct ResultNamesCursor {
  std::size_t figure = 0;
  std::vector<std::string> pending;
  std::size_t next_pending = 0;
};

// For each worked-out figure: the names its sum reads, then its warning's
// limit when it has a warning. Names are not de-duplicated across figures.
std::optional<std::string> next_name_used_by_result(std::span<const ResultFigure> results,
                                                    std::span<const std::string> keys, SumNames sum_names,
                                                    ResultNamesCursor& cursor);
std::vector<std::string> names_results_refer_to(std::span<const ResultFigure> results,
                                                std::span<const std::string> keys, SumNames sum_names);

// Each argument evaluated in order; none as soon as one gives none (later
// arguments are not evaluated).
template <class Formula, class Evaluate>
std::optional<std::vector<double>> evaluate_formula_args(std::span<const Formula> args, Evaluate&& evaluate) {
  std::vector<double> values;
  values.reserve(args.size());
  for (const Formula& arg : args) {
    const std::optional<double> value = evaluate(arg);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// A row of named figures: (name, value) pairs; the first pair of a name counts.
using NamedFigures = std::vector<std::pair<std::string, double>>;

// The formula's value for each row (`evaluate(formula, lookup)`, the lookup
// answering a name from the row), none where it gives none: one entry a row.
template <class Formula, class Evaluate>
std::vector<std::optional<double>> evaluate_formula_list(const Formula& formula, std::span<const NamedFigures> rows,
                                                         Evaluate&& evaluate) {
  std::vector<std::optional<double>> values;
  values.reserve(rows.size());
  for (const NamedFigures& row : rows) {
    const auto lookup = [&row](std::string_view name) -> std::optional<double> {
      for (const auto& [figure, value] : row)
        if (figure == name) return value;
      return std::nullopt;
    };
    values.push_back(evaluate(formula, lookup));
  }
  return values;
}

// The rounding word of each formula's outer call ("round", "round_up",
// "round_down"), none for a formula without one: one entry a formula.
// `rounding_word(formula)` gives the formula inside and the word.
template <class Formula, class RoundingWord>
std::vector<std::optional<std::string>> collect_formula_rounding_words(std::span<const Formula> formulas,
                                                                       RoundingWord&& rounding_word) {
  std::vector<std::optional<std::string>> words;
  words.reserve(formulas.size());
  for (const Formula& formula : formulas) words.push_back(rounding_word(formula).second);
  return words;
}

// At most `limit` formulas, each with its outer rounding taken off and the
// rest wrapped for `word` (`wrap(inner, word)`; no word: no wrap). The
// formula's own rounding word is not reused.
template <class Formula, class RoundingWord, class Wrap>
std::vector<Formula> collect_wrapped_rounding(std::span<const Formula> formulas, std::size_t limit,
                                              const std::optional<std::string>& word, RoundingWord&& rounding_word,
                                              Wrap&& wrap) {
  std::vector<Formula> out;
  for (const Formula& formula : formulas) {
    if (out.size() >= limit) break;
    auto inner = std::move(rounding_word(formula).first);
    out.push_back(wrap(std::move(inner), word));
  }
  return out;
}

}  // namespace quorvel::builder
