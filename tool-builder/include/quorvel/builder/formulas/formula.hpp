#pragma once
// The sheet formula language: formulas such as
// =ROUNDUP(floor_area*(1+extra/100)/per_box,0) over the figures of a
// working-out sheet. A formula is cut into tokens, read into a tree of
// `FormulaExpr` nodes against the figure names it may use, worked out for
// given figure values, and written back as text. Everything here is pure.
//
// Trees can be deep (a long run of one operator is not bounded by the
// bracket depth), so every walk over a tree, its copy and its destruction run
// in bounded stack space: on an explicit stack, never by recursion over the
// tree's depth.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/function_ref.hpp"

namespace quorvel::builder {

// One node of a formula tree. A node owns its children; a copy is a deep
// copy. Operator codes of `Infix`: + - * / ^ and the comparisons = ! < > l g
// ("!" not equal, "l" less or equal, "g" greater or equal).
class FormulaExpr {
 public:
  enum class Kind : std::uint8_t { Number, Name, Negate, Infix, Call };

  static FormulaExpr number(double value);
  static FormulaExpr name(std::string figure);
  static FormulaExpr negate(FormulaExpr operand);
  static FormulaExpr infix(char op, FormulaExpr left, FormulaExpr right);
  static FormulaExpr call(std::string function, std::vector<FormulaExpr> args);

  FormulaExpr(const FormulaExpr& other);
  FormulaExpr& operator=(const FormulaExpr& other);
  FormulaExpr(FormulaExpr&& other) noexcept = default;
  FormulaExpr& operator=(FormulaExpr&& other) noexcept;
  ~FormulaExpr();

  Kind kind() const { return kind_; }
  // A `Number` node's value.
  double value() const { return value_; }
  // A `Name` node's figure name, or a `Call` node's function name.
  const std::string& text() const { return text_; }
  // An `Infix` node's operator code.
  char op() const { return op_; }
  // A `Call` node's position in the function table (`kFormulaFunctions`),
  // or the table's size for a name the table does not hold.
  std::size_t function_index() const { return function_; }
  // The operand of a `Negate`, the left and right operands of an `Infix`,
  // the arguments of a `Call`; nothing for a number or a name.
  std::span<const FormulaExpr> children() const { return children_; }
  const FormulaExpr& operand() const { return children_[0]; }
  const FormulaExpr& left() const { return children_[0]; }
  const FormulaExpr& right() const { return children_[1]; }

  // Same shape: numbers by value (0 equals -0), names, function names and
  // operator codes exactly, arguments in order.
  friend bool operator==(const FormulaExpr& a, const FormulaExpr& b);

 private:
  FormulaExpr(Kind kind, char op, double value, std::string text, std::vector<FormulaExpr> children);

  Kind kind_ = Kind::Number;
  char op_ = 0;
  std::uint8_t function_ = 0;
  double value_ = 0.0;
  std::string text_;
  std::vector<FormulaExpr> children_;
};

// One token of a formula text.
struct FormulaToken {
  enum class Kind : std::uint8_t { Number, Name, Sign, Open, Close, Comma };
  Kind kind = Kind::Number;
  double number = 0.0;  // Number
  std::string text;     // Name: as written
  char op = 0;          // Sign: the operator code
};

// The most tokens a formula may have. The language has no other length
// limit, and no stored or typed formula comes near it; longer texts are
// refused with "the formula is too long".
inline constexpr std::size_t kFormulaMaxTokens = 1000;
// The most primaries (brackets, calls, leading signs) open at once.
inline constexpr int kFormulaMaxDepth = 40;

// The state of one parse. The figure names and the own name are borrowed.
struct FormulaParser {
  std::vector<FormulaToken> tokens;
  std::size_t position = 0;
  std::span<const std::string> names;
  std::string_view own_name;
  int depth = 0;
  // The deepest the primaries read so far went, as their written form
  // stands (a run of powers counts as it is written back).
  int peak = 0;
};

// A formula tree, or a Validation error whose message says in plain words
// what is wrong.
using FormulaResult = core::Result<FormulaExpr>;

// Cuts a formula text (already trimmed, the leading "=" signs gone) into
// tokens, or gives the tokenizer's message (a Validation error). Runs over the
// whole text, so a character that starts no token is reported before any
// grammar fault.
[[nodiscard]] core::Result<std::vector<FormulaToken>> tokenize_formula(std::string_view text);

// Reads a formula against the figure names it may use and the figure it
// works out: trims, drops the leading "=" signs, cuts into tokens and reads
// one comparison that must use the whole text and name a figure, and whose
// written form (write_formula) reads too.
[[nodiscard]] FormulaResult parse_formula(std::string_view text, std::span<const std::string> names,
                                          std::string_view own_name);
// The same over tokens already cut (`parse_formula` from step 2 on), which
// may come from a text of another form (a data formula's list.column names)
// and so are not held to the written form.
[[nodiscard]] FormulaResult parse_formula_tokens(std::vector<FormulaToken> tokens, std::span<const std::string> names,
                                                 std::string_view own_name);

// The grammar levels, loosest first; each moves the position past what it read.
[[nodiscard]] FormulaResult parse_formula_compare(FormulaParser& parser);
[[nodiscard]] FormulaResult parse_formula_sum(FormulaParser& parser);
[[nodiscard]] FormulaResult parse_formula_product(FormulaParser& parser);
[[nodiscard]] FormulaResult parse_formula_power(FormulaParser& parser);
[[nodiscard]] FormulaResult parse_formula_primary(FormulaParser& parser);

// The function-table name that a written function name stands for
// (Math.max is MAX, avg is AVERAGE, ceil is ROUNDUP), or none.
std::optional<std::string> formula_function_name(std::string_view written);

// ---- working out --------------------------------------------------------

// A figure's value by its name as listed to the parser; none when it has none.
using FormulaLookup = core::FunctionRef<std::optional<double>(std::string_view)>;

// The tree's value for the lookup's figure values, or none: a missing
// figure, a division by exactly 0, a square root of a negative number, and
// any result that is not finite all give no value. Only the branch of IF that
// is taken is worked out.
std::optional<double> evaluate_formula(const FormulaExpr& tree, FormulaLookup lookup);

// ---- writing and walks ---------------------------------------------------

// Turns a figure name into the text written for it.
using FormulaNameWriter = core::FunctionRef<std::string(std::string_view)>;

// The formula text without a leading "=": the fewest brackets that read back
// as the same tree, numbers to 9 decimal places. `spaced` puts a blank on each
// side of every operator and ", " between arguments.
std::string write_formula(const FormulaExpr& tree, FormulaNameWriter name_text, bool spaced);
// Each name written as it stands.
std::string write_formula(const FormulaExpr& tree, bool spaced);
// A number as the writer writes it (for a value too large to hold, a digit
// run that reads back as one).
std::string formula_number_text(double value);

// A tree and the whole-number rounding taken off its outside.
struct FormulaRounding {
  FormulaExpr tree;
  std::optional<std::string_view> word;  // "round", "round_up" or "round_down"
};

// ROUNDUP(tree,0) for "round_up", ROUNDDOWN(tree,0) for "round_down",
// ROUND(tree,0) for any other word, the tree itself for none.
FormulaExpr wrap_formula_rounding(FormulaExpr tree, std::optional<std::string_view> word);
// When the tree is a rounding call to whole numbers, a copy of what it rounds
// and the call's word; otherwise a copy of the tree and no word.
FormulaRounding formula_rounding_word(const FormulaExpr& tree);
// The figure names the tree uses, each once, in order of first use.
std::vector<std::string> formula_names(const FormulaExpr& tree);
// The numbers written in the tree that count: not the decimal places of
// ROUND, ROUNDUP and ROUNDDOWN, not the power of POWER or of "^".
std::vector<double> formula_numbers(const FormulaExpr& tree);
FormulaExpr clone_formula(const FormulaExpr& tree);

}  // namespace quorvel::builder
