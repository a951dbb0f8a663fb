// Formula trees of any shape: random trees written and read back, and trees
// far deeper than any stack would hold if the walks recursed.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/builder/formulas/formula_functions.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::FormulaExpr;

const std::vector<std::string> kNames = {"a", "b", "width", "price_2", "2nd_coat", "\u00e9t\u00e9", "list.column"};

// A random tree the parser can make: numbers are not negative (a minus is a
// Negate) and are whole eighths, which the writer's 9 decimals keep exactly.
FormulaExpr random_tree(std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int kind = depth <= 0 ? pick(2) : pick(5);
  switch (kind) {
    case 0: return FormulaExpr::number(pick(8000) / 8.0);
    case 1: return FormulaExpr::name(kNames[static_cast<std::size_t>(pick(static_cast<int>(kNames.size())))]);
    case 2: return FormulaExpr::negate(random_tree(rng, depth - 1));
    case 3: {
      static constexpr char kOps[] = {'+', '-', '*', '/', '^', '=', '!', '<', '>', 'l', 'g'};
      const char op = kOps[pick(sizeof kOps)];
      FormulaExpr left = random_tree(rng, depth - 1);
      return FormulaExpr::infix(op, std::move(left), random_tree(rng, depth - 1));
    }
    default: {
      const auto& f = builder::kFormulaFunctions[static_cast<std::size_t>(pick(builder::kFormulaFunctions.size()))];
      const std::size_t most = std::min<std::size_t>(f.most, 4);
      const std::size_t count = f.fewest + static_cast<std::size_t>(pick(static_cast<int>(most - f.fewest + 1)));
      std::vector<FormulaExpr> args;
      for (std::size_t i = 0; i < count; ++i) args.push_back(random_tree(rng, depth - 1));
      return FormulaExpr::call(std::string(f.name), std::move(args));
    }
  }
}

bool holds_name(const FormulaExpr& tree) {
  return !builder::formula_names(tree).empty();
}

TEST(FormulaTrees, RandomTreesWrittenCompactOrSpacedReadBackAsTheSameTree) {
  std::mt19937 rng(20240611);
  int checked = 0;
  for (int i = 0; i < 3000; ++i) {
    const FormulaExpr tree = random_tree(rng, 1 + i % 6);
    if (!holds_name(tree)) continue;  // the language refuses a formula without a figure
    for (const bool spaced : {false, true}) {
      const std::string text = builder::write_formula(tree, spaced);
      auto back = builder::parse_formula("=" + text, kNames, "");
      ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message();
      ASSERT_TRUE(*back == tree) << text << " came back as " << builder::write_formula(*back, false);
    }
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

// 100,000 operands joined by one operator: left-deep for "+", right-deep for "^".
FormulaExpr chain(char op, std::size_t terms) {
  FormulaExpr tree = FormulaExpr::name("a");
  for (std::size_t i = 1; i < terms; ++i) {
    tree = op == '^' ? FormulaExpr::infix('^', FormulaExpr::number(1), std::move(tree))
                     : FormulaExpr::infix(op, std::move(tree), FormulaExpr::name("a"));
  }
  return tree;
}

TEST(FormulaTrees, LongOperatorRunsAreRefusedAsTextAndHandledAsTrees) {
  const std::vector<std::string> names = {"a"};
  for (const std::string run : {"a+", "a^", "a*", "-a-"}) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += run;
    text += "a";
    auto parsed = builder::parse_formula(text, names, "");
    ASSERT_FALSE(parsed.has_value()) << run;
    EXPECT_EQ(parsed.error(), quorvel::core::CoreError::validation("the formula is too long"));
  }

  // Trees as deep built by hand: every walk, the copy, the comparison and the
  // destruction run without using the stack per level.
  for (const char op : {'+', '^'}) {
    SCOPED_TRACE(op);
    const FormulaExpr tree = chain(op, 100000);
    const auto value = builder::evaluate_formula(tree, [](std::string_view) { return std::optional<double>(1.0); });
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, op == '+' ? 100000.0 : 1.0);
    EXPECT_EQ(builder::formula_names(tree), std::vector<std::string>{"a"});
    EXPECT_EQ(builder::formula_numbers(tree).size(), op == '+' ? 0u : 1u);  // the powers are not listed
    const std::string text = builder::write_formula(tree, false);
    EXPECT_EQ(text.size(), op == '+' ? 199999u : 100000u * 2 - 1 + 2 * 99998u);
    FormulaExpr copy = builder::clone_formula(tree);
    EXPECT_TRUE(copy == tree);
    const auto rounding = builder::formula_rounding_word(builder::wrap_formula_rounding(std::move(copy), "round"));
    EXPECT_TRUE(rounding.tree == tree);
  }
  // A deep chain of minus signs and of calls.
  FormulaExpr negations = FormulaExpr::name("a");
  for (int i = 0; i < 100000; ++i) negations = FormulaExpr::negate(std::move(negations));
  EXPECT_EQ(builder::evaluate_formula(negations, [](std::string_view) { return std::optional<double>(2.0); }), 2.0);
}

TEST(FormulaTrees, DeepCallsAndBranchesWorkOut) {
  // IF(a, IF(a, ... a ...), 0) nested 50,000 times, then ABS around it.
  FormulaExpr tree = FormulaExpr::name("a");
  for (int i = 0; i < 50000; ++i) {
    std::vector<FormulaExpr> args;
    args.push_back(FormulaExpr::name("a"));
    args.push_back(std::move(tree));
    args.push_back(FormulaExpr::number(0));
    tree = FormulaExpr::call("IF", std::move(args));
    std::vector<FormulaExpr> abs;
    abs.push_back(std::move(tree));
    tree = FormulaExpr::call("ABS", std::move(abs));
  }
  EXPECT_EQ(builder::evaluate_formula(tree, [](std::string_view) { return std::optional<double>(-3.0); }), 3.0);
  EXPECT_EQ(builder::evaluate_formula(tree, [](std::string_view) { return std::optional<double>(0.0); }), 0.0);
  EXPECT_FALSE(builder::evaluate_formula(tree, [](std::string_view) { return std::optional<double>(); }));
  EXPECT_EQ(builder::write_formula(tree, false).substr(0, 12), "ABS(IF(a,ABS");
}

}  // namespace
