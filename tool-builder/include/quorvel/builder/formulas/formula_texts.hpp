#pragma once
// Formula texts as people and the model write them: a second reading that
// understands a trailing rounding phrase and "x" for times, and the text a
// formula is shown with.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/builder/formulas/formula.hpp"

namespace quorvel::builder {

// The trailing phrases that round a formula, tried in this order on the
// trimmed, lower-cased text, with the rounding each stands for.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFormulaRoundingPhrases = {{
    {", rounded up", "round_up"},
    {" rounded up", "round_up"},
    {", rounded down", "round_down"},
    {", rounded", "round"},
}};

// The formula the text reads as with the sheet's figure names and the
// figure it works out; when the plain reading fails, the text trimmed and
// lower-cased, a trailing rounding phrase cut off (and put back on as a
// rounding call) and " x " read as " * ". None when neither reading works.
std::optional<FormulaExpr> parse_formula_with_rounding(std::string_view text, std::span<const std::string> names,
                                                       std::string_view own_name);

// The text a formula is shown with: written spaced, each figure key with
// blanks for "_"; a text that reads as no formula, with blanks for "_".
std::string formula_display_text(std::string_view text, std::span<const std::string> names, std::string_view own_name);

}  // namespace quorvel::builder
