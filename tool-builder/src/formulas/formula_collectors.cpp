/*
 * Runs over lists of results, rows or formulas and gathers names, values or rounding words from
 * them. Names come through a cursor owned by the caller, which one function advances a name at a
 * time and another drains into a vector.
 */
#include "quorvel/builder/formulas/formula_collectors.hpp"

#include "quorvel/builder/formulas/formula_texts.hpp"

namespace quorvel::builder {

// A sum is parsed only once the pending names run out, so a caller that stops early leaves later
// sums unparsed. The cursor holds an index into `results`, so pass the same list on each call.
std::optional<std::string> next_name_used_by_result(std::span<const ResultFigure> results,
                                                    std::span<const std::string> keys, ResultNamesCursor& cursor) {
  while (true) {
    if (cursor.next_pending < cursor.pending.size()) return std::move(cursor.pending[cursor.next_pending++]);
    if (cursor.figure >= results.size()) return std::nullopt;
    const ResultFigure& figure = results[cursor.figure++];
    const std::optional<FormulaExpr> tree = parse_formula_with_rounding(figure.sum, keys, figure.key);
    // A sum that does not parse gives no names, but its warning limit is still listed below.
    cursor.pending = tree ? formula_names(*tree) : std::vector<std::string>{};
    if (figure.warn) cursor.pending.push_back(figure.warn->limit);
    cursor.next_pending = 0;
  }
}

// Names keep the order of the figures, and one used by two figures appears twice.
std::vector<std::string> names_results_refer_to(std::span<const ResultFigure> results,
                                                std::span<const std::string> keys) {
  std::vector<std::string> names;
  ResultNamesCursor cursor;
  while (auto name = next_name_used_by_result(results, keys, cursor)) names.push_back(std::move(*name));
  return names;
}

std::vector<std::optional<double>> evaluate_formula_list(const FormulaExpr& formula,
                                                         std::span<const NamedFigures> rows) {
  std::vector<std::optional<double>> values;
  values.reserve(rows.size());
  for (const NamedFigures& row : rows) {
    const auto lookup = [&row](std::string_view name) -> std::optional<double> {
      for (const auto& [figure, value] : row)
        if (figure == name) return value;
      return std::nullopt;
    };
    // A row without a value still gets an empty entry, so values[i] belongs to rows[i].
    values.push_back(evaluate_formula(formula, lookup));
  }
  return values;
}

std::vector<std::optional<std::string>> collect_formula_rounding_words(std::span<const FormulaExpr> formulas) {
  std::vector<std::optional<std::string>> words;
  words.reserve(formulas.size());
  for (const FormulaExpr& formula : formulas) {
    const std::optional<std::string_view> word = formula_rounding_word(formula).word;
    // Copies the viewed characters, so the returned words own their text.
    words.push_back(word ? std::optional<std::string>(*word) : std::nullopt);
  }
  return words;
}

std::vector<FormulaExpr> collect_wrapped_rounding(std::span<const FormulaExpr> formulas, std::size_t limit,
                                                  std::optional<std::string_view> word) {
  std::vector<FormulaExpr> out;
  for (const FormulaExpr& formula : formulas) {
    // Tested before adding, so a limit of 0 returns an empty list.
    if (out.size() >= limit) break;
    out.push_back(wrap_formula_rounding(formula_rounding_word(formula).tree, word));
  }
  return out;
}

}  // namespace quorvel::builder
