/*
 * Reads formula text more leniently than the parser alone and turns it into display text. A text
 * that fails to parse gets one more try, lowered, with an ending rounding phrase cut off and " x "
 * taken as multiplication. The display path writes out the tree that results, or falls back to the
 * text itself as words.
 */
#include "quorvel/builder/formulas/formula_texts.hpp"

#include <algorithm>

#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

// A figure key as words. (The rule recipes keep the same mapping as
// `key_as_words`; this copy stays private until they land.)
std::string key_as_words(std::string_view key) {
  std::string words(key);
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

}  // namespace

std::optional<FormulaExpr> parse_formula_with_rounding(std::string_view text, std::span<const std::string> names,
                                                       std::string_view own_name) {
  if (auto plain = parse_formula(text, names, own_name)) return std::move(*plain);
  std::string lowered = core::unicode::to_lower(core::unicode::trim(text));
  std::optional<std::string_view> rounding;
  for (const auto& [phrase, word] : kFormulaRoundingPhrases) {
    if (!lowered.ends_with(phrase)) continue;
    lowered.resize(lowered.size() - phrase.size());
    rounding = word;
    break;
  }
  // Lowering does no harm to names, which the parser matches without regard to case: "Area x 2"
  // becomes "area * 2" and still finds the figure Area.
  auto again = parse_formula(kit::replaced_all(lowered, " x ", " * "), names, own_name);
  if (!again) return std::nullopt;
  return wrap_formula_rounding(std::move(*again), rounding);
}

std::string formula_display_text(std::string_view text, std::span<const std::string> names, std::string_view own_name) {
  const std::optional<FormulaExpr> formula = parse_formula_with_rounding(text, names, own_name);
  if (!formula) return key_as_words(text);
  std::string shown = "= " + write_formula(*formula, key_as_words, true);
  std::string_view rest = shown;
  while (rest.starts_with("= ")) rest.remove_prefix(2);
  return std::string(rest);
}

}  // namespace quorvel::builder
