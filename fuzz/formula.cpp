// The sheet formula language. The first line lists the figure names the
// formula may use (comma-separated, the first is the figure it works out);
// the rest is the formula. A formula that reads is worked out (a value, when
// there is one, is finite) and written, compact and spaced, into a text that
// reads again and is written again the same; copies equal their original.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/core/json.hpp"

namespace builder = quorvel::builder;
namespace json = quorvel::core::json;

namespace {

constexpr double kValues[] = {0, 1, -2.5, 0.1, 7, 1e300, -1e-300, 100, 3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::fuzz::FuzzInput input(data, size);
  const std::vector<std::string> listed = quorvel::fuzz::split_list(input.take_line(), ',');
  const std::string_view text = input.take_rest();
  const std::string own = listed.empty() ? std::string() : listed.front();
  const std::vector<std::string> names(listed.begin() + (listed.empty() ? 0 : 1), listed.end());

  const auto tree = builder::parse_formula(text, names, own);
  if (!tree) {
    FUZZ_CHECK(!tree.error().message().empty() && json::is_valid_utf8(tree.error().message()), std::string(text));
    return 0;
  }
  const auto lookup = [&names](std::string_view name) -> std::optional<double> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != name) continue;
      if (i % 5 == 4) return std::nullopt;
      return kValues[i % std::size(kValues)];
    }
    return std::nullopt;
  };
  const auto value = builder::evaluate_formula(*tree, lookup);
  if (value) FUZZ_CHECK(std::isfinite(*value), std::string(text));

  const builder::FormulaExpr copy = *tree;
  FUZZ_CHECK(copy == *tree, std::string(text));
  FUZZ_CHECK(builder::clone_formula(*tree) == *tree, std::string(text));
  (void)builder::formula_names(*tree);
  (void)builder::formula_numbers(*tree);
  // Taking a whole-number rounding off and putting it back may change how
  // it is written (INT(x) comes back as ROUNDDOWN(x,0)), never a value the
  // formula has. (A step of 0, FLOOR(x,0), reads as rounding but has no
  // value; the page reads it so too.)
  const auto rounding = builder::formula_rounding_word(*tree);
  const builder::FormulaExpr rewrapped = builder::wrap_formula_rounding(rounding.tree, rounding.word);
  FUZZ_CHECK(builder::formula_rounding_word(rewrapped).word == rounding.word, std::string(text));
  const auto rewrapped_value = builder::evaluate_formula(rewrapped, lookup);
  if (value) FUZZ_CHECK(rewrapped_value.has_value(), std::string(text));
  if (value && !std::isnan(*value))
    FUZZ_CHECK(*rewrapped_value == *value,
               std::string(text) + "\n-- rewrapped: " + builder::write_formula(rewrapped, false));

  for (const bool spaced : {false, true}) {
    const std::string written = builder::write_formula(*tree, spaced);
    const auto again = builder::parse_formula(written, names, own);
    FUZZ_CHECK(again.has_value(), std::string(text) + "\n-- written: " + written + "\n-- " +
                                      (again ? std::string() : again.error().message()));
    const std::string rewritten = builder::write_formula(*again, spaced);
    FUZZ_CHECK(rewritten == written, std::string(text) + "\n-- written: " + written + "\n-- again: " + rewritten);
  }
  return 0;
}
